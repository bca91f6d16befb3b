#include "support/ManualScheduler.h"

#include <algorithm>
#include <vector>

namespace reelkit::test {

LogScheduler::Token ManualScheduler::runAfter(std::chrono::milliseconds delay, Job job) {
    m_lastDelay = delay;
    const Token token = ++m_lastToken;
    m_timed.emplace(token, Timed{m_now + delay, std::move(job)});
    return token;
}

void ManualScheduler::cancel(Token token) { m_timed.erase(token); }

void ManualScheduler::post(Job job) {
    std::lock_guard lock(m_postedMutex);
    m_posted.push_back(std::move(job));
}

void ManualScheduler::advance(std::chrono::milliseconds by) {
    const auto target = m_now + by;
    for (;;) {
        auto next = std::min_element(m_timed.begin(), m_timed.end(), [](const auto& a, const auto& b) {
            return a.second.due < b.second.due || (a.second.due == b.second.due && a.first < b.first);
        });
        if (next == m_timed.end() || next->second.due > target) break;
        m_now = next->second.due;
        auto job = std::move(next->second.job);
        m_timed.erase(next);
        job();
    }
    m_now = target;
}

int ManualScheduler::runPosted() {
    int ran = 0;
    for (;;) {
        Job job;
        {
            std::lock_guard lock(m_postedMutex);
            if (m_posted.empty()) break;
            job = std::move(m_posted.front());
            m_posted.pop_front();
        }
        job();
        ++ran;
    }
    return ran;
}

} // namespace reelkit::test
