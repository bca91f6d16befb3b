#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "labels/model/MediaProfile.h"
#include "labels/printing/TagsmithPrintOutcome.h"
#include "labels/printing/UsbBackend.h"

namespace reelkit {

/// A connected Brother device.
struct TagsmithUSBDevice {
    std::uint16_t productID = 0;
    /// Empty when the device has none or it could not be read.
    std::string serial;
    std::string model;

    /// The serial, or the product id in four lower-case hex digits.
    std::string id() const;

    friend bool operator==(const TagsmithUSBDevice&, const TagsmithUSBDevice&) = default;
};

/// One 32-byte status block, interpreted.
struct TagsmithPrinterStatus {
    static constexpr std::size_t blockSize = 32;
    static constexpr std::uint8_t statusCompleted = 0x01;
    static constexpr std::uint8_t statusError = 0x02;
    static constexpr std::uint8_t statusTurnedOff = 0x04;
    static constexpr std::uint8_t statusPhaseChange = 0x06;
    static constexpr std::uint8_t phasePrinting = 0x01;

    int mediaWidthMM = 0;
    std::uint8_t mediaTypeRaw = 0;
    std::uint8_t statusType = 0;
    std::uint8_t phaseRaw = 0;
    std::uint8_t tapeColorRaw = 0;
    std::uint8_t textColorRaw = 0;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;

    /// `block` holds at least 32 bytes; `isQL` changes nothing.
    static TagsmithPrinterStatus parse(const std::vector<std::uint8_t>& block, bool isQL = false);

    friend bool operator==(const TagsmithPrinterStatus&, const TagsmithPrinterStatus&) = default;
};

/// A status block, or why none came.
struct TagsmithStatusRead {
    std::vector<std::uint8_t> block;
    /// The printer left the bus; no later read can succeed.
    bool disconnected = false;
};

/// An open connection to one printer for the length of one print. Ending it
/// releases the interface, closes the device and ends the library context.
class TagsmithUSBSession {
public:
    static constexpr std::uint8_t outEndpoint = 0x02;
    static constexpr std::uint8_t inEndpoint = 0x81;
    static constexpr unsigned writeTimeoutMs = 20000;

    /// Nothing when the library cannot start, no device matches, or its
    /// interface cannot be claimed (another program holds the printer).
    static std::unique_ptr<TagsmithUSBSession> open(std::unique_ptr<UsbBackend> backend,
                                                    UsbClock& clock, std::uint16_t productID,
                                                    const std::string& serial);

    UsbResult write(const std::vector<std::uint8_t>& data);
    TagsmithStatusRead readStatusBlock(unsigned windowMs);
    /// Sends the status request and waits up to six 1.5 s windows.
    /// `disconnected` is set when the printer left the bus meanwhile.
    std::optional<TagsmithPrinterStatus> requestStatus(bool isQL, bool* disconnected = nullptr,
                                                       std::stop_token stop = {});

    ~TagsmithUSBSession();

private:
    TagsmithUSBSession(std::unique_ptr<UsbBackend> backend, std::unique_ptr<UsbConnection> connection,
                       UsbClock& clock);
    std::unique_ptr<UsbBackend> m_backend;
    std::unique_ptr<UsbConnection> m_connection;
    UsbClock& m_clock;
};

/// Brother label printers over USB. Every operation starts and ends its own
/// backend; nothing is cached between calls.
class TagsmithUSB {
public:
    static constexpr std::uint16_t brotherVendorID = 0x04F9;
    static constexpr std::uint16_t ql800 = 0x209B;
    static constexpr std::uint16_t ptP710bt = 0x20AF;
    static constexpr std::uint16_t ptP910bt = 0x20C7;

    using BackendFactory = std::function<std::unique_ptr<UsbBackend>()>;
    using Trace = std::function<void(const std::string&)>;
    /// Label `index` (1-based) of `total` is about to be sent.
    using Progress = std::function<void(std::int64_t index, std::int64_t total)>;

    /// libusb and the real clock.
    TagsmithUSB();
    TagsmithUSB(BackendFactory backend, UsbClock& clock);

    /// USB devices of any vendor; -1 when the library cannot start, a
    /// negative library error code when listing fails.
    int totalDeviceCount() const;
    /// Every Brother device, in bus order; empty on any library failure.
    std::vector<TagsmithUSBDevice> discover() const;

    /// Prints one stream per label, checking the printer before and after
    /// each. `stop` is honoured between labels and between status reads,
    /// never in the middle of a stream. Blocks for seconds to minutes.
    /// `progress` runs on the calling thread before each label is sent.
    TagsmithPrintOutcome print(const std::vector<std::vector<std::uint8_t>>& streams,
                               const TagsmithUSBDevice& device, const MediaProfile& profile,
                               bool requiresRed, const Trace& trace = {},
                               std::stop_token stop = {}, const Progress& progress = {}) const;

    /// "QL-800", "PT-P710BT", "PT-P910BT" or "Brother (0x%04x)".
    static std::string modelName(std::uint16_t productID);
    /// The profile of a loaded width on a printer, when one fits its head.
    static std::optional<MediaProfile> profile(int widthMM, bool isQL,
                                               std::optional<std::uint16_t> productID);
    /// False only for the three known printers given a profile for another head.
    static bool headSuits(std::int64_t printHeadPins, std::uint16_t productID);

private:
    BackendFactory m_backend;
    UsbClock* m_clock;
};

} // namespace reelkit
