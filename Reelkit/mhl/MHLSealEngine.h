#pragma once

#include "mhl/MHLGenerationSetAside.h"
#include "mhl/MHLHashFormat.h"
#include "mhl/MHLManifest.h"
#include "mhl/MHLMultiHasher.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace reelkit {

class FileSystemAccess;

/// Why a seal was refused or did not complete. `what()` is the sentence
/// shown to the user.
class SealError : public std::runtime_error {
public:
    enum class Kind {
        missingFiles,
        generationExists,
        nothingToSeal,
        writeFailed,
        unreadableHistory,
        /// Names that an XML 1.0 manifest cannot carry (control characters,
        /// bytes that are not UTF-8).
        unwritableNames,
        /// The history already holds the highest generation number allowed.
        generationLimit,
        /// Cancelled before anything was written.
        cancelled,
        /// A history nested in the scope fails its own chain check.
        nestedHistoryBroken,
        /// The sealed folder's own history fails its chain check: a
        /// manifest or its checksum in the chain was changed after it was
        /// sealed, or the chain does not vouch for it.
        historyBroken,
        /// A generation references a nested history's manifest whose bytes
        /// no longer give the recorded C4 id, or that cannot be read.
        referenceFailed,
        /// Recorded files whose records hold no checksum that can be
        /// checked: sealing them would record them as original.
        unverifiableRecords,
        /// Folders the last generation vouched for partly through their
        /// folder hash alone (its records there do not add up to it), which
        /// no longer match it: changed files cannot be told from new or
        /// unchanged ones.
        unaccountedFolders,
        /// Recorded files whose history holds checksums of one format for
        /// them that disagree: none can be told to be the file's.
        conflictingRecords,
        /// Recorded files an ignore pattern of their history now leaves
        /// out: nothing checks them any longer.
        ignoredRecords,
        /// A history above the sealed folder, whose records of its files
        /// count, fails its own check or cannot be read.
        enclosingHistoryBroken,
        /// Recorded files, or folders on their way, that are there but
        /// cannot be looked at (no permission, an error of the drive).
        unreadableFiles,
        /// Files of a history in the sealed folder that gets no generation
        /// (a folder of legacy manifests) that do not match their records.
        unsealedFilesFailed,
        /// Another run holds the sealed folder, or a history folder in it,
        /// while it writes there.
        heldElsewhere,
        /// Files no kept generation records that no longer match what a
        /// generation set aside recorded of them: sealed now, they would be
        /// recorded as original.
        setAsideRecordsFailed,
    };

    static SealError missingFiles(std::vector<std::string> paths);
    static SealError generationExists(std::string name);
    static SealError nothingToSeal(const std::filesystem::path& scope);
    static SealError writeFailed(const std::string& detail);
    static SealError unreadableHistory(const std::filesystem::path& scope, const std::string& detail);
    /// A history inside the sealed folder (`nested`, relative to it) that
    /// cannot be read.
    static SealError unreadableHistory(const std::filesystem::path& scope, const std::string& nested,
                                       const std::string& detail);
    static SealError unwritableNames(std::vector<std::string> paths);
    static SealError generationLimit(const std::filesystem::path& scope, std::int64_t highest);
    static SealError cancelled();
    static SealError nestedHistoryBroken(const std::filesystem::path& scope, const std::string& nested,
                                         const std::string& reason);
    static SealError historyBroken(const std::filesystem::path& scope, const std::string& reason);
    /// `history` names the referencing history ("A001", "Clips inside
    /// A001"); `path` is the reference as it is written; `detail` why the
    /// file could not be read, or empty when its C4 id differs.
    static SealError referenceFailed(const std::string& history, const std::string& path,
                                     const std::string& detail);
    static SealError unverifiableRecords(std::vector<std::string> paths);
    /// `folders` with a trailing "/".
    /// `originals`: whether the seal would record a file in one of them
    /// as original (otherwise the records there do not add up).
    static SealError unaccountedFolders(std::vector<std::string> folders, bool originals);
    static SealError conflictingRecords(std::vector<std::string> paths);
    static SealError ignoredRecords(std::vector<std::string> paths);
    /// `nested` is the history's folder inside `scope`; `paths` relative to it.
    /// `folder` is held by `holder` ("PID 4242 (user anna)").
    static SealError heldElsewhere(const std::filesystem::path& folder, const std::string& holder);
    static SealError unsealedFilesFailed(const std::filesystem::path& scope, const std::string& nested,
                                         std::vector<std::string> paths);
    /// Each path with why it cannot be looked at.
    static SealError unreadableFiles(std::vector<std::pair<std::string, std::string>> pathsAndReasons);
    /// `paths` relative to the sealed folder, each with the set-aside
    /// manifest whose record it does not match (by the first path).
    static SealError setAsideRecordsFailed(std::vector<std::string> paths, const std::string& manifest);
    /// `enclosing` is the folder of the history above `scope`.
    static SealError enclosingHistoryBroken(const std::filesystem::path& scope, const std::filesystem::path& enclosing,
                                            const std::string& reason);

