#include "sync/InlineHashingCopier.h"

#include "mhl/MHLMultiHasher.h"
#include "platform/FileDescriptor.h"
#include "platform/FileIOSizes.h"
#include "platform/FileIdentity.h"
#include "platform/SequentialFileReader.h"
#include "sync/SyncDestinationNames.h"
#include "sync/SyncSourceCheck.h"
#include "sync/SyncThreadBody.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace reelkit::InlineHashingCopier {
namespace {

namespace fs = std::filesystem;

std::string errorText(int error) { return std::system_category().message(error); }

/// A name for a file being written, never one a user would choose.
std::string temporaryName() {
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t salt = [] {
        std::random_device random;
        return (static_cast<std::uint64_t>(random()) << 32) ^ random();
    }();
    static const pid_t pid = ::getpid();
    return fmt::format(".reelkit-{:x}-{:x}-{:x}.partial", pid, salt, counter.fetch_add(1));
}

/// An open destination folder, shared by the files written into it: a
/// file waiting for its flush may be renamed (or removed) after the walk
/// has left its folder, even after an error unwound the walk, so the
/// folder's descriptor must live as long as the last of its files.
using SharedFolder = std::shared_ptr<const FileDescriptor>;

/// Removes the temporary file of a copy that did not finish.
class PartialFile {
public:
    PartialFile(SharedFolder directory, std::string name)
        : m_directory(std::move(directory))
        , m_name(std::move(name)) {}
    ~PartialFile() {
        if (m_armed) ::unlinkat(m_directory->get(), m_name.c_str(), 0);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    void release() noexcept { m_armed = false; }
    const std::string& name() const noexcept { return m_name; }
    int directoryFd() const noexcept { return m_directory->get(); }

private:
    SharedFolder m_directory;
    std::string m_name;
    bool m_armed = true;
};

using ModificationDate = std::optional<std::pair<std::int64_t, std::int64_t>>;

/// The folder `name` in `parentFd`, created when missing; a link or a file
/// there is refused, never followed or removed.
FileDescriptor openOrCreateFolder(int parentFd, const std::string& name, const fs::path& shownPath,
                                  Result& result, bool& made) {
    made = false;
    struct stat info {};
    if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(info.st_mode))
            throw CopyError::destinationUnwritable(shownPath, "a file already exists at this path");
    } else if (errno != ENOENT) {
        throw CopyError::destinationUnwritable(shownPath, errorText(errno));
    } else if (::mkdirat(parentFd, name.c_str(), 0777) == 0) {
        ++result.directoriesCreated;
        made = true;
    } else if (errno != EEXIST) {
        throw CopyError::destinationUnwritable(shownPath, errorText(errno));
    }
    FileDescriptor folder(
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        throw CopyError::destinationUnwritable(
            shownPath, errno == ENOTDIR || errno == ELOOP ? "a file already exists at this path" : errorText(errno));
    }
    return folder;
}

void setModificationDate(int fd, const ModificationDate& date) {
    if (!date) return;
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(date->first), static_cast<long>(date->second)}};
    ::futimens(fd, times); // a copy is good without its date
}

/// Why a file read in full is no copy of the card's: it did not read as
/// many bytes as it had at the start, or something of its identity moved.
std::string changedText(const FileIdentity& before, const FileIdentity& after, std::int64_t read) {
    if (read != before.size)
        return fmt::format("the file changed while it was copied ({} bytes at the start, {} read)", before.size, read);
    // The same file, read in full: only its size or its times can move.
    auto same = after;
    same.device = before.device;
    same.inode = before.inode;
    return "the file changed while it was copied (" + describeChange(before, same).value_or("it was written to") + ")";
}

/// The text of a source path that names another file once its copy was read.
constexpr const char* replacedText = "the file changed while it was copied (it was replaced by another file)";

/// How written files reach the disk before they get their final names.
enum class Flush {
    /// Each file with its own fdatasync. Wherever a file system's syncfs
    /// may stop short of the drive (FAT, exFAT, NTFS, network and FUSE
    /// file systems), this is the only flush that is sure.
    eachFile,
    /// Many files with one syncfs, which on these file systems writes every
    /// file's data, commits the metadata, flushes the drive's cache and
    /// reports any write error since the copy began: one journal commit
    /// for hundreds of files instead of one per file.
    fileSystem,
};

/// What the writer needs to know of the destination's file system.
struct Destination {
    Flush flush = Flush::eachFile;
    /// tmpfs and ramfs keep files in memory: their pages can never be
    /// given back, and asking for it makes every processor drain its page
    /// lists.
    bool inMemory = false;
};

Destination destinationOf(int destinationFd) {
    struct statfs info {};
    if (::fstatfs(destinationFd, &info) != 0) return {};
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
        return {Flush::fileSystem, false};
    case TMPFS_MAGIC:
        return {Flush::fileSystem, true};
    case RAMFS_MAGIC:
        return {Flush::eachFile, true};
    default:
        return {};
    }
}

