#include "mhl/MHLHashAhead.h"

#include "mhl/MHLScopePath.h"
#include "platform/FileOps.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <system_error>

namespace reelkit {

namespace {

// A few requests in flight keep a drive and the processors busy; more only
// add threads fighting for the same cores.
constexpr unsigned maxReaders = 4;
// Readers of large files mostly wait for requests of several MB each, and
// hash one in a tenth of that wait: a drive (a virtual disk above all)
// delivers more with more of those queued. A cold seal of 50 MB files took
// 6-8% less time with six of them than with four, and no less with eight.
constexpr unsigned maxLargeFileReaders = 6;
// How far the readers may run ahead of the judging thread, in files. Far
// enough that they go on through the scope walk and the sorting that come
// before the first file is judged (a card of small files is read in a
// fraction of a second), near enough that what waits costs a few MB.
constexpr std::size_t filesAhead = 16384;

} // namespace

unsigned MHLHashAhead::defaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    // With one core a reader could only take turns with the judging thread.
    return cores <= 1 ? 0 : std::min(cores, maxReaders);
}

unsigned MHLHashAhead::largeFileThreads() {
    // Even with two cores: the readers wait more than they hash.
    return defaultThreads() == 0 ? 0 : maxLargeFileReaders;
}

MHLHashAhead::MHLHashAhead(std::filesystem::path scope, std::vector<File> files,
                           MHLFileHashFunction hashFile, std::stop_token stop, unsigned threads, bool lookAgain,
                           MHLHashAheadOptions options)
    : m_scope(std::move(scope))
    , m_files(std::move(files))
    , m_hashFile(std::move(hashFile))
    , m_stop(std::move(stop))
    , m_lookAgain(lookAgain)
    , m_options(options) {
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, m_files.size()));
    if (threads == 0) return;
    m_slots.resize(std::min(m_files.size(), filesAhead));
    try {
        for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
        // Fewer readers than asked for, or none: take() reads what they do not.
    }
}

MHLHashAhead::~MHLHashAhead() {
    m_abandonAll = true;
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_room.notify_all();
    for (auto& thread : m_threads) thread.join();
}

MHLHashAhead::OpenFolder::~OpenFolder() {
    if (fd >= 0) ::close(fd);
    if (scopeFd >= 0) ::close(scopeFd);
}

bool MHLHashAhead::OpenFolder::open(const std::filesystem::path& scope, std::string_view folder, int givenScopeFd) {
    if (fd >= 0 && relativePath == folder) return true;
    if (fd >= 0) ::close(fd);
    fd = -1;
    relativePath.assign(folder);
    path = folder.empty() ? scope : joinScopePath(scope, folder);
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // The scope folder is the caller's choice: a link there is followed.
    if (scopeFd < 0)
        scopeFd = givenScopeFd >= 0 ? ::fcntl(givenScopeFd, F_DUPFD_CLOEXEC, 0) : openAnyLength(scope, flags);
    if (scopeFd < 0) return false;
    if (folder.empty()) {
        fd = ::fcntl(scopeFd, F_DUPFD_CLOEXEC, 0);
        return fd >= 0;
    }
    // Below it no link is followed, as the walk of the scope follows none:
    // files are read ahead of the walk, and one it will not list (behind a
    // linked folder) must not be read in full for nothing.
    open_how how{};
    how.flags = flags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    const std::string relative(folder);
    fd = static_cast<int>(::syscall(SYS_openat2, scopeFd, relative.c_str(), &how, sizeof how));
    // Without openat2 (an old kernel, a filter that refuses it) links on
    // the way are followed: the walk still decides which files count.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) fd = openAnyLength(path, flags);
    return fd >= 0;
}

namespace {

struct SplitPath {
    std::string_view folder;
    std::string name;
};

SplitPath split(std::string_view relativePath) {
    const auto slash = relativePath.rfind('/');
    if (slash == std::string_view::npos) return {{}, std::string(relativePath)};
    return {relativePath.substr(0, slash), std::string(relativePath.substr(slash + 1))};
}

} // namespace

MHLHashAhead::Outcome MHLHashAhead::read(std::size_t index, bool ahead, OpenFolder& folder) {
    return read(m_files[index].relativePath, *m_files[index].formats, index, ahead, folder);
}

MHLHashAhead::Outcome MHLHashAhead::readHere(std::string_view relativePath,
                                             const std::vector<MHLHashFormat>& formats) {
    try {
        return read(relativePath, formats, 0, false, m_takerFolder);
    } catch (const Abandoned&) {
        return stoppedOutcome();
    }
}

