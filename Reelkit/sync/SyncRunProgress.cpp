#include "sync/SyncRunProgress.h"

#include <algorithm>

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/ByteSize.h"

namespace reelkit {
namespace {

// How long a run goes before its pace is taken as telling the time left.
constexpr std::chrono::seconds paceAfter{2};

} // namespace

SyncRunProgress::SyncRunProgress(std::int64_t copyBytes, std::int64_t sealBytes, Clock now)
    : m_now(now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); }))
    , m_started(m_now())
    , m_copyBytes(std::max<std::int64_t>(copyBytes, 0))
    , m_sealBytes(std::max<std::int64_t>(sealBytes, 0)) {}

std::int64_t SyncRunProgress::totalBytes(const SyncSourceCheck::Files& files) {
    std::int64_t total = 0;
    for (const auto& [path, facts] : files) total += facts.size;
    return total;
}

std::int64_t SyncRunProgress::bytesToCopy(const SyncSourceCheck::Files& files, const std::filesystem::path& target) {
    std::int64_t total = 0;
    for (const auto& [path, facts] : files) {
        struct stat copy {};
        const auto at = target / path;
        const bool inPlace = ::lstat(at.c_str(), &copy) == 0 && S_ISREG(copy.st_mode) && copy.st_size == facts.size &&
                             copy.st_mtim.tv_sec == facts.modifiedSeconds;
        if (!inPlace) total += facts.size;
    }
    return total;
}

void SyncRunProgress::fileProgress(const std::optional<std::string>& file, std::int64_t bytes) {
    const std::lock_guard lock(m_mutex);
    // A file's last line ("… 100% … (xfr#2, to-chk=1/5)") names no file:
    // it is still the one before.
    if (file && file != m_file) {
        m_finishedFiles += m_fileBytes;
        m_file = file;
        m_fileBytes = 0;
    }
    m_fileBytes = std::max<std::int64_t>(bytes, 0);
}

void SyncRunProgress::copied(std::int64_t bytes) {
    const std::lock_guard lock(m_mutex);
    m_copied = std::max(m_copied, bytes);
}

void SyncRunProgress::copyEnded() {
    const std::lock_guard lock(m_mutex);
    m_copyEnded = true;
}

void SyncRunProgress::sealRead(std::int64_t bytes) {
    const std::lock_guard lock(m_mutex);
    m_sealed += std::max<std::int64_t>(bytes, 0);
}

std::int64_t SyncRunProgress::copyDone() const {
    const auto counted = std::max(m_copied, m_finishedFiles + m_fileBytes);
    return m_copyEnded ? std::max(counted, m_copyBytes) : counted;
}

SyncProgress SyncRunProgress::applied(SyncProgress progress) const {
    const std::lock_guard lock(m_mutex);
    const auto copy = copyDone();
    const auto done = copy + m_sealed;
    const auto total = std::max(m_copyBytes, copy) + std::max(m_sealBytes, m_sealed);
    progress.bytesTransferred = done;
    progress.bytesTotal = total;
    progress.percent = total > 0 ? static_cast<int>(std::min<std::int64_t>(done * 100 / total, 100)) : 100;
    progress.eta.reset();
    // A copy program's speed is of the file it is on, and at a file's start
    // a fraction of the run's: the rate shown is the run's own.
    progress.speed.reset();
    const auto elapsed = m_now() - m_started;
    if (done > 0 && elapsed >= paceAfter)
        progress.speed = ByteSize::format(static_cast<std::int64_t>(
                             static_cast<double>(done) / std::chrono::duration<double>(elapsed).count())) +
                         "/s";
    if (done > 0 && done < total && elapsed >= paceAfter) {
        const double seconds = std::chrono::duration<double>(elapsed).count() * static_cast<double>(total - done) /
                               static_cast<double>(done);
        const auto left = static_cast<std::int64_t>(seconds + 0.5);
        progress.eta = fmt::format("{}:{:02}:{:02}", left / 3600, left / 60 % 60, left % 60);
    }
    return progress;
}

} // namespace reelkit
