/*
 * Turns each drive into a flat map from relative path to attributes, then lists, drive by drive,
 * how those maps differ. scanDrive fills one map during a single walk, with the skip list parsed
 * once beforehand; compare works on finished maps and reads no disk. What joins the two is the
 * key: composed text, with a trailing slash for folders. Attributes that a scan was not asked to
 * read stay empty, and two empty values count as equal, so a compare option finds nothing unless
 * the scans were made with the matching read option.
 */
#include "file_tools/file_comparator/FileComparatorEngine.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "platform/CanonicalText.h"
#include "platform/UTF8Text.h"

namespace reelkit {

namespace {

std::string trimBlanks(std::string_view text) { return std::string(trimSpacesAndTabs(text)); }

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, which the bytes of a non-ASCII name can be where
    // char is signed; hence the cast.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool endsWith(std::string_view text, std::string_view ending) {
    // The length test comes first because the subtraction would wrap around for a text shorter
    // than the ending.
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// Accepts a dot followed by one or more ASCII letters or digits: ".mov" and ".r3d" pass, while
// "mov", "." and ".tar.gz" do not.
bool isExtensionPiece(std::string_view piece) {
    if (piece.size() < 2 || piece[0] != '.') return false;
    return std::all_of(piece.begin() + 1, piece.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// The walker reads no birth time; statx does where the file system keeps one.
std::optional<double> birthTime(const std::filesystem::path& path) {
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0) return std::nullopt;
    // statx can succeed without supplying a birth time; only the returned mask tells whether
    // stx_btime was filled in.
    if (!(info.stx_mask & STATX_BTIME)) return std::nullopt;
    return static_cast<double>(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9;
}

std::string driveName(const std::string& drivePath) {
    // A path ending in "/" has an empty file name, so "/Volumes/A001/" is first reduced to its
    // parent path "/Volumes/A001" and gives "A001". The root is left as it is.
    std::filesystem::path path = std::filesystem::path(drivePath).lexically_normal();
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path())
        path = path.parent_path();
    return path.filename().string();
}

std::string sizeText(const std::optional<std::int64_t>& size) {
    return size ? std::to_string(*size) : std::string("N/A");
}

} // namespace

const char* FileComparatorEngine::rawValue(EntryType type) {
    return type == EntryType::file ? "file" : "directory";
}

// Pieces that are not valid extensions are dropped silently and repeats are kept once, in typed
// order: ".MOV, mp4, .mov,.r3d" gives ".mov" and ".r3d".
std::optional<std::vector<std::string>> FileComparatorEngine::parseExtensions(
    const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string trimmed = trimBlanks(*text);
    if (trimmed.empty()) return std::nullopt;
    std::vector<std::string> endings;
    std::size_t start = 0;
    // The last piece has no comma after it, so its end is clamped to the text's length. For
    // ".mov,.mp4" (length 9) the ends are 4 and 9; start then becomes 10 and the loop stops. A
    // trailing comma only adds an empty piece, which is rejected.
    while (start <= trimmed.size()) {
        const std::size_t comma = std::min(trimmed.find(',', start), trimmed.size());
        const std::string piece = lowerAscii(trimBlanks(std::string_view(trimmed).substr(start, comma - start)));
        if (isExtensionPiece(piece) && std::find(endings.begin(), endings.end(), piece) == endings.end())
            endings.push_back(piece);
        start = comma + 1;
    }
    if (endings.empty()) return std::nullopt;
    return endings;
}

FileComparatorEngine::Scan FileComparatorEngine::scanDrive(const std::filesystem::path& root,
                                                           const ScanOptions& options,
                                                           const ErrorLog& errorLog,
                                                           std::stop_token stop,
                                                           const FileSystemAccess& fileSystem) {
    auto report = [&](const std::string& message) {
        if (errorLog) errorLog(message);
    };
    Scan scan;
    std::error_code existsError;
    // Tests the root itself rather than a link's target, and the error_code overload keeps a
    // failed lookup from throwing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(root, existsError))) {
        report("Path does not exist: " + root.string());
        return scan;
    }
    const auto endings = parseExtensions(options.skipExtensions);

