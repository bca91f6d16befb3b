/*
 * Turns the results of the verify and diff engines into the short texts that the log, the page and
 * the file names use. Nothing here keeps state: a function reads the report, scope or file it is
 * given and returns a new string, or a view of a literal. The scope texts share the helpers
 * chainBroken and withoutHistory, and the comparison texts share comparedFormatsText, so a log
 * line and its caption judge the same data the same way. Lists are gathered as parts first and
 * then put together by joined.
 */
#include "mhl_verify/MHLVerifyText.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include <fmt/format.h>

namespace reelkit::MHLVerifyText {

using namespace MHLVerifyEngine;

namespace {

// The separator goes in front of each part but the first, so "a" and "b" with ", " give "a, b" and
// an empty list gives an empty string. Empty parts are not skipped: they would leave two
// separators side by side.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::string formatNames(const std::vector<MHLHashFormat>& formats, std::string_view separator) {
    std::vector<std::string> names;
    for (const auto format : formats)
        names.emplace_back(toString(format));
    return joined(names, separator);
}

// One chain issue, or one generation whose status is not verified, is enough. With no issues and
// no generations the answer is false, since any_of finds nothing in an empty list. A noHistory
// issue also counts here, so callers must ask withoutHistory first, and they handle legacy scopes
// before this too.
bool chainBroken(const ScopeResult& scope) {
    return !scope.chainIssues.empty() ||
           std::any_of(scope.generations.begin(), scope.generations.end(),
                       [](const auto& generation) {
                           return generation.chainStatus.kind != ChainStatus::Kind::verified;
                       });
}

/// A folder that neither a history of its own nor one around it covers:
/// it has no chain to be intact or broken.
bool withoutHistory(const ScopeResult& scope) {
    return std::any_of(scope.chainIssues.begin(), scope.chainIssues.end(),
                       [](const auto& issue) { return issue.kind == ChainIssue::Kind::noHistory; });
}

} // namespace

// Zero takes the plural: "0 generations", "1 generation", "2 generations". The word must form its
// plural with a plain "s", which is why the MISMATCH texts below choose their own "ES".
std::string counted(std::int64_t count, std::string_view word) {
    return fmt::format("{} {}{}", count, word, count == 1 ? "" : "s");
}

// The test for an empty scope list is needed because all_of is true on an empty range: a report
// that verified nothing would otherwise pass as clean.
bool isVerifiedClean(const Report& report) {
    return !report.wasCancelled && !report.scopes.empty() &&
           std::all_of(report.scopes.begin(), report.scopes.end(),
                       [](const ScopeResult& scope) { return scope.isClean(); });
}

std::string verdictText(const Report& report) {
    // Must come first. isVerifiedClean is false for a cancelled report too, so without this line a
    // run stopped halfway would read "PROBLEMS FOUND" even if no problem had turned up.
    if (report.wasCancelled) return "CANCELLED — PARTIAL";
    return isVerifiedClean(report) ? "ALL CLEAN" : "PROBLEMS FOUND";
}

std::string fileStamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // localtime_r writes into this local struct, where plain localtime would share one static
    // buffer between threads.
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 become "2025-03". The zero-padded
    // fields, largest unit first, make names sort in the order of their local times.
    return fmt::format("{:04}-{:02}-{:02}_{:02}{:02}{:02}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string lastComponent(const std::filesystem::path& path) {
    // A path that ends in a slash has an empty filename: "/media/card/" gives "", and its parent
    // "/media/card" then gives "card". For "/" both tries stay empty, so the whole path is
    // returned.
    auto name = path.filename().string();
    if (name.empty()) name = path.parent_path().filename().string();
    return name.empty() ? path.string() : name;
}

