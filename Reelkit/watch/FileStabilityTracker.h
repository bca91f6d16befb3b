#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace reelkit {

/// Decides when a file has stopped changing: it is stable once it has shown
/// the same size and modification time for `minimumInterval`, and is not
/// empty. Does no I/O; it only remembers what it is told. Owner's thread.
class FileStabilityTracker {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = std::function<TimePoint()>;

    struct Observation {
        std::int64_t size = 0;
        TimePoint modified;
        friend bool operator==(const Observation&, const Observation&) = default;
    };

    /// @param now the clock; the system clock when empty.
    explicit FileStabilityTracker(Clock now = {},
                                  std::chrono::duration<double> minimumInterval =
                                      std::chrono::duration<double>(1.0));

    /// Records one sighting of the file at `path`. True exactly once, at the
    /// sighting that finds it stable; the path is then forgotten, so a later
    /// sighting starts a new wait. A change of size or date restarts the
    /// wait, and so does a sighting while a writer still holds the file
    /// (`beingWritten`): the wait counts from the last such sighting.
    bool observe(const std::string& path, std::int64_t size, TimePoint modified,
                 bool beingWritten = false);

    /// Forgets one path, or every path.
    void remove(const std::string& path) { m_pending.erase(path); }
    void clear() { m_pending.clear(); }
    bool isPending(const std::string& path) const { return m_pending.contains(path); }
    std::size_t pendingCount() const noexcept { return m_pending.size(); }

private:
    struct Pending {
        Observation observation;
        TimePoint firstSeenAt;
    };

    Clock m_now;
    std::chrono::duration<double> m_minimumInterval;
    std::unordered_map<std::string, Pending> m_pending;
};

} // namespace reelkit
