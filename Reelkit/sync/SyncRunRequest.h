#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace reelkit {

class VolumePaths;

/// The answer to a run request: started with the number of destinations,
/// or refused with a one-line reason.
struct SyncRunStartResult {
    std::optional<std::size_t> destinationCount;
    std::string reason;

    static SyncRunStartResult started(std::size_t count) { return {count, {}}; }
    static SyncRunStartResult rejected(std::string why) { return {std::nullopt, std::move(why)}; }
    bool isStarted() const noexcept { return destinationCount.has_value(); }

    friend bool operator==(const SyncRunStartResult&, const SyncRunStartResult&) = default;
};

/// The tests a slot's run request passes before anything of the slot is
/// touched, in their fixed order: not busy, a source, an existing source
/// folder, at least one active destination, no destination inside the
/// source, no copy landing on the source, no two destinations in one folder or one inside another, and
/// (when asked for) agreeing dates in the destinations' paths.
namespace SyncRunRequest {

/// What the tests look at, taken from the view model at the request.
struct Inputs {
    int slot = 1;
    bool busy = false;
    /// The source text as stored.
    std::string source;
    std::vector<std::string> destinations;
    std::vector<bool> enabled;
    bool dateMismatchWarningEnabled = true;
};

/// A refused request: what an interactive request shows, and the reason.
struct Refusal {
    enum class Kind {
        busy,
        noSource,
        sourceUnavailable,
        allDestinationsDisabled,
        noDestinations,
        destinationInsideSource,
        /// The folder the copy lands in is the source, or holds it: the
        /// card's parent folder as a destination.
        destinationHoldsSource,
        destinationsOverlap,
    };
    Kind kind;
    /// Empty for a busy slot, which shows nothing.
    std::string alertTitle;
    std::string alertMessage;
    std::string reason;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

/// Every test passed.
struct Accepted {
    /// Trimmed of white space and line breaks; what every step of the run uses.
    std::string sourcePath;
    std::vector<std::size_t> active;
    std::vector<std::size_t> disabled;
    /// The folder each active destination writes to, in the order of
    /// `active`: trimmed, and resolved once through any link on its way, so
    /// that every step of the run writes where this test looked.
    std::vector<std::string> destinationFolders;
    friend bool operator==(const Accepted&, const Accepted&) = default;
};

/// Every other test passed but the destinations' dates differ: ask
/// (interactive) or refuse (not interactive).
struct DatesDiffer {
    /// "RAID_A: 20240115, CARD: 20240116"
    std::string summary;
    /// What the run takes when the user goes on.
    Accepted accepted;
    friend bool operator==(const DatesDiffer&, const DatesDiffer&) = default;
};

using Verdict = std::variant<Refusal, DatesDiffer, Accepted>;
using IsDirectory = std::function<bool(const std::filesystem::path&)>;

/// Runs the tests in order; the first that fails decides. `isDirectory`
/// defaults to the file system (links followed).
Verdict evaluate(const Inputs& inputs, const VolumePaths& roots, const IsDirectory& isDirectory = {});

/// True when `destination` is `source` itself or lies below it, compared
/// after trimming and resolving "." and ".." (and, where the folders exist,
/// links), and where they exist by device and inode too (the destination
/// and each folder above it against the source's folder), so that a copy
/// can never land inside what it reads by another path (a bind mount).
bool isInside(std::string_view destination, std::string_view source);

/// The folder a copy of `source` lands in under `destination`: the
/// destination itself when the source ends in "/" (its contents are
/// copied), else the destination's child named after the source.
std::string copyTarget(std::string_view source, std::string_view destination);

/// True when the two destinations are one folder or one lies inside the
/// other, compared as isInside() compares.
bool overlap(std::string_view first, std::string_view second);

/// The folder a destination path names: trimmed, standardised, and with
/// the links of its existing part resolved.
std::string resolvedFolder(std::string_view destination);

/// The confirmation asked when the dates differ, and the texts of its answers.
std::string datesDifferTitle();
std::string datesDifferMessage(int slot, const std::string& summary);
std::string datesDifferReason(const std::string& summary);
std::string datesDifferDeclinedReason(int slot);
std::string datesDifferDeclinedLine(int slot, const std::string& summary);
std::string datesDifferProceedLine(int slot, const std::string& summary);

} // namespace SyncRunRequest
} // namespace reelkit
