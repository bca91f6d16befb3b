#pragma once

namespace reelkit {

/// Hands the allocator's free memory back to the system: the gaps that
/// building pages, parsing documents and rendering previews leave in the
/// heaps of the main thread and of finished worker threads, which the
/// allocator otherwise keeps resident for the life of the process. Takes a
/// few milliseconds on a heap of tens of megabytes; call it when the user
/// is not waiting. Any thread.
void releaseFreeHeap() noexcept;

} // namespace reelkit
