#include "labels/printing/TagsmithUSB.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/UTF8Text.h"

namespace reelkit {

using namespace std::chrono;

std::string TagsmithUSBDevice::id() const {
    return serial.empty() ? fmt::format("{:04x}", productID) : serial;
}

TagsmithPrinterStatus TagsmithPrinterStatus::parse(const std::vector<std::uint8_t>& block, bool) {
    TagsmithPrinterStatus status;
    if (block.size() < blockSize)
        return status;
    status.mediaWidthMM = block[10];
    status.mediaTypeRaw = block[11];
    status.statusType = block[18];
    status.phaseRaw = block[19];
    status.tapeColorRaw = block[24];
    status.textColorRaw = block[25];
    const std::uint8_t error1 = block[8], error2 = block[9];
    struct Bit {
        std::uint8_t byte;
        std::uint8_t mask;
        const char* text;
    };
    static constexpr Bit errorBits[] = {
        {1, 0x01, "No media"},          {1, 0x02, "End of media"},
        {1, 0x04, "Cutter jam"},        {1, 0x40, "Wrong power adapter"},
        {2, 0x01, "Wrong media (check size)"}, {2, 0x10, "Cover open"},
        {2, 0x20, "Overheating"},
    };
    for (const auto& bit : errorBits)
        if (((bit.byte == 1 ? error1 : error2) & bit.mask) != 0)
            status.errors.emplace_back(bit.text);
    if (error1 & 0x08)
        status.warnings.emplace_back(
            "weak batteries (run the printer on its AC adapter; a low battery can stop the tape "
            "before the cut)");
    return status;
}

TagsmithUSBSession::TagsmithUSBSession(std::unique_ptr<UsbBackend> backend,
                                       std::unique_ptr<UsbConnection> connection, UsbClock& clock)
    : m_backend(std::move(backend)), m_connection(std::move(connection)), m_clock(clock) {}

TagsmithUSBSession::~TagsmithUSBSession() {
    // The connection goes first: it belongs to the backend's context.
    m_connection.reset();
    m_backend.reset();
}

std::unique_ptr<TagsmithUSBSession> TagsmithUSBSession::open(std::unique_ptr<UsbBackend> backend,
                                                             UsbClock& clock,
                                                             std::uint16_t productID,
                                                             const std::string& serial) {
    if (!backend || !backend->started())
        return nullptr;
    std::vector<UsbBackend::Device> devices;
    if (backend->listDevices(devices) < 0)
        return nullptr;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto& device = devices[i];
        if (device.vendorID != TagsmithUSB::brotherVendorID || device.productID != productID)
            continue;
        auto connection = backend->open(i);
        if (!connection)
            continue;
        if (!serial.empty() && device.serialIndex != 0) {
            // A serial that cannot be read does not rule the device out.
            const auto found = connection->stringDescriptor(device.serialIndex);
            if (found && validUTF8(*found) != serial)
                continue;
        }
        // Another program holding the printer would otherwise surface later
        // as a silent printer or a failed write.
        if (!connection->claimInterface(0))
            return nullptr;
        return std::unique_ptr<TagsmithUSBSession>(
            new TagsmithUSBSession(std::move(backend), std::move(connection), clock));
    }
    return nullptr;
}

UsbResult TagsmithUSBSession::write(const std::vector<std::uint8_t>& data) {
    if (!m_connection)
        return UsbResult::failed;
    const auto transfer = m_connection->bulkOut(outEndpoint, data, writeTimeoutMs);
    if (transfer.result == UsbResult::ok && transfer.transferred != data.size())
        return UsbResult::failed;
    return transfer.result == UsbResult::timeout ? UsbResult::failed : transfer.result;
}

