#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reelkit {

/// How the planner names a camera that has no name of its own. Stored as
/// "auto", "number", "letter" and "number_letter".
enum class CardwiseCameraNaming { automatic, number, letter, numberLetter };
inline constexpr CardwiseCameraNaming allCardwiseCameraNamings[] = {
    CardwiseCameraNaming::automatic, CardwiseCameraNaming::number, CardwiseCameraNaming::letter,
    CardwiseCameraNaming::numberLetter};

std::string_view toString(CardwiseCameraNaming naming) noexcept;
std::optional<CardwiseCameraNaming> cardwiseCameraNamingFromString(std::string_view text) noexcept;

/// The name a camera with the letter `label` gets: "CAM A" under letter,
/// "CAM 01" under number, "CAM 01/A" under numberLetter (positions below 10
/// with a leading zero); nothing for an empty label, under automatic, and
/// under the numbered namings for a label outside the letter sequence (AB,
/// lower case, digits).
std::optional<std::string> cameraName(CardwiseCameraNaming naming, std::string_view label);

} // namespace reelkit
