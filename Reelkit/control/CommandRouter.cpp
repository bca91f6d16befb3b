/*
 * Takes a command or button tap, logs it, and dispatches it to a sync slot, a folder reveal or a
 * refusal. The sync module is reached through the application model, and the paths that need it
 * test that pointer first, since it may be unset or already gone. Command answers are built by
 * reply(), which adds the command's wire name and the current time. The status queries go through
 * the same model but neither log nor change anything.
 */
#include "control/CommandRouter.h"

#include <fmt/format.h>

#include "core/LogBuffer.h"
#include "control/ExternalButtonMapping.h"
#include "platform/FileManagerRevealer.h"
#include "sync/SyncViewModel.h"

namespace reelkit {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

/// Paths lose blanks and tabs at their ends; line breaks stay.
std::string trimPath(std::string_view path) {
    // Emptiness is tested first because front() and back() are undefined on an empty view. A path
    // of blanks alone is used up by this loop and comes back empty, which callers treat as not
    // set; "  /a b\t" becomes "/a b".
    while (!path.empty() && (path.front() == ' ' || path.front() == '\t'))
        path.remove_prefix(1);
    while (!path.empty() && (path.back() == ' ' || path.back() == '\t'))
        path.remove_suffix(1);
    return std::string(path);
}

// Slot 1 is also the result for commands that are no sync command, so call this only for the three
// handled together in handle().
int slotOf(AppCommand command) {
    switch (command) {
    case AppCommand::syncSelectedJob2:
        return 2;
    case AppCommand::syncSelectedJob3:
        return 3;
    default:
        return 1;
    }
}

// The inverse of slotOf() for slots 1 to 3, so that a reply names the command that was asked for:
// slot 2 answers as syncSelectedJob2.
AppCommand syncCommandOf(int slot) {
    switch (slot) {
    case 2:
        return AppCommand::syncSelectedJob2;
    case 3:
        return AppCommand::syncSelectedJob3;
    default:
        return AppCommand::syncSelectedJob;
    }
}

constexpr const char* notWired = "AppModel not wired.";

} // namespace

// Both options are replaced by defaults when empty, so timestamp() and revealFolder() can use the
// clock and the revealer without testing them. Calling an empty std::function would throw.
CommandRouter::CommandRouter(LogBuffer& log, Options options, QObject* parent)
    : QObject(parent)
    , m_log(log)
    , m_clock(options.clock ? std::move(options.clock)
                            : Clock([] { return std::chrono::system_clock::now(); }))
    , m_revealer(options.revealer ? std::move(options.revealer)
                                  : std::make_shared<DesktopFileManagerRevealer>()) {}

CommandRouter::~CommandRouter() = default;

// Passing null detaches the model again.
void CommandRouter::setAppModel(ControlAppModel* model) {
    m_appModel = model;
}

std::string CommandRouter::timestamp() const {
    return CommandResponse::timestampText(m_clock());
}

// The braces fill CommandResponse by position, so this depends on the order of its fields.
// `conflict` comes last and is left at false; runSyncSelectedJob() sets it afterwards.
CommandResponse CommandRouter::reply(AppCommand command, bool ok, std::string message,
                                     std::optional<bool> requiresConfirmation) const {
    return {ok, std::string(toString(command)), std::move(message), timestamp(),
            requiresConfirmation};
}

