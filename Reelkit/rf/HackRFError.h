#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace reelkit {

/// Every failure of the receiver code. `what()` is the whole sentence shown
/// to users; `code()` the library's nonzero result, or one of the module's
/// own negative codes below.
class HackRFError : public std::runtime_error {
public:
    static constexpr std::int32_t noFFTBins = -1;
    static constexpr std::int32_t timedOut = -2;
    static constexpr std::int32_t transformUnavailable = -3;
    static constexpr std::int32_t notEnoughSamples = -4;
    static constexpr std::int32_t noDevice = -5;
    /// A stop or close of the receiver did not return in time.
    static constexpr std::int32_t notResponding = -6;

    HackRFError(std::string message, std::int32_t code) : std::runtime_error(message), m_code(code) {}
    std::string message() const { return what(); }
    std::int32_t code() const noexcept { return m_code; }

private:
    std::int32_t m_code;
};

} // namespace reelkit
