#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rf/HackRFDriver.h"
#include "rf/HackRFEngine.h"

namespace reelkit::test {

/// A HackRF that streams a tone from a receive thread of its own, one block
/// per pump(), so a sweep on a VirtualSweepClock runs without real waiting.
/// Every library call is counted; results and stalls are set by the test.
class FakeHackRFDriver final : public HackRFDriver {
public:
    // What the receiver answers.
    int initResult = 0;
    bool listIsNull = false;
    int deviceCount = 1;
    std::vector<const char*> serialNumbers{"0000000000000000a06063c8234e925f"};
    bool serialArrayIsNull = false;
    std::vector<std::uint32_t> usbBoardIDs{0x6089};
    bool boardIDArrayIsNull = false;
    int openResult = 0;
    bool openGivesNull = false;
    std::uint8_t boardID = 2;
    int boardIDResult = 0;
    std::string version = "2024.02.1";
    int versionResult = 0;
    std::uint32_t serialWords[4] = {0, 0x0000000f, 0xa06063c8, 0x234e925f};
    int serialResult = 0;
    int stopResult = 0;
    /// Results of calls by name ("setFreq", "setSampleRate", …); 0 when absent.
    std::map<std::string, int> results;
    /// A tuning to this frequency gets a failing setFreq.
    std::optional<std::uint64_t> failTuneAtHz;
    /// After tuning here no more samples arrive.
    std::optional<std::uint64_t> stallAtHz;
    /// stopRx blocks until releaseStop().
    std::atomic<bool> blockStop{false};
    /// errorName gives nothing.
    bool errorNameIsNull = false;

    // What the sweep did.
    std::atomic<int> inits{0}, exits{0}, lists{0}, listFrees{0}, opens{0}, closes{0}, starts{0}, stops{0};
    std::atomic<int> calls{0};
    std::vector<std::uint64_t> tunedHz;
    std::uint32_t lnaGain = 0, vgaGain = 0;
    std::atomic<bool> stopEntered{false};