CommandResponse CommandRouter::handle(AppCommand command, const QString& source) {
    // Logged before the dispatch, so refused commands leave a line as well. The three texts go
    // into a single arg() call, which replaces the markers in one pass; chained calls would also
    // replace a "%2" that came in with `source`.
    m_log.append(LogSeverity::info, QStringLiteral("[%1 \u00B7 %2] command: %3")
                                        .arg(source, text(timestamp()), text(toString(command))));
    switch (command) {
    case AppCommand::syncSelectedJob:
    case AppCommand::syncSelectedJob2:
    case AppCommand::syncSelectedJob3:
        return runSyncSelectedJob(slotOf(command));
    case AppCommand::pauseSync:
        return reply(command, false, "Pausing a sync is not implemented in the sync engine yet.");
    case AppCommand::resumeSync:
        return reply(command, false, "Resuming a sync is not implemented in the sync engine yet.");
    case AppCommand::cancelSync:
        return requestCancelSync();
    case AppCommand::verifySelectedSync:
        return reply(
            command, false,
            "Verify pass not yet implemented. xxHash64 plumbing is ready (NativeCopier.xxh64) "
            "\u2014 a verifier coordinator is the missing piece.");
    case AppCommand::openSourceFolder:
        return openSourceFolder();
    case AppCommand::openDestinationFolder:
        return openDestinationFolder();
    case AppCommand::exportReport:
        return reply(command, false, "Report export not yet implemented.");
    case AppCommand::ejectCompletedDrives:
        return reply(command, false,
                     "Eject Completed Drives requires in-app confirmation and is not currently "
                     "executable from HTTP.",
                     true);
    }
    // Reached only by a value outside the cases above. Without a default label, compilers can warn
    // when a new command is not handled here.
    return reply(command, false, "Unknown command.");
}

CommandResponse CommandRouter::handleButtonTap(const ExternalButtonMapping& mapping,
                                               const QString& buttonID, const QString& source) {
    m_log.append(LogSeverity::info,
                 QStringLiteral("[%1 \u00B7 %2] button '%3' \u2192 %4")
                     .arg(source, text(timestamp()), buttonID, text(toString(mapping.command))));
    const QString label = QString::fromStdString(mapping.label);
    // An enabled tap leaves two log lines, the one above and the one from handle(), whose source
    // is extended: "Deck" with label "A" becomes "Deck Button A".
    if (mapping.enabled)
        return handle(mapping.command, source + QStringLiteral(" Button ") + label);
    // A blank label would leave a gap in the sentence, so the button's ID stands in for it.
    const QString trimmed = label.trimmed();
    const QString name = trimmed.isEmpty() ? buttonID : trimmed;
    return reply(mapping.command, false, fmt::format("Button {} is disabled.", name.toStdString()));
}

CommandResponse CommandRouter::runSyncSelectedJob(int slot) {
    const AppCommand command = syncCommandOf(slot);
    if (!m_appModel) return reply(command, false, notWired);
    SyncViewModel& sync = m_appModel->sync();
    // Tested before the paths, so a running slot answers with a conflict even when its source or
    // destinations have since been cleared.
    if (sync.isBusy(slot)) {
        auto busy = reply(command, false, fmt::format("Sync {} is already in progress.", slot));
        busy.conflict = true;
        return busy;
    }
    // The trimmed copy only decides whether a source is set. It is not passed on: the start call
    // below receives just the slot number.
    const std::string source = trimPath(sync.source(slot));
    if (source.empty())
        return reply(
            command, false,
            fmt::format("No source selected in Sync {}. Set the source in the app first.", slot));
    const auto& destinations = sync.destinations(slot);
    const bool anyDestination =
        std::any_of(destinations.begin(), destinations.end(),
                    [](const std::string& d) { return !trimPath(d).empty(); });
    if (!anyDestination)
        return reply(
            command, false,
            fmt::format("No destinations selected in Sync {}. Add at least one in the app first.",
                        slot));
    // The checks above give specific sentences for common cases, but the view model has the last
    // word; its reason is put into the refusal.
    const SyncRunStartResult result = sync.syncSelectedJobFromExternalControl(slot);
    if (!result.isStarted())
        return reply(command, false, fmt::format("Sync {} not started: {}", slot, result.reason));
    // Read only after isStarted() has been confirmed, and relies on a started result carrying a
    // count. One destination gives "1 destination.", three give "3 destinations."
    const std::size_t count = *result.destinationCount;
    return reply(
        command, true,
        fmt::format("Sync {} started for {} destination{}.", slot, count, count == 1 ? "" : "s"));
}

