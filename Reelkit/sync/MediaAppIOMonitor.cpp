/*
 * Turns the growth of per-process disk counters into a busy or clear state. A chain of one-shot
 * timers drives it: reevaluate() schedules the first round, and each round samples, feeds ingest()
 * and schedules the next while demand lasts; otherwise windDown() forgets all counts. The counters
 * are running totals, so ingest() needs the previous round's totals, and a process seen for the
 * first time only sets its baseline.
 */
#include "sync/MediaAppIOMonitor.h"

#include <dirent.h>

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include <utf8proc.h>

namespace reelkit {
namespace {

constexpr double bytesPerMB = 1048576.0;

// Lowers one code point at a time. Bytes that are not UTF-8 pass through unchanged, so a command
// line in another encoding can still be searched.
std::string lowered(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t at = 0;
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    while (at < size) {
        utf8proc_int32_t codepoint = 0;
        const auto length = utf8proc_iterate(bytes + at, size - at, &codepoint);
        if (length <= 0) { // not UTF-8: keep the byte as it is
            out.push_back(text[static_cast<std::size_t>(at)]);
            ++at;
            continue;
        }
        // Four bytes hold the longest UTF-8 sequence. The lowered form may differ in length from
        // its source (the three-byte Kelvin sign becomes a one-byte "k"), so `at` advances by the
        // bytes read, not by those written.
        std::array<utf8proc_uint8_t, 4> encoded{};
        const auto written = utf8proc_encode_char(utf8proc_tolower(codepoint), encoded.data());
        out.append(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(written));
        at += length;
    }
    return out;
}

/// Applications whose shown name is not in their program's name on this
/// system: a term found in the shown name finds the program.
struct KnownApplication {
    // Compared with lowered text without being lowered itself; the same holds for `program`.
    std::string_view shownName; // lower case
    std::string_view program;
    std::string_view display;
};
constexpr std::array<KnownApplication, 1> knownApplications{{
    {"davinci resolve", "resolve", "DaVinci Resolve"},
}};

/// The name a watched process is shown by; nothing when it is not watched.
std::optional<std::string> watchedName(std::string_view name, std::string_view commandLine,
                                       const std::vector<std::string>& terms) {
    const auto lowerName = lowered(name);
    const auto lowerLine = lowered(commandLine);
    for (const auto& term : terms) {
        // An empty term is found in every string and would make every process match.
        if (term.empty()) continue;
        if (lowerName.find(term) != std::string::npos || lowerLine.find(term) != std::string::npos)
            return std::string(name);
        // Here the search runs the other way: the term must lie within the shown name, and the
        // program's name must match in full. "davinci" thus finds "resolve" and shows it as
        // "DaVinci Resolve".
        for (const auto& known : knownApplications)
            if (known.shownName.find(term) != std::string_view::npos && lowerName == known.program)
                return std::string(known.display);
    }
    return std::nullopt;
}

// Reads to the end of the stream, since files in /proc report no useful size. A file that cannot
// be opened, as when its process has just ended, gives an empty string.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::vector<MediaAppIOMonitor::RunningProcess> MediaAppIOMonitor::ProcSource::runningProcesses() {
    std::vector<RunningProcess> processes;
    DIR* directory = ::opendir(m_proc.c_str());
    if (!directory) return processes;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view text(entry->d_name);
        std::int32_t pid = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
        // The whole entry name must be a positive number that fits: "self" and "12a" are passed
        // over.
        if (error != std::errc() || end != text.data() + text.size() || pid <= 0) continue;
        const auto folder = m_proc / text;
        auto arguments = readAll(folder / "cmdline");
        // Kernel threads have no command line and are no applications.
        if (arguments.empty()) continue;
        RunningProcess process;
        process.pid = pid;
        // Arguments are separated by NUL bytes, so "/opt/bin/resolve", NUL, "-x" gives the name
        // "resolve".
        const auto first = arguments.substr(0, arguments.find('\0'));
        process.name = first.substr(first.rfind('/') == std::string::npos ? 0 : first.rfind('/') + 1);
        if (process.name.empty()) {
            process.name = readAll(folder / "comm");
            while (!process.name.empty() && process.name.back() == '\n') process.name.pop_back();
        }
        while (!arguments.empty() && arguments.back() == '\0') arguments.pop_back();
        // Trailing NULs are gone by now, so only the separators between arguments become spaces.
        for (auto& c : arguments)
            if (c == '\0') c = ' ';
        process.commandLine = std::move(arguments);
        processes.push_back(std::move(process));
    }
    ::closedir(directory);
    return processes;
}

std::optional<std::uint64_t> MediaAppIOMonitor::ProcSource::diskBytes(std::int32_t pid) {
    std::ifstream in(m_proc / std::to_string(pid) / "io");
    if (!in) return std::nullopt;
    std::optional<std::uint64_t> read, written;
    std::string key;
    std::uint64_t value = 0;
    // Keys are compared whole, colon included, so "cancelled_write_bytes:" is not taken for
    // "write_bytes:".
    while (in >> key >> value) {
        if (key == "read_bytes:") read = value;
        else if (key == "write_bytes:") written = value;
    }
    // One counter alone would understate the total, so both must be present.
    if (!read || !written) return std::nullopt;
    return *read + *written;
}

