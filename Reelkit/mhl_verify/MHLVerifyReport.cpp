#include "mhl_verify/MHLVerifyReport.h"

#include <vector>

#include <fmt/format.h>

#include "core/CSVField.h"
#include "mhl/MHLSealEngine.h"
#include "mhl_verify/MHLVerifyText.h"
#include "platform/TextFormat.h"

namespace reelkit::MHLVerifyReport {

using namespace MHLVerifyEngine;

namespace {

/// Outside text made safe for one line of the text report.
std::string safe(std::string_view text) {
    return MHLSealEngine::printable(text);
}

std::string joinedNames(const std::vector<MHLHashFormat>& formats, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (i) out += separator;
        out += toString(formats[i]);
    }
    return out;
}

std::string chainText(const ChainStatus& status) {
    switch (status.kind) {
    case ChainStatus::Kind::verified:
        return "chain " + joinedNames(status.formats, "+") + " OK";
    case ChainStatus::Kind::failed:
        return "CHAIN HASH MISMATCH";
    case ChainStatus::Kind::manifestUnreadable:
        return "manifest unreadable — " + safe(status.message);
    case ChainStatus::Kind::notInChain:
        return "NOT IN CHAIN";
    case ChainStatus::Kind::noChainFile:
        return "no chain file";
    case ChainStatus::Kind::unsupported:
        return "chain entry unsupported";
    }
    return {};
}

std::string formatLabel(const ScopeResult& scope) {
    return scope.formatVersion.isLegacy() ? "MHL " + safe(scope.formatVersion.legacyVersion)
                                          : "ASC MHL 2.0";
}

std::string directoryName(const DirectoryResult& directory) {
    return directory.relativePath.empty() ? "(root)" : directory.relativePath;
}

bool allDirectoriesMatch(const ScopeResult& scope) {
    for (const auto& directory : scope.directories)
        for (const auto& check : directory.checks)
            if (!check.matches()) return false;
    return true;
}

} // namespace