std::string scopeSummaryLine(const ScopeResult& scope) {
    std::string line = fmt::format("{}: verified {}, failed {}, missing {}, new {}; ",
                                   lastComponent(scope.scopeURL), scope.verifiedCount(),
                                   scope.failedCount(), scope.missingCount(), scope.newCount());
    // Ends the line early: noHistory is itself a chain issue, so going on would report "CHAIN
    // BROKEN" for a folder that has no chain. The generation count and directory hashes are left
    // out as well.
    if (withoutHistory(scope))
        return line + "NO HISTORY";
    if (scope.formatVersion.isLegacy())
        line += fmt::format("MHL {} — no chain in this format", scope.formatVersion.legacyVersion);
    else
        line += chainBroken(scope) ? "CHAIN BROKEN" : "chain intact";
    line += fmt::format(" ({})",
                        counted(static_cast<std::int64_t>(scope.generations.size()), "generation"));
    // Without directory results the line says nothing about them, rather than claiming they are
    // OK. One mismatch gives "1 DIRECTORY HASH MISMATCH", three give "3 DIRECTORY HASH
    // MISMATCHES".
    if (!scope.directories.empty()) {
        if (scope.directoriesIntact()) {
            line += "; directory hashes OK";
        } else {
            const int mismatches = scope.directoryMismatchCount();
            line += fmt::format("; {} DIRECTORY HASH MISMATCH{}", mismatches,
                                mismatches == 1 ? "" : "ES");
        }
    }
    return line;
}

// An intact scope with 2 generations, 10 verified files and 1 new one, without directory results
// or nested scopes, reads "ASC MHL 2.0 · 2 generations · chain intact · 10 verified · 1 new". The
// order of the pushes is the order on the page.
std::string scopeCaption(const ScopeResult& scope) {
    std::vector<std::string> parts;
    if (withoutHistory(scope)) {
        parts.emplace_back("NO HISTORY");
    } else if (scope.formatVersion.isLegacy()) {
        parts.push_back("MHL " + scope.formatVersion.legacyVersion);
    } else {
        parts.emplace_back("ASC MHL 2.0");
        parts.push_back(counted(static_cast<std::int64_t>(scope.generations.size()), "generation"));
        parts.emplace_back(chainBroken(scope) ? "CHAIN BROKEN" : "chain intact");
    }
    parts.push_back(fmt::format("{} verified", scope.verifiedCount()));
    // Drops a count of zero, unlike the verified count above, which is shown even at zero.
    const auto addCount = [&](int count, std::string_view word) {
        if (count > 0) parts.push_back(fmt::format("{} {}", count, word));
    };
    addCount(scope.failedCount(), "FAILED");
    addCount(scope.missingCount(), "missing");
    addCount(scope.newCount(), "new");
    addCount(scope.unverifiableCount(), "NOT CHECKABLE");
    addCount(scope.unreadableCount(), "unreadable");
    // Each issue adds its own message, so a scope without history shows "NO HISTORY" at the front
    // and the message of that issue further on.
    for (const auto& issue : scope.chainIssues)
        parts.push_back(issue.message());
    if (!scope.directories.empty()) {
        if (scope.directoriesIntact()) {
            parts.emplace_back("dir hashes OK");
        } else {
            const int mismatches = scope.directoryMismatchCount();
            parts.push_back(
                fmt::format("{} DIR HASH MISMATCH{}", mismatches, mismatches == 1 ? "" : "ES"));
        }
    }
    if (!scope.nestedScopes.empty())
        parts.push_back(
            counted(static_cast<std::int64_t>(scope.nestedScopes.size()), "nested scope"));
    return joined(parts, " · ");
}

// The switch has no default, so a compiler can warn when a new kind lacks a badge; the empty
// return serves values outside the enum. The returned views point to literals and stay valid for
// the whole run.
std::string_view statusBadge(FileStatus::Kind kind) noexcept {
    switch (kind) {
    case FileStatus::Kind::verified:
        return "Verified";
    case FileStatus::Kind::failed:
        return "FAILED";
    case FileStatus::Kind::unreadable:
        return "Unreadable";
    case FileStatus::Kind::unverifiable:
        return "NO CHECK";
    case FileStatus::Kind::missing:
        return "Missing";
    case FileStatus::Kind::newFile:
        return "New";
    }
    return "";
}

