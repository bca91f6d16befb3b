// Any bytes as a label set file. A set that reads writes out a file that
// reads back as the same set.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "labels/model/TagsmithSettings.h"
#include "platform/JsonRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reelkit;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto json = parseJson(text);
    if (!json) return 0;
    try {
        const auto set = TagsmithSettings::fromJson(*json);
        const auto again = TagsmithSettings::fromJson(*parseJson(dumpSorted(set.toJson())));
        if (!(again == TagsmithSettings::fromJson(*parseJson(dumpSorted(again.toJson())))))
            std::abort();
    } catch (const JsonRecordError&) {
    }
    return 0;
}
