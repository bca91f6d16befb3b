#include "watch/FileStabilityTracker.h"

namespace reelkit {

FileStabilityTracker::FileStabilityTracker(Clock now, std::chrono::duration<double> minimumInterval)
    : m_now(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); }))
    , m_minimumInterval(minimumInterval) {}

bool FileStabilityTracker::observe(const std::string& path, std::int64_t size, TimePoint modified,
                                   bool beingWritten) {
    const Observation observation{size, modified};
    const TimePoint t = m_now();
    auto it = m_pending.find(path);
    if (!beingWritten && it != m_pending.end() && it->second.observation == observation) {
        // An empty file may be a copy that has not begun; never take it.
        if (size <= 0) return false;
        if (t - it->second.firstSeenAt >= m_minimumInterval) {
            m_pending.erase(it);
            return true;
        }
        return false;
    }
    m_pending.insert_or_assign(path, Pending{observation, t});
    return false;
}

} // namespace reelkit
