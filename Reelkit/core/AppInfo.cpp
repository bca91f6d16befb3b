/*
 * Turns the identity macros set at build time into strings and a build number, and joins the same
 * literals into one record kept in the program file. The accessors and the record share their
 * macros, but the fallbacks for an empty version or build apply to the accessors alone.
 */
#include "core/AppInfo.h"

#include <charconv>

#ifndef REELKIT_BUILD_ID
#error "AppInfo.cpp is built with the build id (REELKIT_BUILD_ID)"
#endif

// A macro, not a constant, because the record is joined from adjacent string literals at compile
// time.
#define REELKIT_IDENTIFIER "app.reelkit.Reelkit"

// Who this program is, as the updater reads it from a downloaded build's
// program file without running it (ProgramRecord). The bytes before
// " identifier" are ProgramRecord's marker.
extern "C" __attribute__((used)) const char reelkit_program_record[] =
    "\x01REELKIT-PROGRAM\x01 identifier=" REELKIT_IDENTIFIER " version=" REELKIT_VERSION " build=" REELKIT_BUILD
    " build-id=" REELKIT_BUILD_ID "\n";

namespace reelkit::AppInfo {

std::string bundleIdentifier() { return REELKIT_IDENTIFIER; }
std::string websiteURL() { return "https://reelkit.app/"; }
std::string supportURL() { return "https://reelkit.app/support"; }

std::string orFallback(std::string_view text, std::string_view fallback) {
    return std::string(text.empty() ? fallback : text);
}

std::string version() { return orFallback(REELKIT_VERSION, "3.0.0"); }
std::string build() { return orFallback(REELKIT_BUILD, "1"); }
std::int64_t buildNumber() { return parseBuildNumber(build()); }

std::int64_t parseBuildNumber(std::string_view text) noexcept {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // std::from_chars takes a minus but no plus, so the plus is removed here. The second check
    // keeps "+-5" from being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return 0;
    }
    if (text.empty()) return 0;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the whole text to be consumed makes "12a" give 0, not 12.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

} // namespace reelkit::AppInfo
