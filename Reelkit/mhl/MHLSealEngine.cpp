#include "mhl/MHLSealEngine.h"

#include "mhl/MHLDirectoryHash.h"
#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLScopePath.h"
#include "mhl/MHLTextOrder.h"
#include "mhl/MHLVerifyEngine.h"
#include "platform/AtomicFile.h"
#include "platform/FileWalker.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>

namespace reelkit {
namespace {

/// The first five paths joined by ", ", and ", …" when there are more.
std::string pathList(const std::vector<std::string>& paths) {
    std::string list;
    for (std::size_t i = 0; i < paths.size() && i < 5; ++i) {
        if (i) list += ", ";
        list += paths[i];
    }
    if (paths.size() > 5) list += ", \u2026";
    return list;
}

std::string refusal(const std::filesystem::path& scope, const std::string& detail) {
    return fmt::format(
        "Refusing to seal: {} already has an ascmhl history that cannot be read ({}). Sealing now "
        "would overwrite its chain file and restart the history at generation 1. Resolve or remove "
        "the unreadable manifest first.",
        scope.filename().string(), detail);
}

} // namespace

SealError SealError::missingFiles(std::vector<std::string> paths) {
    const auto count = paths.size();
    auto message = fmt::format("Refusing to seal: {} recorded {} missing on disk ({}). Resolve the "
                               "history first.",
                               count, count == 1 ? "file is" : "files are", pathList(paths));
    return {Kind::missingFiles, message, std::move(paths)};
}

SealError SealError::generationExists(std::string name) {
    return {Kind::generationExists, fmt::format("A generation named {} already exists.", name)};
}

SealError SealError::nothingToSeal(const std::filesystem::path& scope) {
    return {Kind::nothingToSeal, fmt::format("No files to seal under {}.", scope.string())};
}

SealError SealError::writeFailed(const std::string& detail) {
    return {Kind::writeFailed, "Could not write the generation: " + detail};
}

SealError SealError::unreadableHistory(const std::filesystem::path& scope, const std::string& detail) {
    return {Kind::unreadableHistory, refusal(scope, detail)};
}

SealError SealError::unwritableNames(std::vector<std::string> paths) {
    const auto count = paths.size();
    auto message = fmt::format(
        "Refusing to seal: {} {} cannot be written into an ASC MHL manifest ({}): {} control "
        "characters or bytes that are not UTF-8. Rename {} first.",
        count, count == 1 ? "name" : "names", pathList(paths), count == 1 ? "it holds" : "they hold",
        count == 1 ? "it" : "them");
    return {Kind::unwritableNames, message, std::move(paths)};
}

SealError SealError::generationLimit(const std::filesystem::path& scope, std::int64_t highest) {
    return {Kind::generationLimit,
            fmt::format("Refusing to seal: {} already has generation {}, the highest number a "
                        "generation may carry.",
                        scope.filename().string(), highest)};
}

SealError SealError::nestedHistoryBroken(const std::filesystem::path& scope, const std::string& nested,
                                         const std::string& reason) {
    return {Kind::nestedHistoryBroken,
            fmt::format("Refusing to seal: the history of {} inside {} fails its own chain check ({}). "
                        "Resolve that history first.",
                        nested, scope.filename().string(), reason)};
}

SealError SealError::cancelled() {
    return {Kind::cancelled, "Sealing was cancelled; nothing was written."};
}

namespace MHLSealEngine {
namespace {

constexpr std::string_view historyFolderName = "ascmhl";
constexpr std::string_view chainFileName = "ascmhl_chain.xml";

using References = std::unordered_map<std::string, MHLHashValues>;

struct Counts {
    int original = 0, verified = 0, failed = 0;
};

/// Everything one walk shares.
struct Walk {
    const std::filesystem::path& scope;
    MHLHashFormat format;
    const References& references;
    const std::vector<std::string>& ignorePatterns;
    const Environment& environment;
    const PrecomputedHashes& precomputed;
    const SealOptions& options;
    const FileSystemAccess& fs;
    std::stop_token stop;
    std::vector<OrderedEntry> entries;
    Counts counts;
    /// Names no manifest can carry; once there is one, files are no longer
    /// read: the seal will be refused, but every such name is listed.
    std::vector<std::string> unwritable;
    bool cancelled = false;
    /// Scopes with histories of their own inside this one, relative to it.
    /// Their files count in the folder hashes but are the nested
    /// histories' to list.
    std::vector<std::string> nested;
};

std::string modificationDate(const FileStatus& status, const TimeZone& zone) {
    const auto when = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.modifiedSeconds) +
            std::chrono::nanoseconds(status.modifiedNanoseconds)));
    return Environment::isoString(when, zone, false);
}

