#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "sync/SyncProgress.h"
#include "sync/SyncSourceCheck.h"

namespace reelkit {

/// One destination's progress over its whole run, in bytes: what the copy
/// writes, then what the seal reads back. Copy programs report each file
/// on its own (rsync's percentage and remaining time start afresh with
/// every clip); this adds the files up, so that a run goes from 0 to 100 %
/// once, with the run's total and the time left at the run's pace so far.
/// Thread-safe.
class SyncRunProgress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /// `copyBytes`: what the copy is expected to write; `sealBytes`: what
    /// the seal will read (0 without a seal, or when it reuses the copy's
    /// digests). A total that proves too small grows with what was done.
    SyncRunProgress(std::int64_t copyBytes, std::int64_t sealBytes, Clock now = {});

    /// The regular files' bytes in a listing.
    static std::int64_t totalBytes(const SyncSourceCheck::Files& files);
    /// What rsync will have to write: the bytes of the listed files that
    /// `target` does not already hold with the same size and modification
    /// second (rsync's quick check; a checksum run may still find a few
    /// of those different, and the total grows then).
    static std::int64_t bytesToCopy(const SyncSourceCheck::Files& files, const std::filesystem::path& target);

    /// A copy program's progress line: `bytes` of `file` so far. A new
    /// name starts a new file; the last figure of the one before counts
    /// as done. A line without a name is of the file before.
    void fileProgress(const std::optional<std::string>& file, std::int64_t bytes);
    /// The copier's own running count of the bytes it copied.
    void copied(std::int64_t bytes);
    /// The copy ended well: what it had no need to write counts as done.
    void copyEnded();
    /// The seal read `bytes` more.
    void sealRead(std::int64_t bytes);

    /// `progress` with the run's figures in place of a program's per-file
    /// ones: bytes done over the run and in all, the percentage, and the
    /// rate and the time left at the pace so far (neither until the run has
    /// gone for a moment). The file name and the file counts stay.
    SyncProgress applied(SyncProgress progress) const;

private:
    std::int64_t copyDone() const;

    Clock m_now;
    std::chrono::steady_clock::time_point m_started;
    mutable std::mutex m_mutex;
    std::int64_t m_copyBytes;
    std::int64_t m_sealBytes;
    std::int64_t m_finishedFiles = 0;
    std::optional<std::string> m_file;
    std::int64_t m_fileBytes = 0;
    std::int64_t m_copied = 0;
    bool m_copyEnded = false;
    std::int64_t m_sealed = 0;
};

} // namespace reelkit
