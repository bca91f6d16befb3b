#pragma once

#include "mhl/MHLHashFormat.h"
#include "mhl/MHLMultiHasher.h"
#include "platform/FileIdentity.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace reelkit {

/// How MHLHashAhead reads, beyond what a verification needs.
struct MHLHashAheadOptions {
    /// The scope folder, already open (borrowed; it must outlive the
    /// readers): files are read below it, never below its path again,
    /// which a rename could point elsewhere meanwhile.
    int scopeFd = -1;
    /// Each file read ahead keeps its identity as it was opened, for the
    /// caller to hold against what it knows of the file.
    bool keepIdentity = false;
    /// A stop request gives up every file, the one take() waits for too,
    /// within a chunk: take() then hands over a stopped outcome.
    bool stopInsideFiles = false;
    /// Readers look at each entry first and leave alone what is not a
    /// regular file (a folder, a link, a device), for the list holds names
    /// whose kinds the caller learns only later.
    bool regularFilesOnly = false;
};

/// Reads and hashes a list of files on a few threads ahead of the thread
/// that judges them, and hands each file's digests over in list order.
///
/// A card of small files costs a verification mostly the calls that open,
/// read and close each file, one after the other; with a few files in
/// flight at once the drive and the processors are busy meanwhile. The
/// judging thread still takes one file after the other, so its progress
/// and its checks for a cancel stay where they were.
///
/// A stop request ends each reader before its next file and its next chunk,
/// except for the file the judging thread is waiting for, which is read to
/// its end as before. A file a reader gave up is read by take() on the
/// calling thread.
class MHLHashAhead {
public:
    struct File {
        std::string_view relativePath;  ///< inside the scope; must outlive this object
        const std::vector<MHLHashFormat>* formats = nullptr;  ///< must outlive this object
    };

    /// What reading one file gave.
    struct Outcome {
        MHLHashValues digests;
        /// The bytes the hasher handed to its chunk handler.
        std::int64_t bytes = 0;
        /// What the hasher (or joining the path) threw; digests are empty.
        std::exception_ptr error;
        /// Given up at a stop request (MHLHashAheadOptions::stopInsideFiles);
        /// digests are empty.
        bool stopped = false;
        /// The file's identity as it was read ahead, with `lookAgain` or
        /// MHLHashAheadOptions::keepIdentity (all zero otherwise, and for a
        /// file read in its turn).
        FileIdentity opened;
        /// The file had changed within a clock tick of being read ahead:
        /// `opened` cannot tell a later write, so the file is read again in
        /// its turn.
        bool unsettled = false;
    };

    /// Starts up to `threads` readers (none for 0, or when the system has
    /// none to give: take() then reads each file itself). `hashFile` must
    /// be safe to call from several threads at once. With `lookAgain`,
    /// take() looks at each file read ahead once more (see take()).
    MHLHashAhead(std::filesystem::path scope, std::vector<File> files, MHLFileHashFunction hashFile,
                 std::stop_token stop, unsigned threads, bool lookAgain = true, MHLHashAheadOptions options = {});
    /// Ends the readers at their next chunk and waits for them.
    ~MHLHashAhead();
    MHLHashAhead(const MHLHashAhead&) = delete;
    MHLHashAhead& operator=(const MHLHashAhead&) = delete;

    /// The outcome of file `index`. With `lookAgain` it is the file as it
    /// is at the time of the call: a file read ahead is looked at once
    /// more, and read again here when it is no longer the file that was
    /// read (a file swapped or written meanwhile). A file a reader gave up
    /// or could not read is read again here. Files are taken in list
    /// order, each once. With MHLHashAheadOptions::stopInsideFiles a stop
    /// request gives a stopped outcome instead.
    Outcome take(std::size_t index);

    /// Frees file `index`, in its turn, without its outcome.
    void pass(std::size_t index);

    /// Reads a file (in the list or not) on the calling thread.
    Outcome readHere(std::string_view relativePath, const std::vector<MHLHashFormat>& formats);

    /// Whether `relativePath` is still the file `outcome` read ahead: the
    /// same identity, settled when it was read.
    bool stillAsRead(std::string_view relativePath, const Outcome& outcome);

    /// The readers a verification uses on this machine.
    static unsigned defaultThreads();
    /// The readers of files of several MB each, which wait for the drive
    /// far longer than they hash.
    static unsigned largeFileThreads();

    /// The folder of the last file a thread read, kept open.
    struct OpenFolder {
        std::string relativePath;
        std::filesystem::path path;
        int fd = -1;
        int scopeFd = -1;
        OpenFolder() = default;
        OpenFolder(const OpenFolder&) = delete;
        OpenFolder& operator=(const OpenFolder&) = delete;
        ~OpenFolder();
        /// Opens `folder` of the scope, unless it is open already: below
        /// `scopeFd` when it is given, else below the scope's path.
        /// @throws MHLUnsafePathError for a folder outside the scope.
        bool open(const std::filesystem::path& scope, std::string_view folder, int givenScopeFd = -1);
    };


private:
    struct Abandoned {};
    struct Slot {
        Outcome outcome;
        std::size_t file = noFile;
        bool abandoned = false;
    };
    static constexpr std::size_t noFile = static_cast<std::size_t>(-1);

    void run();
    /// Reads file `index`; `ahead` on a reader, which may give it up.
    Outcome read(std::size_t index, bool ahead, OpenFolder& folder);
    Outcome read(std::string_view relativePath, const std::vector<MHLHashFormat>& formats, std::size_t index,
                 bool ahead, OpenFolder& folder);
    /// Reads file `index` on the calling thread.
    Outcome readInTurn(std::size_t index);
    static Outcome stoppedOutcome();
    /// Waits for file `index` and frees its slot.
    Outcome collect(std::size_t index, bool& abandoned);
    /// Whether the file at `index` is still the one `outcome` read.
    bool unchanged(std::size_t index, const Outcome& outcome);

    std::filesystem::path m_scope;
    std::vector<File> m_files;
    MHLFileHashFunction m_hashFile;
    std::stop_token m_stop;
    bool m_lookAgain = true;
    MHLHashAheadOptions m_options;

    std::mutex m_mutex;
    std::condition_variable m_ready;  // a slot was filled
    std::condition_variable m_room;   // a slot was taken, or the end
    std::vector<Slot> m_slots;        // file i in slot i % size
    std::size_t m_next = 0;           // the next file a reader claims
    std::size_t m_taken = 0;          // files handed over
    bool m_ending = false;
    unsigned m_sleepingReaders = 0;
    bool m_takerWaits = false;
    std::atomic<bool> m_abandonAll = false;
    std::atomic<std::size_t> m_waitedFor = 0;  // the file take() is at
    OpenFolder m_takerFolder;  // take()'s own, on the calling thread
    std::vector<std::thread> m_threads;
};

} // namespace reelkit