MediaAppIOMonitor::MediaAppIOMonitor(std::shared_ptr<ProcessSource> source, std::shared_ptr<Scheduler> scheduler)
    : m_source(std::move(source)), m_scheduler(std::move(scheduler)),
      m_self(std::make_shared<MediaAppIOMonitor*>(this)) {}

MediaAppIOMonitor::~MediaAppIOMonitor() = default;

bool MediaAppIOMonitor::matchesApp(std::string_view name, std::string_view commandLine,
                                   const std::vector<std::string>& terms) {
    return watchedName(name, commandLine, terms).has_value();
}

void MediaAppIOMonitor::reevaluate() {
    if (!demand || !demand()) return;
    // A second chain of timers would sample twice per interval and distort the rates.
    if (m_sampling) return;
    m_sampling = true;
    scheduleRound();
}

void MediaAppIOMonitor::scheduleRound() {
    std::weak_ptr<MediaAppIOMonitor*> weak = m_self;
    m_scheduler->schedule(std::chrono::milliseconds(static_cast<int>(sampleInterval * 1000)), [weak] {
        if (const auto self = weak.lock()) (*self)->round();
    });
}

void MediaAppIOMonitor::round() {
    if (!demand || !demand()) return windDown();
    ingest(liveSamples(), sampleInterval);
    // Callbacks run by ingest() may have ended the demand, so it is asked again before another
    // timer is set.
    if (!demand || !demand()) return windDown();
    scheduleRound();
}

// Everything is reset before setState(), so a callback that calls reevaluate() can start a new
// chain at once.
void MediaAppIOMonitor::windDown() {
    m_sampling = false;
    m_previousTotals.clear();
    m_overCount = 0;
    m_underCount = 0;
    setState(State::clear());
}

// The new state is stored before the callback runs, so state() already returns it there.
void MediaAppIOMonitor::setState(State state) {
    if (state == m_state) return;
    m_state = std::move(state);
    if (onStateChanged) onStateChanged();
}

std::vector<MediaAppIOMonitor::DiskIOSample> MediaAppIOMonitor::liveSamples() {
    std::vector<std::string> terms;
    for (const auto& app : apps)
        if (!app.empty()) terms.push_back(lowered(app));
    std::vector<DiskIOSample> samples;
    // Without terms nothing can match, so the process list is not read.
    if (terms.empty()) return samples;
    for (const auto& process : m_source->runningProcesses()) {
        const auto name = watchedName(process.name, process.commandLine, terms);
        if (!name) continue;
        const auto bytes = m_source->diskBytes(process.pid);
        if (!bytes) continue;
        samples.push_back({process.pid, *name, *bytes});
    }
    return samples;
}

void MediaAppIOMonitor::ingest(const std::vector<DiskIOSample>& samples, double interval) {
    // Written as a negation so that NaN is refused along with zero and negative intervals.
    if (!(interval > 0)) return;
    std::map<std::int32_t, std::uint64_t> totals;
    std::uint64_t sum = 0;
    std::uint64_t largest = 0;
    std::optional<std::string> top;
    for (const auto& sample : samples) {
        totals[sample.pid] = sample.totalBytes;
        const auto previous = m_previousTotals.find(sample.pid);
        // A total below the earlier one means the pid now belongs to another process; subtracting
        // would wrap around. Such a sample counts for nothing this round but becomes the new
        // baseline.
        if (previous == m_previousTotals.end() || sample.totalBytes < previous->second) continue;
        const auto increase = sample.totalBytes - previous->second;
        sum += increase;
        if (increase > largest) {
            largest = increase;
            top = sample.appName;
        }
    }
    // Replacing the whole map drops ended processes. One missing for a single round starts over
    // with a new baseline.
    m_previousTotals = std::move(totals);
    // With 104,857,600 new bytes in 5 seconds the rate is 20 MB/s, which just reaches the default
    // threshold.
    const double rate = static_cast<double>(sum) / interval / bytesPerMB;
    if (rate >= thresholdMBps) {
        ++m_overCount;
        m_underCount = 0;
        // Only the change from clear sets the name and rate, so later busy rounds leave both as
        // they were. The fallback name serves a threshold of zero or less, reached without any
        // increase.
        if (m_overCount >= 2 && m_state.kind == State::Kind::clear)
            setState(State::busy(top.value_or("A media app"), std::round(rate * 10) / 10));
    } else {
        // The six low samples must be consecutive: five low ones followed by a high one start the
        // count again.
        ++m_underCount;
        m_overCount = 0;
        if (m_state.kind == State::Kind::busy && m_underCount >= 6) {
            setState(State::clear());
            if (onBecameClear) onBecameClear();
        }
    }
}

} // namespace reelkit
