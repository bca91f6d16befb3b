#include "stills/engine/FrameExtractLog.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/CSVField.h"
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"

namespace reelkit {

namespace {

std::string isoTimestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

void appendSize(std::string& row, const std::optional<PixelSize>& size) {
    if (size) row += fmt::format(",{},{}", size->width, size->height);
    else row += ",,";
}

/// 0, or the error that stopped the write.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// 0: appended; ENOENT: no file yet; anything else: failed.
int appendToExisting(const std::filesystem::path& file, std::string_view rows) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = writeAll(fd, rows);
    // A network drive may say only at the close that the rows never landed.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    // Never taken for "no file yet": the rows would go to a new file.
    return error == ENOENT ? EIO : error;
}

} // namespace

std::string FrameExtractLogEntry::csvRow() const {
    std::string row = isoTimestamp(timestamp);
    row += ',';
    row += CSVField::escape(sourcePath);
    appendSize(row, sourceSize);
    for (const std::string* text : {&cropRect, &cropMode, &resizeMode}) {
        row += ',';
        row += CSVField::escape(*text);
    }
    appendSize(row, outputSize);
    for (const std::string* text : {&outputPath, &status, &note}) {
        row += ',';
        row += CSVField::escape(*text);
    }
    return row;
}

bool FrameExtractLogWriter::append(const std::vector<FrameExtractLogEntry>& entries,
                                   const std::filesystem::path& file, std::string* reason) {
    const auto failed = [reason](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    if (entries.empty()) return true;
    std::string rows;
    for (const auto& entry : entries) {
        rows += entry.csvRow();
        rows += '\n';
    }
    // A file that cannot be opened for appending is left exactly as it is:
    // the rows already in it are never rewritten, the new ones are dropped.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int appended = appendToExisting(file, rows);
        if (appended == 0) return true;
        if (appended != ENOENT) return failed(std::strerror(appended));
        // A new log appears whole: written beside, then moved in only while
        // the name is still free, so a log made meanwhile is appended to.
        const auto staging =
            file.parent_path() / fmt::format(".{}.{:08x}.new", file.filename().string(), std::random_device{}());
        try {
            std::filesystem::remove(staging);
            writeFileAtomically(staging, std::string(header) + "\n" + rows);
        } catch (const FileError& error) {
            return failed(error.reason());
        } catch (const std::exception& error) {
            return failed(error.what());
        }
        const std::error_code moved = renameNoReplace(staging, file);
        if (!moved) return true;
        std::error_code ignored;
        std::filesystem::remove(staging, ignored);
        if (moved != std::errc::file_exists) return failed(moved.message());
    }
    return failed("it kept being made and removed while it was written");
}

} // namespace reelkit
