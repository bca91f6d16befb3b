/*
 * Turns recorded speed samples into the text of a CSV log. Samples can first be thinned by time;
 * each is then joined with its target's context into a row, and the rows are written under a fixed
 * header. A closing row states how the run ended. Missing values travel as empty optionals and
 * come out as empty fields, not as zeros.
 */
#include "disk_speed/engine/DiskSpeedCSVFormatter.h"

#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "core/CSVField.h"
#include "disk_speed/engine/DiskSpeedReportFormatter.h"

namespace reelkit::DiskSpeedCSVFormatter {

namespace {

std::string integer(std::optional<std::int64_t> value) {
    return value ? fmt::format("{}", *value) : "";
}

// NaN fails the comparison too, so it also becomes an empty field.
std::optional<double> positive(double value) {
    if (value > 0) return value;
    return std::nullopt;
}

} // namespace

std::vector<DiskSpeedCSVSample> downsample(const std::vector<DiskSpeedCSVSample>& samples,
                                           std::optional<double> interval) {
    if (!interval || !(*interval > 0)) return samples;
    // A sample a hair early (clock jitter of the progress reports) still counts as on time.
    const double threshold = *interval - 0.000001;
    std::unordered_map<std::string, std::chrono::system_clock::time_point> lastKept;
    std::vector<DiskSpeedCSVSample> kept;
    for (const auto& sample : samples) {
        // Writes and reads of one target are thinned separately, so a kept write cannot push out a
        // read.
        const std::string key = sample.targetID.toString() + "-" + sample.sampleType;
        const auto last = lastKept.find(key);
        if (last != lastKept.end()) {
            const double since =
                std::chrono::duration<double>(sample.sampleDate - last->second).count();
            // With an interval of 1, samples at 0, 0.4 and 0.9999995 seconds give keep, drop,
            // keep, as the threshold is 0.999999.
            if (threshold > since) continue;
        }
        // Only kept samples move the reference time; if dropped ones did, a steady stream of close
        // samples would never be kept again.
        lastKept[key] = sample.sampleDate;
        kept.push_back(sample);
    }
    return kept;
}

std::string number(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return "";
    // 123.4 gives "123" and 42.36 gives "42.4".
    return *value >= 100 ? fmt::format("{:.0f}", *value) : fmt::format("{:.1f}", *value);
}

std::string line(const DiskSpeedCSVRow& r) {
    using CSVField::escape;
    // The order must match the columns in header, since nothing checks one against the other.
    const std::string fields[] = {
        escape(r.sessionTimestamp),
        escape(r.sampleTimestamp),
        integer(r.elapsedSeconds),
        escape(r.drive),
        escape(r.directory),
        escape(r.format),
        escape(r.testMode),
        escape(r.testSize),
        integer(r.cycles),
        escape(r.sampleType),
        number(r.writeMBps),
        number(r.readMBps),
        number(r.peakWriteMBps),
        number(r.peakReadMBps),
        number(r.lastWriteMBps),
        number(r.lastReadMBps),
        escape(r.notes),
    };
    std::string text;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (i) text += ',';
        text += fields[i];
    }
    return text;
}

std::string document(const std::vector<DiskSpeedCSVRow>& rows) {
    std::string text = std::string(header) + "\n";
    for (const auto& r : rows)
        text += line(r) + "\n";
    return text;
}

DiskSpeedCSVRow row(const DiskSpeedCSVSample& sample, const std::string& sessionTimestamp,
                    const std::map<std::string, DiskSpeedCSVContext>& contexts,
                    const std::string& testMode, const std::string& testSize) {
    DiskSpeedCSVRow r;
    r.sessionTimestamp = sessionTimestamp;
    r.sampleTimestamp = DiskSpeedReportFormatter::timestamp(sample.sampleDate);
    r.elapsedSeconds = sample.elapsedSeconds;
    // A context supplies all five columns, even where its strings are empty; the run's mode and
    // size are not mixed in.
    if (const auto context = contexts.find(sample.targetID.toString()); context != contexts.end()) {
        r.drive = context->second.drive;
        r.directory = context->second.directory;
        r.format = context->second.format;
        r.testMode = context->second.testMode;
        r.testSize = context->second.testSize;
    } else {
        r.testMode = testMode;
        r.testSize = testSize;
    }
    r.cycles = sample.cycles;
    r.sampleType = sample.sampleType;
    r.writeMBps = sample.writeMBps;
    r.readMBps = sample.readMBps;
    // A peak or last speed of 0 leaves its field empty, while a writeMBps of 0 is passed on and
    // prints as "0.0".
    r.peakWriteMBps = positive(sample.peakWriteMBps);
    r.peakReadMBps = positive(sample.peakReadMBps);
    r.lastWriteMBps = positive(sample.lastWriteMBps);
    r.lastReadMBps = positive(sample.lastReadMBps);
    r.notes = sample.notes;
    return r;
}

// The timestamps, drive columns and numbers stay unset, so they print as empty fields.
DiskSpeedCSVRow closingRow(bool cancelled) {
    DiskSpeedCSVRow r;
    r.sampleType = cancelled ? "cancelled" : "completed";
    r.notes =
        std::string(cancelled ? "Test cancelled \u2022 " : "") + DiskSpeedReportFormatter::footer;
    return r;
}

} // namespace reelkit::DiskSpeedCSVFormatter
