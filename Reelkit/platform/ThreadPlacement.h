#pragma once

#include <thread>

namespace reelkit {

/// Keeps `thread` off the processor the calling thread is on, among the
/// processors the caller may use; leaves it be when there is no other one
/// or it has ended. Meant for short work started beside a busy thread:
/// some kernels keep a new thread on its parent's processor until the
/// parent blocks, so the work would wait for what it was to run beside.
void keepOffCallersProcessor(std::jthread& thread) noexcept;

} // namespace reelkit
