// Any bytes as a lens-data XML file, through to the CSV text.
#include <cstdint>
#include <string_view>

#include "lens_data/ZodevazIdaddataEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reelkit;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto rows = ZodevazIdaddataEngine::parseXML(bytes);
        (void)ZodevazIdaddataEngine::csv(rows, ZodevazIdaddataEngine::Unit::metric);
    } catch (const LensDataXMLError&) {
    }
    (void)ZodevazIdaddataEngine::outputFilename(bytes, ZodevazIdaddataEngine::Unit::imperial);
    return 0;
}
