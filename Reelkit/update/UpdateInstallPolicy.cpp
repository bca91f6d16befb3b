/*
 * Decides whether the running copy can be replaced in place, and under which name the new one
 * goes. The answer is either a Target, with the current and the new folder, or a Refusal whose
 * message explains the obstacle to the user. Questions about the file system go through the
 * functions in Probe, so evaluate() can run against made-up answers as well as the live system.
 * The checks stop at the first obstacle, so their order decides which reason the user sees.
 */
#include "update/UpdateInstallPolicy.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "platform/MountTable.h"
#include "update/ShippedFiles.h"
#include "update/UpdateBundleValidator.h"
#include "update/UpdateSite.h"

namespace reelkit::UpdateInstallPolicy {

namespace {

// Decimal units, megabytes and gigabytes only, as a file size reads.
std::string policyFileSize(std::int64_t bytes) {
    // 1,500,000,000 gives "1.50", trimmed to "1.5 GB"; 2,500,000 gives "2.5 MB"; from 10 MB up no
    // decimals are shown, so 12,600,000 reads "13 MB".
    const double value = static_cast<double>(bytes);
    auto trimmed = [](std::string text) {
        // Only text with a decimal point is trimmed, otherwise "100" would shrink to "1". The
        // point also ends the loop, and is then dropped itself, so "2.00" becomes "2".
        if (text.find('.') != std::string::npos) {
            while (text.back() == '0') text.pop_back();
            if (text.back() == '.') text.pop_back();
        }
        return text;
    };
    if (value >= 1e9) return trimmed(fmt::format("{:.2f}", value / 1e9)) + " GB";
    const double megabytes = value / 1e6;
    if (megabytes < 10) return trimmed(fmt::format("{:.1f}", megabytes)) + " MB";
    return fmt::format("{:.0f} MB", megabytes);
}

// A CMake build tree holds CMakeCache.txt at its top.
bool policyInBuildTree(const std::filesystem::path& folder, const Probe& probe) {
    // Walks up from the folder, since the program may lie several levels below the top of the
    // build tree.
    for (auto current = folder; ; current = current.parent_path()) {
        if (probe.itemExists(current / "CMakeCache.txt")) return true;
        // The parent of the root is the root itself, and a relative path runs out to an empty one;
        // without both tests the walk might not end.
        if (current == current.parent_path() || current.empty()) return false;
    }
}

} // namespace

// What subject holds depends on the kind: a volume name for the read-only and space refusals, a
// path for the other kinds that print it. neededBytes matters only for insufficientSpace, detail
// only for holdsOtherFiles.
std::string Refusal::message() const {
    switch (kind) {
    case Kind::readOnlyVolume:
        return fmt::format("Can't update here. Reelkit is running from a read-only disk ({}). "
                           "Copy it to a folder of your own first.",
                           subject);
    case Kind::parentNotWritable:
        return fmt::format(
            "Can't write to {}. Replacing the app there needs permission you don't have "
            "\u2014 an administrator can move Reelkit to a folder you can write to, or "
            "download the build from {}.",
            subject, UpdateSite::host());
    case Kind::insufficientSpace:
        return fmt::format("Not enough free space on {} to unpack the update (needs about {}).", subject,
                           policyFileSize(neededBytes));
    case Kind::destinationOccupied:
        return fmt::format("Something already exists at {}. Move or rename it, then check again.", subject);
    case Kind::notAnAppBundle:
        return "Can't update in place: Reelkit isn't running from an install folder of its own. "
               "A system package updates through the package manager.";
    case Kind::developmentBuild:
        return "Can't update a development build. This copy is running from a build folder; install the "
               "published build to update in place.";
    case Kind::holdsOtherFiles:
        return fmt::format("Can't update in place: {} {}. An update replaces that folder as a whole; install "
                           "Reelkit into a folder of its own, or download the build from {}.",
                           subject, detail, UpdateSite::host());
    }
    // Reached only by a value outside the enumeration, as the switch returns for each kind.
    return {};
}

Probe Probe::live() {
    Probe probe;
    probe.volumeIsReadOnly = [](const std::filesystem::path& path) {
        std::error_code error;
        // Links are resolved first, because the mount that counts is the one the folder really
        // lies on. If that fails, the path is looked up as given.
        const auto real = std::filesystem::canonical(path, error);
        const auto mount = MountTable::current().mountContaining(error ? path : real);
        return mount && mount->readOnly();
    };
    probe.isWritableDirectory = [](const std::filesystem::path& path) {
        std::error_code error;
        // access() asks the kernel, so group rights and access lists count too, which reading the
        // mode bits alone would miss.
        return std::filesystem::is_directory(path, error) && ::access(path.c_str(), W_OK) == 0;
    };
    probe.availableBytes = [](const std::filesystem::path& path) -> std::optional<std::int64_t> {
        struct statvfs status {};
        if (::statvfs(path.c_str(), &status) != 0) return std::nullopt;
        constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // A file system that reports no fragment size is counted in single bytes, which also keeps
        // the division below from dividing by zero.
        const std::uint64_t unit = status.f_frsize ? status.f_frsize : 1;
        // Dividing the limit avoids the overflow that multiplying first could cause; a volume too
        // large for the type reads as the largest value. f_bavail is the space open to ordinary
        // users, without the reserved blocks.
        if (status.f_bavail > most / unit) return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(status.f_bavail * unit);
    };
    probe.itemExists = [](const std::filesystem::path& path) {
        std::error_code error;
        // symlink_status does not follow links, so a dangling link still counts as an item in the
        // way.
        return std::filesystem::exists(std::filesystem::symlink_status(path, error));
    };
    probe.volumeName = [](const std::filesystem::path& path) -> std::optional<std::string> {
        std::error_code error;
        const auto real = std::filesystem::canonical(path, error);
        const auto mount = MountTable::current().mountContaining(error ? path : real);
        if (!mount || mount->mountPoint.empty()) return std::nullopt;
        return mount->mountPoint.string();
    };
    probe.unshipped = [](const std::filesystem::path& folder) {
        return ShippedFiles::unshipped(folder, ShippedFiles::Check::sizes);
    };
    return probe;
}

std::filesystem::path installFolderOf(const std::filesystem::path& program) {
    const auto folder = program.lexically_normal().parent_path();
    // Both layouts lead to the same folder: /opt/Reelkit/bin/reelkit and /opt/Reelkit/reelkit give
    // /opt/Reelkit.
    return folder.filename() == "bin" ? folder.parent_path() : folder;
}

std::filesystem::path runningInstallFolder() {
    std::error_code error;
    // Linux keeps the path of the running program behind this link, so neither the working
    // directory nor argv matters. An unreadable link yields an empty path.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return installFolderOf(program);
}

bool isDevelopmentPath(std::string_view path) {
    // The marks match whole folder names because of the slashes at both ends. A caller has to add
    // a final slash, as evaluate() does, or a path ending in "/build/release" would not match.
    static constexpr std::array<std::string_view, 5> marks{
        "/DerivedData/", "/Build/Products/", "/build/release/", "/build/dmg-staging/", "/build/zip-staging/"};
    for (const auto mark : marks) {
        if (path.find(mark) != std::string_view::npos) return true;
    }
    return false;
}

std::optional<std::int64_t> buildNumber(std::string_view bundleName) {
    constexpr std::string_view prefix = "Reelkit_b";
    constexpr std::string_view suffix = ".app";
    // The <= demands at least one character between prefix and suffix, so "Reelkit_b.app" has no
    // build number, while "Reelkit_b42.app" gives 42.
    if (bundleName.size() <= prefix.size() + suffix.size() || !bundleName.starts_with(prefix) ||
        !bundleName.ends_with(suffix)) {
        return std::nullopt;
    }
    const auto digits = bundleName.substr(prefix.size(), bundleName.size() - prefix.size() - suffix.size());
    // from_chars would accept a leading minus, so digits are checked first.
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number too large for 64 bits counts as no build number rather than a wrapped value.
    if (failure != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

Result evaluate(const std::filesystem::path& bundleURL, std::int64_t newBuild, std::int64_t zipBytes,
                const Probe& probe) {
    auto current = bundleURL.lexically_normal();
    // A trailing slash survives normalising and leaves the file name empty: "/opt/Reelkit/"
    // becomes "/opt/Reelkit" here. Without this the parent below would be the install folder
    // itself.
    if (!current.has_filename()) current = current.parent_path();

    // Before the metadata test: a build tree carries no metadata file, and
    // "development build" says more than "not an install folder".
    if (isDevelopmentPath(current.string() + "/") || policyInBuildTree(current, probe)) {
        return Refusal{Refusal::Kind::developmentBuild, {}, 0};
    }
    if (!probe.itemExists(current / UpdateBundleValidator::infoFileName)) {
        return Refusal{Refusal::Kind::notAnAppBundle, {}, 0};
    }
    // An update takes the whole folder with it: anything another program
    // or the user put there since would go too.
    if (probe.unshipped) {
        // A returned text describes what was found and completes the refusal's sentence; no value
        // means nothing foreign is there. A probe without this function skips the check.
        if (auto detail = probe.unshipped(current))
            return Refusal{Refusal::Kind::holdsOtherFiles, current.string(), 0, std::move(*detail)};
    }

    // Replacing a folder changes entries in its parent, so volume, write permission and free space
    // are tested there. Without a volume name the message shows the parent's path.
    const auto parent = current.parent_path();
    const auto volume = probe.volumeName(parent).value_or(parent.string());
    if (probe.volumeIsReadOnly(parent)) return Refusal{Refusal::Kind::readOnlyVolume, volume, 0};
    if (!probe.isWritableDirectory(parent)) return Refusal{Refusal::Kind::parentNotWritable, parent.string(), 0};
    if (zipBytes > 0) {
        // When the free space can't be read the update is not refused for it.
        if (const auto available = probe.availableBytes(parent)) {
            constexpr auto most = std::numeric_limits<std::int64_t>::max();
            // Five times the archive is required: a 300 MB download needs 1.5 GB. The comparison
            // with a fifth of the limit keeps the product from overflowing.
            const std::int64_t needed = zipBytes > most / 5 ? most : zipBytes * 5;
            if (*available < needed) return Refusal{Refusal::Kind::insufficientSpace, volume, needed};
        }
    }

    const auto currentName = current.filename().string();
    // Only a folder already named by build gets a new name: "Reelkit_b41.app" with build 42
    // becomes "Reelkit_b42.app", while "Reelkit" stays as it is.
    const auto installName =
        buildNumber(currentName) ? fmt::format("Reelkit_b{}.app", newBuild) : currentName;
    const auto install = installName == currentName ? current : parent / installName;
    // An update that keeps its name finds the current copy at the destination, which is expected;
    // only a different name must be free.
    if (install != current && probe.itemExists(install)) {
        return Refusal{Refusal::Kind::destinationOccupied, install.string(), 0};
    }
    return Target{current, install};
}

} // namespace reelkit::UpdateInstallPolicy