std::string fileDetail(const FileResult& file) {
    const auto& status = file.status;
    switch (status.kind) {
    case FileStatus::Kind::verified: {
        // With two formats and reference generation 2 the text is both names joined by " + ", then
        // " · gen 2". Without a reference generation the tail is dropped.
        auto text = formatNames(status.formats, " + ");
        if (file.referenceGeneration) text += fmt::format(" · gen {}", *file.referenceGeneration);
        return text;
    }
    case FileStatus::Kind::failed: {
        // One piece per mismatched format, so a file that fails in two formats shows both expected
        // and actual pairs.
        std::vector<std::string> pieces;
        for (const auto& mismatch : status.mismatches)
            pieces.push_back(fmt::format("{}: expected {}, got {}", toString(mismatch.format),
                                         mismatch.expected, mismatch.actual));
        return joined(pieces, "; ");
    }
    case FileStatus::Kind::unreadable:
        return status.message;
    case FileStatus::Kind::unverifiable:
        return "recorded in the history but not checkable — " + status.message;
    case FileStatus::Kind::missing:
        // The status message tells two cases apart: empty means nothing is at the path, otherwise
        // it is quoted after "not a file on disk". With generation 3 and no message: "recorded in
        // generation 3, absent on disk". An unknown generation shows as "?".
        return fmt::format("recorded in generation {}, {}",
                           file.referenceGeneration ? fmt::format("{}", *file.referenceGeneration) : "?",
                           status.message.empty() ? "absent on disk" : "not a file on disk: " + status.message);
    case FileStatus::Kind::newFile:
        return "on disk but not recorded in any generation";
    }
    return {};
}

std::string_view verdictWord(MHLDiffEngine::Verdict verdict) noexcept {
    using MHLDiffEngine::Verdict;
    switch (verdict) {
    case Verdict::match:
        return "MATCH";
    case Verdict::timingDiffersOnly:
        return "MATCH — timing differs only";
    case Verdict::layoutDiffers:
        return "DIFFERENT LAYOUT";
    case Verdict::differs:
        return "DIFFERS";
    case Verdict::notComparable:
        return "NOT COMPARABLE";
    }
    return "";
}

std::string comparedFormatsText(const MHLDiffEngine::Report& report) {
    std::vector<std::string> names;
    for (const auto format : report.comparedFormats)
        names.emplace_back(toString(format));
    // Sorting makes the text independent of the order in which the report holds its formats.
    std::sort(names.begin(), names.end());
    return joined(names, ", ");
}

std::string compareLogLine(const MHLDiffEngine::Report& report) {
    const auto formats = comparedFormatsText(report);
    // The " on …" part vanishes when no format was compared: "Compare: MATCH — 12 shared paths, 0
    // differences. Nothing was re-hashed."
    return fmt::format("Compare: {} — {}{}, {}. Nothing was re-hashed.",
                       verdictWord(report.verdict), counted(report.sharedPaths, "shared path"),
                       formats.empty() ? "" : " on " + formats,
                       counted(static_cast<std::int64_t>(report.differences.size()), "difference"));
}

std::string compareSummary(const MHLDiffEngine::Report& report) {
    const auto formats = comparedFormatsText(report);
    return fmt::format("{}{} · {} content, {} only-A, {} only-B, {} timing",
                       counted(report.sharedPaths, "shared path"),
                       formats.empty() ? "" : " compared on " + formats,
                       report.contentDifferenceCount(), report.onlyInACount(),
                       report.onlyInBCount(), report.timeOnlyCount());
}

// The kind words are padded by hand inside the literals: "SIZE" takes five spaces, "NO CHECK" one.
// A new kind must keep to the same nine characters, or its path will not line up with the others.
std::string describe(const MHLDiffEngine::Difference& difference) {
    using Kind = MHLDiffEngine::Difference::Kind;
    const auto& d = difference;
    // Generic because sizes and dates go through it alike; a value that one side did not record
    // becomes "?".
    const auto orUnknown = [](const auto& value) -> std::string {
        return value ? fmt::format("{}", *value) : "?";
    };
    switch (d.kind) {
    case Kind::onlyInA:
        return "ONLY A   " + d.path;
    case Kind::onlyInB:
        return "ONLY B   " + d.path;
    case Kind::hashMismatch:
        return fmt::format("DIFFERS  {} — {} A {}, B {}", d.path, toString(d.format), d.hashA,
                           d.hashB);
    case Kind::sizeMismatch:
        return fmt::format("SIZE     {} — A {}, B {}", d.path, orUnknown(d.sizeA),
                           orUnknown(d.sizeB));
    case Kind::timeOnly:
        return fmt::format("TIME     {} — A {}, B {}", d.path, orUnknown(d.dateA),
                           orUnknown(d.dateB));
    case Kind::documentedFailure:
        return fmt::format("FAILED   {} — {} records a failed verification", d.path, d.side);
    case Kind::notCompared:
        return fmt::format("NO CHECK {} — no checksum format recorded on both sides", d.path);
    }
    return {};
}

} // namespace reelkit::MHLVerifyText