/// The formats a 2.0 file entry may carry; others (xxh32 of legacy
/// histories) are compared but not written.
bool writable(MHLHashFormat format) { return ascMHLv2Formats().count(format) != 0; }

/// A file of a nested scope: hashed in the seal's format for the folder
/// hashes only.
void hashNestedFile(Walk& walk, const std::filesystem::path& path, const std::string& relative,
                    const std::string& name, MHLDirectoryHash::Context& context) {
    if (walk.options.progress) walk.options.progress(relative);
    if (!walk.unwritable.empty()) return;
    std::string value;
    if (const auto given = walk.precomputed.find(relative); given != walk.precomputed.end())
        if (const auto found = given->second.find(walk.format); found != given->second.end())
            value = found->second;
    if (value.empty()) {
        const std::vector<MHLHashFormat> formats{walk.format};
        value = hashFileWith(walk.options.hashFile, path, formats).at(walk.format);
    }
    context.appendFile(name, value);
}

void sealFile(Walk& walk, const std::filesystem::path& path, const std::string& relative,
              const std::string& name, const FileStatus& status, MHLDirectoryHash::Context& context) {
    if (walk.options.progress) walk.options.progress(relative);
    if (!walk.unwritable.empty()) return;

    static const MHLHashValues none;
    const auto found = walk.references.find(relative);
    const MHLHashValues& references = found == walk.references.end() ? none : found->second;

    std::vector<MHLHashFormat> needed{walk.format};
    for (const auto& [format, value] : references) needed.push_back(format);
    needed = sortedByRawValue(std::move(needed));

    MHLHashValues values;
    std::vector<MHLHashFormat> missing;
    const auto given = walk.precomputed.find(relative);
    for (const auto format : needed) {
        if (given != walk.precomputed.end())
            if (const auto value = given->second.find(format); value != given->second.end()) {
                values.emplace(format, value->second);
                continue;
            }
        missing.push_back(format);
    }
    if (!missing.empty()) values.merge(hashFileWith(walk.options.hashFile, path, missing));

    // A recorded format that cannot be written still decides whether the
    // file is vouched for: a changed file must not be sealed as verified.
    bool unwrittenFailed = false;
    bool writtenFailed = false;
    for (const auto& [format, recorded] : references)
        if (const auto value = values.find(format); value != values.end() && value->second != recorded)
            (writable(format) ? writtenFailed : unwrittenFailed) = true;

    FileEntry entry;
    entry.relativePath = relative;
    entry.size = status.size;
    entry.modificationDate = modificationDate(status, walk.environment.timeZone);
    for (const auto format : needed) {
        if (!writable(format)) continue;
        const auto value = values.find(format);
        if (value == values.end()) continue;
        std::string action;
        if (references.empty()) {
            action = "original";
        } else if (const auto recorded = references.find(format); recorded != references.end()) {
            action = recorded->second == value->second ? "verified" : "failed";
        } else if (writtenFailed) {
            // A new format beside a failed one would vouch for the damaged
            // bytes: a later run checking only the new format would pass
            // them. The failure alone is written.
            continue;
        } else {
            action = unwrittenFailed ? "failed" : "verified";
        }
        if (action == "original") ++walk.counts.original;
        else if (action == "verified") ++walk.counts.verified;
        else ++walk.counts.failed;
        entry.hashes.push_back({format, value->second, std::move(action)});
    }
    if (const auto own = values.find(walk.format); own != values.end())
        context.appendFile(name, own->second);
    walk.entries.emplace_back(std::move(entry));
}

