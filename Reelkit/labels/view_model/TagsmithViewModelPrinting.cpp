// Printing of the label view model: printer discovery, the USB print on a
// worker thread, and raw printer streams written as files.
#include "labels/view_model/TagsmithViewModel.h"

#include <algorithm>

#include <fmt/format.h>

#include "labels/layout/LabelLayoutEngine.h"
#include "labels/printing/TagsmithPrintEncoder.h"
#include "platform/AtomicFile.h"

namespace reelkit {

namespace detail {

/// The printer a tape size belongs to, for streams written as files.
std::uint16_t tagsmithProductID(TagsmithTapeSize size) {
    // Both TZe sizes return from inside the switch, while the four DK sizes break out and share
    // the return below it: tze36mm gives ptP910bt and dk29mm gives ql800. With no default case, a
    // new tape size would also end up at ql800 unless it gets a case here.
    switch (size) {
    case TagsmithTapeSize::tze24mm:
        return TagsmithUSB::ptP710bt;
    case TagsmithTapeSize::tze36mm:
        return TagsmithUSB::ptP910bt;
    case TagsmithTapeSize::dk62mm:
    case TagsmithTapeSize::dk38mm:
    case TagsmithTapeSize::dk29mm:
    case TagsmithTapeSize::dk12mm:
        break;
    }
    return TagsmithUSB::ql800;
}

// Only a confirmed print counts as success, and one that started without confirmation is a
// warning. Each other alternative of the outcome falls through to error, so a newly added one is
// logged as an error until it is handled here.
LogSeverity tagsmithOutcomeSeverity(const TagsmithPrintOutcome& outcome) {
    if (std::holds_alternative<TagsmithPrintOutcome::Printed>(outcome.value))
        return LogSeverity::success;
    if (std::holds_alternative<TagsmithPrintOutcome::StartedUnconfirmed>(outcome.value))
        return LogSeverity::warning;
    return LogSeverity::error;
}

} // namespace detail

std::vector<TagsmithUSBDevice> TagsmithViewModel::discoverPrinters() const {
    return m_usb.discover();
}

void TagsmithViewModel::refreshPrinters(bool logResult) {
    setDiscoveredPrinters(m_usb.discover());
    // The device list is replaced before this test, so a quiet refresh still updates it and only
    // skips the log lines.
    if (!logResult) return;
    const auto n = m_discoveredPrinters.size();
    if (n == 0)
        report(LogSeverity::warning, "No USB printers found.");
    else
        report(LogSeverity::success, fmt::format("Found {} USB printer{}.", n, n == 1 ? "" : "s"));
}

// Having a red plane is not enough: at least one raster byte in it must be non-zero. A DK label
// whose red plane is blank therefore still prints as black only, and labels on other media are
// passed over.
bool TagsmithViewModel::requiresRed(const std::vector<TagsmithRenderedLabel>& labels) {
    for (const auto& label : labels) {
        if (!label.media.isDK() || !label.redPlanePNGData) continue;
        try {
            const auto lines = TagsmithRasterLines::extract(*label.redPlanePNGData, label.media);
            for (const auto& line : lines)
                if (std::any_of(line.begin(), line.end(), [](std::uint8_t b) { return b != 0; }))
                    return true;
        } catch (const std::exception&) {
            // An unreadable plane fails the encoder before anything is sent.
            return true;
        }
    }
    return false;
}

// Checks, encodes, announces, then starts the worker. Everything that can be refused is refused
// before the printing state changes, so an early return leaves the view model as it was.
void TagsmithViewModel::printToUSB(const TagsmithUSBDevice& device) {
    if (m_printing) {
        report(LogSeverity::warning,
               "A print is already running. Wait for it to finish or cancel it first.");
        return;
    }
    const auto labels = selectedLabels();
    if (labels.empty()) {
        report(LogSeverity::warning, "No labels selected to print.");
        return;
    }
    // The stored count is limited to 1 to 10 here: 0 prints one copy and 25 prints ten.
    const int copies = std::clamp(m_printCopies, 1, 10);
    // The streams are made from the labels as rendered, so the printer is
    // checked against the medium they were laid out for, never a tape size
    // chosen since.
    const MediaProfile media = labels.front().media;
    const bool mixed = std::any_of(labels.begin(), labels.end(),
                                   [&](const auto& label) { return label.media != media; });
    if (mixed) {
        report(LogSeverity::error, "The selected labels were laid out for different media. Edit "
                                   "the set so that they are rendered again, then print.");
        return;
    }
    // All labels are encoded before anything is sent, so one that cannot be encoded stops the job
    // with no tape used.
    std::vector<std::vector<std::uint8_t>> streams;
    try {
        for (const auto& label : labels) {
            const auto stream = TagsmithPrintEncoder::encode(label, device.productID);
            // Copies of one label follow each other: labels A and B with 2 copies give the streams
            // A, A, B, B, and a total of 4.
            for (int c = 0; c < copies; ++c)
                streams.push_back(stream.data);
        }
    } catch (const std::exception& error) {
        report(LogSeverity::error, error.what());
        return;
    }
    const bool red = requiresRed(labels);

    std::string line = fmt::format("Printing {} label(s) to {}", streams.size(), device.model);
    if (m_printCopies >= 2) line += fmt::format(" ({} \u00d7 {} copies)", labels.size(), copies);
    report(LogSeverity::info, line + "\u2026");

    // The number marks this job. Callbacks queued by an earlier worker carry an older number and
    // are dropped when they arrive.
    const auto generation = ++m_printGeneration;
    m_printing = true;
    m_printIndex = 0;
    m_printTotal = static_cast<std::int64_t>(streams.size());
    Q_EMIT printStateChanged();

    // Assigning to a std::jthread asks the old thread to stop and joins it. That wait is short,
    // because m_printing is cleared only after the previous worker has posted its outcome.
    m_printWorker = std::jthread([this, usb = m_usb, streams = std::move(streams), device, media,
                                  red, generation](std::stop_token stop) {
        // Runs on the worker thread, so it touches no member itself; the queued call changes the
        // state on the view model's own thread.
        const auto progress = [this, generation](std::int64_t index, std::int64_t total) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, index, total] {
                    // A progress call may still be queued when its job has ended or another has
                    // begun; without this test it would overwrite the newer counts.
                    if (generation != m_printGeneration || !m_printing) return;
                    m_printIndex = index;
                    m_printTotal = total;
                    Q_EMIT printStateChanged();
                },
                Qt::QueuedConnection);
        };
        auto outcome = usb.print(streams, device, media, red, {}, stop, progress);
        QMetaObject::invokeMethod(
            this,
            [this, generation, outcome = std::move(outcome), model = device.model] {
                finishPrint(generation, outcome, model);
            },
            Qt::QueuedConnection);
    });
}