    Kind kind() const noexcept { return m_kind; }
    /// The paths of missingFiles (a folder with a trailing "/"; a nested
    /// history as its referenced manifest), unverifiableRecords,
    /// conflictingRecords, ignoredRecords, unreadableFiles, unsealedFilesFailed
    /// (relative to their history), setAsideRecordsFailed and unwritableNames (the latter
    /// in the printable form of the message).
    const std::vector<std::string>& paths() const noexcept { return m_paths; }

private:
    SealError(Kind kind, const std::string& message, std::vector<std::string> paths = {})
        : std::runtime_error(message), m_kind(kind), m_paths(std::move(paths)) {}
    Kind m_kind;
    std::vector<std::string> m_paths;
};

/// Seals a folder (the scope) into a new ASC MHL generation: a manifest in
/// its "ascmhl" folder and a rewritten chain file. Existing generations are
/// never modified. Stateless; runs on the caller's thread.
namespace MHLSealEngine {

/// A zone's offset from UTC at an instant. The seal writes every date in
/// one zone; tests fix it.
class TimeZone {
public:
    /// The process's zone (TZ) as it is at each instant asked about.
    static TimeZone current();
    /// A zone that is always `offsetSeconds` east of UTC.
    static TimeZone fixed(int offsetSeconds);

    int offsetSeconds(std::chrono::system_clock::time_point when) const;

private:
    std::optional<int> m_fixed;
};

/// The values that stay the same for every element of one seal.
struct Environment {
    std::string creationDate;  ///< manifest date form with microseconds
    std::string hashDate;      ///< the same instant, the same text
    std::string filenameDate;  ///< file-name date form, UTC
    std::string hostName;
    std::string toolName = "Reelkit MHLVerify";
    std::string toolVersion;
    TimeZone timeZone = TimeZone::current();

    /// For the present instant, the process's zone and the host's name
    /// ("localhost" when it has none).
    static Environment current(const std::string& toolVersion);
    /// For a given instant, zone and host: what current() does with them.
    static Environment make(std::chrono::system_clock::time_point now, TimeZone zone,
                            const std::string& hostName, const std::string& toolVersion);

