#pragma once

#include <chrono>

#include "mhl/MHLSealEngine.h"

namespace reelkit::test {

// A seal environment with a fixed clock, zone, host and tool, so that
// written manifests compare byte for byte; `second` moves the clock on.
inline MHLSealEngine::Environment sealEnvironment(int second = 0) {
    return MHLSealEngine::Environment::make(
        std::chrono::system_clock::time_point(std::chrono::seconds(1714565002 + second)),
        MHLSealEngine::TimeZone::fixed(0), "cart", "1.0 (1)");
}

} // namespace reelkit::test