MHLDirectoryHash::DirectoryHashes walkDirectory(Walk& walk, const std::filesystem::path& directory,
                                                const std::string& relativePath, bool inNested) {
    MHLDirectoryHash::Context context(walk.format);
    std::vector<std::string> names;
    // A folder left out would be sealed as empty: a promise the seal
    // cannot keep. It ends the seal instead, as an unreadable file does.
    if (const auto error = walk.fs.listDirectory(directory, relativePath.empty(), names))
        throw MHLDirectoryHash::WalkError::unreadable(directory, error.message());
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return MHLTextOrder::less(a, b); });

    for (const auto& name : names) {
        if (walk.stop.stop_requested()) {
            walk.cancelled = true;
            break;
        }
        const auto relative = relativePath.empty() ? name : relativePath + "/" + name;
        if (name == historyFolderName || MHLHistoryDiscovery::matchesIgnore(relative, walk.ignorePatterns))
            continue;
        const auto path = directory / name;
        FileStatus status;
        if (const auto error = walk.fs.status(path, false, status))
            throw MHLDirectoryHash::WalkError::unreadable(path, error.message());
        if (status.kind == FileKind::symlink || status.kind == FileKind::other) continue;
        // Names inside a nested scope are not written here.
        if (!inNested && !isXMLRepresentable(name)) {
            // Everything below such a folder carries its name too.
            walk.unwritable.push_back(printable(relative));
            continue;
        }
        if (status.kind == FileKind::directory) {
            const bool nestedRoot =
                !inNested && std::find(walk.nested.begin(), walk.nested.end(), relative) != walk.nested.end();
            const auto hashes = walkDirectory(walk, path, relative, inNested || nestedRoot);
            if (walk.cancelled) break;
            if (!inNested)
                walk.entries.emplace_back(DirectoryEntry{relative,
                                                         modificationDate(status, walk.environment.timeZone),
                                                         walk.format, hashes.content, hashes.structure});
            context.appendDirectory(name, hashes.content, hashes.structure);
        } else if (inNested) {
            hashNestedFile(walk, path, relative, name, context);
        } else {
            sealFile(walk, path, relative, name, status, context);
        }
    }
    return context.result();
}

bool isInsideAny(const std::string& relative, const std::vector<std::string>& scopes) {
    for (const auto& nested : scopes)
        if (relative.size() > nested.size() && relative.compare(0, nested.size(), nested) == 0 &&
            relative[nested.size()] == '/')
            return true;
    return false;
}

/// Why a history fails its own chain check, or nothing when it passes.
std::optional<std::string> chainProblem(const MHLHistory& history) {
    if (!history.chainFileExists) return std::string("its chain file is missing");
    const auto issues = MHLVerifyEngine::chainIssues(history);
    if (!issues.empty()) return issues.front().message();
    const auto index = MHLVerifyEngine::chainIndex(history);
    for (const auto& manifest : history.manifests) {
        const auto status = MHLVerifyEngine::chainStatus(manifest, history, index);
        using K = MHLVerifyEngine::ChainStatus::Kind;
        switch (status.kind) {
        case K::verified: break;
        case K::failed: return manifest.fileName + " was modified after it was sealed";
        case K::manifestUnreadable: return manifest.fileName + ": " + status.message;
        case K::notInChain: return manifest.fileName + " is not in its chain file";
        case K::noChainFile: return std::string("its chain file is missing");
        case K::unsupported: return manifest.fileName + " has no checksum in its chain file";
        }
    }
    return std::nullopt;
}

} // namespace

