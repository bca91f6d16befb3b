#pragma once

#include "mhl/MHLHashAhead.h"
#include "mhl/MHLManifest.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <memory_resource>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace reelkit {

/// Reads the small files a history records while its manifest is still
/// being read.
///
/// Reading a large manifest takes about as long as reading the small files
/// it records, on one core, while the others wait for the judgement that
/// follows. Each entry is handed over as soon as it is read from the
/// manifest, and readers hash the file in the formats the entry names.
/// The verification later takes what they read in its own order, each file
/// once; a file nobody had started on yet is left to it.
///
/// Nothing here decides what a file's row says: a file read here is one
/// the verification would read anyway, read a little earlier. Files the
/// judgement then passes over were read for nothing. Readers open files
/// below their scope only, by name in their open folder, never through a
/// link, regular files only.
///
/// Entries are known by their place in their manifest: one manifest per
/// scope, so that a file several generations record is read once.
class MHLRecordReadAhead {
public:
    using Outcome = MHLHashAhead::Outcome;

    /// Starts up to `threads` readers (none for 0: nothing is then held),
    /// each at a lower priority than the thread that parses.
    /// At most `maxFiles` files are held, so that a history of millions of
    /// files costs no more than this many outcomes at once.
    MHLRecordReadAhead(std::stop_token stop, unsigned threads, std::size_t maxFiles = defaultMaxFiles);
    /// Ends the readers at their next chunk and waits for them.
    ~MHLRecordReadAhead();
    MHLRecordReadAhead(const MHLRecordReadAhead&) = delete;
    MHLRecordReadAhead& operator=(const MHLRecordReadAhead&) = delete;

    /// Hands over entry number `index` of the manifest `manifestName` of the
    /// history of `scope`. Entries of one manifest come in their order; a
    /// second manifest of a scope is not taken. All calls below on one
    /// thread, the one that adds.
    void add(const std::filesystem::path& scope, const std::string& manifestName, std::size_t index,
             const MHLFileEntry& entry);
    /// No more entries come: the readers go through what is queued.
    void doneAdding();
    /// Waits until the readers have come to every entry handed over, so
    /// that take() finds none of them queued.
    void waitForReaders();

    /// The manifest whose entries were handed over for `scope`, with the
    /// number that stands for the scope below; nothing when none was.
    std::optional<std::pair<std::string, int>> manifestOf(const std::filesystem::path& scope) const;
    /// Whether entry `index` of the scope numbered `scope` was handed to the
    /// readers: a small file (as its entry records its size) with a format.
    bool holds(int scope, std::size_t index) const;
    /// What a reader read of entry `index`: waits for one that is reading
    /// it. Nothing when no reader had started on it (it is the caller's
    /// from now on), or when the reader gave it up or could not read it.
    /// Each entry once.
    std::optional<Outcome> take(int scope, std::size_t index);

    /// Readers beside the thread that parses: a few, each below its
    /// priority, so that they take only the cores it leaves.
    static unsigned threadsBesideParsing();

    static constexpr std::size_t defaultMaxFiles = std::size_t{1} << 17;

private:
    enum class State : std::uint8_t { queued, reading, read, givenUp, taken };
    struct Entry {
        std::string_view relativePath;  ///< in m_pathText
        std::uint32_t formats = 0;  ///< one bit per format
        bool handedOver = false;    ///< to the readers; set once, when added
        /// Changed under the lock, but for `reading` to `read`, which the
        /// reader of the file makes on its own as soon as it is read. Once
        /// `read`, no reader looks at the entry again: its outcome is set
        /// before, and the taker may take it without the lock.
        std::atomic<State> state = State::queued;
        Outcome outcome;
    };
    /// Entries by index, in blocks of many: they stay put as more come,
    /// at one allocation a block rather than one for every few entries.
    class Entries {
    public:
        std::size_t size() const { return m_size; }
        Entry& operator[](std::size_t index) { return m_blocks[index / perBlock][index % perBlock]; }
        const Entry& operator[](std::size_t index) const { return m_blocks[index / perBlock][index % perBlock]; }
        Entry& emplace_back() {
            if (m_size % perBlock == 0) m_blocks.push_back(std::make_unique<Entry[]>(perBlock));
            return (*this)[m_size++];
        }

    private:
        static constexpr std::size_t perBlock = 512;
        std::vector<std::unique_ptr<Entry[]>> m_blocks;
        std::size_t m_size = 0;
    };
    struct Scope {
        std::filesystem::path path;
        std::string manifestName;
        Entries entries;  // by index in the manifest
    };
    struct Queued {
        const Scope* scope;
        Entry* entry;
    };
    struct Abandoned {};

    void run();
    void handOver();
    /// Reads one file on a reader; throws Abandoned when it is given up.
    Outcome read(const Scope& scope, const Entry& entry, MHLHashAhead::OpenFolder& folder);

    std::stop_token m_stop;
    std::size_t m_maxFiles;
    std::size_t m_added = 0;
    // Scopes stay where they are: queued entries point at them.
    std::deque<Scope> m_scopes;
    // The paths handed over, in one arena: given back at once, not one by
    // one. Added to by the adding thread only, before it hands them over.
    std::pmr::monotonic_buffer_resource m_pathText;
    Scope* m_adding = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_work;  // entries were queued, or the end
    std::condition_variable m_done;  // a file was read or given up
    std::deque<Queued> m_queue;
    std::vector<Queued> m_pending;  // added, not yet handed over
    bool m_ending = false;
    bool m_takerWaits = false;
    unsigned m_busyReaders = 0;
    std::atomic<bool> m_abandonAll = false;
    std::vector<std::thread> m_threads;
};

} // namespace reelkit
