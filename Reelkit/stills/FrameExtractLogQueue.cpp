#include "stills/FrameExtractLogQueue.h"

namespace reelkit {

FrameExtractLogQueue::~FrameExtractLogQueue() {
    if (!m_thread.joinable()) return;
    waitUntilIdle();
    m_thread.request_stop();
    m_changed.notify_all();
}

void FrameExtractLogQueue::append(std::vector<FrameExtractLogEntry> entries, std::filesystem::path folder,
                                  Failed failed) {
    if (entries.empty()) return;
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back({std::move(entries), std::move(folder), std::move(failed)});
        if (!m_thread.joinable()) m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    m_changed.notify_all();
}

void FrameExtractLogQueue::waitUntilIdle() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_pending.empty() && !m_busy; });
}

void FrameExtractLogQueue::run(std::stop_token stop) {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait(lock, stop, [this] { return !m_pending.empty(); })) return;
            request = std::move(m_pending.front());
            m_pending.pop_front();
            m_busy = true;
        }
        std::error_code ignored;
        // A folder that cannot be made fails the append below, which says why.
        std::filesystem::create_directories(request.folder, ignored);
        std::string reason;
        if (!FrameExtractLogWriter::append(request.entries, request.folder / FrameExtractLogWriter::fileName, &reason) &&
            request.failed)
            request.failed(reason);
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_changed.notify_all();
    }
}

} // namespace reelkit
