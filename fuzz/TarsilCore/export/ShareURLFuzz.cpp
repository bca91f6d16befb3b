// Any bytes as a setup link. A link either gives nothing, or a state that
// names no outside file and whose own link reads back to the same state.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "export/ShareURL.h"
#include "model/ProjectState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarsil;
    const std::string_view link(reinterpret_cast<const char*>(data), size);
    const auto state = ShareURL::decode(link);
    if (!state) return 0;
    if (state->frameLeader.logoSource.isCustom() || state->imageExport.colorBoxReferenceURL) std::abort();
    const auto again = ShareURL::decode(ShareURL::encode(*state));
    if (!again || !(*again == *state)) std::abort();
    return 0;
}
