#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace reelkit {

/// Receives the IQ bytes of a streaming receiver. Called on the driver's
/// own receive thread; must return quickly and never allocate.
class HackRFSampleSink {
public:
    virtual ~HackRFSampleSink() = default;
    virtual void received(const std::uint8_t* bytes, std::size_t count) noexcept = 0;
};

/// The libhackrf calls the receiver code makes, one virtual per library
/// function, with the library's results (0 for success). The real adapter
/// forwards to libhackrf; tests substitute a fake. Every call may block on
/// USB for as long as the device takes.
class HackRFDriver {
public:
    /// An open receiver, opaque to everyone but the driver.
    using Device = void*;

    /// The library's device list, as far as the receiver code reads it.
    /// Either array may be null.
    struct DeviceList {
        int deviceCount = 0;
        const char* const* serialNumbers = nullptr;
        const std::uint32_t* usbBoardIDs = nullptr;
    };

    struct PartIDSerial {
        std::uint32_t partID[2] = {0, 0};
        std::uint32_t serialNo[4] = {0, 0, 0, 0};
    };

    virtual ~HackRFDriver() = default;

    virtual int init() = 0;
    virtual int exit() = 0;
    /// Null when the library gives no list; otherwise free it with freeDeviceList().
    virtual const DeviceList* deviceList() = 0;
    virtual void freeDeviceList(const DeviceList* list) = 0;
    /// Opens the first receiver; `device` is set to null before the call.
    virtual int open(Device* device) = 0;
    virtual int close(Device device) = 0;
    virtual int boardIDRead(Device device, std::uint8_t* value) = 0;
    /// Writes at most `length` bytes, zero-terminated, into `buffer`.
    virtual int versionStringRead(Device device, char* buffer, std::uint8_t length) = 0;
    virtual int boardPartIDSerialNoRead(Device device, PartIDSerial* record) = 0;
    virtual int setSampleRate(Device device, double hz) = 0;
    virtual int setBasebandFilterBandwidth(Device device, std::uint32_t hz) = 0;
    virtual int setLNAGain(Device device, std::uint32_t dB) = 0;
    virtual int setVGAGain(Device device, std::uint32_t dB) = 0;
    /// Streams into `sink` (not retained beyond stopRx()) until stopRx().
    virtual int startRx(Device device, HackRFSampleSink* sink) = 0;
    /// No sink call runs after it returns.
    virtual int stopRx(Device device) = 0;
    virtual int setFreq(Device device, std::uint64_t hz) = 0;
    /// A static name for a result code, or null.
    virtual const char* errorName(int code) = 0;
};

/// The adapter over the system's libhackrf.
std::unique_ptr<HackRFDriver> makeLibHackRFDriver();

} // namespace reelkit
