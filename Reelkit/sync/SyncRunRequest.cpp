#include "sync/SyncRunRequest.h"

#include <system_error>

#include <sys/stat.h>

#include <fmt/format.h>

#include "sync/SyncDateCheck.h"
#include "sync/SyncPathText.h"

namespace reelkit::SyncRunRequest {
namespace {

namespace fs = std::filesystem;

/// Only blanks and tabs: a row of a lone line break still counts as a path.
bool blankRow(std::string_view path) {
    return path.find_first_not_of(" \t") == std::string_view::npos;
}

fs::path comparable(std::string_view text) {
    const auto clean = detail::standardizedPath(detail::trimmedPathText(text));
    std::error_code ec;
    auto resolved = fs::weakly_canonical(clean, ec);
    return ec ? clean : detail::standardizedPath(resolved.string());
}

bool below(const fs::path& inner, const fs::path& outer) {
    if (inner == outer) return true;
    const auto outerText = outer.string();
    const auto innerText = inner.string();
    const auto prefix = outerText.ends_with('/') ? outerText : outerText + "/";
    return innerText.starts_with(prefix);
}

/// Whether `inner`, or the nearest folder of it that exists, is the folder
/// `outer` or lies in it, told by device and inode: a bind mount, or any
/// other second path to a folder, leads there whatever the paths say.
bool belowByIdentity(const fs::path& inner, const fs::path& outer) {
    struct stat target {};
    if (::stat(outer.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return false;
    for (auto at = inner;; at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0 && info.st_dev == target.st_dev && info.st_ino == target.st_ino)
            return true;
        if (at == at.parent_path() || at.empty()) return false;
    }
}

Refusal refusal(Refusal::Kind kind, std::string title, std::string message, std::string reason) {
    return {kind, std::move(title), std::move(message), std::move(reason)};
}

} // namespace

bool isInside(std::string_view destination, std::string_view source) {
    if (detail::trimmedPathText(destination).empty() || detail::trimmedPathText(source).empty())
        return false;
    const auto lexicalDestination = detail::standardizedPath(detail::trimmedPathText(destination));
    const auto lexicalSource = detail::standardizedPath(detail::trimmedPathText(source));
    const auto resolvedDestination = comparable(destination);
    const auto resolvedSource = comparable(source);
    return below(lexicalDestination, lexicalSource) || below(resolvedDestination, resolvedSource) ||
           belowByIdentity(resolvedDestination, resolvedSource);
}

bool overlap(std::string_view first, std::string_view second) {
    return isInside(first, second) || isInside(second, first);
}

std::string resolvedFolder(std::string_view destination) { return comparable(destination).string(); }

std::string copyTarget(std::string_view source, std::string_view destination) {
    const auto folder = detail::trimmedPathText(destination);
    const auto from = detail::trimmedPathText(source);
    if (from.ends_with('/')) return std::string(folder);
    return detail::standardizedPath(folder).string() + "/" + detail::lastPathComponent(from);
}

Verdict evaluate(const Inputs& in, const VolumePaths& roots, const IsDirectory& isDirectory) {
    const int n = in.slot;
    if (in.busy)
        return refusal(Refusal::Kind::busy, {}, {}, fmt::format("Sync {} is already in progress.", n));

    const std::string source(detail::trimmedPathText(in.source));
    if (source.empty())
        return refusal(Refusal::Kind::noSource, "Source Required",
                       fmt::format("Please choose a source directory for Sync {}.", n),
                       fmt::format("No source selected for Sync {}.", n));

    bool directory = false;
    if (isDirectory) {
        directory = isDirectory(source);
    } else {
        std::error_code ec;
        directory = fs::is_directory(source, ec);
    }
    if (!directory)
        return refusal(Refusal::Kind::sourceUnavailable, "Source Unavailable",
                       fmt::format("The Sync {} source is not available:\n{}\n\nIf this is an SD card or "
                                   "external drive, it may be unmounted or have remounted at a different "
                                   "path. Re-select the source, then run again.",
                                   n, source),
                       fmt::format("The Sync {} source is not available: {}. Re-select the source, then "
                                   "run again.",
                                   n, source));

    Accepted accepted;
    accepted.sourcePath = source;
    for (std::size_t i = 0; i < in.destinations.size(); ++i) {
        if (blankRow(in.destinations[i])) continue;
        if (i >= in.enabled.size() || in.enabled[i]) accepted.active.push_back(i);
        else accepted.disabled.push_back(i);
    }
    if (accepted.active.empty()) {
        if (!accepted.disabled.empty())
            return refusal(Refusal::Kind::allDestinationsDisabled, "Destinations Required",
                           fmt::format("Every destination with a path in Sync {} is disabled. Enable at "
                                       "least one, then run again.",
                                       n),
                           fmt::format("All Sync {} destinations are disabled.", n));
        return refusal(Refusal::Kind::noDestinations, "Destinations Required",
                       fmt::format("Please add at least one destination for Sync {}.", n),
                       fmt::format("No destinations set for Sync {}.", n));
    }

    // A copy into its own source would read what it writes, never end and
    // seal a tree that holds itself.
    for (const auto i : accepted.active) {
        if (!isInside(in.destinations[i], source)) continue;
        return refusal(Refusal::Kind::destinationInsideSource, "Destination Inside Source",
                       fmt::format("Destination {} of Sync {} lies inside its source:\n{}\n\nChoose a "
                                   "destination outside {}, then run again.",
                                   i + 1, n, detail::trimmedPathText(in.destinations[i]), source),
                       fmt::format("Destination {} of Sync {} is inside the source.", i + 1, n));
    }

    // The card's parent as a destination: the copy would land on the card
    // itself (rewriting its files in place and sealing it), or on a folder
    // that holds it.
    for (const auto i : accepted.active) {
        const auto target = copyTarget(source, in.destinations[i]);
        if (!isInside(target, source) && !isInside(source, target)) continue;
        return refusal(Refusal::Kind::destinationHoldsSource, "Destination Holds Source",
                       fmt::format("Destination {} of Sync {} would copy the source onto itself: the copy would "
                                   "land in\n{}\nwhich is or holds the source\n{}\n\nChoose another destination, "
                                   "then run again.",
                                   i + 1, n, target, source),
                       fmt::format("Destination {} of Sync {} would copy the source onto itself.", i + 1, n));
    }

    // Two copies into one folder write the same files at once, and each
    // seal records the other's half-written files.
    for (std::size_t a = 0; a < accepted.active.size(); ++a) {
        for (std::size_t b = a + 1; b < accepted.active.size(); ++b) {
            const auto first = accepted.active[a];
            const auto second = accepted.active[b];
            if (!overlap(in.destinations[first], in.destinations[second])) continue;
            return refusal(Refusal::Kind::destinationsOverlap, "Destinations Overlap",
                           fmt::format("Destinations {} and {} of Sync {} write into the same folder:\n{}\n{}\n\n"
                                       "Give each destination a folder of its own, outside the others, then run "
                                       "again.",
                                       first + 1, second + 1, n, detail::trimmedPathText(in.destinations[first]),
                                       detail::trimmedPathText(in.destinations[second])),
                           fmt::format("Destinations {} and {} of Sync {} write into the same folder.", first + 1,
                                       second + 1, n));
        }
    }
    for (const auto i : accepted.active) accepted.destinationFolders.push_back(resolvedFolder(in.destinations[i]));

    if (in.dateMismatchWarningEnabled) {
        std::vector<std::string> paths;
        for (const auto i : accepted.active) paths.push_back(in.destinations[i]);
        const auto dates = SyncDateCheck::evaluate(paths, roots);
        if (dates.distinctDates.size() >= 2) return DatesDiffer{SyncDateCheck::summary(dates), std::move(accepted)};
    }
    return accepted;
}

std::string datesDifferTitle() { return "Destination Dates Differ"; }

std::string datesDifferMessage(int slot, const std::string& summary) {
    return fmt::format("Sync {} destinations have different dates:\n\n{}\n\nContinue anyway?", slot, summary);
}

std::string datesDifferReason(const std::string& summary) {
    return fmt::format("destination date mismatch ({})", summary);
}

std::string datesDifferDeclinedReason(int slot) {
    return fmt::format("Sync {} cancelled due to a destination date mismatch.", slot);
}

std::string datesDifferDeclinedLine(int slot, const std::string& summary) {
    return fmt::format("Sync {}: run cancelled \u2014 destination date mismatch ({}).", slot, summary);
}

std::string datesDifferProceedLine(int slot, const std::string& summary) {
    return fmt::format("Sync {}: proceeding despite destination date mismatch ({}).", slot, summary);
}

} // namespace reelkit::SyncRunRequest
