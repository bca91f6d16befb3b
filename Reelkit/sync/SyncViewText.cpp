/*
 * Turns destination states and sync settings into the words and colours of the sync page. One
 * template tells whether a list of states holds some of the given kinds, and the slot pill, the
 * active test and the run title are built on it; in the pill and the title the first matching
 * check wins, so the order of the checks is the rule. The end-of-run announcement joins the slot
 * pill with the status lines of the rows, so it names the slot exactly as the pill does.
 */
#include "sync/SyncViewText.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "design/DSTokens.h"

namespace reelkit::SyncViewText {
namespace {

using State = SyncJobState;

// The fold tests one state against each of Cases. An empty list gives false, so an empty slot
// matches no check.
template <class... Cases>
bool any(const std::vector<State>& states) {
    return std::any_of(states.begin(), states.end(),
                       [](const State& state) { return (state.is<Cases>() || ...); });
}

} // namespace

// One destination can decide for the whole slot: with one Failed and one Copying the pill reads
// Running, and once that copy completes it reads Failed.
Pill slotPill(const std::vector<State>& states) {
    using P = DSStatePill::State;
    if (any<State::Cancelling>(states)) return {QStringLiteral("Cancelling\u2026"), P::warn};
    if (any<State::CancelRequested>(states)) return {QStringLiteral("Cancel requested\u2026"), P::warn};
    if (states.empty()) return {QStringLiteral("Idle"), P::idle};
    // Sealing counts as running here but not in isActive, so a slot may read Running while
    // isActive is already false.
    if (any<State::Copying, State::Preparing, State::CheckingSource, State::CheckingDestination,
            State::BuildingFileList, State::Verifying, State::Sealing>(states))
        return {QStringLiteral("Running"), P::warn};
    if (any<State::Failed>(states)) return {QStringLiteral("Failed"), P::err};
    // Must stay above the completed checks: one verified copy beside one with failures would
    // otherwise read Complete.
    if (any<State::CompletedWithFailures>(states)) return {QStringLiteral("Verify FAILED"), P::err};
    if (any<State::Interrupted>(states)) return {QStringLiteral("Interrupted"), P::err};
    if (any<State::Cancelled>(states)) return {QStringLiteral("Cancelled"), P::err};
    // A slot is complete only when every copy of it was checked.
    const bool unchecked = std::any_of(states.begin(), states.end(), [](const State& state) {
        // States of other kinds give a null pointer and so do not count as unchecked.
        const auto* completed = state.get<State::Completed>();
        return completed && !completed->verified;
    });
    // One unverified copy among verified ones is enough to withhold Complete. The text is passed
    // with its length, so it needs no terminating zero.
    if (unchecked)
        return {QString::fromUtf8(State::notVerifiedText.data(), State::notVerifiedText.size()),
                P::idle};
    if (any<State::Completed>(states)) return {QStringLiteral("Complete"), P::ok};
    return {QStringLiteral("Idle"), P::idle};
}

// One working destination suffices: with one Cancelling and one Copying this is still true, though
// the pill already reads as cancelling.
bool isActive(const std::vector<State>& states) {
    return any<State::Copying, State::Preparing, State::CheckingSource, State::CheckingDestination,
               State::BuildingFileList, State::Verifying>(states);
}

// The states are consulted only while busy is set; without it the title offers a run whatever they
// hold.
QString runTitle(int slot, bool busy, const std::vector<State>& states) {
    if (!busy) return QStringLiteral("Run Sync %1").arg(slot);
    if (any<State::Cancelling, State::CancelRequested>(states)) return QStringLiteral("Cancelling\u2026");
    return QStringLiteral("Syncing\u2026");
}

QString rowStatus(const State& state) {
    if (state.is<State::Interrupted>())
        return QStringLiteral("Interrupted \u2014 incomplete; run again to finish");
    return QString::fromStdString(state.pillText());
}

QString runEndAnnouncement(int slot, const std::vector<State>& states) {
    QString text = QStringLiteral("Sync %1: %2.").arg(slot).arg(slotPill(states).text);
    for (std::size_t i = 0; i < states.size(); ++i) {
        const auto phase = states[i].phase();
        // Numbers follow the position in the list, so skipping leaves gaps: if only the second
        // destination took part, it is still announced as Destination 2.
        if (phase == State::Phase::resting || phase == State::Phase::disabled) continue;
        // The status text goes in last, because a later arg call would replace any marker such as
        // %1 inside it.
        text += QStringLiteral(" Destination %1: %2.").arg(i + 1).arg(rowStatus(states[i]));
    }
    return text;
}

QColor statusColor(const State& state) {
    switch (state.phase()) {
    case State::Phase::resting: return DS::Color::text3();
    case State::Phase::disabled: return DS::Color::text4();
    case State::Phase::preparing: return DS::Color::text2();
    case State::Phase::checking:
    case State::Phase::working: return DS::Color::accent();
    case State::Phase::completed: return DS::Color::ok();
    case State::Phase::copied:
        return DS::Color::text2();
    case State::Phase::failed:
    case State::Phase::cancelled: break;
    }
    // Failed and cancelled phases end here, as would a value outside the enum.
    return DS::Color::err();
}

// Several flags may be set at once; native copy wins over inline verification, which wins over
// xxHash64.
QString tierHelp(const SyncSettings& settings) {
    if (settings.useNativeCp)
        return QStringLiteral("Native Copy does not verify. Turn it off to choose a verification tier.");
    if (settings.inlineVerifyEnabled)
        // No tier reads back what it wrote (Full compares checksums before
        // the transfer), so the help must not promise that one does.
        return QStringLiteral(
            "Reelkit copies the files itself and hashes the bytes as they are written, then seals the "
            "destination from those digests \u2014 no second read. Always writes an ASC MHL generation. "
            "Catches read and in-flight corruption; no tier re-reads what it wrote, so a bad write shows "
            "only when the destination is later verified against its seal.");
    if (settings.useXxh64Checksum)
        return QStringLiteral(
            "rsync hashes both sides with xxHash64. Adds a full read of the source and the destination.");
    return QStringLiteral("rsync compares size and modification date only. Nothing is hashed.");
}

QString ioHoldHelp(double thresholdMBps, const QString& settingsFile) {
    // Whole part only; a zero never shows as "-0".
    const double whole = std::trunc(thresholdMBps);
    // 49.9 shows as 49. For -0.4 the whole part is negative zero, which still equals 0 and so
    // takes the fixed text.
    const std::string threshold = whole == 0 ? std::string("0") : fmt::format("{:.0f}", whole);
    // Both markers are filled in one call, so a settings path that itself contains %1 is left
    // intact.
    return QStringLiteral(
               "While DaVinci Resolve or Silverstack is doing heavy disk I/O (over %1 MB/s "
               "sustained), "
               "watch-triggered syncs hold instead of throttling the drives, and resume when it "
               "goes idle. "
               "Files stay queued. Manual Run is never held, and a copy already in flight is never "
               "interrupted. App list and threshold are editable in the sync record of the "
               "settings file, "
               "%2 (io_hold_apps / io_hold_threshold_mbps).")
        .arg(QString::fromStdString(threshold), settingsFile);
}

QString tierName(SyncVerification tier) {
    switch (tier) {
    case SyncVerification::quick: return QStringLiteral("Quick");
    case SyncVerification::full: return QStringLiteral("Full (xxh64)");
    case SyncVerification::inline_: break;
    }
    return QStringLiteral("Inline (hash on copy)");
}

} // namespace reelkit::SyncViewText
