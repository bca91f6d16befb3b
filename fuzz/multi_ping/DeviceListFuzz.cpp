// Any bytes as a TXT and as a CSV device list, and the devices that read
// written out again as a preset's text and CSV.
#include <cstdint>
#include <string_view>
#include <vector>

#include "multi_ping/model/MultiPingDeviceListFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reelkit;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& parsed :
         {MultiPingDeviceListParser::parse(text), MultiPingCSVParser::parse(text)}) {
        std::vector<MultiPingPresetDevice> devices;
        for (const auto& device : parsed.devices)
            devices.push_back(MultiPingPresetDevice::from(device));
        (void)MultiPingDeviceListParser::parse(MultiPingPresetTextCodec::exportText(devices));
        (void)MultiPingCSVParser::parse(MultiPingPresetCSVCodec::exportCSV(devices));
    }
    return 0;
}
