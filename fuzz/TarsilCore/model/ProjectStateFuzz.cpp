// Any bytes as a frame-line state file (project, autosave or link payload).
// A text either fails to read with the reader's error, or reads to a state
// that writes and reads back equal, compact and pretty, with equal hashes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/ProjectState.h"
#include "platform/JsonRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarsil;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const StateIdCanonicalizer keep{};
    try {
        const auto state = ProjectState::decode(text, keep);
        for (const auto& written : {state.encodeCompact(), state.encodePretty()}) {
            const auto back = ProjectState::decode(written, keep);
            if (!(back == state) || hashValue(back) != hashValue(state)) std::abort();
        }
        const auto link = state.withoutExternalReferences();
        if (link.frameLeader.logoSource.isCustom() || link.imageExport.colorBoxReferenceURL) std::abort();
    } catch (const reelkit::JsonRecordError&) {
    }
    return 0;
}
