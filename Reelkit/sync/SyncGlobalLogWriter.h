#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace reelkit {

/// The one text file a slot run writes when global logging is on: an
/// opening line, the lines its destination runs add while they copy, and a
/// closing line. Shared by the run and every destination of it, written from
/// several threads at once; each write lands whole. One writer per run.
class SyncGlobalLogWriter {
public:
    /// What open() did: the file it created (or the one it tried to create
    /// when it failed) and the writer, null on failure.
    struct Opening {
        std::filesystem::path path;
        std::shared_ptr<SyncGlobalLogWriter> writer;
    };

    /// Creates `folder` with its missing parents, then a new file
    /// "rsync_log_<yyyyMMdd_HHmmss>.txt" in it (local time of `now`). An
    /// existing file is never replaced: two runs opened within the same
    /// second get "rsync_log_<stamp>_2.txt", "_3" and so on. A link planted
    /// at the name is never followed.
    static Opening open(const std::filesystem::path& folder,
                        std::chrono::system_clock::time_point now);
    /// "rsync_log_" + the local time of `now` as yyyyMMdd_HHmmss + ".txt".
    static std::string fileName(std::chrono::system_clock::time_point now);

    /// "--- Sync N started for source: SOURCE ---\n"; the source as stored,
    /// control characters escaped.
    static std::string openingLine(int slot, std::string_view source);
    /// The same with "finished", or "cancelled" for a cancelled run.
    static std::string closingLine(int slot, std::string_view source, bool cancelled);

    /// Takes ownership of an open, writable descriptor.
    explicit SyncGlobalLogWriter(int fd) noexcept : m_fd(fd) {}
    /// Closes the file when close() was not called.
    ~SyncGlobalLogWriter();
    SyncGlobalLogWriter(const SyncGlobalLogWriter&) = delete;
    SyncGlobalLogWriter& operator=(const SyncGlobalLogWriter&) = delete;

    /// Appends `text` (which carries its own line feed) as it is. A write
    /// error never stops the run: the first is kept and told once to the
    /// handler; after close() nothing is written. Any thread.
    void write(std::string_view text);
    /// Called once, on the writing thread, with the system's text of the
    /// first write error.
    void setFirstErrorHandler(std::function<void(const std::string&)> handler);
    /// The first write error's text, if any.
    std::optional<std::string> firstError() const;
    /// Appends `line` with its control characters escaped, then a line feed.
    void writeLine(std::string_view line);
    /// Closes the file; later calls do nothing. Any thread.
    void close();
    bool isClosed() const;

private:
    mutable std::mutex m_mutex;
    int m_fd;
    bool m_closed = false;
    std::optional<std::string> m_firstError;
    std::function<void(const std::string&)> m_onFirstError;
};

} // namespace reelkit
