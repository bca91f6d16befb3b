#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace reelkit {

/// Which files of one watch folder a client has processed, kept across
/// launches so that each file is handed over once while it stays unchanged.
/// One ledger per watch folder and client; the client's subdirectory keeps
/// the ledgers of different clients apart.
///
/// May be created (and so loaded) on any thread; from then on one thread at
/// a time uses it. No operation reports an error: a ledger that cannot be
/// saved keeps its entries in memory.
class ProcessedLedger {
public:
    /// One processed file. Paths are equal when their canonical composition
    /// is (a precomposed and a decomposed name are the same file).
    struct Record {
        std::string path;
        std::int64_t size = 0;
        /// Modification time in ms since 1970 UTC, rounded half away from zero.
        std::int64_t modifiedMs = 0;

        friend bool operator==(const Record& a, const Record& b);
    };
    struct RecordHash {
        std::size_t operator()(const Record& record) const;
    };
    using RecordSet = std::unordered_set<Record, RecordHash>;

    /// One line of the file: a record and when it was added, in seconds
    /// since 2001-01-01 00:00:00 UTC (the file's own time base).
    struct Entry {
        Record record;
        double addedAt = 0;
    };

    static constexpr std::size_t maximumEntries = 10'000;

    using Clock = std::function<std::chrono::system_clock::time_point()>;

    /// Opens the ledger kept at `file` and loads it. An empty `file` gives a
    /// ledger that lives in memory only. A file that exists but cannot be
    /// read or decoded is moved aside, kept under a ".damaged-" name beside
    /// it, and the ledger starts empty; loadProblem() then says so.
    explicit ProcessedLedger(std::filesystem::path file, Clock clock = {});

    /// `dataFolder`/`subdirectory`/"ledger-<16 hex>.json", where the hex
    /// digits begin the SHA-256 of `watchFolder` exactly as given (a
    /// trailing slash makes another ledger).
    /// @throws std::runtime_error "Processed history cannot be kept: REASON"
    ///         when the digest cannot be computed (no crypto library).
    static std::filesystem::path ledgerURL(const std::filesystem::path& dataFolder,
                                           std::string_view watchFolder,
                                           const std::filesystem::path& subdirectory);
    /// A ledger in memory only, for a folder whose file cannot be named:
    /// its load problem is `problem` and that nothing is remembered.
    static std::shared_ptr<ProcessedLedger> withoutFile(std::string_view problem);

    const std::filesystem::path& file() const noexcept { return m_file; }
    const std::vector<Entry>& entries() const noexcept { return m_entries; }
    bool contains(const Record& record) const { return m_index.contains(record); }

    /// Records a batch of processed files (each record once, the oldest
    /// dropped beyond maximumEntries) and saves, always.
    void add(const std::vector<Record>& records);
    /// Forgets everything and deletes the file.
    void reset();

    /// "pending-<same hex>.json" beside the ledger's file: the files that
    /// waited to be processed when the last session ended. Empty for a
    /// ledger in memory only.
    std::filesystem::path pendingFile() const;
    /// The saved waiting files; none when there is no readable list. Reads
    /// only the file, so it may run beside the ledger's owner.
    std::vector<std::string> loadPending() const;
    /// Replaces the saved waiting files; an empty set removes the list.
    /// Failures are ignored: the set then holds only for this launch.
    void savePending(const std::set<std::string>& paths) const;

    /// What went wrong when the file was loaded, for the owner's log, once:
    /// later calls return nothing.
    std::optional<std::string> takeLoadProblem();

private:
    void load();
    void save();

    std::filesystem::path m_file;
    Clock m_clock;
    std::vector<Entry> m_entries;
    RecordSet m_index;
    std::optional<std::string> m_loadProblem;
    /// A damaged file that could not be moved aside is never overwritten.
    bool m_saveBlocked = false;
};

} // namespace reelkit