/// The ring's bytes, mapped for one copy and unmapped at its end: never
/// taken from the allocator, which would keep a freed chunk this large in
/// its pools (and in the program's memory) from one run to the next.
class RingMemory {
public:
    explicit RingMemory(std::size_t size)
        : m_size(size)
        , m_data(static_cast<char*>(
              ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {
        if (m_data == MAP_FAILED) throw std::bad_alloc();
    }
    ~RingMemory() { ::munmap(m_data, m_size); }
    RingMemory(const RingMemory&) = delete;
    RingMemory& operator=(const RingMemory&) = delete;
    char* get() const noexcept { return m_data; }

private:
    std::size_t m_size;
    char* m_data;
};

// The stream of work from the reading thread to the writing one, in the
// order the walk meets it.

/// A source file whose copy begins: created under a temporary name.
struct FileStart {
    SharedFolder folder;
    std::string name;
    fs::path shownPath;
    std::string relativePath;
    /// The folder was made by this copy: nothing of the name stands there
    /// but what the copy puts there (and renaming refuses a folder anyway).
    bool freshFolder = false;
};
/// The next bytes of the file begun last, at `offset` in the ring.
struct Bytes {
    std::size_t offset = 0;
    std::size_t count = 0;
    /// Ring bytes given back once written: `count` and the unused end of
    /// the ring skipped before them.
    std::size_t release = 0;
};
/// The end of the file begun last: read in full and unchanged (then
/// committed), or given up (then its temporary file is removed).
struct FileEnd {
    bool complete = false;
    MHLHashValues digests;
    ModificationDate date;
    mode_t mode = 0;
    /// The source file as it was read, unchanged from start to end.
    FileIdentity identity;
};
/// A folder whose files were all handed over: once they have their names,
/// it reaches the disk and takes its source's date.
struct FolderDone {
    SharedFolder folder;
    fs::path shownPath;
    ModificationDate date;
};
// All but the bytes are held apart: kept inside the variant, GCC 12 warns
// of uninitialised members on every move.
using Work = std::variant<Bytes, std::unique_ptr<FileStart>, std::unique_ptr<FileEnd>,
                          std::unique_ptr<FolderDone>>;

/// A file written in full under its temporary name, waiting for its flush
/// and its name.
struct WrittenFile {
    FileDescriptor target;
    std::unique_ptr<PartialFile> partial;
    std::string name;
    fs::path shownPath;
    std::string relativePath;
    MHLHashValues digests;
    FileIdentity identity;
};

/// Writes what the reading thread hands over, on a thread of its own, so
/// that reading and hashing the next bytes overlap with writing these.
///
/// Written files are flushed in batches by a third thread, the committer,
/// while the writer goes on with the next batch: the drive then works
/// while the next files are written, instead of after them. A file gets its
/// final name only after its flush, and batches are committed one at a
/// time, their files and folders named and finished strictly in the order
/// they were handed over.
///
/// A flush that races the writer's next bytes makes a journalling file
/// system's commit chase them (which once made a copy's time swing by three
/// times from run to run), so what a flush can find unwritten is bounded:
/// a large file keeps only a few chunks ahead of the disk, and the
/// writer fills no more than one batch while the one before is flushed.
class Writer {
    using Batch = std::vector<std::variant<WrittenFile, FolderDone>>;

public:
    struct Done {
        std::string relativePath;
        MHLHashValues digests;
        FileIdentity identity;
    };

    Writer(SharedFolder root, fs::path rootShownPath, std::int64_t chunkSize)
        : m_root(std::move(root))
        , m_rootShownPath(std::move(rootShownPath))
        , m_destination(destinationOf(m_root->get()))
        , m_flush(m_destination.flush)
        , m_syncEvery(static_cast<std::size_t>(chunkSize))
        , m_capacity(static_cast<std::size_t>(chunkSize))
        , m_ring(m_capacity) {
        m_committer = std::thread([this] { untilEnded([this] { commitBatches(); }); });
        try {
            m_thread = std::thread([this] { untilEnded([this] { run(); }); });
        } catch (...) {
            // No destructor runs for a writer that was never made.
            {
                std::lock_guard lock(m_mutex);
                m_allWritten = true;
                m_commit.notify_all();
            }
            m_committer.join();
            throw;
        }
    }
    ~Writer() {
        close();
        m_thread.join();
        m_committer.join();
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    /// What this copy has put in place so far.
    SyncDestinationNames::PlacedEntries& placed() noexcept { return m_placed; }

    /// Room for `want` bytes (at most the ring's size) in one piece; waits
    /// for the writer to give it back.
    /// @throws CopyError the writer's first error.
    char* reserve(std::size_t want, std::size_t& release) {
        std::unique_lock lock(m_mutex);
        const std::size_t at = m_produced % m_capacity;
        std::size_t skip = m_capacity - at < want ? m_capacity - at : 0;
        // An empty ring starts again at its beginning: a card of small files
        // then keeps reusing the same few pages instead of touching all of
        // the ring, which stays memory of the program until the copy ends.
        if (m_produced == m_consumed && at != 0 && at >= want) skip = m_capacity - at;
        m_space.wait(
            lock, [&] { return m_error || m_capacity - (m_produced - m_consumed) >= skip + want; });
        if (m_error) throw *m_error;
        release = skip;
        return m_ring.get() + (m_produced + skip) % m_capacity;
    }

    /// Hands over `count` bytes written at `data` (from reserve(), with the
    /// `skip` it gave).
    void putBytes(const char* data, std::size_t count, std::size_t skip) {
        if (count == 0) return;
        Bytes bytes{static_cast<std::size_t>(data - m_ring.get()), count, skip + count};
        std::lock_guard lock(m_mutex);
        m_produced += bytes.release;
        push(std::move(bytes));
    }

    template <typename Item> void put(Item item) {
        auto work = std::make_unique<Item>(std::move(item));
        std::unique_lock lock(m_mutex);
        // Bytes are bounded by the ring; a card of empty files by this.
        m_space.wait(lock, [&] { return m_error || m_queue.size() < maxQueued; });
        push(std::move(work));
    }

    /// @throws CopyError the writer's first error, if there was one.
    void throwIfFailed() {
        std::lock_guard lock(m_mutex);
        if (m_error) throw *m_error;
    }

    /// Files named since the last call, in order, and the bytes written.
    std::vector<Done> takeDone(std::int64_t& bytesWritten) {
        std::lock_guard lock(m_mutex);
        bytesWritten = m_bytesWritten;
        return std::exchange(m_done, {});
    }

    /// Nothing more comes: everything handed over is written, flushed and
    /// named (or dropped after an error) before finish() returns.
    void finish() {
        close();
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [&] { return m_finished; });
    }

private:
    void push(Work work) {
        m_queue.push_back(std::move(work));
        if (m_waiting) m_ready.notify_one();
    }

    void close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_ready.notify_one();
    }

    /// The first error wins; the writer and the committer both stop at it.
    void fail(const CopyError& error) {
        if (m_failed.exchange(true)) return;
        std::lock_guard lock(m_mutex);
        m_error = error;
        m_space.notify_all();
    }

    /// A thread's loop, taken up again after anything it throws: the copy
    /// fails with it, and the thread goes on to its end (handling what comes
    /// without writing or committing it), for the copy and the other thread
    /// wait for that end. An error that left the thread would end the program.
    template <typename Loop>
    void untilEnded(Loop loop) {
        while (const auto failed = SyncThreadBody::failure(loop))
            fail(CopyError::destinationUnwritable(m_rootShownPath, *failed));
    }

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_waiting = true;
            m_ready.wait(lock, [&] { return !m_queue.empty() || m_closed; });
            m_waiting = false;
            if (m_queue.empty()) break;
            // Everything that waits is taken at once, so that a burst of
            // small files costs one hand-over.
            std::deque<Work> taken = std::exchange(m_queue, {});
            m_space.notify_all();
            lock.unlock();
            std::size_t released = 0;
            for (auto& work : taken) {
                if (auto* bytes = std::get_if<Bytes>(&work)) {
                    if (!m_failed) write(*bytes);
                    released += bytes->release;
                    // Room comes back as soon as it is written.
                    if (released >= m_capacity / 4) released = giveBack(released);
                    continue;
                }
                // Before what may wait for a flush.
                released = giveBack(released);
                if (m_failed)
                    dropCurrent();
                else
                    std::visit([this](auto& item) { handle(item); }, work);
            }
            giveBack(released);
            lock.lock();
        }
        lock.unlock();
        dropCurrent();
        if (!m_failed) handOver();
        m_batch.clear(); // what was never named is removed here
        lock.lock();
        m_allWritten = true;
        m_commit.notify_all();
    }

    /// The committer's loop: one batch at a time, in the order handed over.
    void commitBatches() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_commit.wait(lock, [&] { return m_pending || m_allWritten; });
            if (!m_pending) break;
            // The writer leaves the batch alone until it is gone, and hands
            // over the next one only then: two batches at most are open.
            lock.unlock();
            if (!m_failed) commit(*m_pending);
            m_pending->clear(); // what was never named is removed here
            lock.lock();
            m_pending.reset();
            m_commit.notify_all();
        }
        lock.unlock();
        // The renames and the folders' dates of the last batch.
        if (!m_failed && m_flush == Flush::fileSystem && ::syncfs(m_root->get()) != 0)
            fail(CopyError::destinationUnwritable(m_rootShownPath, errorText(errno)));
        lock.lock();
        m_finished = true;
        m_space.notify_all();
    }

    /// Returns 0, what is left to give back.
    std::size_t giveBack(std::size_t released) {
        if (released == 0) return 0;
        std::lock_guard lock(m_mutex);
        m_consumed += released;
        m_space.notify_all();
        return 0;
    }

    void handle(FileStart& start) {
        dropCurrent();
        auto partial = std::make_unique<PartialFile>(start.folder, temporaryName());
        FileDescriptor target(::openat(start.folder->get(), partial->name().c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!target) {
            partial->release();
            fail(CopyError::destinationUnwritable(start.shownPath, "could not create the file"));
            return;
        }
        m_current = WrittenFile{std::move(target),
                                std::move(partial),
                                std::move(start.name),
                                std::move(start.shownPath),
                                std::move(start.relativePath),
                                {}};
        m_written = 0;
        m_synced = 0;
        m_released = 0;
    }

    void handle(const Bytes& bytes) { write(bytes); }
    template <typename Item> void handle(std::unique_ptr<Item>& item) { handle(*item); }

    void write(const Bytes& bytes) {
        if (!m_current) return;
        const char* data = m_ring.get() + bytes.offset;
        for (std::size_t done = 0; done < bytes.count;) {
            const ssize_t put = ::write(m_current->target.get(), data + done, bytes.count - done);
            if (put < 0) {
                if (errno == EINTR) continue;
                const int error = errno;
                fail(CopyError::destinationUnwritable(m_current->shownPath, errorText(error)));
                dropCurrent();
                return;
            }
            done += static_cast<std::size_t>(put);
        }
        m_written += static_cast<off_t>(bytes.count);
        {
            std::lock_guard lock(m_mutex);
            m_bytesWritten += static_cast<std::int64_t>(bytes.count);
        }
        if (static_cast<std::size_t>(m_written - m_synced) >= m_syncEvery && !startWriteBack())
            return;
        // Two chunks behind, wait for the disk and give the chunk's pages
        // back: a large copy then runs at the drive's pace on a few
        // megabytes of memory, instead of filling the page cache with
        // gigabytes for which every other program's cache is evicted (and
        // that a virtual machine's host must first supply).
        while (!m_destination.inMemory &&
               m_synced - m_released > static_cast<off_t>(2 * m_syncEvery)) {
            const auto length = static_cast<off_t>(m_syncEvery);
            if (::sync_file_range(m_current->target.get(), m_released, length,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                      SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
                writeBackFailed();
                return;
            }
            ::posix_fadvise(m_current->target.get(), m_released, length, POSIX_FADV_DONTNEED);
            m_released += length;
        }
    }

    /// Starts writing what is not yet on its way to the disk, so that the
    /// flush at the end has little left to wait for.
    bool startWriteBack() {
        if (m_written > m_synced &&
            ::sync_file_range(m_current->target.get(), m_synced, m_written - m_synced,
                              SYNC_FILE_RANGE_WRITE) != 0) {
            writeBackFailed();
            return false;
        }
        m_synced = m_written;
        return true;
    }

    /// A write error met here is reported to this call only (the next
    /// flush no longer sees it): it ends the copy now.
    void writeBackFailed() {
        fail(CopyError::destinationUnwritable(m_current->shownPath, errorText(errno)));
        dropCurrent();
    }

    void handle(FileEnd& end) {
        if (!m_current) return;
        if (!end.complete) {
            dropCurrent();
            return;
        }
        if (!startWriteBack()) return;
        // Before the flush, so that it carries them: file systems without
        // permissions (exFAT) refuse the mode, and a copy is good without
        // it or its date.
        (void)::fchmod(m_current->target.get(), end.mode & 07777);
        setModificationDate(m_current->target.get(), end.date);
        m_current->digests = std::move(end.digests);
        m_current->identity = end.identity;
        m_batchBytes += m_written;
        m_batch.emplace_back(std::move(*m_current));
        m_current.reset();
        const auto now = std::chrono::steady_clock::now();
        if (m_batchFiles++ == 0) m_batchStarted = now;
        // A slow card still shows its files arriving every few seconds.
        if (m_batchFiles >= maxBatchFiles || m_batchBytes >= maxBatchBytes ||
            now - m_batchStarted >= maxBatchWait)
            handOver();
    }

    void handle(FolderDone& folder) { m_batch.emplace_back(std::move(folder)); }

    /// The temporary file of a copy that did not finish goes.
    void dropCurrent() { m_current.reset(); }

    /// Hands the batch to the committer, once it is done with the one before.
    void handOver() {
        if (m_batch.empty()) return;
        {
            std::unique_lock lock(m_mutex);
            m_commit.wait(lock, [&] { return !m_pending; });
            m_pending = std::move(m_batch);
            m_commit.notify_all();
        }
        m_batch.clear();
        m_batchFiles = 0;
        m_batchBytes = 0;
    }

    /// Flushes the files of the batch, then names them and finishes its
    /// folders in order. The first error ends the copy: files not named by
    /// then are removed.
    void commit(Batch& batch) {
        if (const auto error = flushBatch(batch)) {
            fail(*error);
        } else {
            for (auto& entry : batch) {
                if (auto* file = std::get_if<WrittenFile>(&entry)) {
                    // On the disk now: its pages go back too.
                    if (!m_destination.inMemory)
                        ::posix_fadvise(file->target.get(), 0, 0, POSIX_FADV_DONTNEED);
                    if (const int closeError = file->target.close(); closeError != 0) {
                        fail(CopyError::destinationUnwritable(file->shownPath,
                                                              errorText(closeError)));
                        break;
                    }
                    // Never over a file this copy wrote, nor over one a drive
                    // blind to case finds under this name.
                    if (const auto refused = SyncDestinationNames::place(
                            file->partial->directoryFd(), file->partial->name(), file->name, m_placed)) {
                        file->partial->release();
                        fail(CopyError::destinationUnwritable(file->shownPath, *refused));
                        break;
                    }
                    file->partial->release();
                    std::lock_guard lock(m_mutex);
                    m_done.push_back(
                        Done{std::move(file->relativePath), std::move(file->digests), file->identity});
                } else {
                    auto& folder = std::get<FolderDone>(entry);
                    // Its renames reach the disk with the next syncfs.
                    if (m_flush == Flush::eachFile && ::fsync(folder.folder->get()) != 0) {
                        fail(CopyError::destinationUnwritable(folder.shownPath, errorText(errno)));
                        break;
                    }
                    setModificationDate(folder.folder->get(), folder.date);
                }
            }
        }
    }

    std::optional<CopyError> flushBatch(Batch& batch) {
        std::vector<WrittenFile*> files;
        for (auto& entry : batch)
            if (auto* file = std::get_if<WrittenFile>(&entry)) files.push_back(file);
        if (files.empty()) return std::nullopt;
        if (m_flush == Flush::fileSystem && files.size() > 1) {
            // One file's flush besides: where the driver's syncfs leaves the
            // drive's cache alone (ext2), it still flushes it, after all
            // the writes.
            if (::syncfs(m_root->get()) == 0 && ::fdatasync(files.back()->target.get()) == 0)
                return std::nullopt;
            const int error = errno;
            // Each file reports its own write errors: the first one names it.
            for (auto* file : files)
                if (::fdatasync(file->target.get()) != 0)
                    return CopyError::destinationUnwritable(file->shownPath, errorText(errno));
            return CopyError::destinationUnwritable(m_rootShownPath, errorText(error));
        }
        for (auto* file : files)
            if (::fdatasync(file->target.get()) != 0)
                return CopyError::destinationUnwritable(file->shownPath, errorText(errno));
        return std::nullopt;
    }

    // Flushed together: few enough open files and unflushed bytes that a
    // batch stays small, enough to share one commit.
    static constexpr int maxBatchFiles = filesUnderTemporaryNamesAtMost / 2;
    static constexpr off_t maxBatchBytes = off_t{256} * 1024 * 1024;
    static constexpr std::chrono::seconds maxBatchWait{2};
    static constexpr std::size_t maxQueued = 4096;

    SyncDestinationNames::PlacedEntries m_placed;
    const SharedFolder m_root;
    const fs::path m_rootShownPath;
    const Destination m_destination;
    const Flush m_flush;
    const std::size_t m_syncEvery;

    // The ring of bytes read and not yet written, shared with the reader.
    const std::size_t m_capacity;
    const RingMemory m_ring;
    std::uint64_t m_produced = 0;
    std::uint64_t m_consumed = 0;

    std::mutex m_mutex;
    std::condition_variable m_ready; // work handed over, or closed
    std::condition_variable m_space; // ring bytes given back, an error, or finished
    std::condition_variable m_commit; // a batch handed over or done, or all written
    std::deque<Work> m_queue;
    bool m_waiting = false;
    bool m_closed = false;
    bool m_finished = false;
    std::optional<CopyError> m_error;
    std::optional<Batch> m_pending; // handed to the committer, not yet done
    bool m_allWritten = false;
    std::atomic<bool> m_failed = false;
    std::vector<Done> m_done;
    std::int64_t m_bytesWritten = 0;

    // The writing thread's own.
    std::optional<WrittenFile> m_current;
    off_t m_written = 0;
    off_t m_synced = 0;
    off_t m_released = 0;
    Batch m_batch;
    int m_batchFiles = 0;
    off_t m_batchBytes = 0;
    std::chrono::steady_clock::time_point m_batchStarted;

    std::thread m_committer;
    std::thread m_thread;
};

/// Reads, hashes and hands over one open regular source file.
/// The copy takes its source's modification date, or `date` when given.
/// `stillThere` tells whether the source's path still names the file read
/// (its device and inode): a copy of a file replaced under it is of a file
/// the card no longer holds.
void readFile(FileDescriptor source, const fs::path& from, FileStart start,
              const std::set<MHLHashFormat>& formats, std::int64_t chunkSize,
              const IsCancelled& isCancelled, Writer& writer,
              const std::function<bool(const struct stat&)>& stillThere,
              std::optional<ModificationDate> date = std::nullopt,
              std::int64_t* bytesRead = nullptr) {
    const std::vector<MHLHashFormat> list(formats.begin(), formats.end());
    MHLMultiHasher hasher(list);

    struct stat opened {};
    if (::fstat(source.get(), &opened) != 0)
        throw CopyError::sourceUnreadable(from, errorText(errno));
    if (!S_ISREG(opened.st_mode))
        throw CopyError::sourceUnreadable(from, "not a regular file any more");
    // A copy is good only when the file read as many bytes as it had and
    // kept its size and times to the end.
    const auto before = FileIdentity::of(opened);
    // Those times tell a write during the read only once the clock has
    // ticked past the file's last change; a file changed a moment ago is
    // looked at again once it has, and is not copied if it moved meanwhile.
    if (const auto openedAt = std::chrono::system_clock::now(); !before.settledAt(openedAt)) {
        std::this_thread::sleep_until(before.settlesAt() + std::chrono::milliseconds(1));
        struct stat again {};
        if (::fstat(source.get(), &again) != 0) throw CopyError::sourceUnreadable(from, errorText(errno));
        const auto settled = FileIdentity::of(again);
        if (!(settled == before)) throw CopyError::sourceUnreadable(from, changedText(before, settled, before.size));
    }
    if (before.size >= sequentialAdviceFromBytes)
        ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    struct stat existing {};
    if (!start.freshFolder &&
        ::fstatat(start.folder->get(), start.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(existing.st_mode))
        throw CopyError::destinationUnwritable(start.shownPath, errorText(EISDIR));

    writer.put(std::move(start));
    // From here on the writer holds a temporary file: an error or a cancel
    // tells it to remove it.
    bool complete = false;
    struct Abandon {
        Writer& writer;
        const bool& complete;
        ~Abandon() {
            if (!complete) writer.put(FileEnd{});
        }
    } abandon{writer, complete};

    const auto chunk = static_cast<std::size_t>(chunkSize);
    // Reads of part of a chunk, so that the writer empties one part of the
    // ring while the next is read; from memory no larger than the core's
    // cache, so that the hash takes each piece while it is still there.
    constexpr std::size_t piecesPerChunk = 4;
    const std::size_t drivePiece = std::max<std::size_t>(1, chunk / piecesPerChunk);
    const std::size_t memoryPiece = std::min(cacheSizedReadBytes(), drivePiece);
    SequentialFileReader reader(source.get(), static_cast<std::uint64_t>(std::max<std::int64_t>(before.size, 0)));
    // Past the size the file had when opened, reads this large look for
    // bytes it gained meanwhile.
    constexpr std::size_t probe = 64 * 1024;
    std::int64_t read = 0;
    for (;;) {
        // One chunk per round: a cancel is seen before each, as is the end.
        if (isCancelled && isCancelled()) throw CopyError::cancelled();
        std::size_t inChunk = 0;
        for (;;) {
            const std::size_t room = std::min(reader.nextReadBytes(memoryPiece, drivePiece), chunk - inChunk);
            const std::int64_t left = before.size - read;
            const std::size_t want =
                left > 0 ? static_cast<std::size_t>(std::min<std::int64_t>(left, room))
                         : std::min(room, probe);
            std::size_t skip = 0;
            char* buffer = writer.reserve(want, skip);
            const ssize_t got = reader.read(buffer, want);
            if (got < 0) throw CopyError::sourceUnreadable(from, errorText(errno));
            const auto count = static_cast<std::size_t>(got);
            if (count > 0) {
                hasher.update(buffer, count);
                writer.putBytes(buffer, count, skip);
                read += got;
                inChunk += count;
                if (bytesRead) *bytesRead += got;
            }
            if (count < want || inChunk == chunk || read == before.size) break;
        }
        if (inChunk == 0) break;
    }
    // A file that grew, shrank or was rewritten while it was read gives a
    // copy that matches neither its old nor its new content.
    struct stat ended {};
    if (::fstat(source.get(), &ended) != 0)
        throw CopyError::sourceUnreadable(from, errorText(errno));
    const auto after = FileIdentity::of(ended);
    if (read != before.size || after.size != before.size)
        throw CopyError::sourceUnreadable(from, changedText(before, after, read));
    if (stillThere && !stillThere(ended)) throw CopyError::sourceUnreadable(from, replacedText);
    if (!after.sameState(before)) throw CopyError::sourceUnreadable(from, changedText(before, after, read));

    complete = true;
    writer.put(
        FileEnd{true, hasher.finalizeValues(),
                date ? *date : std::make_pair(before.modifiedSeconds, before.modifiedNanoseconds),
                opened.st_mode, after});
}

/// An entry of a source folder, with the type its listing gave (DT_UNKNOWN
/// where the file system gives none): a hint only, never trusted.
struct Listed {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

/// The entries of the open folder `folderFd`, by name in ascending byte order.
std::vector<Listed> listFolder(int folderFd, const fs::path& shownPath) {
    // fdopendir takes the descriptor over; the walk keeps its own.
    const int listing = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) throw CopyError::sourceUnreadable(shownPath, errorText(errno));
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        const int error = errno;
        ::close(listing);
        throw CopyError::sourceUnreadable(shownPath, errorText(error));
    }
    ::rewinddir(dir);
    std::vector<Listed> entries;
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({std::string(name), entry->d_type});
    }
    ::closedir(dir);
    if (error != 0) throw CopyError::sourceUnreadable(shownPath, errorText(error));
    std::sort(entries.begin(), entries.end(),
              [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return entries;
}

/// Asks the drive for the files a folder's walk reaches next while it
/// copies the one before: a card of thousands of small files otherwise
/// waits for one small read after another, each a round trip to the card,
/// where asking for many at once lets the drive and the kernel merge and
/// overlap them. Only a hint: what is copied, and checked, is what the
/// copy itself reads.
class ReadAhead {
public:
    ReadAhead(int folderFd, const std::vector<Listed>& entries)
        : m_folderFd(folderFd)
        , m_entries(entries) {}

    /// Keeps the window ahead of entry `at` asked for.
    void before(std::size_t at) {
        if (m_next <= at) {
            m_next = at + 1;
            m_bytesAhead = 0;
            m_sizes.clear();
        } else if (!m_sizes.empty()) {
            m_bytesAhead -= std::min(m_bytesAhead, m_sizes.front());
            m_sizes.pop_front();
        }
        while (m_next < m_entries.size() && m_next <= at + maxFiles && m_bytesAhead < maxBytes) {
            const auto& entry = m_entries[m_next++];
            m_sizes.push_back(entry.type == DT_REG ? ask(entry.name) : 0);
            m_bytesAhead += m_sizes.back();
        }
    }

private:
    /// The bytes asked for. Opened without blocking, so that a FIFO put in
    /// the file's place never stops the walk here.
    std::int64_t ask(const std::string& name) const {
        FileDescriptor file(
            ::openat(m_folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file) return 0;
        struct stat info {};
        if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
        const auto size = std::min<std::int64_t>(info.st_size, maxBytes);
        ::posix_fadvise(file.get(), 0, size, POSIX_FADV_WILLNEED);
        return size;
    }

    // Enough to keep a drive's queue full of small reads; little enough
    // memory that a large file's own read-ahead does the rest.
    static constexpr std::size_t maxFiles = 64;
    static constexpr std::int64_t maxBytes = 8 * 1024 * 1024;

    int m_folderFd;
    const std::vector<Listed>& m_entries;
    std::size_t m_next = 0;
    std::int64_t m_bytesAhead = 0;
    std::deque<std::int64_t> m_sizes;
};

/// Walks the source through open folder descriptors, so that no length of
/// path limits the copy and a rename above the walk cannot redirect it.
/// Every failure to list, stat or open the source ends the run: a card that
/// goes away mid-copy must never look like a card with fewer files.
struct TreeCopy {
    const fs::path& source;
    const fs::path& destination;
    const std::string& relativePath;
    const std::set<MHLHashFormat>& formats;
    std::int64_t chunkSize;
    const IsCancelled& isCancelled;
    Result& result;
    Writer& writer;
    std::function<void()> collect;
    const LeaveOutFn& leaveOut;

    /// A link is copied as a link, with the same target text, as rsync and
    /// cp copy it: never followed, on either side. It takes the place of a
    /// file or link of its name, never of a folder.
    void copyLink(int sourceFd, int destinationFd, const std::string& name, const fs::path& from,
                  const fs::path& to, const struct stat& info) {
        std::string target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1, '\0');
        for (;;) {
            const ssize_t length = ::readlinkat(sourceFd, name.c_str(), target.data(), target.size());
            if (length < 0) throw CopyError::sourceUnreadable(from, errorText(errno));
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2); // the link grew since it was read
        }
        struct stat existing {};
        if (::fstatat(destinationFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(existing.st_mode))
            throw CopyError::destinationUnwritable(to, errorText(EISDIR));
        const auto temporary = temporaryName();
        if (::symlinkat(target.c_str(), destinationFd, temporary.c_str()) != 0)
            throw CopyError::destinationUnwritable(to, errorText(errno));
        const timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
        ::utimensat(destinationFd, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW); // good without its date
        if (const auto refused = SyncDestinationNames::place(destinationFd, temporary, name, writer.placed()))
            throw CopyError::destinationUnwritable(to, *refused);
    }

    std::string fullRelative(const std::string& inside) const {
        return relativePath.empty() ? inside : relativePath + "/" + inside;
    }

    void copyFolder(int sourceFd, const SharedFolder& destinationFolder,
                    const std::string& inside, bool freshFolder = false) {
        const int destinationFd = destinationFolder->get();
        const auto shownSource = inside.empty() ? source : source / inside;
        const auto entries = listFolder(sourceFd, shownSource);
        ReadAhead readAhead(sourceFd, entries);
        for (std::size_t at = 0; at < entries.size(); ++at) {
            const std::string& name = entries[at].name;
            readAhead.before(at);
            collect();
            writer.throwIfFailed();
            if (isCancelled && isCancelled()) throw CopyError::cancelled();
            const std::string entryInside = inside.empty() ? name : inside + "/" + name;
            const auto from = source / entryInside;
            const auto to = destination / entryInside;
            struct stat info {};
            if (::fstatat(sourceFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                throw CopyError::sourceUnreadable(from, errorText(errno));
            if (S_ISDIR(info.st_mode)) {
                FileDescriptor child(::openat(sourceFd, name.c_str(),
                                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!child) throw CopyError::sourceUnreadable(from, errorText(errno));
                bool made = false;
                SharedFolder folder = std::make_shared<const FileDescriptor>(
                    openOrCreateFolder(destinationFd, name, to, result, made));
                copyFolder(child.get(), folder, entryInside, made);
                // Finished after its files' renames, with the source's date.
                writer.put(
                    FolderDone{std::move(folder), to,
                               std::make_pair(static_cast<std::int64_t>(info.st_mtim.tv_sec),
                                              static_cast<std::int64_t>(info.st_mtim.tv_nsec))});
            } else if (S_ISREG(info.st_mode)) {
                if (leaveOut && leaveOut(fullRelative(entryInside))) continue;
                FileDescriptor file(
                    ::openat(sourceFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                if (!file) throw CopyError::sourceUnreadable(from, errorText(errno));
                const auto stillThere = [sourceFd, &name](const struct stat& read) {
                    struct stat now {};
                    return ::fstatat(sourceFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                           now.st_dev == read.st_dev && now.st_ino == read.st_ino;
                };
                readFile(std::move(file), from,
                         FileStart{destinationFolder, name, to, fullRelative(entryInside), freshFolder}, formats,
                         chunkSize, isCancelled, writer, stillThere, std::nullopt, &result.bytesRead);
            } else if (S_ISLNK(info.st_mode)) {
                copyLink(sourceFd, destinationFd, name, from, to, info);
                result.links.push_back(fullRelative(entryInside));
            } else {
                // FIFOs, sockets and devices are never copied nor sealed.
                result.skipped.push_back(fullRelative(entryInside));
            }
        }
    }
};

std::int64_t boundedChunk(std::int64_t chunkSize) {
    return std::clamp<std::int64_t>(chunkSize, 1, largestChunkBytes);
}

} // namespace

const char* temporaryNamePattern() noexcept { return ".reelkit-*.partial"; }

CopyError CopyError::sourceUnreadable(const fs::path& path, const std::string& underlying) {
    return {Kind::sourceUnreadable, path, underlying, "Could not read " + path.string() + ": " + underlying};
}
CopyError CopyError::destinationUnwritable(const fs::path& path, const std::string& underlying) {
    return {Kind::destinationUnwritable, path, underlying, "Could not write " + path.string() + ": " + underlying};
}
CopyError CopyError::cancelled() { return {Kind::cancelled, {}, {}, "Copy cancelled."}; }

void createDirectory(const fs::path& folder, Result& result) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return;
        throw CopyError::destinationUnwritable(folder, "a file already exists at this path");
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw CopyError::destinationUnwritable(folder, error.message());
    ++result.directoriesCreated;
}

MHLHashValues copyFile(const fs::path& from, const fs::path& to, ModificationDate modificationDate,
                       const std::set<MHLHashFormat>& formats, std::int64_t chunkSize, const IsCancelled& isCancelled,
                       std::int64_t& bytesCopied) {
    const auto parent = to.has_parent_path() ? to.parent_path() : fs::path(".");
    const SharedFolder directory = std::make_shared<const FileDescriptor>(
        ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!*directory) throw CopyError::destinationUnwritable(to, errorText(errno));
    FileDescriptor source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source) throw CopyError::sourceUnreadable(from, "could not open for reading");

    Writer writer(directory, parent, boundedChunk(chunkSize));
    std::exception_ptr failure;
    try {
        // The copy takes the given date, not its source's.
        const auto stillThere = [&from](const struct stat& read) {
            struct stat now {};
            return ::lstat(from.c_str(), &now) == 0 && now.st_dev == read.st_dev && now.st_ino == read.st_ino;
        };
        readFile(std::move(source), from,
                 FileStart{directory, to.filename().string(), to, to.filename().string()}, formats,
                 boundedChunk(chunkSize), isCancelled, writer, stillThere, modificationDate);
        writer.put(FolderDone{directory, parent, std::nullopt});
    } catch (...) {
        failure = std::current_exception();
    }
    writer.finish();
    std::int64_t written = 0;
    auto done = writer.takeDone(written);
    bytesCopied += written;
    if (failure) std::rethrow_exception(failure);
    writer.throwIfFailed();
    return done.empty() ? MHLHashValues{} : std::move(done.front().digests);
}

void copyContents(const fs::path& source, const fs::path& destination, const std::string& relativePath,
                  const std::set<MHLHashFormat>& formats, std::int64_t chunkSize, const IsCancelled& isCancelled,
                  const ProgressFn& progress, Result& result, const ReadFn& read, const DigestFn& digests,
                  const LeaveOutFn& leaveOut) {
    // The root is the caller's choice: a link there is followed.
    FileDescriptor sourceRoot(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sourceRoot) throw CopyError::sourceUnreadable(source, errorText(errno));
    struct stat rootInfo {};
    if (::fstat(sourceRoot.get(), &rootInfo) != 0) throw CopyError::sourceUnreadable(source, errorText(errno));
    // The open destination folder of each depth: entries are created
    // relative to their folder, never through a path a link could redirect.
    const SharedFolder destinationRoot = std::make_shared<const FileDescriptor>(
        ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!*destinationRoot) throw CopyError::destinationUnwritable(destination, errorText(errno));

    Writer writer(destinationRoot, destination, boundedChunk(chunkSize));
    const std::int64_t bytesBefore = result.bytesCopied;
    // A file counts as copied once it has its final name.
    const auto collect = [&] {
        std::int64_t written = 0;
        auto done = writer.takeDone(written);
        result.bytesCopied = bytesBefore + written;
        for (auto& file : done) {
            if (digests)
                digests(file.relativePath, std::move(file.digests));
            else
                result.hashes[file.relativePath] = std::move(file.digests);
            if (read)
                read(file.relativePath, file.identity);
            else
                result.read[file.relativePath] = file.identity;
            ++result.filesCopied;
            if (progress)
                progress(Progress{file.relativePath, result.filesCopied, result.bytesCopied});
        }
    };
    TreeCopy copy{source,      destination, relativePath, formats, boundedChunk(chunkSize),
                  isCancelled, result,      writer,       collect,      leaveOut};
    try {
        copy.copyFolder(sourceRoot.get(), destinationRoot, "");
        // The top folder keeps its own date.
        writer.put(FolderDone{destinationRoot, destination, std::nullopt});
    } catch (...) {
        // Files read in full before the error still get their final name.
        writer.finish();
        collect();
        throw;
    }
    writer.finish();
    collect();
    writer.throwIfFailed();

    // The walk read through open folders, which outlive a rename or a lazy
    // unmount of the card: the copy is only of the source the user chose
    // when that path still names the folder it started from.
    struct stat now {};
    if (::stat(source.c_str(), &now) != 0 || now.st_dev != rootInfo.st_dev || now.st_ino != rootInfo.st_ino)
        throw CopyError::sourceUnreadable(source, SyncSourceCheck::sourceMovedText());
}

} // namespace reelkit::InlineHashingCopier
