#include "platform/WorkerThreads.h"

namespace reelkit {

WorkerThreads::~WorkerThreads() { stopAndJoin(); }

void WorkerThreads::start(std::function<void(std::stop_token)> job) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([job = std::move(job), ended](std::stop_token stop) {
        // The flag is set however the job leaves, so that the set joins it.
        struct Mark {
            std::atomic<bool>& ended;
            ~Mark() { ended.store(true, std::memory_order_release); }
        } mark{*ended};
        job(std::move(stop));
    });
    joinEnded();
    const std::lock_guard lock(m_mutex);
    m_workers.push_back({std::move(thread), std::move(ended)});
}

void WorkerThreads::start(std::function<void()> job) {
    start([job = std::move(job)](std::stop_token) { job(); });
}

void WorkerThreads::stopAll() {
    const std::lock_guard lock(m_mutex);
    for (auto& worker : m_workers) worker.thread.request_stop();
}

void WorkerThreads::stopAndJoin() {
    // A job may start another while the set is being emptied: take them
    // until none is left.
    for (;;) {
        std::list<Worker> taken;
        {
            const std::lock_guard lock(m_mutex);
            if (m_workers.empty()) return;
            taken.swap(m_workers);
        }
        for (auto& worker : taken) worker.thread.request_stop();
        for (auto& worker : taken)
            if (worker.thread.joinable()) worker.thread.join();
    }
}

std::size_t WorkerThreads::running() const {
    const std::lock_guard lock(m_mutex);
    return m_workers.size();
}

void WorkerThreads::joinEnded() {
    std::list<Worker> ended;
    {
        const std::lock_guard lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            const auto next = std::next(it);
            if (it->ended->load(std::memory_order_acquire)) ended.splice(ended.end(), m_workers, it);
            it = next;
        }
    }
    // Each has left its job and only has its thread to end.
    for (auto& worker : ended) worker.thread.join();
}

} // namespace reelkit
