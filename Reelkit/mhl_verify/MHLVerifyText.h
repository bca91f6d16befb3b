#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "mhl/MHLDiffEngine.h"
#include "mhl/MHLVerifyEngine.h"

namespace reelkit {

/// The short texts of the MHL verify module: log lines, captions, badges
/// and the file-name time stamp. Pure functions, any thread.
namespace MHLVerifyText {

/// True when the report was not cancelled, holds at least one scope and
/// every scope is clean. New files do not spoil it.
bool isVerifiedClean(const MHLVerifyEngine::Report& report);

/// "CANCELLED — PARTIAL", "ALL CLEAN" or "PROBLEMS FOUND".
std::string verdictText(const MHLVerifyEngine::Report& report);

/// The time stamp of export file names, "2025-03-14_091502", in the
/// user's local time.
std::string fileStamp(std::chrono::system_clock::time_point when);

/// The last component of a folder path ("/" for the root itself).
std::string lastComponent(const std::filesystem::path& path);

/// The log line that sums up one verified scope.
std::string scopeSummaryLine(const MHLVerifyEngine::ScopeResult& scope);

/// The one-line caption of a scope on the page, parts joined with " · ".
std::string scopeCaption(const MHLVerifyEngine::ScopeResult& scope);

/// "Verified", "FAILED", "Unreadable", "NO CHECK", "Missing" or "New".
std::string_view statusBadge(MHLVerifyEngine::FileStatus::Kind kind) noexcept;

/// What the results table says about one file beside its badge.
std::string fileDetail(const MHLVerifyEngine::FileResult& file);

/// "MATCH", "MATCH — timing differs only", "DIFFERENT LAYOUT", "DIFFERS"
/// or "NOT COMPARABLE".
std::string_view verdictWord(MHLDiffEngine::Verdict verdict) noexcept;

/// The compared formats by raw name, in ascending text order, joined with ", ".
std::string comparedFormatsText(const MHLDiffEngine::Report& report);

/// The log line of a finished comparison.
std::string compareLogLine(const MHLDiffEngine::Report& report);

/// The count line above the list of differences on the page.
std::string compareSummary(const MHLDiffEngine::Report& report);

/// One difference as a line of the monospaced list: a kind word padded to
/// nine characters, then the path and the particulars.
std::string describe(const MHLDiffEngine::Difference& difference);

/// `count` + " " + `word`, with "s" unless the count is exactly 1.
std::string counted(std::int64_t count, std::string_view word);

} // namespace MHLVerifyText

} // namespace reelkit
