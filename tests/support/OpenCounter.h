#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/inotify.h>
#include <unistd.h>

namespace reelkit::test {

/// Counts how often a file in `folder` is opened, as the kernel reports it:
/// any opener is seen, in this process or another.
class OpenCounter {
public:
    explicit OpenCounter(const std::filesystem::path& folder) : m_watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_watch >= 0) m_ok = ::inotify_add_watch(m_watch, folder.c_str(), IN_OPEN) >= 0;
    }
    ~OpenCounter() {
        if (m_watch >= 0) ::close(m_watch);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool watching() const noexcept { return m_ok; }

    /// The opens of `name` reported since the last call.
    int opensOf(std::string_view name) {
        int opens = 0;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(m_watch, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) && event->len > 0 && std::string_view(event->name) == name) ++opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int m_watch;
    bool m_ok = false;
};

} // namespace reelkit::test
