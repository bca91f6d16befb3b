/*
 * Lists mounted volumes, narrows them to those that may be added as drives, and picks a reference
 * drive by its name. mountedVolumes() takes its candidates from the mount table, and
 * filterExternalVolumes() runs a list of volumes through a chain of tests in which the first that
 * applies drops the volume. pickReference() stands apart and looks at path text only. The
 * functions share no state except the patterns, each compiled on first use and then kept.
 */
#include "core/AutoReferenceScanner.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <system_error>

#include "core/MasterConfig.h"
#include "platform/MountTable.h"
#include "platform/RegexPattern.h"
#include "platform/VolumePaths.h"

namespace reelkit::AutoReferenceScanner {
namespace {

/// Patterns are compiled once; one that does not compile matches nothing
/// and its test is skipped by the callers.
using Pattern = RegexPattern;

// One capital, an optional underscore, three or four digits, an underscore and a letter-digit
// tail: "A001_0512AB" fits, "SHOW_01" does not.
const Pattern& cameraRollPattern() {
    static const Pattern pattern(R"(^[A-Z]_?\d{3,4}_[A-Za-z0-9]+$)");
    return pattern;
}

// Either a copy number at the end with an optional letter ("SHOW_02", "SHOW_2B"), or a part
// followed by three capitals and eight digits ("CARD_ABC_20240131").
const Pattern& dataDrivePattern() {
    static const Pattern pattern(R"(_(0*\d+[A-Za-z]?)$|[A-Za-z0-9]+_[A-Z]{3}_[0-9]{8})");
    return pattern;
}

// Only zeros may stand between the underscore and the 1, so "_001A" fits while "_11" and "_21" do
// not.
const Pattern& referencePattern() {
    static const Pattern pattern(R"(_(0*1[A-Za-z]?)$)");
    return pattern;
}

/// The last component of a path, trailing slashes aside ("/a/SHOW_01/" → "SHOW_01").
std::string lastComponent(std::string path) {
    // With a trailing slash left on, filename() would be empty. The size check keeps "/" itself
    // whole.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return std::filesystem::path(path).filename().string();
}

std::string trimBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

Filters Filters::from(const MasterConfig& config) {
    return {config.skipCameraRolls, config.skipStartupVolume, config.autoRefExcludedDir};
}

std::filesystem::path resolveLinks(const std::filesystem::path& path) {
    // The error_code overload reports failure without throwing; the path is then only tidied as
    // text, with its links left in place.
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : resolved;
}

std::vector<std::filesystem::path> mountedVolumes(const VolumePaths& roots,
                                                  const MountTable& mounts) {
    std::vector<std::filesystem::path> volumes;
    for (const MountEntry& entry : mounts.entries()) {
        const auto mountPoint = entry.mountPoint.lexically_normal();
        const auto folder = roots.volumeFolder(mountPoint);
        // Keeps a mount point only when it is itself the volume folder, so a mount deeper inside a
        // volume is not listed as another one.
        if (!folder || *folder != mountPoint) continue;
        if (std::find(volumes.begin(), volumes.end(), mountPoint) == volumes.end())
            volumes.push_back(mountPoint);
    }
    // Equal names under different roots are ordered by full path, so the result does not depend on
    // the mount table's order.
    std::sort(volumes.begin(), volumes.end(), [](const auto& a, const auto& b) {
        const auto nameA = a.filename().string();
        const auto nameB = b.filename().string();
        return nameA != nameB ? nameA < nameB : a.string() < b.string();
    });
    return volumes;
}

std::vector<std::filesystem::path> mountedVolumes() {
    return mountedVolumes(VolumePaths::current(), MountTable::current());
}

// The camera roll test needs only the name and runs before resolve(), so a volume it drops is
// never resolved. The startup test depends on `startupReal` alone; filters.skipStartupVolume is
// not read here.
ScanResult filterExternalVolumes(const std::vector<std::filesystem::path>& volumes,
                                 const std::vector<std::string>& existingPaths,
                                 const Filters& filters,
                                 const std::optional<std::filesystem::path>& startupReal,
                                 const ResolveFn& resolve) {
    ScanResult result;
    std::optional<std::string> excluded;
    // A blank setting leaves `excluded` unset, which turns that test off. Otherwise the folder is
    // resolved like the volumes, so that both sides compare without links.
    if (const auto trimmed = trimBlanks(filters.excludedDirectory); !trimmed.empty())
        excluded = resolve(trimmed).string();

    // Grows with each kept volume, so a path given twice in `volumes` is also kept once. Paths are
    // compared as written, not resolved.
    std::vector<std::string> known = existingPaths;
    for (const auto& volume : volumes) {
        const std::string path = volume.string();
        const std::string name = lastComponent(path);
        if (filters.skipCameraRolls && cameraRollPattern().matches(name)) {
            result.skipNotes.push_back("Skipping camera roll: " + name);
            continue;
        }
        const std::string resolved = resolve(volume).string();
        if (startupReal && resolved == startupReal->string()) {
            result.skipNotes.push_back("Skipping startup volume: " + name);
            continue;
        }
        // The separator is part of the prefix: /x/Backup does not cover /x/Backup2.
        if (excluded && (resolved == *excluded || resolved.starts_with(*excluded + "/"))) {
            result.skipNotes.push_back("Skipping excluded directory: " + path);
            continue;
        }
        // A dotted name that looks like a data drive, such as ".SHOW_02", stays. Volumes dropped
        // here or as duplicates leave no note.
        if (!dataDrivePattern().matches(name) && (name.starts_with('.') || name == "Macintosh HD"))
            continue;
        if (std::find(known.begin(), known.end(), path) != known.end()) continue;
        result.volumes.push_back(volume);
        known.push_back(path);
    }
    return result;
}

std::optional<std::filesystem::path> pickReference(const std::vector<std::string>& paths) {
    if (!referencePattern().valid()) return std::nullopt;
    for (const auto& path : paths)
        if (referencePattern().matches(lastComponent(path))) return std::filesystem::path(path);
    return std::nullopt;
}

} // namespace reelkit::AutoReferenceScanner
