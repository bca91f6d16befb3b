#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

namespace reelkit::test {

/// The bytes this process has read so far, by every thread ("rchar" of
/// /proc/self/io), or 0 where the system does not tell.
inline std::uint64_t bytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

/// Waits until the process has read `bytes` more than `before` (or 20
/// seconds have passed): threads reading files ahead of a test are then
/// through them, and what the test changes next comes after their reads.
inline void waitForReads(std::uint64_t before, std::uint64_t bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (bytesReadByProcess() < before + bytes && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

} // namespace reelkit::test
