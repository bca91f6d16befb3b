#include "watch/InotifyFolderWatcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/FileDescriptor.h"
#include "watch/BatchingPollThread.h"
#include "watch/TreeWalk.h"

namespace reelkit {
namespace {

constexpr std::uint32_t folderEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                       IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                                       IN_MOVE_SELF | IN_ONLYDIR;

/// What the root's own watch says when the folder stops being the one
/// watched: IN_IGNORED follows each of the others once the kernel dropped it.
constexpr std::uint32_t rootGone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

/// Entries changed this close before the last complete read of the queue
/// are reported again after an overflow, for timestamps that lag a little.
constexpr std::chrono::seconds overflowSlack{2};

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

std::string watchLimitText() {
    std::ifstream limit("/proc/sys/fs/inotify/max_user_watches");
    std::string value;
    if (limit >> value) return fmt::format(" (fs.inotify.max_user_watches = {})", value);
    return {};
}

} // namespace

/// One running watch: the inotify descriptor, the watch set and the event
/// thread. Everything but the descriptor belongs to the event thread once
/// it runs.
class InotifyFolderWatcher::Session {
public:
    Session(std::string root, Callbacks callbacks, std::chrono::milliseconds latency)
        : m_root(withoutTrailingSlash(std::move(root)))
        , m_callbacks(std::move(callbacks))
        , m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_thread("reelkit-watch", m_inotify.get(), POLLIN, latency,
                   {[this](short revents) { return take(revents); }, [this] { deliver(); }}) {}

    bool open() {
        if (!m_inotify) return false;
        // The watched folder itself may be reached through a link.
        const int wd = ::inotify_add_watch(m_inotify.get(), m_root.c_str(), folderEvents);
        if (wd < 0) return false;
        m_rootWatch = wd;
        m_paths[wd] = m_root;
        addTree(m_root, nullptr);
        m_lastCompleteRead = std::chrono::system_clock::now();
        return m_thread.start();
    }

private:
    /// Reads what the kernel queued; true when the batch grew.
    bool take(short revents) {
        if (!(revents & POLLIN)) return false;
        std::vector<std::string> changed;
        readEvents(m_buffer, sizeof m_buffer, changed);
        bool grew = false;
        for (auto& path : changed) {
            if (!m_inBatch.insert(path).second) continue;
            m_batch.push_back(std::move(path));
            grew = true;
        }
        return grew;
    }

    void deliver() {
        m_inBatch.clear();
        auto batch = std::exchange(m_batch, {});
        if (m_callbacks.onChange) m_callbacks.onChange(std::move(batch));
    }

    void readEvents(char* buffer, std::size_t size, std::vector<std::string>& changed) {
        bool overflowed = false;
        for (;;) {
            const ssize_t got = ::read(m_inotify.get(), buffer, size);
            if (got < 0) {
                if (errno == EINTR) continue;
                break; // EAGAIN: the queue is empty for now
            }
            for (ssize_t offset = 0; offset < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    overflowed = true;
                    continue;
                }
                handle(*event, changed);
            }
        }
        if (m_rootLost) return;
        if (overflowed) {
            // A close may be among the lost events; the stability window
            // alone then decides for the files being written.
            endWriting({});
            rescan(changed);
        } else {
            m_lastCompleteRead = std::chrono::system_clock::now();
        }
    }

    void handle(const inotify_event& event, std::vector<std::string>& changed) {
        if (m_rootLost) return;
        if (event.wd == m_rootWatch && (event.mask & rootGone)) {
            loseRoot();
            return;
        }
        if (event.mask & IN_IGNORED) {
            m_paths.erase(event.wd);
            return;
        }
        const auto folder = m_paths.find(event.wd);
        if (folder == m_paths.end()) return;
        std::string path = folder->second;
        if (event.len > 0 && event.name[0] != '\0') path += '/' + std::string(event.name);

        if (event.mask & IN_ISDIR) {
            if (event.mask & (IN_CREATE | IN_MOVED_TO)) addFolder(path, &changed);
            if (event.mask & (IN_MOVED_FROM | IN_DELETE)) forgetFolder(path);
        } else if (event.mask & IN_MODIFY) {
            // Every write of a long copy says so: only the first one is news.
            if (!m_writing.insert(path).second) return;
            if (m_callbacks.onWriting) m_callbacks.onWriting(path, true);
        } else if (event.mask & (IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM)) {
            endWriting(path);
        }
        changed.push_back(std::move(path));
    }

    /// `path` is no longer being written; every file when empty.
    void endWriting(const std::string& path) {
        std::vector<std::string> ended;
        if (path.empty()) {
            ended.assign(m_writing.begin(), m_writing.end());
            m_writing.clear();
        } else if (m_writing.erase(path) > 0) {
            ended.push_back(path);
        }
        if (m_callbacks.onWriting)
            for (auto& file : ended) m_callbacks.onWriting(std::move(file), false);
    }

