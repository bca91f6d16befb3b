#pragma once

#include <string>
#include <string_view>

namespace tarsil {

struct ProjectState;

/// The default file stem of a state and the cleaning of names users type.
namespace FileNaming {

/// Longest stem, in user-perceived characters.
inline constexpr std::size_t maxLength = 60;
/// The stem of a state whose camera or imager mode the catalogue lacks.
inline constexpr std::string_view fallbackStem = "Quorvane_FrameLines";

/// Camera token, mode token, codec token and lens squeeze joined by "_",
/// sanitised; at most 60 characters, never empty, without extension.
std::string compose(const ProjectState& state);

/// Each of / \ : ? % * | " < > becomes "-"; then the first 60 grapheme
/// clusters are kept. Nothing else is trimmed.
std::string sanitize(std::string_view name);

/// At most two decimals, no trailing zeros: 1.0 gives "1", 1.333 "1.33".
/// The same rule as the capture-rate label's frame rates.
std::string squeezeToken(double value);

} // namespace FileNaming

} // namespace tarsil
