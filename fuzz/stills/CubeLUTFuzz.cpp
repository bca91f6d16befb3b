// Any bytes as the text of a .cube file.
#include <cstdint>
#include <string_view>

#include "stills/lut_burn_in/CubeLUT.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reelkit;
    try {
        const CubeLUT lut = CubeLUTParser::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        (void)lut.sizeLabel();
    } catch (const CubeLUTParseError&) {
    }
    return 0;
}
