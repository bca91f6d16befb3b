/*
 * Simulates USB label printers and a clock in memory, so print jobs can be run without hardware or
 * real waiting. A test adds scripted printers to the bus, and the bus hands out a backend factory
 * that lists and opens them. Each successful write queues the replies scripted for it, and each
 * read takes one reply from that queue and moves the clock on. The printer objects are shared
 * between test and connection, so a test can change the script midway and check the counters
 * afterwards. The clock must outlive the bus, and the bus must outlive the backends and
 * connections made from it, because they hold references.
 */
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "labels/printing/TagsmithUSB.h"
#include "labels/printing/UsbBackend.h"

namespace reelkit::test {

/// Virtual time: reads that wait move it on, sleeps move it on, nothing sleeps.
class FakeUsbClock final : public UsbClock {
public:
    // Time starts at zero and moves only through sleepFor and advance, so a test can compare
    // elapsed times exactly.
    std::chrono::steady_clock::duration now() override { return m_now; }
    void sleepFor(std::chrono::milliseconds duration) override { m_now += duration; }
    void advance(std::chrono::milliseconds by) { m_now += by; }
    double seconds() const { return std::chrono::duration<double>(m_now).count(); }

private:
    std::chrono::steady_clock::duration m_now{};
};

/// What the printer does on the next bulk IN read.
struct FakeRead {
    // Silence is the default kind, which is why a read with nothing queued behaves like a printer
    // that does not answer.
    enum class Kind { silence, block, shortRead, disconnect } kind = Kind::silence;
    std::vector<std::uint8_t> bytes;
    /// Time before the block arrives.
    std::chrono::milliseconds delay{10};

    static FakeRead silence() { return {}; }
    static FakeRead block(std::vector<std::uint8_t> bytes,
                          std::chrono::milliseconds delay = std::chrono::milliseconds(10)) {
        return {Kind::block, std::move(bytes), delay};
    }
    // Three bytes are too few for a 32-byte status block, yet the transfer itself succeeds, so the
    // caller has to check the length.
    static FakeRead shortRead() { return {Kind::shortRead, {1, 2, 3}}; }
    static FakeRead disconnect() { return {Kind::disconnect, {}}; }
};

/// A 32-byte status block.
inline std::vector<std::uint8_t> statusBlock(std::uint8_t type, std::uint8_t phase = 0,
                                             std::uint8_t error1 = 0, std::uint8_t error2 = 0,
                                             std::uint8_t widthMM = 62, std::uint8_t textColor = 0x01) {
    // Bytes not set below stay zero. A test that needs other fields, such as bytes 11 and 24,
    // patches the returned block.
    std::vector<std::uint8_t> block(32, 0);
    block[0] = 0x80;
    block[1] = 0x20;
    block[8] = error1;
    block[9] = error2;
    block[10] = widthMM;
    block[18] = type;
    block[19] = phase;
    block[25] = textColor;
    return block;
}

struct FakePrinter {
    std::uint16_t vendorID = TagsmithUSB::brotherVendorID;
    std::uint16_t productID = TagsmithUSB::ql800;
    /// Nothing: the device has no serial-number string.
    std::optional<std::string> serial;
    // The device still lists a serial index, but reading the string fails. This differs from
    // having no serial, where the listed index is 0.
    bool serialUnreadable = false;
    bool openFails = false;
    bool claimFails = false;
    /// Reads that follow each write, in write order (the first write of a
    /// print is the status request).
    std::vector<std::vector<FakeRead>> afterWrite;
    /// Results of the writes in order; missing ones succeed.
    std::vector<UsbResult> writeResults;
    /// Called before every read with the number of reads so far.
    std::function<void(int)> onRead;

    // What happened.
    int opens = 0;
    int claims = 0;
    // Raised when a connection is constructed and lowered when it is destroyed, so zero after a
    // job means that the connection was released.
    int openConnections = 0;
    // Counts the reads of the status check as well as those made while listening to a label.
    int reads = 0;
    std::vector<std::vector<std::uint8_t>> written;
    std::deque<FakeRead> pending;
};

class FakeUsbBus {
public:
    explicit FakeUsbBus(FakeUsbClock& clock) : m_clock(clock) {}

    std::vector<std::shared_ptr<FakePrinter>> devices;
    bool startFails = false;
    // Only a negative value takes effect; it is then returned in place of the device count.
    int listError = 0;

    std::shared_ptr<FakePrinter> add(FakePrinter printer) {
        devices.push_back(std::make_shared<FakePrinter>(std::move(printer)));
        return devices.back();
    }

