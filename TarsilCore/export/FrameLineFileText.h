#pragma once

#include <string>
#include <string_view>

namespace tarsil::FrameLineFileText {

/// For the camera frame-line files: "&", "<", ">", the double quote and the
/// apostrophe as entities, in that order; everything else unchanged.
std::string xmlEscaped(std::string_view text);

} // namespace tarsil::FrameLineFileText
