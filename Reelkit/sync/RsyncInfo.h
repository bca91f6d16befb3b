#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace reelkit {

/// What an rsync program said about itself when asked "--version".
struct RsyncInfo {
    enum class Flavor { gnu, openrsync, unknown };

    Flavor flavor = Flavor::unknown;
    /// "3.2.7" (major.minor[.patch], digits and dots); empty unless gnu.
    std::string version;
    /// Absent unless gnu.
    std::optional<std::int64_t> majorVersion;
    /// The version text that was parsed.
    std::string rawHeader;

    /// Whether "--checksum-choice=xxh64" is accepted: GNU rsync 3.2 or newer,
    /// and, when the program lists its checksums, xxh64 among them (a build
    /// without xxHash rejects the choice).
    bool supportsXxh64Choice() const;
    bool supportsInfoProgress2() const noexcept { return flavor == Flavor::gnu; }
    /// True for a GNU rsync whose version is at least major.minor.patch (a
    /// missing patch counts as 0). Options newer than the program are
    /// rejected by it, so the command builder asks this for each one.
    bool isAtLeast(int major, int minor, int patch) const;

    /// Reads the flavour and version of `versionOutput`; never fails.
    static RsyncInfo parse(std::string_view versionOutput);
    /// Runs `executable --version` once, waiting at most `timeout` (then
    /// terminate, and kill 1 s later), and parses its answer. Nothing when it
    /// cannot start, runs too long, its output does not end within 1 s of
    /// its exit, or the output is not UTF-8. The exit status is not looked at.
    /// Blocks for at most `timeout` plus about 2 s.
    static std::optional<RsyncInfo> detect(const std::filesystem::path& executable,
                                           std::chrono::milliseconds timeout);
    /// The text parse() is given: the output without leading blank lines,
    /// split at line feeds at most four times skipping empty lines, and
    /// joined again with single line feeds. Nothing when it is not UTF-8.
    static std::optional<std::string> headerOfOutput(std::string_view output);

    friend bool operator==(const RsyncInfo&, const RsyncInfo&) = default;
};

/// "gnu", "openrsync", "unknown".
std::string_view toString(RsyncInfo::Flavor flavor) noexcept;
std::optional<RsyncInfo::Flavor> rsyncFlavorFromString(std::string_view text) noexcept;

} // namespace reelkit