    FileWalker::Callbacks callbacks;
    callbacks.onEntry = [&](const FileWalkEntry& entry) {
        const std::string& name = entry.name;
        // The name rules come before the status check, so an unreadable item that is skipped by
        // name causes no report.
        if (name == "_gsdata_") return WalkAction::skipDescendants;
        if (name == ".DS_Store") return WalkAction::proceed;
        if (options.skipHidden && !name.empty() && name[0] == '.')
            return entry.isDirectory() ? WalkAction::skipDescendants : WalkAction::proceed;
        // The item is reported but gets no key, so compare treats it as absent from this drive.
        if (!entry.status) {
            report("Failed to read attributes for " + entry.path.string() + ": " + entry.error.message());
            return WalkAction::proceed;
        }
        if (entry.relativePath.empty()) return WalkAction::proceed;
        // Should two names on one drive compose to the same key, the later one visited replaces
        // the earlier.
        const std::string key = CanonicalText::composed(entry.relativePath);
        if (entry.isDirectory()) {
            // The slash keeps a folder "A001/" and a file "A001" apart as two items. Folders carry
            // no size or dates, whatever the options ask for.
            scan.insert_or_assign(key + "/", FileAttributes{EntryType::directory, {}, {}, {}});
            return WalkAction::proceed;
        }
        // Whatever is neither a folder nor a regular file stays out of the map without a report.
        if (!entry.isRegularFile()) return WalkAction::proceed;
        const std::string lowerName = lowerAscii(name);
        if (options.skipMhl && endsWith(lowerName, ".mhl")) return WalkAction::proceed;
        // The endings are lower case already, so matching them against the lowered name makes
        // "CLIP.MOV" fall under ".mov".
        if (endings && std::any_of(endings->begin(), endings->end(),
                                   [&](const std::string& e) { return endsWith(lowerName, e); }))
            return WalkAction::proceed;
        FileAttributes attributes;
        if (options.readSize) attributes.size = entry.status->size;
        if (options.readModDate)
            attributes.modDate = static_cast<double>(entry.status->modifiedSeconds) +
                                 entry.status->modifiedNanoseconds / 1e9;
        // This costs one more system call per file, so it is made only on request.
        if (options.readCreationDate) attributes.creationDate = birthTime(entry.path);
        scan.insert_or_assign(key, attributes);
        return WalkAction::proceed;
    };
    // A folder that cannot be listed does not end the scan; whatever lies unseen below it is
    // simply not in the map.
    callbacks.onListError = [&](const FileWalkEntry& entry, std::error_code error) {
        report("Enumerator error at " + entry.path.string() + ": " + error.message());
        return WalkAction::proceed;
    };
    const WalkOutcome outcome = FileWalker({}, fileSystem).walk(root, callbacks, stop);
    if (outcome == WalkOutcome::cancelled) report("Scan cancelled: " + root.string());
    return scan;
}

// Visits the sorted union of all paths and asks each drive about each path, which is what puts
// every drive's messages in path order. With a reference, the other drives are checked against it;
// without one, only presence is compared and the options play no part.
FileComparatorEngine::Result FileComparatorEngine::compare(const Scans& scans,
                                                           const std::optional<std::string>& reference,
                                                           const CompareOptions& options) {
    // Pointers to the maps' own keys avoid copying every path; they hold because scans is not
    // changed during the call.
    std::vector<const std::string*> paths;
    {
        std::size_t total = 0;
        for (const auto& [drive, scan] : scans) total += scan.size();
        paths.reserve(total);
        for (const auto& [drive, scan] : scans)
            for (const auto& [path, attributes] : scan) paths.push_back(&path);
        // The same path on two drives has two addresses, so both sorting and removing repeats
        // compare the strings. Sorting must come first, as unique drops only neighbours.
        std::sort(paths.begin(), paths.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        paths.erase(std::unique(paths.begin(), paths.end(),
                                [](const std::string* a, const std::string* b) { return *a == *b; }),
                    paths.end());
    }

    const Scan* referenceScan = nullptr;
    // A reference that has no scan leaves referenceScan null, and every item on every drive is
    // then reported as extra.
    if (reference) {
        auto found = scans.find(*reference);
        if (found != scans.end()) referenceScan = &found->second;
    }

    Result result;
    std::map<std::string, std::string> names;
    for (const auto& [drive, scan] : scans) names[drive] = driveName(drive);

    for (const std::string* pathPointer : paths) {
        const std::string& path = *pathPointer;
        const FileAttributes* referenceAttributes = nullptr;
        if (referenceScan) {
            auto found = referenceScan->find(path);
            if (found != referenceScan->end()) referenceAttributes = &found->second;
        }
        for (const auto& [drive, scan] : scans) {
            auto found = scan.find(path);
            const FileAttributes* attributes = found != scan.end() ? &found->second : nullptr;
            if (reference) {
                // The reference is not compared with itself and gets no messages.
                if (drive == *reference) continue;
                if (attributes && !referenceAttributes) {
                    result[drive].push_back("Extra item (not on reference): " + path);
                } else if (!attributes && referenceAttributes) {
                    result[drive].push_back("Missing item (exists on ref): " + path);
                } else if (attributes && referenceAttributes) {
                    const std::string& name = names[drive];
                    if (attributes->type != referenceAttributes->type) {
                        result[drive].push_back("Type mismatch: " + path + " (Ref: " +
                                                rawValue(referenceAttributes->type) + ", " + name + ": " +
                                                rawValue(attributes->type) + ")");
                        continue;
                    }
                    if (attributes->type == EntryType::directory) continue;
                    // The checks are independent, so one file can produce up to three messages. A
                    // size known on one side only is a mismatch, shown as "N/A" for the other.
                    if (options.compareSize && attributes->size != referenceAttributes->size)
                        result[drive].push_back("Size mismatch: " + path + " (Ref: " +
                                                sizeText(referenceAttributes->size) + ", " + name + ": " +
                                                sizeText(attributes->size) + ")");
                    // Dates are compared exactly, without tolerance: 100.0 and 100.5 seconds
                    // differ.
                    if (options.compareModDate && attributes->modDate != referenceAttributes->modDate)
                        result[drive].push_back("Mod date mismatch: " + path);
                    if (options.compareCreationDate &&
                        attributes->creationDate != referenceAttributes->creationDate)
                        result[drive].push_back("Creation date mismatch: " + path);
                }
                continue;
            }
            // Without a reference every drive is measured against the others.
            bool onOther = false;
            for (const auto& [other, otherScan] : scans)
                if (other != drive && otherScan.count(path)) {
                    onOther = true;
                    break;
                }
            // With drives A, B and C, a file on A alone gives A a "Unique item" and B and C a
            // "Missing item" each; a file on A and B gives only C a message.
            if (attributes) {
                // A single listed drive has nothing to be unique against, so it gets no messages.
                if (scans.size() >= 2 && !onOther)
                    result[drive].push_back("Unique item (not on other listed drives): " + path);
            } else if (onOther) {
                result[drive].push_back("Missing item (exists on other drives): " + path);
            }
        }
    }
    return result;
}

} // namespace reelkit
