#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace reelkit {

/// Whether the running install folder may be replaced where it stands, and
/// where the new build goes.
namespace UpdateInstallPolicy {

struct Target {
    /// The running install folder.
    std::filesystem::path currentURL;
    /// Where the new install folder goes; equal to currentURL when the new
    /// build takes the old one's name. Same parent folder as currentURL.
    std::filesystem::path installURL;
    friend bool operator==(const Target&, const Target&) = default;
};

struct Refusal {
    enum class Kind {
        readOnlyVolume,
        parentNotWritable,
        insufficientSpace,
        destinationOccupied,
        notAnAppBundle,
        developmentBuild,
        /// The install folder holds something its build did not ship.
        holdsOtherFiles,
    };
    Kind kind = Kind::notAnAppBundle;
    /// The volume's name, the parent's path or the install path, by kind.
    std::string subject;
    std::int64_t neededBytes = 0;
    /// holdsOtherFiles: what the folder holds, as ShippedFiles::unshipped words it.
    std::string detail;

    /// The sentence shown to the user.
    std::string message() const;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

using Result = std::variant<Target, Refusal>;

/// The file-system questions the policy asks; replaceable for tests.
struct Probe {
    std::function<bool(const std::filesystem::path&)> volumeIsReadOnly;
    std::function<bool(const std::filesystem::path&)> isWritableDirectory;
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> availableBytes;
    std::function<bool(const std::filesystem::path&)> itemExists;
    /// The name messages give the folder's volume; nothing when unknown.
    std::function<std::optional<std::string>(const std::filesystem::path&)> volumeName;
    /// What the install folder holds besides the files its build shipped
    /// (ShippedFiles::unshipped); nothing when it holds only those.
    std::function<std::optional<std::string>(const std::filesystem::path&)> unshipped;

    /// Mount table (read-only flag, mount point), access(), statvfs(), and
    /// the install folder's list of shipped files by names and sizes.
    static Probe live();
};

/// The install folder of the program at `program`: the folder above
/// "bin/", or the program's own folder when it is not in one.
std::filesystem::path installFolderOf(const std::filesystem::path& program);
/// The install folder of the running program, from /proc/self/exe.
std::filesystem::path runningInstallFolder();

/// Never throws; blocks only on the probe.
Result evaluate(const std::filesystem::path& bundleURL, std::int64_t newBuild, std::int64_t zipBytes,
                const Probe& probe);

/// A path inside a build tree by its name alone.
bool isDevelopmentPath(std::string_view path);

/// 412 for "Reelkit_b412.app"; nothing for any other name.
std::optional<std::int64_t> buildNumber(std::string_view bundleName);

} // namespace UpdateInstallPolicy

} // namespace reelkit