    /// The root was deleted, moved or unmounted: any watch left would
    /// report under paths that no longer lead there, so all of them go.
    void loseRoot() {
        m_rootLost = true;
        for (const auto& [wd, path] : m_paths) ::inotify_rm_watch(m_inotify.get(), wd);
        m_paths.clear();
        endWriting({});
        if (m_callbacks.onRootLost) m_callbacks.onRootLost();
    }

    /// Watches `folder` and every folder beneath it. Entries found are
    /// reported through `found` when given: they may have arrived before
    /// the watch did.
    void addFolder(const std::string& folder, std::vector<std::string>* found) {
        if (!watch(folder)) return;
        addTree(folder, found);
    }

    void addTree(const std::string& folder, std::vector<std::string>* found) {
        walkTree(folder, [&](const TreeItem& item) {
            if (found) found->push_back(item.path);
            return item.isDirectory && watch(item.path);
        });
    }

    bool watch(const std::string& folder) {
        const int wd =
            ::inotify_add_watch(m_inotify.get(), folder.c_str(), folderEvents | IN_DONT_FOLLOW);
        if (wd < 0) {
            if (errno == ENOSPC && !m_warnedLimit) {
                m_warnedLimit = true;
                if (m_callbacks.onWarning)
                    m_callbacks.onWarning(fmt::format(
                        "Watch limit reached{}: changes in some subfolders will go unnoticed",
                        watchLimitText()));
            }
            return false;
        }
        m_paths[wd] = folder;
        return true;
    }

    /// A folder moved away or deleted: its watches would report under a
    /// path that no longer holds it.
    void forgetFolder(const std::string& folder) {
        const std::string prefix = folder + '/';
        for (auto it = m_paths.begin(); it != m_paths.end();) {
            if (it->second == folder || it->second.starts_with(prefix)) {
                ::inotify_rm_watch(m_inotify.get(), it->first);
                it = m_paths.erase(it);
            } else {
                ++it;
            }
        }
    }

    /// Events were lost: watch any folder that is not watched yet and report
    /// every entry that changed since the queue was last read completely.
    void rescan(std::vector<std::string>& changed) {
        const auto since = m_lastCompleteRead - overflowSlack;
        m_lastCompleteRead = std::chrono::system_clock::now();
        std::unordered_set<std::string> watched;
        for (const auto& [wd, path] : m_paths)
            watched.insert(path);
        walkTree(m_root, [&](const TreeItem& item) {
            struct stat info {};
            if (::lstat(item.path.c_str(), &info) == 0) {
                const auto changedAt = std::chrono::system_clock::time_point(
                    std::chrono::seconds(info.st_ctim.tv_sec) +
                    std::chrono::nanoseconds(info.st_ctim.tv_nsec));
                if (changedAt >= since) changed.push_back(item.path);
            }
            if (!item.isDirectory) return false;
            if (!watched.contains(item.path)) {
                changed.push_back(item.path);
                return watch(item.path);
            }
            return true;
        });
    }

    const std::string m_root;
    const Callbacks m_callbacks;
    FileDescriptor m_inotify;
    std::unordered_map<int, std::string> m_paths;
    int m_rootWatch = -1;
    bool m_rootLost = false;
    /// Files written since their last close.
    std::unordered_set<std::string> m_writing;
    std::chrono::system_clock::time_point m_lastCompleteRead;
    bool m_warnedLimit = false;
    std::vector<std::string> m_batch;
    std::unordered_set<std::string> m_inBatch;
    alignas(inotify_event) char m_buffer[64 * 1024];
    /// Last: it stops before what it uses goes.
    BatchingPollThread m_thread;
};

InotifyFolderWatcher::InotifyFolderWatcher(std::filesystem::path root, Callbacks callbacks,
                                           std::chrono::milliseconds latency)
    : m_root(std::move(root))
    , m_callbacks(std::move(callbacks))
    , m_latency(latency) {}

InotifyFolderWatcher::~InotifyFolderWatcher() {
    stop();
}

bool InotifyFolderWatcher::start() {
    if (m_session) return true;
    auto session = std::make_unique<Session>(m_root.string(), m_callbacks, m_latency);
    if (!session->open()) return false;
    m_session = std::move(session);
    return true;
}

void InotifyFolderWatcher::stop() {
    m_session.reset();
}

FolderWatcherFactory InotifyFolderWatcher::factory() {
    return [](const std::filesystem::path& root, Callbacks callbacks) {
        return std::make_unique<InotifyFolderWatcher>(root, std::move(callbacks));
    };
}

} // namespace reelkit