    FakeHackRFDriver() {
        // A tone 1 MHz above every tuning (at 10 MHz sampling), and a floor.
        const int samples = 32768;
        m_block.resize(2 * samples);
        std::uint32_t state = 7;
        for (int n = 0; n < samples; ++n) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 30) - 2;
            const double phase = 2 * std::numbers::pi * 0.1 * n;
            m_block[2 * n] = static_cast<std::uint8_t>(static_cast<std::int8_t>(std::lround(60 * std::cos(phase)) + noise));
            m_block[2 * n + 1] = static_cast<std::uint8_t>(static_cast<std::int8_t>(std::lround(60 * std::sin(phase))));
        }
    }

    ~FakeHackRFDriver() override {
        releaseStop();
        endReceiveThread();
    }

    int libraryCalls() const { return calls.load(); }

    int init() override {
        ++calls;
        ++inits;
        return initResult;
    }
    int exit() override {
        ++calls;
        ++exits;
        return 0;
    }
    const DeviceList* deviceList() override {
        ++calls;
        ++lists;
        if (listIsNull) return nullptr;
        m_list.deviceCount = deviceCount;
        m_list.serialNumbers = serialArrayIsNull ? nullptr : serialNumbers.data();
        m_list.usbBoardIDs = boardIDArrayIsNull ? nullptr : usbBoardIDs.data();
        return &m_list;
    }
    void freeDeviceList(const DeviceList*) override {
        ++calls;
        ++listFrees;
    }
    int open(Device* device) override {
        ++calls;
        *device = nullptr;
        if (openResult != 0) return openResult;
        if (openGivesNull) return 0;
        ++opens;
        *device = static_cast<void*>(this);
        return 0;
    }
    int close(Device) override {
        ++calls;
        ++closes;
        return 0;
    }
    int boardIDRead(Device, std::uint8_t* value) override {
        ++calls;
        if (boardIDResult == 0) *value = boardID;
        return boardIDResult;
    }
    int versionStringRead(Device, char* buffer, std::uint8_t length) override {
        ++calls;
        if (versionResult == 0) version.copy(buffer, std::min<std::size_t>(length, version.size()));
        return versionResult;
    }
    int boardPartIDSerialNoRead(Device, PartIDSerial* record) override {
        ++calls;
        if (serialResult == 0) std::copy(std::begin(serialWords), std::end(serialWords), record->serialNo);
        return serialResult;
    }
    int setSampleRate(Device, double) override { return named("setSampleRate"); }
    int setBasebandFilterBandwidth(Device, std::uint32_t) override { return named("setBasebandFilterBandwidth"); }
    int setLNAGain(Device, std::uint32_t dB) override {
        lnaGain = dB;
        return named("setLNAGain");
    }
    int setVGAGain(Device, std::uint32_t dB) override {
        vgaGain = dB;
        return named("setVGAGain");
    }
    int startRx(Device, HackRFSampleSink* sink) override {
        const int result = named("startRx");
        if (result != 0) return result;
        ++starts;
        std::lock_guard lock(m_mutex);
        m_sink = sink;
        m_running = true;
        m_thread = std::thread([this] { receiveLoop(); });
        return 0;
    }
    int stopRx(Device) override {
        ++calls;
        ++stops;
        stopEntered = true;
        {
            std::unique_lock lock(m_mutex);
            m_stopReleased.wait(lock, [this] { return !blockStop; });
        }
        endReceiveThread();
        return stopResult;
    }
    int setFreq(Device, std::uint64_t hz) override {
        ++calls;
        tunedHz.push_back(hz);
        if (failTuneAtHz == hz) return -1000;
        if (stallAtHz == hz) m_stalled = true;
        return 0;
    }
    const char* errorName(int code) override {
        if (errorNameIsNull) return nullptr;
        return code == -1000 ? "HACKRF_ERROR_OTHER" : "HACKRF_ERROR_LIBUSB";
    }

    /// Has the receive thread deliver one block, if streaming and not stalled.
    void pump() {
        std::unique_lock lock(m_mutex);
        if (!m_running || m_stalled) return;
        m_pumpRequested = true;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return !m_pumpRequested || !m_running; });
    }

    void releaseStop() {
        std::lock_guard lock(m_mutex);
        blockStop = false;
        m_stopReleased.notify_all();
    }

private:
    int named(const char* name) {
        ++calls;
        const auto found = results.find(name);
        return found == results.end() ? 0 : found->second;
    }

    void receiveLoop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_pumpRequested || !m_running; });
            if (!m_running) return;
            m_sink->received(m_block.data(), m_block.size());
            m_pumpRequested = false;
            m_wake.notify_all();
        }
    }

    void endReceiveThread() {
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
            m_wake.notify_all();
        }
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
    }

    DeviceList m_list;
    std::vector<std::uint8_t> m_block;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_stopReleased;
    HackRFSampleSink* m_sink = nullptr;
    bool m_running = false;
    bool m_pumpRequested = false;
    std::atomic<bool> m_stalled{false};
    std::thread m_thread;
};

/// Virtual time: sleeping moves the clock on and pumps the fake receiver;
/// a teardown wait gives up at once when the fake's stop is held blocked.
class VirtualSweepClock final : public SweepClock {
public:
    explicit VirtualSweepClock(FakeHackRFDriver& driver) : m_driver(driver) {}

    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point(m_now.load()); }
    void sleepFor(std::chrono::milliseconds duration, std::stop_token stop) override {
        if (stop.stop_requested()) return;
        m_now = m_now.load() + duration;
        ++sleeps;
        if (onSleep) onSleep();
        m_driver.pump();
    }
    bool waitUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& ready) override {
        // Calls that are not held return promptly in real time; the safety
        // limit only keeps a broken test from hanging.
        const auto realLimit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ready()) {
            if ((m_driver.blockStop && m_driver.stopEntered) || std::chrono::steady_clock::now() > realLimit) {
                m_now = deadline.time_since_epoch();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    std::atomic<int> sleeps{0};
    std::function<void()> onSleep;

private:
    FakeHackRFDriver& m_driver;
    std::atomic<std::chrono::steady_clock::duration> m_now{std::chrono::seconds(1000)};
};

} // namespace reelkit::test
