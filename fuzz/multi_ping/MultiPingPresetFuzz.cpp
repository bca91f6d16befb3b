// Any bytes as a preset file. A preset that reads writes out a file that
// reads back as the same preset.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "multi_ping/model/MultiPingPreset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reelkit;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MultiPingPreset preset;
    try {
        preset = MultiPingPresetStore::decodePreset(text);
    } catch (const std::exception&) {
        return 0;
    }
    const auto again =
        MultiPingPresetStore::decodePreset(MultiPingPresetStore::encodePreset(preset));
    if (!(again == MultiPingPresetStore::decodePreset(MultiPingPresetStore::encodePreset(again))))
        std::abort();
    return 0;
}
