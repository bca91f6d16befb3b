// Any bytes as an ASC MHL chain file. What reads is in ascending generation
// order, within the limits, and names only manifests inside the history.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mhl/MHLManifestParser.h"
#include "mhl/MHLScopePath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reelkit;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto chain = MHLManifestParser::parseChain(bytes, "ascmhl_chain.xml");
        if (chain.size() > MHLManifestParser::maxChainEntries) std::abort();
        for (std::size_t i = 0; i < chain.size(); ++i) {
            if (chain[i].sequence > MHLManifestParser::maxSequenceNumber) std::abort();
            if (i > 0 && chain[i].sequence < chain[i - 1].sequence) std::abort();
            if (scopePathProblem(chain[i].manifestFileName)) std::abort();
        }
    } catch (const MHLParseError&) {
    }
    return 0;
}
