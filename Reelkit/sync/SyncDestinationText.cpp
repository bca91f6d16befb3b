/*
 * Builds the text of a destination's run: its tag, its log lines, and the reasons and notes
 * carried by its final state. The functions keep no state and write nowhere; they return a string,
 * or a line paired with a severity, and leave logging to the caller. Two of them also decide
 * something: processEnding turns a copy program's outcome into the run's ending, and
 * completionLine picks wording and severity from the counts and from what was checked. Module-log
 * lines start with the tag and carry no line break, while the inlineGlobal texts put the tag in
 * brackets and end with their own newline. Paths and error texts are mostly passed through
 * escapeLogControlCharacters on the way in.
 */
#include "sync/SyncDestinationText.h"

#include <fmt/format.h>

#include "core/ByteSize.h"
#include "mhl/MHLSealEngine.h"
#include "platform/TextFormat.h"
#include "sync/SyncCopierErrors.h"
#include "platform/LogText.h"
#include "sync/SyncPathText.h"
#include "sync/SyncPreflight.h"
#include "sync/SyncVolumes.h"

namespace reelkit::SyncDestination {
namespace {

// A file name may legally hold a line break or another control character on POSIX systems; put in
// raw, it could split one log line into two.
std::string escaped(const std::filesystem::path& path) { return escapeLogControlCharacters(path.string()); }

// Only a count of exactly 1 takes the bare word, so 0 gives "0 files". The suffix is for words
// that do not take a plain "s": 3 with "hash" and "es" gives "3 hashes".
std::string plural(std::int64_t count, std::string_view word, std::string_view suffix = "s") {
    return fmt::format("{} {}{}", count, word, count == 1 ? "" : suffix);
}

} // namespace

// The slot is shown as given, but the index counts from zero and is shown from one: slot 1 with
// index 0 reads "Slot 1·Dest 1".
std::string tag(int slot, std::size_t index) { return fmt::format("Slot {}\u00B7Dest {}", slot, index + 1); }

// Follows rsync's rule for a trailing slash. "/Volumes/A001" copied to "/Backup" lands in
// "/Backup/A001", while "/Volumes/A001/" means the contents of the folder and lands in "/Backup"
// itself. The target worked out here must agree with where the copier really writes.
std::filesystem::path copyTarget(std::string_view sourcePath, const std::filesystem::path& destination) {
    if (!sourcePath.empty() && sourcePath.back() == '/') return destination;
    return destination / detail::lastPathComponent(sourcePath);
}

// Names the first `shown` paths in the order given and counts the rest: 7 paths with `shown` at 5
// give five names and " and 2 more". An empty list gives an empty string.
std::string shortList(const std::vector<std::string>& paths, std::size_t shown) {
    std::string text;
    for (std::size_t i = 0; i < paths.size() && i < shown; ++i)
        text += (i ? ", " : "") + escapeLogControlCharacters(paths[i]);
    // The comparison also guards the subtraction, which is unsigned and would wrap round to a huge
    // number if there were fewer paths than `shown`.
    if (paths.size() > shown) text += fmt::format(" and {} more", paths.size() - shown);
    return text;
}

// A volume without a name is told by the target path instead. The result reads like "NAME (label)
// — X free of Y".
std::string describe(const SyncEngine::VolumeInfo& volume, const std::filesystem::path& target) {
    std::string text = volume.name ? *volume.name : target.string();
    text = escapeLogControlCharacters(text);
    text += fmt::format(" ({})", SyncEngine::label(volume.filesystem));
    // The total is given only along with the free space, since "of Y" has nothing to follow on its
    // own. When the free space is unknown the text ends after the file system's label.
    if (volume.availableBytes) {
        text += " \u2014 " + ByteSize::format(*volume.availableBytes) + " free";
        if (volume.totalBytes) text += " of " + ByteSize::format(*volume.totalBytes);
    }
    return text;
}

// Joins the arguments with single spaces and no quoting, so the line is meant for reading: an
// argument that holds a space looks like two. Escaping is done once, over the whole line, so it
// covers the executable and each argument alike.
std::string commandLine(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
    std::string text = "  $ " + executable.string();
    for (const auto& argument : arguments) text += " " + argument;
    return escapeLogControlCharacters(text);
}

// Only the native copier gets a note. For any other copy program the result is empty, and
// processEnding then gives the cancelled state no note and logs no second line.
std::optional<std::string> interruptionNote(bool nativeCopier, const std::filesystem::path& destination) {
    if (!nativeCopier) return std::nullopt;
    return "Native CP was interrupted \u2014 the destination may contain a partially copied file under " +
           escaped(destination) + ". Nothing was deleted; verify before delivery.";
}

// Judges how a copy program ended, with the user's cancel taking precedence over what the program
// reports. `note` is used only for a cancelled ending and `cause` only for a failed one.
// `completed` is set in a single branch, and there no state and no line are filled in, because the
// run still has steps to go through before its own ending is known.
Ending processEnding(const SyncProcessRunner::Outcome& outcome, bool cancelled, const std::string& tag,
                     const std::optional<std::string>& note, const std::optional<std::string>& cause) {
    using Kind = SyncProcessRunner::Outcome::Kind;
    Ending ending;
    // Set before the cancel is looked at, so a cancelled run still carries the code of a program
    // that completed (0) or failed (its own code). Only an outcome of kind cancelled has none.
    ending.exitCode = outcome.kind == Kind::completed ? std::optional<std::int32_t>(0)
                      : outcome.kind == Kind::failed  ? std::optional<std::int32_t>(outcome.exitCode)
                                                      : std::nullopt;
    // Shared by the three ways to a cancelled ending, which differ only in their first line. The
    // note goes both into the state and into a warning line of its own after the first.
    const auto cancelledEnding = [&](std::string first) {
        ending.state = SyncJobState::Cancelled{note};
        ending.lines.push_back({Severity::warning, std::move(first)});
        if (note) ending.lines.push_back({Severity::warning, tag + ": " + *note});
        ending.finalStateName = "cancelled";
    };
    switch (outcome.kind) {
    case Kind::completed:
        // The program may finish just as the user cancels. The cancel still wins, so a copy that
        // ran to its end is not reported as completed.
        if (cancelled) {
            cancelledEnding(cancelledByUserLine(tag));
        } else {
            ending.completed = true;
            ending.finalStateName = "completed";
        }
        break;
    case Kind::failed:
        if (cancelled) {
            // When a signal ended the program, `exitCode` holds what signalText describes and is
            // not an ordinary exit status, so the two are worded apart. An ordinary one reads like
            // "Cancelled by user (rsync exit 20)."
            cancelledEnding(outcome.signalled
                                ? fmt::format("{}: Cancelled by user ({} {}).", tag, outcome.program,
                                              SyncProcessRunner::signalText(outcome.exitCode))
                                : fmt::format("{}: Cancelled by user ({} exit {}).", tag, outcome.program,
                                              outcome.exitCode));
        } else {
            // A copier ended by a signal was stopped from outside: what it
            // printed as it went down follows from that, it is not the cause.
            auto said = outcome.signalled ? std::nullopt : cause;
            // The general meaning of rsync's exit code is a fallback: a cause handed in by the
            // caller is more specific and is kept. The codes are rsync's own, so they are not
            // looked up for another program or for one ended by a signal.
            if (!said && !outcome.signalled && outcome.program == "rsync")
                said = SyncCopierErrors::rsyncExitMeaning(outcome.exitCode);
            const auto how = escapeLogControlCharacters(outcome.message);
            // The state leads with the cause and the log line with the program's message. With the
            // cause "disk full" and the message "rsync failed", the state reads "disk full (rsync
            // failed)" and the line "TAG: rsync failed — disk full". Without a cause both hold the
            // message alone.
            ending.state = SyncJobState::Failed{said ? *said + " (" + how + ")" : how, outcome.exitCode};
            ending.lines.push_back({Severity::error, tag + ": " + how + (said ? " \u2014 " + *said : "")});
            ending.finalStateName = "failed";
        }
        break;
    // The runner itself reports the cancel here, so the `cancelled` flag is not asked.
    case Kind::cancelled: cancelledEnding(cancelledByUserLine(tag)); break;
    }
    return ending;
}

// Without statistics the counts stay unset instead of becoming zero, and only the elapsed time is
// known. `filesDelivered` is not filled in here either; completionLine reads a missing count as 0,
// so its "delivered" wording needs a caller that sets it.
SyncSummary summaryFromStats(const std::optional<RsyncOutputParser::StatsSummary>& stats, double elapsed) {
    SyncSummary summary;
    summary.elapsed = elapsed;
    if (stats) {
        summary.bytesTransferred = stats->transferredBytes;
        summary.filesConsidered = stats->totalFiles;
        summary.filesTransferred = stats->transferredFiles;
    }
    return summary;
}

// Gives the number alone, to one decimal; the callers add the "s".
std::string seconds(double elapsed) { return fixedDecimal(elapsed, 1); }

namespace {

/// "TAG: Completed in 1.2s — " for a copy compared with the card, "TAG:
/// Copied · sealed, not compared with the card in 1.2s — " for a sealed one
/// that nothing compared, "TAG: Copied · not verified in 1.2s — " for one
/// that nothing checked.
std::string endingHead(const std::string& tag, const SyncSummary& summary, bool verified, bool sealed) {
    // A comparison with the card outranks a seal: a copy that has both reads "Completed". A seal
    // alone proves only what landed in the destination, so it never earns that word.
    const auto head = verified ? std::string_view("Completed")
                      : sealed ? SyncJobState::sealedNotComparedText
                               : SyncJobState::notVerifiedText;
    return tag + ": " + std::string(head) + " in " + seconds(summary.elapsed) + "s \u2014 ";
}

/// What a copy not compared with the card adds to its line, and the
/// severity of the line.
Line ending(std::string text, bool verified, bool sealed) {
    // Success is kept for a copy compared with the card. The other two are information, and they
    // tell the user which setting would have the copy checked.
    if (verified) return {Severity::success, std::move(text)};
    if (sealed)
        return {Severity::info,
                std::move(text) + " The seal documents what landed in the destination; nothing compared it "
                                  "with the card: choose Verify: Full or Inline to have it compared."};
    return {Severity::info,
            std::move(text) + " Nothing checked the copy (no checksum comparison, no seal): choose "
                              "Verify: Full or Inline, or turn on sealing, to have it checked."};
}

} // namespace

// Chooses among three wordings. With 10 delivered and 3 copied it says "10 files delivered, 3
// copied this time"; with nothing copied it either says the destination already held them or warns
// of a stale source; otherwise it says how many were transferred. Missing counts are taken as 0.
Line completionLine(const std::string& tag, const SyncSummary& summary, bool verified, bool sealed) {
    const int copied = summary.filesTransferred.value_or(0);
    const int delivered = summary.filesDelivered.value_or(0);
    // A comparison with the card or a seal went through every file the
    // source lists: nothing new to copy is then no sign of a stale listing.
    const bool covered = verified || sealed;
    // With 10 delivered and 0 copied, a verified or sealed run enters here and is told the files
    // were already there. The same counts with neither check fall through to the warning below, as
    // nothing confirmed that the source was really read through.
    if (delivered > copied && (copied > 0 || covered)) {
        std::string text = endingHead(tag, summary, verified, sealed) + plural(delivered, "file") + " delivered, ";
        if (copied == 0)
            return ending(text + "none copied this time: the destination already held them.", verified, sealed);
        // `copied` is above zero from here on, the other case having returned just before.
        text += fmt::format("{} copied this time", copied);
        if (summary.bytesTransferred)
            text += " (" + SyncEngine::fileStyleByteText(*summary.bytesTransferred) + ")";
        return ending(text + ".", verified, sealed);
    }
    if (copied == 0)
        return {
            // This warning bypasses ending(), so it carries no advice about verifying: the thing
            // to look into is the source and not the copy.
            Severity::warning,
            endingHead(tag, summary, verified, sealed) +
                "0 new files transferred. The source had nothing new to copy. If you expected new "
                "files, the source listing may be stale or the volume may have remounted at a "
                "different path "
                "\u2014 re-select the source (or remount the card) and run again."};
    // `filesTransferred` holds a value here: had it been missing, `copied` would be 0 and the
    // function would have returned above.
    std::string text = endingHead(tag, summary, verified, sealed) +
                       plural(*summary.filesTransferred, "file") + " transferred";
    if (summary.bytesTransferred)
        text += " (" + SyncEngine::fileStyleByteText(*summary.bytesTransferred) + ")";
    return ending(text + ".", verified, sealed);
}

// Unlike completionLine, a count of zero draws no warning here. Missing counts and bytes are
// written as 0, while the severity still follows from `verified` and `sealed`.
Line nativeCompletionLine(const std::string& tag, const SyncSummary& summary, bool verified, bool sealed) {
    const std::int64_t files = summary.filesTransferred.value_or(0);
    return ending(endingHead(tag, summary, verified, sealed) + "Native CP copied " + plural(files, "file") +
                      " (" + SyncEngine::fileStyleByteText(summary.bytesTransferred.value_or(0)) +
                      ").",
                  verified, sealed);
}

// Reused hashes are mentioned only when there are some: 1 gives "reusing 1 hash from the copy",
// and 0 leaves the phrase out.
std::string sealingLine(const std::string& tag, const std::filesystem::path& scope, std::size_t reusedHashes) {
    std::string text = tag + ": Sealing " + escaped(scope) + " with an ASC MHL generation (xxh64)";
    if (reusedHashes > 0)
        text += " reusing " + plural(static_cast<std::int64_t>(reusedHashes), "hash", "es") + " from the copy";
    return text + "\u2026";
}

// The count governs two verbs as well as the noun: "1 file … is not from this source and was not
// sealed", but "2 files … are … and were". The text points to the destination log, where
// notFromSourceLine gives the wording for each single file.
std::string notFromSourceSummaryLine(const std::string& tag, std::size_t count,
                                     const std::filesystem::path& scope) {
    return tag + ": " + plural(static_cast<std::int64_t>(count), "file") + " in " + escaped(scope) +
           (count == 1 ? " is" : " are") + " not from this source and " +
           (count == 1 ? "was" : "were") + " not sealed (listed in the destination log).";
}

std::string notFromSourceLine(const std::string& tag, const std::string& relativePath) {
    return tag + ": not from this source, not sealed: " + escapeLogControlCharacters(relativePath);
}

// At least one of `earlier` and `unfinished` must be above zero, as the sentence otherwise has
// nothing to say after "already holds". `uncompared` counts those among `earlier` that were passed
// over on size and time alone.
std::string earlierCopiesLine(const std::string& tag, const std::filesystem::path& target, std::int64_t earlier,
                              std::int64_t unfinished, std::int64_t uncompared) {
    std::string text = tag + ": " + escaped(target) + " already holds ";
    // With 5 earlier files, 5 uncompared gives "left as they are" and 2 gives "2 of them left as
    // they are". With 0 this text is not used, and the line says each was compared byte for byte.
    const auto kept = uncompared == earlier ? std::string("left as they are")
                                            : fmt::format("{} of them left as they are", uncompared);
    if (earlier > 0)
        text += fmt::format("{} of this card's files from an earlier copy{}", earlier,
                            uncompared > 0 ? " (" + kept +
                                                 ", not compared with the card: a quick copy passes over a file of "
                                                 "the card's size and time)"
                                           : std::string(" (each compared with the card, byte for byte)"));
    if (earlier > 0 && unfinished > 0) text += ", and ";
    if (unfinished > 0) text += fmt::format("{} a copy left unfinished", unfinished);
    return text + "; the copy goes on from there.";
}

std::string leftoverRemovedLine(const std::string& tag, const std::filesystem::path& file) {
    return tag + ": removed " + escaped(file) + ", a partial file an earlier copy left behind.";
}

// Counterpart of leftoverRemovedLine for a partial file that stays in place. It promises that the
// file is not sealed, so the seal has to leave out what this line names.
std::string leftoverKeptLine(const std::string& tag, const std::filesystem::path& file,
                             const std::string& reason) {
    return tag + ": could not remove " + escaped(file) +
           ", a partial file an earlier copy left behind: " + escapeLogControlCharacters(reason) +
           ". It is not sealed.";
}

// The reason is for the final state and has no tag; sealFailedLine says the same for the log. Both
// make plain that the copy itself had completed, so that a failed seal is not taken for a failed
// copy.
std::string sealFailedReason(const std::string& error) {
    return "copy completed, ASC MHL seal failed: " + escapeLogControlCharacters(error);
}

std::string sealFailedLine(const std::string& tag, const std::string& error) {
    return tag + ": Copy completed but the ASC MHL seal failed: " + escapeLogControlCharacters(error);
}

// Words the seal by what its counts prove, and gives it error severity as soon as one file failed,
// even though a generation was written.
Line sealResultLine(const std::string& tag, const MHLSealEngine::SealResult& result, std::string_view format) {
    std::string text = fmt::format("{}: Sealed \u2014 generation {} ({}): {} ({})", tag, result.generationNumber,
                                   escaped(result.manifestURL.filename()), plural(result.filesSealed, "file"),
                                   SyncEngine::fileStyleByteText(result.bytesSealed));
    // A first record of a file proves what it holds now, not that it
    // matches anything: said as what it is, never as "0 verified".
    if (result.filesVerified == 0 && result.filesFailed == 0)
        return {Severity::success, text + fmt::format(" hashed and sealed in {}.", format)};
    text += fmt::format(" sealed in {}", format);
    // Counts of zero are left out and failures come last. With 1 verified, 2 original and 0
    // failed, the line ends "; 1 matches the earlier generations, 2 hashed and sealed for the
    // first time." At least one part is there, because a result with neither matches nor failures
    // has already returned.
    std::vector<std::string> parts;
    if (result.filesVerified > 0)
        parts.push_back(fmt::format("{} {} the earlier generations", result.filesVerified,
                                    result.filesVerified == 1 ? "matches" : "match"));
    if (result.filesOriginal > 0)
        parts.push_back(fmt::format("{} hashed and sealed for the first time", result.filesOriginal));
    if (result.filesFailed > 0)
        parts.push_back(fmt::format("{} FAILED (damage documented \u2014 inspect in MHL Verify)", result.filesFailed));
    text += "; " + fmt::format("{}", fmt::join(parts, ", "));
    if (result.filesFailed == 0) return {Severity::success, text + "."};
    return {Severity::error, text};
}

// Names at most five links and then an ellipsis. Unlike shortList it does not count the rest,
// since the total already stands at the front: 7 links read "7 links left out", five names and
// "…".
std::string linksLeftOutLine(const std::string& tag, const std::vector<std::string>& links,
                             std::int64_t generation) {
    std::string list;
    for (std::size_t i = 0; i < links.size() && i < 5; ++i)
        list += (i ? ", " : "") + escapeLogControlCharacters(links[i]);
    if (links.size() > 5) list += ", \u2026";
    return fmt::format("{}: {} left out of the seal (ASC MHL records files, not links), named as ignored in "
                       "generation {}: {}",
                       tag, plural(static_cast<std::int64_t>(links.size()), "link"), generation, list);
}

std::string linkLeftOutLine(const std::string& tag, const std::string& relativePath) {
    return tag + ": link left out of the seal, named as ignored: " + escapeLogControlCharacters(relativePath);
}

std::string differsFromCardReason(const std::string& relativePath) {
    return "copy not trusted: " + escapeLogControlCharacters(relativePath) + " differs from the card";
}

// States that nothing was sealed, so it suits only a run that is stopped before a generation is
// written. differsFromCardReason is the short form for the state.
std::string differsFromCardLine(const std::string& tag, const std::string& relativePath) {
    return tag + ": Copy not trusted \u2014 " + escapeLogControlCharacters(relativePath) +
           " in the destination differs from the card, and the copy passed over it (same size and time). "
           "Nothing was sealed; move that file away, or choose another folder, and run again.";
}

// `text` goes in as it stands and must read on after "Not complete — " without a closing full
// stop. `sealed` adds that a seal records the copy, which is true only while that generation is
// still in the history.
std::string cardChangedLine(const std::string& tag, const std::string& text, bool sealed) {
    return tag + ": Not complete \u2014 " + text +
           fmt::format(". The copy holds those files as the card had them when they were copied{}; move those "
                       "copies away, or choose another folder, and run again once the card is still.",
                       sealed ? " (and its seal records that copy)" : "");
}

// For a generation taken back with success. When that fails, generationKeptLine must be used
// instead, because this text assures the reader that the history is as it was before the run.
std::string generationSetAsideLine(const std::string& tag, const std::filesystem::path& manifest) {
    return tag + ": The generation this run wrote is set aside as " + escaped(manifest) +
           ": it records a copy the run could not vouch for. The history is as it was before the run.";
}

std::string generationKeptLine(const std::string& tag, const std::string& why) {
    return tag + ": The generation this run wrote could not be set aside (" + escapeLogControlCharacters(why) +
           "); it stays in the history and records a copy the run could not vouch for.";
}

// Speaks of a generation left by an earlier run, where generationSetAsideLine speaks of this run's
// own. unfinishedGenerationKeptLine is its counterpart for when the generation could not be moved.
std::string unfinishedGenerationSetAsideLine(const std::string& tag, const std::filesystem::path& manifest) {
    return tag + ": A generation written by an earlier run that never ended (the application stopped during it, or "
                 "the run failed) is set aside as " +
           escaped(manifest) + ": nothing checked the copy it records. The history is as it was before that run.";
}

std::string historyNoteLine(const std::string& tag, const std::string& sentence) {
    return tag + ": " + escapeLogControlCharacters(sentence);
}

std::string unfinishedGenerationKeptLine(const std::string& tag, const std::string& why) {
    return tag + ": A generation written by an earlier run that never ended could not be set aside (" +
           escapeLogControlCharacters(why) + "); it stays in the history and records a copy nothing checked.";
}

std::string notVerifiedLine(const std::string& tag, std::int64_t failedCount, const std::filesystem::path& scope) {
    return tag + ": DESTINATION NOT VERIFIED \u2014 " + plural(failedCount, "file") + " at " + escaped(scope) +
           " do not match the hashes recorded in the ASC MHL history. Do not wipe the source.";
}

// An empty part becomes "0", so the brackets are never empty: "2.1" with no build gives "2.1 (0)".
std::string toolVersion(std::string_view version, std::string_view build) {
    return fmt::format("{} ({})", version.empty() ? "0" : version, build.empty() ? "0" : build);
}

std::string inlineStartLine(const std::string& tag, const std::filesystem::path& source,
                            const std::filesystem::path& target) {
    return tag + ": Inline verify \u2014 copying " + escaped(source) + " \u2192 " + escaped(target) +
           ", hashing each file (xxh64) as it is written. The destination is never re-read.";
}

std::string inlineSkippedLine(const std::string& tag, const std::string& relativePath) {
    return tag + ": skipped " + escapeLogControlCharacters(relativePath) +
           " \u2014 not a regular file (symlinks and devices are never sealed).";
}

// The byte count is written out in full here, not shortened as in the completion lines.
std::string inlineCompleteLine(const std::string& tag, int files, std::int64_t bytes, double elapsed) {
    return fmt::format("{}: Inline copy complete \u2014 {}, {} bytes in {}s, all hashed in the same pass.", tag,
                       plural(files, "file"), bytes, seconds(elapsed));
}

// Says "Completed" although no generation exists, and gives the reason, so that a missing seal is
// not puzzling. It also names a changed mount path as a possible cause of an empty source.
std::string inlineNothingCopiedLine(const std::string& tag) {
    return tag + ": Completed \u2014 the source contained no regular files to copy, so no ASC MHL generation was "
                 "written. If you expected files, the volume may have remounted at a different path \u2014 "
                 "re-select the source and run again.";
}

// The inline copier's counterpart of interruptionNote. It returns text in each case, so the caller
// decides whether a note is due.
std::string inlineInterruptedNote(const std::filesystem::path& target) {
    return "Inline copy was interrupted \u2014 " + escaped(target) +
           " may contain a partially written file. Nothing was deleted; re-run before delivery.";
}

std::string inlineFailedLine(const std::string& tag, const std::string& error) {
    return tag + ": Inline copy failed \u2014 " + escapeLogControlCharacters(error);
}

// The closing newline is part of the text, so whoever writes it must not add another. The arrow is
// plain ASCII, unlike the one in inlineStartLine.
std::string inlineGlobalStart(const std::string& tag, const std::filesystem::path& source,
                              const std::filesystem::path& target) {
    return "[" + tag + "] inline copy " + escaped(source) + " -> " + escaped(target) + "\n";
}

std::string inlineGlobalComplete(const std::string& tag, int files, std::int64_t bytes) {
    return fmt::format("[{}] inline copy complete: {} files, {} bytes, hashed in the same pass\n", tag, files, bytes);
}

std::string inlineGlobalCancelled(const std::string& tag) { return "[" + tag + "] inline copy cancelled\n"; }

std::string inlineGlobalFailed(const std::string& tag, const std::string& error) {
    return "[" + tag + "] inline copy FAILED: " + escapeLogControlCharacters(error) + "\n";
}

// Also the first line of a cancelled ending in processEnding when there is no exit code or signal
// worth telling.
std::string cancelledByUserLine(const std::string& tag) { return tag + ": Cancelled by user."; }

// `how` adds the way the copy program ended, in brackets, and is left out when there is none to
// tell.
std::string destinationGoneReason(const std::string& detail, const std::optional<std::string>& how) {
    return "the destination went away: " + escapeLogControlCharacters(detail) +
           (how ? " (" + escapeLogControlCharacters(*how) + ")" : "");
}

// `phase` is set into the middle of the sentence, so it must be a bare noun such as "copy" or
// "seal".
std::string destinationGoneLine(const std::string& tag, const std::string& detail, std::string_view phase) {
    return tag + ": The destination went away during the " + std::string(phase) + " \u2014 " +
           escapeLogControlCharacters(detail) + ". Nothing was sealed; reconnect the drive and run again.";
}

// Words this as an interruption and not as a cancel or a failure, since neither the user nor the
// copy ended the run. It too states that nothing was sealed.
std::string applicationEndedLine(const std::string& tag) {
    return tag + ": Interrupted \u2014 the application ended before this destination was finished; "
                 "nothing was sealed. Run again to finish.";
}

} // namespace reelkit::SyncDestination
