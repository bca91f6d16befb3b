/*
 * Sends encoded labels to a USB printer one at a time and words the result for the user.
 * TagsmithUSB::print first checks the head, the connection, the printer's status and the loaded
 * media, and returns at the first failure before any label is written. It then writes each label
 * and has a fresh TagsmithJobMonitor read status blocks until it reaches a verdict; the next label
 * goes out only after the previous one was confirmed. TagsmithPrintOutcome::message turns the
 * returned variant into a sentence.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "labels/printing/TagsmithUSB.h"

namespace reelkit {

using namespace std::chrono;

namespace {

std::string plural(std::int64_t n, const char* noun) {
    return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

std::string joined(const std::vector<std::string>& texts, const char* separator) {
    return fmt::format("{}", fmt::join(texts, separator));
}

// The 0-based index is also the number of labels already confirmed: index 2 of 5 gives "Printed 2
// of 5 labels. ", with a trailing space so that the next sentence can follow directly.
std::string progressPrefix(std::int64_t index, std::int64_t total) {
    return index == 0 ? std::string() : fmt::format("Printed {} of {} labels. ", index, total);
}

// Adds 1 for the reader, so index 2 of 5 reads "label 3 of 5".
std::string which(std::int64_t index, std::int64_t total) {
    return total == 1 ? std::string("the label") : fmt::format("label {} of {}", index + 1, total);
}

std::string quotedList(const std::vector<std::string>& texts) {
    std::vector<std::string> quoted;
    for (const auto& text : texts)
        quoted.push_back("\"" + text + "\"");
    return "[" + joined(quoted, ", ") + "]";
}

// Keeps first-seen order and drops repeats, since the same warning can arrive in many status
// blocks.
void appendNew(std::vector<std::string>& into, const std::vector<std::string>& from) {
    for (const auto& text : from)
        if (std::find(into.begin(), into.end(), text) == into.end())
            into.push_back(text);
}

/// Listens to the printer after one label until it has said enough.
struct TagsmithJobMonitor {
    enum class Verdict { printed, startedUnconfirmed, notStarted };
    static const char* name(Verdict verdict) {
        switch (verdict) {
        case Verdict::printed:
            return "printed";
        case Verdict::startedUnconfirmed:
            return "startedUnconfirmed";
        case Verdict::notStarted:
            return "notStarted";
        }
        return "";
    }

    // Chooses how status blocks are parsed, so it must be set before listen is called.
    bool isQL = false;
    // These two flags are only ever raised, so a later phase change can't undo what was already
    // seen.
    bool sawPrinting = false;
    bool sawCompleted = false;
    std::vector<std::string> warnings;
    // Counts empty reads in a row; a block with data sets it back to 0.
    int quietReads = 0;

    // Set when listening ended early.
    std::vector<std::string> failure;
    bool disconnected = false;
    bool cancelled = false;

    // Caps all reads, empty or not, so a printer that keeps talking can't hold the job forever.
    static constexpr int readBudget = 60;

    // After this returns, check disconnected, failure and cancelled before using the verdict. In
    // those cases it tells only how far things had got, or nothing useful.
    Verdict listen(TagsmithUSBSession& session, const std::function<void(const std::string&)>& trace,
                   const std::stop_token& stop) {
        for (int read = 0; read < readBudget; ++read) {
            // The label has already been written, so the first read happens even when a stop is
            // pending. That gives an error or a disconnection one chance to be noticed.
            if (read > 0 && stop.stop_requested()) {
                cancelled = true;
                break;
            }
            const auto got = session.readStatusBlock(1500);
            if (got.disconnected) {
                disconnected = true;
                break;
            }
            if (got.block.empty()) {
                ++quietReads;
                // Patience depends on progress. After completion one quiet read is enough, before
                // any sign of printing six in a row end the wait, and once printing has begun it
                // takes twenty.
                if (sawCompleted)
                    break;
                if (!sawPrinting && quietReads >= 6)
                    break;
                if (sawPrinting && quietReads >= 20)
                    break;
                continue;
            }
            // The trace indexes up to byte 19 directly, so a non-empty block must hold at least 20
            // bytes.
            const auto& block = got.block;
            trace(fmt::format("status type=0x{:02x} phase=0x{:02x} err={:02x} {:02x}", block[18],
                              block[19], block[8], block[9]));
            const auto status = TagsmithPrinterStatus::parse(block, isQL);
            appendNew(warnings, status.warnings);
            quietReads = 0;
            // Errors outrank the status type: a block that reports completion and an error
            // together counts as a failure.
            if (!status.errors.empty()) {
                return fail(status.errors, trace);
            }
            switch (status.statusType) {
            case TagsmithPrinterStatus::statusCompleted:
                // Completion implies printing, even if no printing phase was reported. Reading
                // goes on until a quiet read, so an error sent just after completion still fails
                // the label.
                sawPrinting = sawCompleted = true;
                break;
            case TagsmithPrinterStatus::statusError:
                return fail({"Print error"}, trace);
            case TagsmithPrinterStatus::statusTurnedOff:
                return fail({"Printer turned off"}, trace);
            case TagsmithPrinterStatus::statusPhaseChange:
                if (status.phaseRaw == TagsmithPrinterStatus::phasePrinting)
                    sawPrinting = true;
                break;
            default:
                break;
            }
        }
        // Reached after every early break as well as when the budget runs out. A printing phase
        // followed by twenty quiet reads gives startedUnconfirmed.
        return sawCompleted ? Verdict::printed
               : sawPrinting ? Verdict::startedUnconfirmed
                             : Verdict::notStarted;
    }

    // The caller looks at failure before the verdict, so the notStarted returned here is never
    // shown to the user.
    Verdict fail(std::vector<std::string> messages,
                 const std::function<void(const std::string&)>& trace) {
        // Trace before the move, which leaves messages without dependable content.
        trace("failed: " + quotedList(messages));
        failure = std::move(messages);
        return Verdict::notStarted;
    }
};

std::string mediaName(const MediaProfile& profile) {
    for (auto size : allTagsmithTapeSizes)
        if (reelkit::profile(size) == profile)
            return std::string(displayName(size));
    return fmt::format("{} mm", static_cast<std::int64_t>(std::trunc(profile.tapeWidthMillimeters)));
}

// Lists sizes in the order of allTagsmithTapeSizes. The result may be empty, and the message then
// leaves out its suggestion sentence.
std::vector<std::string> suggestionsFor(std::uint16_t productID) {
    std::vector<std::string> out;
    for (auto size : allTagsmithTapeSizes)
        if (TagsmithUSB::headSuits(reelkit::profile(size).printHeadPins, productID))
            out.emplace_back(displayName(size));
    return out;
}

} // namespace

std::string TagsmithPrintOutcome::message(const std::string& model) const {
    // std::visit needs an overload for each alternative, so adding an outcome without a sentence
    // here fails to compile.
    struct Writer {
        const std::string& model;
        std::string operator()(const Printed& o) const {
            std::string text = fmt::format("Printed {} to {}.", plural(o.count, "label"), model);
            if (!o.warnings.empty())
                text += " Warning: " + joined(o.warnings, ", ") + ".";
            return text;
        }
        std::string operator()(const StartedUnconfirmed& o) const {
            return progressPrefix(o.index, o.total) + model + " started " + which(o.index, o.total) +
                   " but never reported it finished. Check it fed out and cut before printing again.";
        }
        std::string operator()(const NotStarted& o) const {
            return progressPrefix(o.index, o.total) + model + " took " + which(o.index, o.total) +
                   " but never started printing. Switch the printer off and on, then print again.";
        }
        std::string operator()(const MediaMismatch& o) const {
            return fmt::format("Media mismatch: {} mm tape loaded, but the label is set for {} mm. "
                               "Change the Label Media or load matching tape.",
                               o.loadedWidthMM, o.labelWidthMM);
        }
        std::string operator()(const UnsupportedLayout& o) const {
            std::string text = "Tagsmith can't print " + o.mediaName + " on the " + model +
                               " yet; that layout is for a different print head. Nothing was sent.";
            if (!o.suggestions.empty())
                text += " Set Label Media to " + joined(o.suggestions, " or ") + " for this printer.";
            return text;
        }
        std::string operator()(const PrinterError& o) const {
            return "Printer error: " + (o.messages.empty() ? std::string("unknown") : joined(o.messages, ", ")) + ".";
        }
        std::string operator()(const NoStatus&) const {
            return model + " didn't answer a status check, so nothing was sent (tape width and "
                           "errors couldn't be checked). Make sure it's on and awake, then print again.";
        }
        std::string operator()(const NeedsTwoColorMedia&) const {
            return "Red elements require two-color media (e.g. DK-22251); the loaded roll is black-only.";
        }
        std::string operator()(const OpenFailed&) const {
            return "Could not open " + model + " over USB (awake and connected?).";
        }
        std::string operator()(const Cancelled& o) const {
            return fmt::format("Printing cancelled after {} of {} labels.", o.sent, o.total);
        }
    };
    return std::visit(Writer{model}, value);
}

TagsmithPrintOutcome TagsmithUSB::print(const std::vector<std::vector<std::uint8_t>>& streams,
                                        const TagsmithUSBDevice& device, const MediaProfile& profile,
                                        bool requiresRed, const Trace& trace,
                                        std::stop_token stop, const Progress& progress) const {
    UsbClock& clock = *m_clock;
    const auto start = clock.now();
    // Stamps lines with the seconds since print began, and also serves as the monitor's trace, so
    // both share one time base. Without a trace callback it returns before formatting the time.
    const auto say = [&](const std::string& line) {
        if (!trace)
            return;
        const double seconds = duration<double>(clock.now() - start).count();
        trace(fmt::format("[{:6.2f}s] ", seconds) + line);
    };
    const auto total = static_cast<std::int64_t>(streams.size());
    const auto disconnected = [] {
        return TagsmithPrintOutcome{TagsmithPrintOutcome::PrinterError{{"Printer disconnected"}}};
    };
    const auto cancelled = [&](std::int64_t sent) {
        say(fmt::format("cancelled after label {} of {}", sent, total));
        return TagsmithPrintOutcome{TagsmithPrintOutcome::Cancelled{sent, total}};
    };

    // Needs only the profile and product ID, so a wrong layout is refused without opening the
    // device.
    if (!headSuits(profile.printHeadPins, device.productID))
        return {TagsmithPrintOutcome::UnsupportedLayout{mediaName(profile),
                                                        suggestionsFor(device.productID)}};
    if (stop.stop_requested())
        return cancelled(0);

    auto session = TagsmithUSBSession::open(m_backend(), clock, device.productID, device.serial);
    if (!session)
        return {TagsmithPrintOutcome::OpenFailed{}};

    const bool isQL = profile.isDK();
    bool gone = false;
    const auto status = session->requestStatus(isQL, &gone, stop);
    // Test for disconnection before the missing status, or an unplugged printer would be reported
    // as one that didn't answer.
    if (gone)
        return disconnected();
    // A stop request can also end the wait without a status, so it is checked here to tell a
    // cancelled job from a silent printer.
    if (!status)
        return stop.stop_requested() ? cancelled(0) : TagsmithPrintOutcome{TagsmithPrintOutcome::NoStatus{}};
    if (!status->errors.empty())
        return {TagsmithPrintOutcome::PrinterError{status->errors}};
    // Rounds to whole millimetres, because the comparison is exact: a 3.5 mm profile expects the
    // printer to report 4.
    const std::int64_t labelWidth = std::lround(profile.tapeWidthMillimeters);
    if (status->mediaWidthMM != labelWidth)
        return {TagsmithPrintOutcome::MediaMismatch{status->mediaWidthMM, labelWidth}};
    // Masks out bit 0x08 and needs some other bit set. Raw values 0x00 and 0x08 are therefore
    // refused, while 0x81 passes.
    if (requiresRed && (status->textColorRaw & ~0x08) == 0)
        return {TagsmithPrintOutcome::NeedsTwoColorMedia{}};

    std::vector<std::string> warnings = status->warnings;
    for (std::int64_t i = 0; i < total; ++i) {
        // At this point exactly i labels have been sent and confirmed, so i is the count to
        // report.
        if (stop.stop_requested())
            return cancelled(i);
        const auto& stream = streams[static_cast<std::size_t>(i)];
        // Called before the write with a 1-based number, so it names the label being started, not
        // one that is finished.
        if (progress)
            progress(i + 1, total);
        const auto written = session->write(stream);
        if (written == UsbResult::disconnected)
            return disconnected();
        if (written != UsbResult::ok)
            return {TagsmithPrintOutcome::PrinterError{{"USB write failed"}}};
        say(fmt::format("wrote label {} of {} ({} bytes)", i + 1, total, stream.size()));

        // A new monitor for each label keeps flags and quiet reads from the last one out of this
        // verdict.
        TagsmithJobMonitor monitor;
        monitor.isQL = isQL;
        const auto verdict = monitor.listen(*session, say, stop);
        if (monitor.disconnected) {
            say("failed: " + quotedList({"Printer disconnected"}));
            return disconnected();
        }
        if (!monitor.failure.empty())
            return {TagsmithPrintOutcome::PrinterError{monitor.failure}};
        // This label was fully written before listening began, so it counts as sent: stopping
        // during the first of three reports 1 of 3.
        if (monitor.cancelled)
            return cancelled(i + 1);
        say(std::string("listening ended, verdict ") + TagsmithJobMonitor::name(verdict));
        // Runs whatever the verdict, and after the last label too, while the session is still
        // open.
        clock.sleepFor(milliseconds(1000));
        appendNew(warnings, monitor.warnings);
        // Either unconfirmed verdict ends the job, so later labels aren't sent to a printer in an
        // unknown state. The index stays 0-based; the message helpers adjust it.
        if (verdict == TagsmithJobMonitor::Verdict::startedUnconfirmed)
            return {TagsmithPrintOutcome::StartedUnconfirmed{i, total}};
        if (verdict == TagsmithJobMonitor::Verdict::notStarted)
            return {TagsmithPrintOutcome::NotStarted{i, total}};
    }
    // Reached only when each label was confirmed. An empty job still goes through the checks above
    // and then reports 0 labels printed.
    return {TagsmithPrintOutcome::Printed{total, warnings}};
}

} // namespace reelkit
