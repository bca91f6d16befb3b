#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace reelkit {

/// Runs a probe over targets with at most `limit` in flight (a sliding
/// window: the next target starts as soon as one finishes) and hands every
/// result to `handle` on the calling thread, one at a time.
struct MultiPingThrottledSweep {
    /// `probe(target, deliver)` starts one probe and calls `deliver(result)`
    /// exactly once, from any thread. `handle(result)` answering false
    /// stops further starts; results of probes already started still reach
    /// it. A stop through `stop` likewise only stops further starts.
    template <class Target, class Result>
    static void run(const std::vector<Target>& targets, std::int64_t limit,
                    const std::function<void(const Target&, std::function<void(Result)>)>& probe,
                    const std::function<bool(Result)>& handle, std::stop_token stop = {}) {
        struct Inbox {
            std::mutex mutex;
            std::condition_variable arrived;
            std::deque<Result> results;
        };
        auto inbox = std::make_shared<Inbox>();
        const auto deliver = [inbox](Result result) {
            {
                std::lock_guard lock(inbox->mutex);
                inbox->results.push_back(std::move(result));
            }
            inbox->arrived.notify_one();
        };
        const auto window = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
        std::size_t next = 0;
        std::size_t outstanding = 0;
        while (next < targets.size() && next < window && !stop.stop_requested()) {
            ++outstanding;
            probe(targets[next++], deliver);
        }
        bool keepGoing = true;
        while (outstanding > 0) {
            Result result;
            {
                std::unique_lock lock(inbox->mutex);
                inbox->arrived.wait(lock, [&] { return !inbox->results.empty(); });
                result = std::move(inbox->results.front());
                inbox->results.pop_front();
            }
            --outstanding;
            // The replacement starts before this result is handled.
            if (keepGoing && !stop.stop_requested() && next < targets.size()) {
                ++outstanding;
                probe(targets[next++], deliver);
            }
            if (!handle(std::move(result))) keepGoing = false;
        }
    }
};

} // namespace reelkit