CommandResponse CommandRouter::requestCancelSync() {
    if (!m_appModel) return reply(AppCommand::cancelSync, false, notWired);
    SyncViewModel& sync = m_appModel->sync();
    // Slots count from 1, so the bound is inclusive. One busy slot is enough for the confirmation
    // answer; with none busy, the reply leaves requiresConfirmation unset.
    for (int slot = 1; slot <= SyncViewModel::slotCount; ++slot)
        if (sync.isBusy(slot))
            return reply(AppCommand::cancelSync, false,
                         "Cancel Sync requires in-app confirmation and is not currently executable "
                         "from HTTP. Use the in-app Cancel button.",
                         true);
    return reply(AppCommand::cancelSync, false, "No sync is currently running.");
}

CommandResponse CommandRouter::openSourceFolder() {
    if (!m_appModel) return reply(AppCommand::openSourceFolder, false, notWired);
    // Looks at the first sync only; the sources of slots 2 and 3 are not consulted.
    const std::string source = trimPath(m_appModel->sync().settings().sync1Source);
    if (source.empty()) return reply(AppCommand::openSourceFolder, false, "No source selected.");
    return revealFolder(AppCommand::openSourceFolder, source);
}

CommandResponse CommandRouter::openDestinationFolder() {
    if (!m_appModel) return reply(AppCommand::openDestinationFolder, false, notWired);
    // The first entry that is not blank wins: with " " and "/b" in the list, "/b" is revealed. If
    // that one fails, later entries are not tried.
    for (const auto& destination : m_appModel->sync().settings().sync1Destinations) {
        const std::string trimmed = trimPath(destination);
        if (!trimmed.empty()) return revealFolder(AppCommand::openDestinationFolder, trimmed);
    }
    return reply(AppCommand::openDestinationFolder, false, "No destination selected.");
}

CommandResponse CommandRouter::revealFolder(AppCommand command, const std::string& path) {
    // Only a folder is handed on, and only a hand-over the file manager
    // accepted counts as done: a remote caller must not be told a reveal
    // happened when nothing was shown, and must never get a file opened.
    std::error_code error;
    // The error_code overload does not throw on a file system error but returns false, so a
    // missing or unreadable path ends in the same refusal as a plain file.
    if (!std::filesystem::is_directory(path, error))
        return reply(command, false, fmt::format("Not revealed: {} is not a folder.", path));
    if (!m_revealer->revealFolder(path))
        return reply(command, false, fmt::format("Not revealed: no file manager took {}.", path));
    return reply(command, true, "Revealed in the file manager: " + path);
}

// Gathers a snapshot from the sync module and leaves the evaluation to
// SyncStatusResponse::compute(). Without a model the answer is the unwired status, still with a
// current timestamp.
SyncStatusResponse CommandRouter::currentStatus() const {
    if (!m_appModel) return SyncStatusResponse::unwired(timestamp());
    const SyncViewModel& sync = m_appModel->sync();
    SyncStatusResponse::Inputs inputs;
    inputs.slotStates = sync.slotStates();
    for (int slot = 1; slot <= SyncViewModel::slotCount; ++slot)
        inputs.busy[static_cast<std::size_t>(slot - 1)] = sync.isBusy(slot);
    inputs.sync1Source = sync.settings().sync1Source;
    inputs.sync1Destinations = sync.settings().sync1Destinations;
    for (int slot = 1; slot <= SyncViewModel::slotCount; ++slot) {
        inputs.destinationPaths[static_cast<std::size_t>(slot - 1)] = sync.destinations(slot);
        const auto& warnings = sync.slotRunWarnings(slot);
        // The warnings of all slots end up in one list, slot 1 first, with nothing to tell which
        // slot each came from.
        inputs.warnings.insert(inputs.warnings.end(), warnings.begin(), warnings.end());
    }
    return SyncStatusResponse::compute(inputs, timestamp());
}

std::vector<WatchStatusPayload> CommandRouter::watchStatuses() const {
    if (!m_appModel) return {};
    return m_appModel->watchStatuses();
}

} // namespace reelkit
