#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace reelkit::detail {

/// `text` without white space and line breaks at both ends.
std::string_view trimmedPathText(std::string_view text);
/// Nothing but spaces and tabs: a destination row without a path. Line
/// breaks are not trimmed here, so a lone line break counts as a path.
bool isBlankPathText(std::string_view text);
/// The last component, a trailing "/" ignored; "/" for a path of slashes.
std::string lastPathComponent(std::string_view path);
/// The path without its last component ("" when it has no "/", "/" for "/x").
std::string deletingLastPathComponent(std::string_view path);
/// "." and ".." resolved, no trailing "/".
std::filesystem::path standardizedPath(std::string_view path);

} // namespace reelkit::detail
