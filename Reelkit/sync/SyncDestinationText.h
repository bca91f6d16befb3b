#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/RsyncOutputParser.h"
#include "sync/SyncJobState.h"
#include "sync/SyncProcessRunner.h"

namespace reelkit {

namespace SyncEngine {
struct VolumeInfo;
}
namespace MHLSealEngine {
struct SealResult;
}

/// The decisions and texts of one destination's run: where the copy lands,
/// how a copy program's ending becomes the destination's final state, and
/// the module-log lines of the copy, the inline copy and the seal. Every
/// outside text (paths, names, messages) has its control characters
/// escaped, so that no file name can start a log line of its own.
namespace SyncDestination {

enum class Severity { debug, info, warning, error, success };

struct Line {
    Severity severity = Severity::info;
    std::string text;
    friend bool operator==(const Line&, const Line&) = default;
};

/// "Slot 1·Dest 2": no blank before the "·", the destination counted from 1.
std::string tag(int slot, std::size_t index);
/// "A, B, C and 2 more": the first `shown` paths, control characters escaped.
std::string shortList(const std::vector<std::string>& paths, std::size_t shown = 3);

/// The folder that receives the copy: `destination` itself when the source
/// path ends in "/" (its contents are copied), else the child of
/// `destination` named after the source folder.
std::filesystem::path copyTarget(std::string_view sourcePath, const std::filesystem::path& destination);

/// "CARD (local) — 1.2 GB free of 4.0 GB": the volume's name (the target's
/// path when it has none), its class, and the free space when known.
std::string describe(const SyncEngine::VolumeInfo& volume, const std::filesystem::path& target);

/// "  $ /usr/bin/rsync -a … -- SRC DEST"
std::string commandLine(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

/// The note of a cancelled native copy (a partly copied file may be left);
/// nothing for rsync.
std::optional<std::string> interruptionNote(bool nativeCopier, const std::filesystem::path& destination);

/// How a copy program ended, against the slot's cancel flag at that moment.
struct Ending {
    /// The process completed and the slot was not cancelled: the caller
    /// goes on to the completion (and the seal); `state` and `lines` are empty.
    bool completed = false;
    SyncJobState state;
    std::vector<Line> lines;
    /// For the debug record: "completed", "failed" or "cancelled".
    std::string finalStateName;
    /// For the debug record: 0 completed, the status when failed, none when cancelled.
    std::optional<std::int32_t> exitCode;
};
/// A failure's reason is its cause in words (`cause`, from the copier's
/// own error lines; for rsync without one, rsync's meaning of its exit
/// status) followed by how the copier ended: "No space left on device on
/// /media/RAID (rsync exited with code 11)".
Ending processEnding(const SyncProcessRunner::Outcome& outcome, bool cancelled, const std::string& tag,
                     const std::optional<std::string>& note,
                     const std::optional<std::string>& cause = std::nullopt);

/// The counters of a finished rsync copy from the statistics it printed.
SyncSummary summaryFromStats(const std::optional<RsyncOutputParser::StatsSummary>& stats, double elapsed);

/// The line of a completed rsync copy: the files and bytes it transferred,
/// or the warning that it transferred nothing new. A copy not compared with
/// the card (`verified` false) says "Copied · sealed, not compared with the
/// card" when `sealed`, else "Copied · not verified", instead of
/// "Completed", and is told at info, not as a success. A run that resumes
/// an earlier one tells the files delivered and those copied this time;
/// when the copy was compared with the card or sealed (either took in every
/// file of the source), nothing new to copy is no cause for a warning.
Line completionLine(const std::string& tag, const SyncSummary& summary, bool verified = true,
                    bool sealed = false);

/// The line of a completed native copy, which prints no statistics: what
/// it copied, the whole source.
Line nativeCompletionLine(const std::string& tag, const SyncSummary& summary, bool verified = true,
                          bool sealed = false);

/// "TAG: Sealing SCOPE with an ASC MHL generation (xxh64) reusing N hashes from the copy…"
std::string sealingLine(const std::string& tag, const std::filesystem::path& scope, std::size_t reusedHashes);
/// "copy completed, ASC MHL seal failed: TEXT"
std::string sealFailedReason(const std::string& error);
std::string sealFailedLine(const std::string& tag, const std::string& error);
/// The result of a written generation, an error when files failed: what
/// it proved, by file, with the bytes sealed and the hash format.
/// "TAG: Sealed — generation 1 (NAME): 12 files (1.2 GB) hashed and sealed in xxh64."
/// "TAG: Sealed — generation 3 (NAME): 12 files (1.2 GB) sealed in xxh64; 10 match the earlier
/// generations, 1 hashed and sealed for the first time, 1 FAILED (damage documented — inspect in
/// MHL Verify)"
Line sealResultLine(const std::string& tag, const MHLSealEngine::SealResult& result, std::string_view format);
/// "TAG: 2 links left out of the seal (ASC MHL records files, not links), named as ignored in
/// generation 1: Links/a.mov, top.mov" (the first five, then "…").
std::string linksLeftOutLine(const std::string& tag, const std::vector<std::string>& links,
                             std::int64_t generation);
/// "TAG: link left out of the seal, named as ignored: PATH" (the destination log's line per link).
std::string linkLeftOutLine(const std::string& tag, const std::string& relativePath);
/// "copy not trusted: PATH differs from the card"
std::string differsFromCardReason(const std::string& relativePath);
/// "TAG: Copy not trusted — PATH in the destination differs from the card, and the copy passed
/// over it (same size and time). Nothing was sealed; move that file away, or choose another
/// folder, and run again."
std::string differsFromCardLine(const std::string& tag, const std::string& relativePath);
/// "TAG: Not complete — TEXT. The copy holds those files as the card had them when they were
/// copied (and its seal records that copy); move those copies away, or choose another folder, and
/// run again once the card is still."
std::string cardChangedLine(const std::string& tag, const std::string& text, bool sealed);
/// What a card-changed line adds when the change was found after the run
/// had given its word.
inline constexpr std::string_view wordTakenBackText = " This takes back the run's result above: the card changed "
                                                      "as it was given.";
/// "TAG: The generation this run wrote is set aside as PATH: …"
std::string generationSetAsideLine(const std::string& tag, const std::filesystem::path& manifest);
/// "TAG: The generation this run wrote could not be set aside (WHY); …"
std::string generationKeptLine(const std::string& tag, const std::string& why);
/// "TAG: A generation written by an earlier run that never ended (…) is set aside as PATH: …"
std::string unfinishedGenerationSetAsideLine(const std::string& tag, const std::filesystem::path& manifest);
/// "TAG: A generation written by an earlier run that never ended could not be set aside (WHY); …"
std::string unfinishedGenerationKeptLine(const std::string& tag, const std::string& why);
/// What the histories of the destination said that a run leaves as it is
/// or could not tidy (a note that is not this run's, a note that cannot
/// be removed), as the line that says it.
std::string historyNoteLine(const std::string& tag, const std::string& sentence);

std::string notVerifiedLine(const std::string& tag, std::int64_t failedCount, const std::filesystem::path& scope);

/// "TAG: 2 files in SCOPE are not from this source and were not sealed (listed in the destination
/// log)."
std::string notFromSourceSummaryLine(const std::string& tag, std::size_t count,
                                     const std::filesystem::path& scope);
/// "TAG: not from this source, not sealed: PATH" (the destination log's line per file).
std::string notFromSourceLine(const std::string& tag, const std::string& relativePath);
/// "TAG: TARGET already holds 12 of this card's files from an earlier copy (each compared with
/// the card, byte for byte), and 1 a copy left unfinished; the copy goes on from there."
/// `uncompared` of the earlier copies are passed over by a quick copy: "(… of them left as they
/// are, not compared with the card: a quick copy passes over a file of the card's size and time)".
std::string earlierCopiesLine(const std::string& tag, const std::filesystem::path& target, std::int64_t earlier,
                              std::int64_t unfinished, std::int64_t uncompared);
/// "TAG: removed PATH, a partial file an earlier copy left behind."
std::string leftoverRemovedLine(const std::string& tag, const std::filesystem::path& file);
/// "TAG: could not remove PATH, a partial file an earlier copy left behind: REASON. It is not
/// sealed."
std::string leftoverKeptLine(const std::string& tag, const std::filesystem::path& file,
                             const std::string& reason);

/// "3.0.0 (1)": the version written into a manifest's creator information.
std::string toolVersion(std::string_view version, std::string_view build);

/// @{ @name Lines of the inline copy
std::string inlineStartLine(const std::string& tag, const std::filesystem::path& source,
                            const std::filesystem::path& target);
std::string inlineSkippedLine(const std::string& tag, const std::string& relativePath);
std::string inlineCompleteLine(const std::string& tag, int files, std::int64_t bytes, double elapsed);
std::string inlineNothingCopiedLine(const std::string& tag);
std::string inlineInterruptedNote(const std::filesystem::path& target);
std::string inlineFailedLine(const std::string& tag, const std::string& error);
/// Lines of the run's global log, each with its line feed.
std::string inlineGlobalStart(const std::string& tag, const std::filesystem::path& source,
                              const std::filesystem::path& target);
std::string inlineGlobalComplete(const std::string& tag, int files, std::int64_t bytes);
std::string inlineGlobalCancelled(const std::string& tag);
std::string inlineGlobalFailed(const std::string& tag, const std::string& error);
/// @}

/// "TAG: Cancelled by user."
std::string cancelledByUserLine(const std::string& tag);
/// The line of a destination whose copy or seal the application's ending
/// stopped (a kill, a logout, Quit).
std::string applicationEndedLine(const std::string& tag);

/// @{ @name A destination whose drive went away during the run
/// "the destination went away: /media/RAID is no longer mounted (rsync
/// exited with code 23)"; `how` tells how the copier ended, when it failed.
std::string destinationGoneReason(const std::string& detail, const std::optional<std::string>& how);
/// "TAG: The destination went away during the copy — DETAIL. Nothing was
/// sealed; reconnect the drive and run again." `phase` is "copy" or "seal".
std::string destinationGoneLine(const std::string& tag, const std::string& detail, std::string_view phase);
/// @}

/// Seconds with one decimal, as the completion lines show them.
std::string seconds(double elapsed);

} // namespace SyncDestination
} // namespace reelkit
