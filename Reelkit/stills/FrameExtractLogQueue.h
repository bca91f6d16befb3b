#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stills/engine/FrameExtractLog.h"

namespace reelkit {

/// Every append to a stills log goes through this one queue, in the order
/// given, on one background thread: two batches ending close together can
/// neither write the header twice nor interleave their rows.
class FrameExtractLogQueue {
public:
    FrameExtractLogQueue() = default;
    /// Writes what is queued, then stops.
    ~FrameExtractLogQueue();
    FrameExtractLogQueue(const FrameExtractLogQueue&) = delete;
    FrameExtractLogQueue& operator=(const FrameExtractLogQueue&) = delete;

    /// Told, on the queue's thread, why rows could not be written.
    using Failed = std::function<void(const std::string& reason)>;

    /// Creates `folder` with its parents and appends `entries` to its
    /// "FrameExtract_log.csv", after every earlier request; `failed` is
    /// told when the rows could not be written.
    void append(std::vector<FrameExtractLogEntry> entries, std::filesystem::path folder, Failed failed = {});
    /// Blocks until everything queued so far is written.
    void waitUntilIdle();

private:
    struct Request {
        std::vector<FrameExtractLogEntry> entries;
        std::filesystem::path folder;
        Failed failed;
    };
    void run(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<Request> m_pending;
    bool m_busy = false;
    std::jthread m_thread; // last: stops and joins before the queue goes
};

} // namespace reelkit
