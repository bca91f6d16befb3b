// Any bytes as a typed run time or number field text; a number that reads
// must write and read back within the shown precision.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "planner/CardwiseFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reelkit;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto minutes = CardwiseFormat::parseMinutes(text)) {
        if (!(*minutes >= 0 && *minutes <= CardwiseFormat::maxRunMinutes)) std::abort();
    }
    static const CardwiseNumberStyle styles[] = {{}, {",", ".", 3, 3, 1}, {",", "\u202F", 3, 3, 1}, {".", ",", 3, 2, 2}};
    for (const auto& style : styles) {
        const auto number = CardwiseFormat::parseNumber(text, style);
        if (!number) continue;
        const std::string shown = CardwiseFormat::number(*number, 3, style);
        const auto back = CardwiseFormat::parseNumber(shown, style);
        if (!back || CardwiseFormat::number(*back, 3, style) != shown) std::abort();
        (void)CardwiseFormat::fixed(*number, 2);
    }
    return 0;
}
