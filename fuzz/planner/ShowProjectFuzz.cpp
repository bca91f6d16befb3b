// Any bytes as a saved show project, read as the planner's Open and its
// Projects library read one. A show that reads writes out a file that reads
// back as the same show.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "planner/core/CardwiseProjectStore.h"
#include "platform/JsonRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reelkit;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto json = parseJson(text);
    if (!json) return 0;
    const CardwiseSavedProject::Time now{std::chrono::seconds(1'700'000'000)};
    try {
        const auto show = CardwiseSavedProject::fromJson(*json, now);
        // Written and read again, it is stable from then on.
        const auto once =
            CardwiseSavedProject::fromJson(*parseJson(CardwiseProjectStore::encode(show)), now);
        const auto twice =
            CardwiseSavedProject::fromJson(*parseJson(CardwiseProjectStore::encode(once)), now);
        if (!(once == twice)) std::abort();
    } catch (const JsonRecordError&) {
    }
    return 0;
}