    TagsmithUSB::BackendFactory factory() {
        // Every call builds a new backend over the same device list, so counters and scripts carry
        // on from one backend to the next.
        return [this] { return std::make_unique<Backend>(*this); };
    }

    TagsmithUSB usb() { return TagsmithUSB(factory(), m_clock); }

private:
    class Connection final : public UsbConnection {
    public:
        Connection(FakeUsbBus& bus, std::shared_ptr<FakePrinter> printer)
            : m_bus(bus), m_printer(std::move(printer)) {
            ++m_printer->openConnections;
        }
        ~Connection() override { --m_printer->openConnections; }

        std::optional<std::string> stringDescriptor(std::uint8_t) override {
            if (m_printer->serialUnreadable)
                return std::nullopt;
            return m_printer->serial;
        }
        bool claimInterface(int interface) override {
            ++m_printer->claims;
            return interface == 0 && !m_printer->claimFails;
        }
        UsbTransfer bulkOut(std::uint8_t endpoint, const std::vector<std::uint8_t>& data,
                            unsigned) override {
            if (endpoint != TagsmithUSBSession::outEndpoint)
                return {UsbResult::failed, 0};
            const auto index = m_printer->written.size();
            // The write is recorded before its result is decided, so a failing write also shows up
            // in the list and uses up its index.
            m_printer->written.push_back(data);
            const auto result = index < m_printer->writeResults.size() ? m_printer->writeResults[index]
                                                                     : UsbResult::ok;
            // A failed write queues no replies, just as a printer would not react to data it never
            // got.
            if (result == UsbResult::ok && index < m_printer->afterWrite.size())
                for (const auto& read : m_printer->afterWrite[index])
                    m_printer->pending.push_back(read);
            return {result, result == UsbResult::ok ? data.size() : 0};
        }
        UsbTransfer bulkIn(std::uint8_t endpoint, std::vector<std::uint8_t>& buffer,
                           unsigned timeoutMs) override {
            if (endpoint != TagsmithUSBSession::inEndpoint)
                return {UsbResult::failed, 0};
            // The hook runs before the count goes up, so it sees 0 on the first read. A stop
            // requested here still lets this read finish.
            if (m_printer->onRead)
                m_printer->onRead(m_printer->reads);
            ++m_printer->reads;
            FakeRead next;
            if (!m_printer->pending.empty()) {
                next = m_printer->pending.front();
                m_printer->pending.pop_front();
            }
            switch (next.kind) {
            case FakeRead::Kind::silence:
                // A silent read uses up the caller's whole timeout: six reads of 1500 ms move the
                // clock by 9 s. A disconnect takes no time.
                m_bus.m_clock.advance(std::chrono::milliseconds(timeoutMs));
                return {UsbResult::timeout, 0};
            case FakeRead::Kind::disconnect:
                return {UsbResult::disconnected, 0};
            case FakeRead::Kind::shortRead:
            case FakeRead::Kind::block:
                m_bus.m_clock.advance(next.delay);
                // Copies no more than the buffer holds; bytes beyond a short reply keep their old
                // values.
                std::copy_n(next.bytes.begin(), std::min(next.bytes.size(), buffer.size()),
                            buffer.begin());
                return {UsbResult::ok, std::min(next.bytes.size(), buffer.size())};
            }
            return {UsbResult::failed, 0};
        }

    private:
        FakeUsbBus& m_bus;
        std::shared_ptr<FakePrinter> m_printer;
    };

    class Backend final : public UsbBackend {
    public:
        explicit Backend(FakeUsbBus& bus) : m_bus(bus) {}
        bool started() const override { return !m_bus.startFails; }
        int listDevices(std::vector<Device>& out) override {
            out.clear();
            if (m_bus.listError < 0)
                return m_bus.listError;
            for (const auto& printer : m_bus.devices)
                out.push_back({printer->vendorID, printer->productID,
                               static_cast<std::uint8_t>(printer->serial ? 3 : 0)});
            return static_cast<int>(out.size());
        }
        std::unique_ptr<UsbConnection> open(std::size_t index) override {
            // The index is a position in the list that listDevices walked, so devices must not be
            // reordered between the two calls. An index out of range throws.
            auto& printer = m_bus.devices.at(index);
            ++printer->opens;
            if (printer->openFails)
                return nullptr;
            return std::make_unique<Connection>(m_bus, printer);
        }

    private:
        FakeUsbBus& m_bus;
    };

    FakeUsbClock& m_clock;
};

} // namespace reelkit::test
