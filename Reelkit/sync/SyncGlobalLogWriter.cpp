#include "sync/SyncGlobalLogWriter.h"

#include <cerrno>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/LogText.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;

// Enough for every run a person could start within one second; beyond
// that something is wrong with the folder and the run goes on without a log.
constexpr int maxNameAttempts = 1000;

std::string localStamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

/// 0, or the error that stopped the write.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace

std::string SyncGlobalLogWriter::fileName(std::chrono::system_clock::time_point now) {
    return "rsync_log_" + localStamp(now) + ".txt";
}

SyncGlobalLogWriter::Opening SyncGlobalLogWriter::open(const fs::path& folder,
                                                       std::chrono::system_clock::time_point now) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);

    const std::string stem = "rsync_log_" + localStamp(now);
    Opening opening;
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        opening.path = folder / (attempt == 1 ? stem + ".txt"
                                              : fmt::format("{}_{}.txt", stem, attempt));
        const int fd = ::open(opening.path.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0644);
        if (fd >= 0) {
            opening.writer = std::make_shared<SyncGlobalLogWriter>(fd);
            return opening;
        }
        if (errno != EEXIST) break;
    }
    // The first name is the one the user will look for in the warning.
    opening.path = folder / (stem + ".txt");
    return opening;
}

std::string SyncGlobalLogWriter::openingLine(int slot, std::string_view source) {
    return fmt::format("--- Sync {} started for source: {} ---\n", slot,
                       escapeLogControlCharacters(source));
}

std::string SyncGlobalLogWriter::closingLine(int slot, std::string_view source, bool cancelled) {
    return fmt::format("--- Sync {} {} for source: {} ---\n", slot,
                       cancelled ? "cancelled" : "finished", escapeLogControlCharacters(source));
}

SyncGlobalLogWriter::~SyncGlobalLogWriter() { close(); }

void SyncGlobalLogWriter::write(std::string_view text) {
    std::function<void(const std::string&)> tell;
    std::string error;
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed) return;
        const int failed = writeAll(m_fd, text);
        if (failed == 0 || m_firstError) return;
        error = std::generic_category().message(failed);
        m_firstError = error;
        tell = m_onFirstError;
    }
    if (tell) tell(error);
}

void SyncGlobalLogWriter::setFirstErrorHandler(std::function<void(const std::string&)> handler) {
    const std::lock_guard lock(m_mutex);
    m_onFirstError = std::move(handler);
}

std::optional<std::string> SyncGlobalLogWriter::firstError() const {
    const std::lock_guard lock(m_mutex);
    return m_firstError;
}

void SyncGlobalLogWriter::writeLine(std::string_view line) {
    write(escapeLogControlCharacters(line) + '\n');
}

void SyncGlobalLogWriter::close() {
    const std::lock_guard lock(m_mutex);
    if (m_closed) return;
    m_closed = true;
    // What the file system only says now (a network drive at the close, a
    // drive that fills as delayed writes land) makes the log as incomplete
    // as a failed write: the run must not call it written.
    int error = 0;
    while (::fsync(m_fd) != 0) {
        if (errno == EINTR) continue;
        if (errno != EINVAL && errno != EROFS) error = errno;
        break;
    }
    if (::close(m_fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0 && !m_firstError) m_firstError = std::generic_category().message(error);
}

bool SyncGlobalLogWriter::isClosed() const {
    const std::lock_guard lock(m_mutex);
    return m_closed;
}

} // namespace reelkit