MHLHashAhead::Outcome MHLHashAhead::read(std::string_view relativePath, const std::vector<MHLHashFormat>& formats,
                                         std::size_t index, bool ahead, OpenFolder& folder) {
    // Files past the one being waited for are given up at a stop request;
    // that one is read to its end, as it would be without readers, unless
    // a stop is to end every file at once.
    auto giveUp = [&] {
        if (m_options.stopInsideFiles && m_stop.stop_requested()) return true;
        return ahead && (m_abandonAll.load(std::memory_order_relaxed) ||
                         (m_stop.stop_requested() && index > m_waitedFor.load(std::memory_order_relaxed)));
    };
    Outcome outcome;
    if (giveUp()) throw Abandoned{};
    auto count = [&](std::size_t bytes) {
        outcome.bytes += static_cast<std::int64_t>(bytes);
        if (giveUp()) throw Abandoned{};
    };
    try {
        const auto [folderPath, name] = split(relativePath);
        const bool byName =
            !name.empty() && !scopePathProblem(relativePath) && folder.open(m_scope, folderPath, m_options.scopeFd);
        // Ahead of the walk, a file whose folder cannot be opened without a
        // link (or by a path short enough) is given up; take() reads it if
        // the walk lists it after all.
        if (ahead && !byName) throw Abandoned{};
        if (ahead && m_options.regularFilesOnly) {
            struct stat kind {};
            if (::fstatat(folder.fd, name.c_str(), &kind, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(kind.st_mode))
                throw Abandoned{};
        }
        // The system's reader opens each file by name in its open folder:
        // most files of a card share their folder with the file before, and
        // a path from the root would be looked up component by component.
        // Its identity is only wanted for a second look in its turn: with a
        // cryptographic format it costs a lookup of its own.
        struct stat opened {};
        const bool identity = ahead && (m_lookAgain || m_options.keepIdentity);
        const auto openedAt = identity ? std::chrono::system_clock::now() : std::chrono::system_clock::time_point{};
        if (!m_hashFile && byName) {
            outcome.digests = MHLMultiHasher::hashFileIn(folder.fd, folder.path, name, formats, MHLMultiHasher::chunkSize,
                                                         count, identity ? &opened : nullptr);
            outcome.opened = FileIdentity::of(opened);
            outcome.unsettled = identity && !outcome.opened.settledAt(openedAt);
            return outcome;
        }
        if (identity && byName && ::fstatat(folder.fd, name.c_str(), &opened, AT_SYMLINK_NOFOLLOW) == 0) {
            outcome.opened = FileIdentity::of(opened);
            outcome.unsettled = !outcome.opened.settledAt(openedAt);
        }
        // Through the file function, which also names a folder that cannot
        // be opened and a path that would leave the scope.
        outcome.digests = hashFileWith(m_hashFile, joinScopePath(m_scope, relativePath), formats, count);
    } catch (const Abandoned&) {
        throw;
    } catch (...) {
        outcome.digests.clear();
        outcome.error = std::current_exception();
    }
    return outcome;
}

bool MHLHashAhead::unchanged(std::size_t index, const Outcome& outcome) {
    return stillAsRead(m_files[index].relativePath, outcome);
}

bool MHLHashAhead::stillAsRead(std::string_view relativePath, const Outcome& outcome) {
    const auto [folderPath, name] = split(relativePath);
    struct stat now {};
    try {
        return outcome.opened.inode != 0 && !outcome.unsettled && !name.empty() && m_takerFolder.open(m_scope, folderPath, m_options.scopeFd) &&
               ::fstatat(m_takerFolder.fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
               FileIdentity::of(now) == outcome.opened;
    } catch (const std::exception&) {
        return false;  // a path that leaves the scope: read to be refused
    }
}

void MHLHashAhead::run() {
    OpenFolder folder;
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (!m_ending && m_next < m_files.size() && m_next >= m_taken + m_slots.size()) {
            ++m_sleepingReaders;
            m_room.wait(lock);
            --m_sleepingReaders;
        }
        if (m_ending || m_next >= m_files.size()) return;
        const std::size_t index = m_next++;
        lock.unlock();
        Slot filled;
        filled.file = index;
        try {
            filled.outcome = read(index, true, folder);
        } catch (const Abandoned&) {
            filled.abandoned = true;
        }
        lock.lock();
        m_slots[index % m_slots.size()] = std::move(filled);
        if (m_takerWaits && index == m_taken) m_ready.notify_one();
    }
}

MHLHashAhead::Outcome MHLHashAhead::collect(std::size_t index, bool& abandoned) {
    std::unique_lock lock(m_mutex);
    auto& slot = m_slots[index % m_slots.size()];
    if (slot.file != index) {
        // Readers asleep for want of room must not sleep through this wait.
        if (m_sleepingReaders > 0) m_room.notify_all();
        m_takerWaits = true;
        m_ready.wait(lock, [&] { return slot.file == index; });
        m_takerWaits = false;
    }
    Outcome outcome = std::move(slot.outcome);
    abandoned = slot.abandoned;
    slot = Slot{};
    m_taken = index + 1;
    // Woken once half the window is free rather than for every file: each
    // wake costs this thread a system call.
    const bool wake = m_sleepingReaders > 0 && m_taken + m_slots.size() - m_next >= m_slots.size() / 2;
    lock.unlock();
    if (wake) m_room.notify_all();
    return outcome;
}

void MHLHashAhead::pass(std::size_t index) {
    m_waitedFor.store(index, std::memory_order_relaxed);
    if (m_threads.empty()) return;
    bool abandoned = false;
    collect(index, abandoned);
}

MHLHashAhead::Outcome MHLHashAhead::take(std::size_t index) {
    m_waitedFor.store(index, std::memory_order_relaxed);
    if (m_threads.empty()) return readInTurn(index);
    bool abandoned = false;
    auto outcome = collect(index, abandoned);
    if (abandoned && m_options.stopInsideFiles && m_stop.stop_requested()) return stoppedOutcome();
    // A file given up at a stop request and one that could not be read are
    // read again here. Looking again, what is handed over is the file as
    // it is now, as if it were read only now: one that changed since it
    // was read is read again too.
    if (abandoned || outcome.error || (m_lookAgain && !unchanged(index, outcome))) return readInTurn(index);
    return outcome;
}

MHLHashAhead::Outcome MHLHashAhead::readInTurn(std::size_t index) {
    try {
        return read(index, false, m_takerFolder);
    } catch (const Abandoned&) {
        return stoppedOutcome();
    }
}

MHLHashAhead::Outcome MHLHashAhead::stoppedOutcome() {
    Outcome outcome;
    outcome.stopped = true;
    return outcome;
}

} // namespace reelkit