TagsmithStatusRead TagsmithUSBSession::readStatusBlock(unsigned windowMs) {
    const auto deadline = m_clock.now() + milliseconds(windowMs);
    while (true) {
        const auto remaining = duration_cast<milliseconds>(deadline - m_clock.now());
        if (remaining.count() <= 0)
            return {};
        std::vector<std::uint8_t> buffer(TagsmithPrinterStatus::blockSize);
        const auto timeout = static_cast<unsigned>(std::max<std::int64_t>(remaining.count(), 1));
        const auto transfer = m_connection->bulkIn(inEndpoint, buffer, timeout);
        if (transfer.result == UsbResult::disconnected)
            return {{}, true};
        if (transfer.result == UsbResult::ok && transfer.transferred >= TagsmithPrinterStatus::blockSize)
            return {buffer, false};
        const auto left = duration_cast<milliseconds>(deadline - m_clock.now());
        const auto pause = std::clamp(left, milliseconds(0), milliseconds(50));
        if (pause.count() > 0)
            m_clock.sleepFor(pause);
    }
}

std::optional<TagsmithPrinterStatus> TagsmithUSBSession::requestStatus(bool isQL, bool* disconnected,
                                                                       std::stop_token stop) {
    std::vector<std::uint8_t> request(100, 0x00);
    request.insert(request.end(), {0x1B, 0x40, 0x1B, 0x69, 0x53});
    const auto written = write(request);
    if (written != UsbResult::ok) {
        if (disconnected)
            *disconnected = written == UsbResult::disconnected;
        return std::nullopt;
    }
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (attempt > 0 && stop.stop_requested())
            return std::nullopt;
        const auto read = readStatusBlock(1500);
        if (read.disconnected) {
            if (disconnected)
                *disconnected = true;
            return std::nullopt;
        }
        if (!read.block.empty())
            return TagsmithPrinterStatus::parse(read.block, isQL);
    }
    return std::nullopt;
}

TagsmithUSB::TagsmithUSB() : TagsmithUSB(makeLibusbBackend, systemUsbClock()) {}

TagsmithUSB::TagsmithUSB(BackendFactory backend, UsbClock& clock)
    : m_backend(std::move(backend)), m_clock(&clock) {}

int TagsmithUSB::totalDeviceCount() const {
    auto backend = m_backend();
    if (!backend || !backend->started())
        return -1;
    std::vector<UsbBackend::Device> devices;
    return backend->listDevices(devices);
}

std::vector<TagsmithUSBDevice> TagsmithUSB::discover() const {
    std::vector<TagsmithUSBDevice> found;
    auto backend = m_backend();
    if (!backend || !backend->started())
        return found;
    std::vector<UsbBackend::Device> devices;
    if (backend->listDevices(devices) < 0)
        return found;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto& device = devices[i];
        if (device.vendorID != brotherVendorID)
            continue;
        TagsmithUSBDevice printer{device.productID, {}, modelName(device.productID)};
        if (device.serialIndex != 0)
            if (auto connection = backend->open(i))
                printer.serial = validUTF8(connection->stringDescriptor(device.serialIndex).value_or(""));
        found.push_back(std::move(printer));
    }
    return found;
}

std::string TagsmithUSB::modelName(std::uint16_t productID) {
    switch (productID) {
    case ql800:
        return "QL-800";
    case ptP710bt:
        return "PT-P710BT";
    case ptP910bt:
        return "PT-P910BT";
    default:
        return fmt::format("Brother (0x{:04x})", productID);
    }
}

bool TagsmithUSB::headSuits(std::int64_t printHeadPins, std::uint16_t productID) {
    if (productID != ql800 && productID != ptP710bt && productID != ptP910bt)
        return true;
    if (printHeadPins == 560)
        return productID == ptP910bt;
    if (printHeadPins == 720)
        return productID == ql800;
    return productID == ptP710bt;
}

std::optional<MediaProfile> TagsmithUSB::profile(int widthMM, bool isQL,
                                                 std::optional<std::uint16_t> productID) {
    const std::vector<const MediaProfile*> candidates =
        isQL ? std::vector{&MediaProfiles::dk62mm(), &MediaProfiles::dk38mm(),
                           &MediaProfiles::dk29mm(), &MediaProfiles::dk12mm()}
             : std::vector{&MediaProfiles::tze24mm(), &MediaProfiles::tze36mm()};
    for (const auto* candidate : candidates) {
        if (std::lround(candidate->tapeWidthMillimeters) != widthMM)
            continue;
        if (!productID || headSuits(candidate->printHeadPins, *productID))
            return *candidate;
    }
    return std::nullopt;
}

} // namespace reelkit