void TagsmithViewModel::finishPrint(std::uint64_t generation, const TagsmithPrintOutcome& outcome,
                                    const std::string& model) {
    // Only the current job may clear the printing state.
    if (generation != m_printGeneration) return;
    m_printing = false;
    m_printIndex = 0;
    m_printTotal = 0;
    report(detail::tagsmithOutcomeSeverity(outcome), outcome.message(model));
    Q_EMIT printStateChanged();
}

// Only asks the worker to stop. m_printing stays true until the outcome reaches finishPrint, so a
// new print is refused until then.
void TagsmithViewModel::cancelPrint() {
    if (!m_printing) return;
    m_printWorker.request_stop();
}

// Renders the assigned drives afresh for the tape size set now, unlike printToUSB, which sends the
// selected labels as they were rendered before. The number of copies plays no part: each label
// gives one file.
void TagsmithViewModel::exportPrintStreams() {
    const auto directory = chooseExportDirectory("Export");
    if (!directory) return;
    std::vector<TagsmithRenderedLabel> labels;
    try {
        labels = LabelLayoutEngine(profile(m_settings.tapeSize))
                     .renderDeliverableSet(m_settings.set.assignedOnly());
    } catch (const std::exception& error) {
        reportSummary(LogSeverity::error, error.what());
        return;
    }
    if (labels.empty()) {
        setExportSummary(std::string("No labels to encode."));
        return;
    }
    const std::uint16_t productID = detail::tagsmithProductID(m_settings.tapeSize);
    try {
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const auto stream = TagsmithPrintEncoder::encode(labels[i], productID);
            // Numbers start at 1 and have at least two digits, as in "01-" and "12-", which keeps
            // the files in label order and apart even when two stems are equal.
            const auto name = fmt::format("{:02d}-{}.prn", i + 1, labels[i].descriptor.fileStem);
            const auto& data = stream.data;
            writeFileAtomically(
                *directory / name,
                std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        }
    } catch (const std::exception& error) {
        reportSummary(LogSeverity::error, error.what());
        return;
    }
    reportSummary(LogSeverity::success,
                  fmt::format("Wrote {} raw print stream(s) for the {} to {}.", labels.size(),
                              TagsmithUSB::modelName(productID), directory->string()));
}

} // namespace reelkit
