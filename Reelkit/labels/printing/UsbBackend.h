#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reelkit {

/// What a transfer came to. `disconnected` is the device gone from the bus,
/// which no amount of waiting will mend.
enum class UsbResult { ok, timeout, disconnected, failed };

struct UsbTransfer {
    UsbResult result = UsbResult::failed;
    std::size_t transferred = 0;
};

/// An open device, its interface claimed or not. Closing it (destruction)
/// releases what it claimed and gives the device back to its kernel driver.
class UsbConnection {
public:
    virtual ~UsbConnection() = default;
    /// A string descriptor as ASCII; nothing when it cannot be read.
    virtual std::optional<std::string> stringDescriptor(std::uint8_t index) = 0;
    /// Claims `interface`, detaching a kernel driver for as long as it is held.
    virtual bool claimInterface(int interface) = 0;
    virtual UsbTransfer bulkOut(std::uint8_t endpoint, const std::vector<std::uint8_t>& data,
                                unsigned timeoutMs) = 0;
    /// Reads at most `buffer.size()` bytes into `buffer`.
    virtual UsbTransfer bulkIn(std::uint8_t endpoint, std::vector<std::uint8_t>& buffer,
                               unsigned timeoutMs) = 0;
};

/// One view of the bus, living as long as the object: the real adapter holds
/// one libusb context and one device list for its lifetime.
class UsbBackend {
public:
    struct Device {
        std::uint16_t vendorID = 0;
        std::uint16_t productID = 0;
        /// 0 when the device has no serial-number string.
        std::uint8_t serialIndex = 0;
    };

    virtual ~UsbBackend() = default;
    /// False when the library could not start.
    virtual bool started() const = 0;
    /// Every device whose descriptor reads, in bus order; a negative library
    /// error code when the list cannot be read.
    virtual int listDevices(std::vector<Device>& out) = 0;
    /// Opens the `index`th device of the last list; nothing when that fails.
    virtual std::unique_ptr<UsbConnection> open(std::size_t index) = 0;
};

/// The real adapter over libusb-1.0.
std::unique_ptr<UsbBackend> makeLibusbBackend();

/// Time for the transport: real in the application, virtual in tests.
class UsbClock {
public:
    virtual ~UsbClock() = default;
    virtual std::chrono::steady_clock::duration now() = 0;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

/// The steady clock and a real sleep.
UsbClock& systemUsbClock();

} // namespace reelkit