std::string textReport(const Report& report) {
    std::vector<std::string> lines;
    lines.emplace_back("ASC MHL verification report — Reelkit MHL Verify");
    lines.push_back("Root: " + safe(report.rootURL.string()));
    lines.push_back("Finished: " + isoUtcTimestamp(report.finishedAt));
    if (report.wasCancelled) {
        lines.emplace_back();
        lines.emplace_back(
            "*** CANCELLED — this run stopped early. The results below are PARTIAL:");
        lines.emplace_back(
            "*** files not reached were never checked. Do not treat this as a verification.");
    }
    lines.emplace_back();
    for (const auto& scope : report.scopes) {
        lines.push_back(
            fmt::format("Scope: {} [{}]", safe(scope.scopeURL.string()), formatLabel(scope)));
        if (scope.wasCancelled)
            lines.emplace_back(
                "  STOPPED  the run was cancelled inside this scope — paths not reached "
                "were never checked");
        for (const auto& issue : scope.chainIssues)
            lines.push_back("  CHAIN    " + safe(issue.message()));
        for (const auto& generation : scope.generations)
            lines.push_back(fmt::format("  Generation {}: {} — {}", generation.sequence,
                                        safe(generation.fileName),
                                        chainText(generation.chainStatus)));
        if (!scope.nestedScopes.empty()) {
            std::string nested;
            for (std::size_t i = 0; i < scope.nestedScopes.size(); ++i)
                nested += (i ? ", " : "") + safe(scope.nestedScopes[i]);
            lines.push_back("  Nested sealed scopes (verified separately): " + nested);
        }
        lines.push_back(fmt::format(
            "  Verified {}, failed {}, missing {}, new {}, unverifiable {}, unreadable {}",
            scope.verifiedCount(), scope.failedCount(), scope.missingCount(), scope.newCount(),
            scope.unverifiableCount(), scope.unreadableCount()));
        if (!scope.directories.empty()) {
            for (const auto& directory : scope.directories)
                for (const auto& check : directory.checks)
                    if (!check.matches())
                        lines.push_back(fmt::format("  DIRHASH  {} — {} {} expected {}, got {}",
                                                    safe(directoryName(directory)),
                                                    toString(check.format), toString(check.kind),
                                                    safe(check.expected), safe(check.actual)));
            if (allDirectoriesMatch(scope))
                lines.push_back(fmt::format("  Directory and root hashes recomputed: all {} match",
                                            scope.directories.size()));
        }
        for (const auto& file : scope.files) {
            const auto path = safe(file.relativePath);
            const auto& status = file.status;
            switch (status.kind) {
            case FileStatus::Kind::verified:
                break;
            case FileStatus::Kind::failed:
                for (const auto& mismatch : status.mismatches)
                    lines.push_back(fmt::format("  FAILED   {} — {} expected {}, got {}", path,
                                                toString(mismatch.format), safe(mismatch.expected),
                                                safe(mismatch.actual)));
                break;
            case FileStatus::Kind::unreadable:
                lines.push_back("  UNREAD   " + path + " — " + safe(status.message));
                break;
            case FileStatus::Kind::unverifiable:
                lines.push_back("  NOCHECK  " + path + " — " + safe(status.message));
                break;
            case FileStatus::Kind::missing:
                lines.push_back("  MISSING  " + path + (status.message.empty() ? "" : " — " + safe(status.message)));
                break;
            case FileStatus::Kind::newFile:
                lines.push_back("  NEW      " + path);
                break;
            }
        }
        lines.emplace_back();
    }
    if (report.wasCancelled)
        lines.emplace_back("RESULT: CANCELLED — partial, not a verification.");
    else if (MHLVerifyText::isVerifiedClean(report))
        lines.emplace_back("RESULT: all scopes verified clean.");
    else
        lines.emplace_back("RESULT: PROBLEMS FOUND.");
    lines.emplace_back();

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

std::string csvReport(const Report& report) {
    std::string text = "scope,path,status,detail\n";
    const auto row = [&text](std::string_view scope, std::string_view path, std::string_view status,
                             std::string_view detail) {
        text += CSVField::escape(scope);
        text += ',';
        text += CSVField::escape(path);
        text += ',';
        text += CSVField::escape(status);
        text += ',';
        text += CSVField::escape(detail);
        text += '\n';
    };
    if (report.wasCancelled)
        row(report.rootURL.string(), "(run)", "cancelled",
            "this run stopped early: the rows below are partial and files not reached were never "
            "checked — not a verification");
    for (const auto& scope : report.scopes) {
        const auto scopePath = scope.scopeURL.string();
        for (const auto& file : scope.files) {
            const auto& status = file.status;
            switch (status.kind) {
            case FileStatus::Kind::verified:
                row(scopePath, file.relativePath, "verified", joinedNames(status.formats, "+"));
                break;
            case FileStatus::Kind::failed: {
                std::string detail;
                for (std::size_t i = 0; i < status.mismatches.size(); ++i) {
                    const auto& mismatch = status.mismatches[i];
                    detail +=
                        fmt::format("{}{} expected {} got {}", i ? "; " : "",
                                    toString(mismatch.format), mismatch.expected, mismatch.actual);
                }
                row(scopePath, file.relativePath, "failed", detail);
                break;
            }
            case FileStatus::Kind::unreadable:
                row(scopePath, file.relativePath, "unreadable", status.message);
                break;
            case FileStatus::Kind::unverifiable:
                row(scopePath, file.relativePath, "unverifiable", status.message);
                break;
            case FileStatus::Kind::missing:
                row(scopePath, file.relativePath, "missing", status.message);
                break;
            case FileStatus::Kind::newFile:
                row(scopePath, file.relativePath, "new", "");
                break;
            }
        }
        for (const auto& issue : scope.chainIssues)
            row(scopePath, "(chain)", "chain-issue", issue.message());
        for (const auto& directory : scope.directories)
            for (const auto& check : directory.checks)
                if (!check.matches())
                    row(scopePath, directoryName(directory), "dirhash-failed",
                        fmt::format("{} {} expected {} got {}", toString(check.format),
                                    toString(check.kind), check.expected, check.actual));
    }
    return text;
}

} // namespace reelkit::MHLVerifyReport