    /// "2024-05-01T14:03:22.104233+02:00"; the fraction only with
    /// `microseconds` and at least one whole microsecond.
    static std::string isoString(std::chrono::system_clock::time_point date, const TimeZone& zone,
                                 bool microseconds);
    /// "2024-05-01_120322Z", always UTC.
    static std::string filenameString(std::chrono::system_clock::time_point date);
};

/// One file of a new generation.
struct FileEntry {
    std::string relativePath;
    std::int64_t size = 0;
    std::string modificationDate;
    struct Hash {
        MHLHashFormat format = MHLHashFormat::xxh64;
        std::string value;
        std::string action;  ///< "original", "verified" or "failed"
        bool operator==(const Hash&) const = default;
    };
    std::vector<Hash> hashes;
    bool operator==(const FileEntry&) const = default;
};

/// One subdirectory of a new generation.
struct DirectoryEntry {
    std::string relativePath;
    std::string modificationDate;
    MHLHashFormat format = MHLHashFormat::xxh64;
    std::string content;
    std::string structure;
    bool operator==(const DirectoryEntry&) const = default;
};

/// One group of the manifest's hashes block, in walk order.
using OrderedEntry = std::variant<FileEntry, DirectoryEntry>;

struct RootHashes {
    std::string content;
    std::string structure;
};

/// The new chain entry.
struct NewChainEntry {
    std::int64_t sequence = 0;
    std::string fileName;
    std::string c4;
};

/// The whole manifest text. `ignorePatterns` are written in the order
/// given; `references` name the newest generation of each history nested in
/// the scope.
std::string manifestXML(const std::vector<OrderedEntry>& entries, const RootHashes& rootHashes,
                        MHLHashFormat format, const std::vector<std::string>& ignorePatterns,
                        const Environment& environment,
                        const std::vector<MHLManifestReference>& references = {});

/// The manifest text around its hashes block: everything before the first
/// entry, and everything after the last. A seal writes the entries as it
/// walks, and the frame once the root's hashes are known.
struct ManifestFrame {
    std::string head;
    std::string tail;
};
ManifestFrame manifestFrame(const RootHashes& rootHashes, MHLHashFormat format,
                            const std::vector<std::string>& ignorePatterns, const Environment& environment,
                            const std::vector<MHLManifestReference>& references = {});

/// Appends one entry of the hashes block, as manifestXML() writes it.
void appendManifestEntry(std::string& out, const OrderedEntry& entry, const Environment& environment);

/// The whole chain text: the existing entries by ascending sequence (stable),
/// then the new one.
std::string chainXML(const std::vector<MHLChainEntry>& existing, const NewChainEntry& newEntry);
/// The chain text of `entries` alone, by ascending sequence (stable).
std::string chainXML(const std::vector<MHLChainEntry>& entries);

/// `text` with &, <, >, " and, so that they survive reading, CR and TAB as
/// references. Characters XML 1.0 cannot carry become U+FFFD.
std::string escaped(std::string_view text);

/// Whether `text` is UTF-8 made only of characters an XML 1.0 document can
/// carry.
bool isXMLRepresentable(std::string_view text);

/// `text` for a message: bytes that are not UTF-8 and control characters
/// as \xNN.
std::string printable(std::string_view text);

/// Digests by scope-relative path (as in the manifest's path element), as
/// a copier computed them while writing.
using PrecomputedHashes = std::unordered_map<std::string, MHLHashValues>;

struct SealResult {
    std::filesystem::path manifestURL;
    std::filesystem::path chainURL;
    std::int64_t generationNumber = 0;
    /// Hash elements written per action (a file sealed in two formats
    /// counts twice), in every history the seal wrote to: the sealed
    /// folder's and those nested in it.
    int originalCount = 0;
    int verifiedCount = 0;
    int failedCount = 0;
    /// Files left out by SealOptions::listOnly, relative to the sealed
    /// folder, in walk order.
    std::vector<std::string> notListed;
    /// The files the new generations list, and their bytes; of those, the
    /// files recorded for the first time (every hash original), those whose
    /// recorded hashes all matched, and those with a failed hash.
    std::int64_t filesSealed = 0;
    std::int64_t bytesSealed = 0;
    std::int64_t filesOriginal = 0;
    std::int64_t filesVerified = 0;
    std::int64_t filesFailed = 0;
    /// With SealOptions::recordLinks: the links the seal met and left out,
    /// relative to the sealed folder, in walk order.
    std::vector<std::string> links;
    /// Each generation written, in the order written, with the chain file
    /// it replaced: what MHLGenerationSetAside::withdraw() takes back.
    std::vector<MHLGenerationSetAside::Written> written;
    /// The generations of seals or runs that never ended that the seal set
    /// aside before it wrote, the outermost first: where each was, where it
    /// is now and why.
    std::vector<MHLGenerationSetAside::SetAsideGeneration> setAside;
    /// What the seal left as it is and its callers should say: notes in the
    /// histories that do not prove they are this application's own for
    /// their folder (each named, with why), and what of its own notes it
    /// could not tidy. One sentence each.
    std::vector<std::string> warnings;
};

/// The moments of a seal's writing, for tests that stop it there.
enum class WriteStep {
    /// A history's "ascmhl" folder is there.
    folderReady,
    /// Its new manifest is written whole under a temporary name and noted
    /// as being added, not yet in place.
    pendingNoted,
    /// Its new manifest is in place, its chain file not yet rewritten.
    manifestPlaced,
    /// Its chain file lists the new manifest.
    chainPlaced,
};

struct SealOptions {
    /// Called with each file's relative path before it is hashed.
    std::function<void(const std::string&)> progress;
    /// Called with the bytes read while hashing: with each piece of a file
    /// read in its turn, with the whole of a file read ahead (on reader
    /// threads) when its turn comes. An exception it throws ends the seal
    /// there, with nothing written.
    std::function<void(std::size_t)> bytesRead;
    /// Reads media files; empty for MHLMultiHasher::hashFile.
    MHLFileHashFunction hashFile;
    /// Lists folders and reads entry properties; null for the system's.
    const FileSystemAccess* fileSystem = nullptr;
    /// Patterns of files the seal leaves out, written into the manifest's
    /// ignore list beside the inherited ones (so that verification leaves
    /// them out too): a log the copy keeps appending to inside the scope.
    /// A pattern that would leave out a file an earlier generation records
    /// is not used: that file is still compared with its records.
    std::vector<std::string> ignorePatterns;
    /// When set, the only files the new generations list, by path relative
    /// to the sealed folder: a copy's seal vouches for what its source
    /// holds, never for what else lies in the destination. Every other file
    /// still counts in its folders' hashes (so that verification agrees
    /// with them) and is named in SealResult::notListed.
    std::optional<std::unordered_set<std::string>> listOnly;
    /// As `listOnly` holding every path of the precomputed digests, without
    /// a second copy of those paths: a copier's seal lists the files it
    /// hashed while writing them.
    bool listOnlyPrecomputed = false;
    /// Digests a copier computed that the precomputed table does not hold,
    /// asked for by the same relative path, file by file: a caller may
    /// keep thousands of them in less memory than that table takes. With
    /// `listOnlyPrecomputed`, the files it has digests of are listed too.
    std::function<std::optional<MHLHashValues>(const std::string&)> givenDigests;
    /// Write each link the walk meets (never followed, never sealed) into
    /// its history's new generation as an ignore pattern that names just
    /// that link, so that tools which follow links do not take it for a new
    /// file; the links are listed in SealResult::links.
    bool recordLinks = false;
    /// Called with each file the new generations would record as original
    /// (no earlier generation records it), its path relative to the sealed
    /// folder and its digests, before anything is written: a caller that
    /// cannot vouch for those bytes throws, and the seal ends with that
    /// error, writing nothing.
    std::function<void(const std::string&, const MHLHashValues&)> beforeOriginal;
    /// Called after each step of writing a generation, with the folder or
    /// file the step wrote.
    std::function<void(WriteStep, const std::filesystem::path&)> afterWriteStep;
    /// Leave each generation's note of being added (see
    /// MHLGenerationSetAside) once its chain lists it: the seal is one step
    /// of a run that vouches for the generations only at its end, and then
    /// calls MHLGenerationSetAside::keep(); a run cut short before leaves
    /// them for the next seal to set aside.
    bool keepPendingNotes = false;
    /// The caller holds the sealed folder against other runs (FolderHold)
    /// for as long as the seal lasts. Otherwise the seal holds it, and every
    /// history folder in it, itself, and refuses one another run holds.
    bool scopeHeld = false;
    /// The files the new generations list were copied from their source
    /// just now, and the copy compared them with it (or the caller holds
    /// them to the source through `beforeOriginal`): the source vouches for
    /// them, and what a generation set aside recorded of them no longer
    /// holds. Otherwise a file that no kept generation records is held to
    /// what a set-aside one recorded: a seal with no source to copy from
    /// again refuses one that no longer matches.
    bool sourceVouches = false;
};

/// The ignore patterns that name the link at `relative` (to its history's
/// folder, whose own name is `historyFolder`) and no other entry of that
/// history: for readers that fnmatch the relative path (a link below the
/// top only, as the path itself) and for gitignore-style readers that match
/// absolute paths ("/**/FOLDER/PATH"). Characters a reader would take as
/// wildcards or escapes are escaped and white space at the ends put in
/// brackets. Empty for a path no manifest can carry.
std::vector<std::string> linkIgnorePatterns(std::string_view historyFolder, std::string_view relative);

/// Seals `scopeURL` in `format` (one of sealableFormats()). Digests in
/// `precomputedHashes` are taken as they are; only formats they lack are
/// read from the files.
/// @throws SealError; the platform's error of a file that cannot be hashed
/// (MHLMultiHasher::HasherError), of a folder that cannot be listed
/// (MHLDirectoryHash::WalkError) or of creating the "ascmhl" folder.
/// Nothing is written unless the seal completes.
SealResult seal(const std::filesystem::path& scopeURL, MHLHashFormat format,
                const Environment& environment, const PrecomputedHashes& precomputedHashes = {},
                std::stop_token stop = {}, const SealOptions& options = {});

/// What setAsideUnfinished() did, as SealResult tells it.
struct Unfinished {
    std::vector<MHLGenerationSetAside::SetAsideGeneration> setAside;
    std::vector<std::string> warnings;
};

/// Sets aside what a seal, or a run it belonged to, that never ended left
/// in the histories of `scopeURL` (its own and those inside it), as every
/// seal does before it writes (see MHLGenerationSetAside::plan()): for a
/// run that writes into a sealed folder, with or without sealing it, and
/// holds `scopeURL` itself (FolderHold).
/// @throws FileError when one cannot be set aside, SealError when another
/// run holds a history folder inside the scope.
Unfinished setAsideUnfinished(const std::filesystem::path& scopeURL);

/// "0003_A001_2024-05-01_120322Z.mhl"
std::string generationFileName(std::int64_t number, const std::string& scopeFolderName,
                               const std::string& filenameDate);

} // namespace MHLSealEngine

} // namespace reelkit
