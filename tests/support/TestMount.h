#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace reelkit::test {

/// A file system mounted for one test, when this system lets the test
/// mount one (root): a small memory file system, or a folder bound in
/// (the same drive again, at another place). Unmounted when it goes.
class TestMount {
public:
    static TestMount memory(std::filesystem::path at) {
        TestMount made(std::move(at));
        made.finish(::mount("tmpfs", made.m_at.c_str(), "tmpfs", 0, "size=1m"));
        return made;
    }
    static TestMount bind(const std::filesystem::path& from, std::filesystem::path at) {
        TestMount made(std::move(at));
        made.finish(::mount(from.c_str(), made.m_at.c_str(), nullptr, MS_BIND, nullptr));
        return made;
    }

    TestMount(TestMount&& other) noexcept
        : m_at(std::move(other.m_at)), m_problem(std::move(other.m_problem)),
          m_mounted(std::exchange(other.m_mounted, false)) {}
    TestMount& operator=(TestMount&& other) noexcept {
        if (this == &other) return *this;
        unmount();
        m_at = std::move(other.m_at);
        m_problem = std::move(other.m_problem);
        m_mounted = std::exchange(other.m_mounted, false);
        return *this;
    }
    ~TestMount() { unmount(); }

    const std::filesystem::path& at() const noexcept { return m_at; }
    bool mounted() const noexcept { return m_mounted; }
    /// Why the mount failed.
    const std::string& problem() const noexcept { return m_problem; }
    void unmount() {
        if (m_mounted) ::umount2(m_at.c_str(), MNT_DETACH);
        m_mounted = false;
    }

private:
    explicit TestMount(std::filesystem::path at) : m_at(std::move(at)) {}
    void finish(int result) {
        m_mounted = result == 0;
        if (!m_mounted) m_problem = std::strerror(errno);
    }

    std::filesystem::path m_at;
    std::string m_problem;
    bool m_mounted = false;
};

} // namespace reelkit::test
