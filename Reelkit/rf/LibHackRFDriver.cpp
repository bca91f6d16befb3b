#include <libhackrf/hackrf.h>

#include <vector>

#include "rf/HackRFDriver.h"

namespace reelkit {

namespace detail {

// The library's list with the board ids widened to one fixed width, so the
// receiver code never depends on the size of the library's enumeration.
struct LibHackRFDeviceList : HackRFDriver::DeviceList {
    hackrf_device_list_t* native = nullptr;
    std::vector<std::uint32_t> boardIDs;
};

// Runs on libhackrf's receive thread: hands the transfer's bytes to the
// sink its context names and always asks for more.
int libHackRFReceive(hackrf_transfer* transfer) {
    if (transfer == nullptr || transfer->rx_ctx == nullptr) return 0;
    if (transfer->buffer != nullptr && transfer->valid_length > 0) {
        static_cast<HackRFSampleSink*>(transfer->rx_ctx)
            ->received(transfer->buffer, static_cast<std::size_t>(transfer->valid_length));
    }
    return 0;
}

hackrf_device* nativeDevice(HackRFDriver::Device device) { return static_cast<hackrf_device*>(device); }

class LibHackRFDriver final : public HackRFDriver {
public:
    int init() override { return hackrf_init(); }
    int exit() override { return hackrf_exit(); }

    const DeviceList* deviceList() override {
        hackrf_device_list_t* native = hackrf_device_list();
        if (native == nullptr) return nullptr;
        auto list = std::make_unique<LibHackRFDeviceList>();
        list->native = native;
        list->deviceCount = native->devicecount;
        list->serialNumbers = native->serial_numbers;
        if (native->usb_board_ids != nullptr && native->devicecount > 0) {
            list->boardIDs.reserve(static_cast<std::size_t>(native->devicecount));
            for (int i = 0; i < native->devicecount; ++i) {
                list->boardIDs.push_back(static_cast<std::uint32_t>(native->usb_board_ids[i]));
            }
            list->usbBoardIDs = list->boardIDs.data();
        }
        return list.release();
    }

    void freeDeviceList(const DeviceList* list) override {
        std::unique_ptr<const LibHackRFDeviceList> owned(static_cast<const LibHackRFDeviceList*>(list));
        if (owned) hackrf_device_list_free(owned->native);
    }

    int open(Device* device) override {
        hackrf_device* native = nullptr;
        const int result = hackrf_open(&native);
        *device = native;
        return result;
    }
    int close(Device device) override { return hackrf_close(nativeDevice(device)); }
    int boardIDRead(Device device, std::uint8_t* value) override {
        return hackrf_board_id_read(nativeDevice(device), value);
    }
    int versionStringRead(Device device, char* buffer, std::uint8_t length) override {
        return hackrf_version_string_read(nativeDevice(device), buffer, length);
    }
    int boardPartIDSerialNoRead(Device device, PartIDSerial* record) override {
        read_partid_serialno_t native{};
        const int result = hackrf_board_partid_serialno_read(nativeDevice(device), &native);
        for (int i = 0; i < 2; ++i) record->partID[i] = native.part_id[i];
        for (int i = 0; i < 4; ++i) record->serialNo[i] = native.serial_no[i];
        return result;
    }
    int setSampleRate(Device device, double hz) override {
        return hackrf_set_sample_rate(nativeDevice(device), hz);
    }
    int setBasebandFilterBandwidth(Device device, std::uint32_t hz) override {
        return hackrf_set_baseband_filter_bandwidth(nativeDevice(device), hz);
    }
    int setLNAGain(Device device, std::uint32_t dB) override {
        return hackrf_set_lna_gain(nativeDevice(device), dB);
    }
    int setVGAGain(Device device, std::uint32_t dB) override {
        return hackrf_set_vga_gain(nativeDevice(device), dB);
    }
    int startRx(Device device, HackRFSampleSink* sink) override {
        return hackrf_start_rx(nativeDevice(device), libHackRFReceive, sink);
    }
    int stopRx(Device device) override { return hackrf_stop_rx(nativeDevice(device)); }
    int setFreq(Device device, std::uint64_t hz) override { return hackrf_set_freq(nativeDevice(device), hz); }
    const char* errorName(int code) override { return hackrf_error_name(static_cast<hackrf_error>(code)); }
};

} // namespace detail

std::unique_ptr<HackRFDriver> makeLibHackRFDriver() { return std::make_unique<detail::LibHackRFDriver>(); }

} // namespace reelkit
