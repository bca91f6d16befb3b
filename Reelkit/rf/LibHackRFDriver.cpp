#include <libhackrf/hackrf.h>

#include <string>
#include <vector>

#include "platform/SharedLibrary.h"
#include "rf/HackRFDriver.h"

namespace reelkit {

namespace detail {

// libhackrf (and the USB library under it), opened when the receiver is
// first looked for rather than with the program. Each member is libhackrf's
// function of the same name without its "hackrf_" prefix.
struct HackRFLibrary {
    decltype(&::hackrf_init) init = nullptr;
    decltype(&::hackrf_exit) exit = nullptr;
    decltype(&::hackrf_device_list) device_list = nullptr;
    decltype(&::hackrf_device_list_free) device_list_free = nullptr;
    decltype(&::hackrf_open) open = nullptr;
    decltype(&::hackrf_close) close = nullptr;
    decltype(&::hackrf_board_id_read) board_id_read = nullptr;
    decltype(&::hackrf_version_string_read) version_string_read = nullptr;
    decltype(&::hackrf_board_partid_serialno_read) board_partid_serialno_read = nullptr;
    decltype(&::hackrf_set_sample_rate) set_sample_rate = nullptr;
    decltype(&::hackrf_set_baseband_filter_bandwidth) set_baseband_filter_bandwidth = nullptr;
    decltype(&::hackrf_set_lna_gain) set_lna_gain = nullptr;
    decltype(&::hackrf_set_vga_gain) set_vga_gain = nullptr;
    decltype(&::hackrf_start_rx) start_rx = nullptr;
    decltype(&::hackrf_stop_rx) stop_rx = nullptr;
    decltype(&::hackrf_set_freq) set_freq = nullptr;
    decltype(&::hackrf_error_name) error_name = nullptr;
    /// Why the library cannot be used, as the error's name; empty when it can.
    std::string missing;
};

const HackRFLibrary& hackrfLibrary() {
    static const HackRFLibrary loaded = [] {
        HackRFLibrary f;
        SharedLibrary library("libhackrf.so.0");
        library.bind(f.init, "hackrf_init");
        library.bind(f.exit, "hackrf_exit");
        library.bind(f.device_list, "hackrf_device_list");
        library.bind(f.device_list_free, "hackrf_device_list_free");
        library.bind(f.open, "hackrf_open");
        library.bind(f.close, "hackrf_close");
        library.bind(f.board_id_read, "hackrf_board_id_read");
        library.bind(f.version_string_read, "hackrf_version_string_read");
        library.bind(f.board_partid_serialno_read, "hackrf_board_partid_serialno_read");
        library.bind(f.set_sample_rate, "hackrf_set_sample_rate");
        library.bind(f.set_baseband_filter_bandwidth, "hackrf_set_baseband_filter_bandwidth");
        library.bind(f.set_lna_gain, "hackrf_set_lna_gain");
        library.bind(f.set_vga_gain, "hackrf_set_vga_gain");
        library.bind(f.start_rx, "hackrf_start_rx");
        library.bind(f.stop_rx, "hackrf_stop_rx");
        library.bind(f.set_freq, "hackrf_set_freq");
        library.bind(f.error_name, "hackrf_error_name");
        if (!library.ok()) f.missing = "libhackrf could not be loaded (" + library.error() + ")";
        return f;
    }();
    return loaded;
}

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
    // Without the library only the start fails, naming why; nothing else is
    // asked of a driver that did not start.
    int init() override { return usable() ? lib().init() : HACKRF_ERROR_OTHER; }
    int exit() override { return usable() ? lib().exit() : HACKRF_ERROR_OTHER; }

    const DeviceList* deviceList() override {
        if (!usable()) return nullptr;
        hackrf_device_list_t* native = lib().device_list();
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
        if (owned) lib().device_list_free(owned->native);
    }

    int open(Device* device) override {
        *device = nullptr;
        if (!usable()) return HACKRF_ERROR_OTHER;
        hackrf_device* native = nullptr;
        const int result = lib().open(&native);
        *device = native;
        return result;
    }
    int close(Device device) override { return lib().close(nativeDevice(device)); }
    int boardIDRead(Device device, std::uint8_t* value) override {
        return lib().board_id_read(nativeDevice(device), value);
    }
    int versionStringRead(Device device, char* buffer, std::uint8_t length) override {
        return lib().version_string_read(nativeDevice(device), buffer, length);
    }
    int boardPartIDSerialNoRead(Device device, PartIDSerial* record) override {
        read_partid_serialno_t native{};
        const int result = lib().board_partid_serialno_read(nativeDevice(device), &native);
        for (int i = 0; i < 2; ++i) record->partID[i] = native.part_id[i];
        for (int i = 0; i < 4; ++i) record->serialNo[i] = native.serial_no[i];
        return result;
    }
    int setSampleRate(Device device, double hz) override {
        return lib().set_sample_rate(nativeDevice(device), hz);
    }
    int setBasebandFilterBandwidth(Device device, std::uint32_t hz) override {
        return lib().set_baseband_filter_bandwidth(nativeDevice(device), hz);
    }
    int setLNAGain(Device device, std::uint32_t dB) override {
        return lib().set_lna_gain(nativeDevice(device), dB);
    }
    int setVGAGain(Device device, std::uint32_t dB) override {
        return lib().set_vga_gain(nativeDevice(device), dB);
    }
    int startRx(Device device, HackRFSampleSink* sink) override {
        return lib().start_rx(nativeDevice(device), libHackRFReceive, sink);
    }
    int stopRx(Device device) override { return lib().stop_rx(nativeDevice(device)); }
    int setFreq(Device device, std::uint64_t hz) override {
        return lib().set_freq(nativeDevice(device), hz);
    }
    const char* errorName(int code) override {
        if (!usable()) return lib().missing.c_str();
        return lib().error_name(static_cast<hackrf_error>(code));
    }

private:
    static const HackRFLibrary& lib() { return hackrfLibrary(); }
    static bool usable() { return lib().missing.empty(); }
};

} // namespace detail

std::unique_ptr<HackRFDriver> makeLibHackRFDriver() { return std::make_unique<detail::LibHackRFDriver>(); }

} // namespace reelkit