SealResult seal(const std::filesystem::path& scopeURL, MHLHashFormat format,
                const Environment& environment, const PrecomputedHashes& precomputedHashes,
                std::stop_token stop, const SealOptions& options) {
    if (std::find(sealableFormats().begin(), sealableFormats().end(), format) == sealableFormats().end())
        throw std::invalid_argument("not a format a generation can be sealed in");
    const auto& fs = options.fileSystem ? *options.fileSystem : systemFileSystem();
    const auto scope = MHLHistoryDiscovery::standardized(scopeURL);
    const auto ascmhl = scope / historyFolderName;
    const std::string scopeName = scope.filename().string();

    // The history, if the scope has a readable one, and those nested in it.
    std::optional<MHLHistory> history;
    std::vector<MHLHistory> nestedHistories;
    try {
        const auto prefix = scope.string() + "/";
        for (auto& found : MHLHistoryDiscovery::discoverHistories(scope, fs)) {
            if (found.scopeURL == scope) {
                if (!history) history = std::move(found);
            } else if (found.scopeURL.string().compare(0, prefix.size(), prefix) == 0) {
                nestedHistories.push_back(std::move(found));
            }
        }
    } catch (const MHLDiscoveryError& error) {
        if (error.kind() != MHLDiscoveryError::Kind::noHistories)
            throw SealError::unreadableHistory(scope, error.what());
    }
    if (!history) {
        std::vector<std::string> names;
        fs.listDirectory(ascmhl, false, names);
        const auto leftovers = std::count_if(names.begin(), names.end(), [](const std::string& name) {
            if (name.rfind("._", 0) == 0) return false;  // AppleDouble files of macOS
            auto lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".mhl") == 0) ||
                   name == chainFileName;
        });
        if (leftovers != 0)
            throw SealError::unreadableHistory(
                scope, fmt::format("{} existing {} in ascmhl/ did not parse into a readable history",
                                   leftovers, leftovers == 1 ? "file" : "files"));
    }

    // Ignore patterns and references from every earlier generation.
    std::vector<std::string> ignorePatterns{".DS_Store", "ascmhl", "ascmhl/"};
    References references;
    if (history) {
        for (const auto& manifest : history->manifests) {
            ignorePatterns.insert(ignorePatterns.end(), manifest.ignorePatterns.begin(),
                                  manifest.ignorePatterns.end());
            for (const auto& file : manifest.files) {
                // A renamed file's earlier records follow it to its new path.
                if (file.previousPath && *file.previousPath != file.relativePath)
                    if (auto old = references.find(*file.previousPath); old != references.end()) {
                        auto moved = std::move(old->second);
                        references.erase(old);
                        references[file.relativePath].merge(moved);
                    }
                for (const auto& record : file.hashes)
                    if (record.action != std::optional<std::string>("failed") &&
                        isWellFormedDigest(record.format, record.value))
                        references[file.relativePath].emplace(record.format, record.value);
            }
        }
    }
    ignorePatterns.insert(ignorePatterns.end(), options.ignorePatterns.begin(), options.ignorePatterns.end());
    MHLTextOrder::sortUnique(ignorePatterns);

    // Nested histories: each must pass its own chain check; the newest
    // generation of each one not inside another is referenced by the new
    // generation instead of listing its files.
    const auto prefix = scope.string() + "/";
    std::vector<std::string> nested;
    for (const auto& inner : nestedHistories) nested.push_back(inner.scopeURL.string().substr(prefix.size()));
    std::vector<MHLManifestReference> nestedReferences;
    for (std::size_t i = 0; i < nestedHistories.size(); ++i) {
        const auto& inner = nestedHistories[i];
        if (inner.manifests.empty() || inner.manifests.front().formatVersion.isLegacy()) continue;
        if (const auto problem = chainProblem(inner))
            throw SealError::nestedHistoryBroken(scope, nested[i], *problem);
        if (isInsideAny(nested[i], nested)) continue;
        const auto& newest = inner.manifests.back();
        const auto c4 = hashFileWith(options.hashFile, inner.ascmhlURL / newest.fileName,
                                     std::vector{MHLHashFormat::c4});
        nestedReferences.push_back({nested[i] + "/" + std::string(historyFolderName) + "/" + newest.fileName,
                                    c4.count(MHLHashFormat::c4) ? c4.at(MHLHashFormat::c4) : std::string()});
    }
    std::sort(nestedReferences.begin(), nestedReferences.end(),
              [](const auto& a, const auto& b) { return MHLTextOrder::less(a.path, b.path); });

    std::vector<std::string> missing;
    for (const auto& [path, formats] : references) {
        if (isInsideAny(path, nested)) continue;  // the nested history's to account for
        FileStatus status;
        if (fs.status(joinScopePath(scope, path), false, status) || status.kind == FileKind::directory)
            missing.push_back(path);
    }
    std::sort(missing.begin(), missing.end(), [](const auto& a, const auto& b) { return MHLTextOrder::less(a, b); });
    if (!missing.empty()) throw SealError::missingFiles(std::move(missing));
    if (!isXMLRepresentable(scopeName)) throw SealError::unwritableNames({printable(scopeName)});

    Walk walk{scope, format, references, ignorePatterns, environment, precomputedHashes, options, fs, stop};
    walk.nested = nested;
    const auto root = walkDirectory(walk, scope, "", false);
    if (walk.cancelled) throw SealError::cancelled();
    if (!walk.unwritable.empty()) throw SealError::unwritableNames(std::move(walk.unwritable));
    if (std::none_of(walk.entries.begin(), walk.entries.end(),
                     [](const auto& entry) { return std::holds_alternative<FileEntry>(entry); }))
        throw SealError::nothingToSeal(scope);

    std::int64_t highest = 0;
    if (history) {
        for (const auto& manifest : history->manifests) highest = std::max(highest, manifest.sequence);
        for (const auto& entry : history->chain) highest = std::max(highest, entry.sequence);
    }
    // The reader bounds every number it accepts, so this cannot overflow;
    // a generation above the bound would be one no reader accepts.
    if (highest >= MHLManifestParser::maxSequenceNumber) throw SealError::generationLimit(scope, highest);
    const std::int64_t number = highest + 1;

    const auto name = generationFileName(number, scopeName, environment.filenameDate);
    const auto manifestPath = ascmhl / name;
    FileStatus existing;
    if (!fs.status(manifestPath, false, existing)) throw SealError::generationExists(name);

    const auto manifestText = manifestXML(walk.entries, {root.content, root.structure}, format,
                                          ignorePatterns, environment, nestedReferences);
    if (stop.stop_requested()) throw SealError::cancelled();

    FileStatus folder;
    if (fs.status(ascmhl, false, folder)) {
        std::filesystem::create_directory(ascmhl);  // its error passes on unchanged
    } else if (folder.kind != FileKind::directory) {
        // A link there would carry the history somewhere else.
        throw SealError::writeFailed(fmt::format("{} is not a folder.", ascmhl.string()));
    }
    try {
        writeFileAtomically(manifestPath, manifestText);
    } catch (const FileError& error) {
        throw SealError::writeFailed(error.what());
    }

    const auto chainPath = ascmhl / chainFileName;
    try {
        const auto written = MHLMultiHasher::hashFile(manifestPath, std::vector{MHLHashFormat::c4});
        const auto c4 = written.count(MHLHashFormat::c4) ? written.at(MHLHashFormat::c4) : std::string();
        const std::vector<MHLChainEntry> none;
        writeFileAtomically(chainPath, chainXML(history ? history->chain : none, {number, name, c4}));
    } catch (const std::exception& error) {
        std::error_code ignored;
        std::filesystem::remove(manifestPath, ignored);
        throw SealError::writeFailed(error.what());
    }

    return {manifestPath, chainPath, number, walk.counts.original, walk.counts.verified,
            walk.counts.failed};
}

} // namespace MHLSealEngine
} // namespace reelkit
