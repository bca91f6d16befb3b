#pragma once

#include <string>
#include <string_view>

namespace reelkit {

/// Paths from different sources may spell the same name precomposed or
/// decomposed (a card written on one system, an event from another). These
/// helpers compare such texts by canonical composition (NFC).
struct CanonicalText {
    /// The NFC form of `text`; a text that is not valid UTF-8 (file names
    /// may hold any bytes) is returned unchanged.
    static std::string composed(std::string_view text);
    /// True when both texts have the same NFC form.
    static bool equal(std::string_view a, std::string_view b);
    /// Ascending order of the NFC forms by Unicode scalar value (byte order
    /// of their UTF-8).
    static bool less(std::string_view a, std::string_view b);
};

} // namespace reelkit
