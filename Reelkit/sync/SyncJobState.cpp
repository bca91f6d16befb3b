#include "sync/SyncJobState.h"

#include <vector>

#include <fmt/format.h>

#include "core/ByteSize.h"
#include "platform/LogText.h"

namespace reelkit {
namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

template <class T>
void take(std::optional<T>& field, const std::optional<T>& update) {
    if (update) field = update;
}

} // namespace

std::string SyncProgress::figures() const {
    std::vector<std::string> parts;
    if (percent) parts.push_back(fmt::format("{}%", *percent));
    if (bytesTransferred)
        parts.push_back(ByteSize::format(*bytesTransferred) + (bytesTotal ? " of " + ByteSize::format(*bytesTotal) : ""));
    if (speed) parts.push_back(*speed);
    if (eta && !eta->empty() && *eta != "0:00:00") parts.push_back("ETA " + *eta);
    return fmt::format("{}", fmt::join(parts, " "));
}

std::string SyncProgress::shortLabel() const {
    std::string label = figures();
    if (label.empty()) label = "Copying\u2026";
    if (currentFile) label += " \u00B7 " + *currentFile;
    return label;
}

SyncProgress SyncProgress::merging(const SyncProgress& update) const {
    SyncProgress merged = *this;
    take(merged.currentFile, update.currentFile);
    take(merged.bytesTransferred, update.bytesTransferred);
    take(merged.percent, update.percent);
    take(merged.speed, update.speed);
    take(merged.eta, update.eta);
    take(merged.filesTransferred, update.filesTransferred);
    take(merged.filesRemaining, update.filesRemaining);
    take(merged.filesTotal, update.filesTotal);
    take(merged.bytesTotal, update.bytesTotal);
    merged.capturedAt = update.capturedAt;
    return merged;
}

std::string SyncJobState::pillText() const {
    return std::visit(
        Overloaded{
            [](const Idle&) -> std::string { return "Idle"; },
            [](const Disabled&) -> std::string { return "Disabled"; },
            [](const Preparing&) -> std::string { return "Preparing\u2026"; },
            [](const CheckingSource&) -> std::string { return "Checking source\u2026"; },
            [](const CheckingDestination&) -> std::string { return "Checking destination\u2026"; },
            [](const BuildingFileList&) -> std::string { return "Building file list\u2026"; },
            [](const Copying& c) -> std::string { return c.progress.shortLabel(); },
            [](const Verifying&) -> std::string { return "Verifying\u2026"; },
            [](const Sealing& s) -> std::string {
                std::string text = "Sealing (ASC MHL)\u2026";
                if (!s.progress) return text;
                if (const auto figures = s.progress->figures(); !figures.empty()) text += " " + figures;
                if (s.progress->currentFile) text += " \u00B7 " + *s.progress->currentFile;
                return text;
            },
            [](const CancelRequested&) -> std::string { return "Cancel requested\u2026"; },
            [](const Cancelling&) -> std::string { return "Cancelling\u2026"; },
            [](const Completed& c) -> std::string {
                if (!c.conflicts.empty()) {
                    const auto count = c.conflicts.size();
                    return fmt::format("Copied but for {} conflict{} \u2014 {}{} changed on the card since delivered; "
                                       "the copy delivered then is kept, the card's is not copied",
                                       count, count == 1 ? "" : "s", escapeLogControlCharacters(c.conflicts.front()),
                                       count > 1 ? fmt::format(" and {} more", count - 1) : std::string());
                }
                if (!c.verified)
                    return std::string(c.seal ? SyncJobState::sealedNotComparedText
                                              : SyncJobState::notVerifiedText);
                // What the destination holds, not only what this run added.
                const auto& files = c.summary.filesDelivered ? c.summary.filesDelivered : c.summary.filesTransferred;
                std::string text = files ? fmt::format("Completed \u00B7 {} file{}", *files, *files == 1 ? "" : "s")
                                         : std::string("Completed");
                if (c.seal)
                    text += fmt::format(" \u00B7 compared with the card, sealed in {} (generation {})",
                                        c.seal->format, c.seal->generation);
                return text;
            },
            [](const CompletedWithFailures& c) -> std::string {
                return fmt::format("Copied \u00B7 {} hash FAILURE{}", c.failedHashes,
                                   c.failedHashes == 1 ? "" : "S");
            },
            [](const Cancelled& c) -> std::string {
                return c.note ? "Cancelled \u00B7 possible partial file" : "Cancelled";
            },
            [](const Failed& f) -> std::string { return "Failed \u2014 " + f.reason; },
            [](const Interrupted& i) -> std::string {
                // One text however far the seal got before the end: the
                // same history may lie behind either.
                if (i.sealing || i.sealedGeneration)
                    return "Interrupted \u2014 the application ended while the copy to " + i.destination +
                           " was being sealed and checked against the card; run again to finish";
                return "Interrupted \u2014 the copy to " + i.destination + " is incomplete; run again to finish";
            },
        },
        m_value);
}

SyncJobState::Phase SyncJobState::phase() const noexcept {
    return std::visit(
        Overloaded{
            [](const Idle&) { return Phase::resting; },
            [](const Disabled&) { return Phase::disabled; },
            [](const Preparing&) { return Phase::preparing; },
            [](const CheckingSource&) { return Phase::checking; },
            [](const CheckingDestination&) { return Phase::checking; },
            [](const BuildingFileList&) { return Phase::checking; },
            [](const Copying&) { return Phase::working; },
            [](const Verifying&) { return Phase::working; },
            [](const Sealing&) { return Phase::working; },
            [](const CancelRequested&) { return Phase::cancelled; },
            [](const Cancelling&) { return Phase::cancelled; },
            [](const Completed& c) { return c.verified && c.conflicts.empty() ? Phase::completed : Phase::copied; },
            [](const CompletedWithFailures&) { return Phase::failed; },
            [](const Cancelled&) { return Phase::cancelled; },
            [](const Failed&) { return Phase::failed; },
            [](const Interrupted&) { return Phase::failed; },
        },
        m_value);
}

} // namespace reelkit
