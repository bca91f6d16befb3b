#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarsil {

struct ProjectState;

/// The setup link "tarsilflt://state?d=<payload>": the state's compact JSON
/// in URL-safe Base64 without padding. Links come from anyone, so neither
/// direction carries the leader's logo file or the ColorBox reference
/// picture: a link must never make this machine open a file its sender named.
namespace ShareURL {

inline constexpr std::string_view scheme = "tarsilflt";
/// Longest link text read. A real state is a few KiB; anything far beyond
/// is refused before it is decoded.
inline constexpr std::size_t maxLinkLength = std::size_t{4} << 20;

/// @throws ExportError "could not build share URL" when the text is no URL;
/// reelkit::JsonRecordError when the state cannot be written (NaN).
std::string encode(const ProjectState& state);

/// The state a link carries, without logo and ColorBox reference; nothing
/// for a wrong scheme, no "d" item, bad Base64, a state that does not read,
/// or a link longer than `maxLinkLength`.
std::optional<ProjectState> decode(std::string_view url);

} // namespace ShareURL

} // namespace tarsil
