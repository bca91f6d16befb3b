#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

namespace reelkit {

/// Asks the file system a question that may never be answered (a sleeping
/// drive, a vanished network share) without hanging the caller: the
/// question runs on a thread of its own, so a stuck mount costs one blocked
/// thread and never a worker of a shared pool.
namespace LaunchPathProbe {

enum class DirectoryStatus {
    /// The path exists and is a folder.
    directory,
    /// It does not exist, or is not a folder.
    missing,
    /// No answer came within the time limit.
    unresponsive,
};

std::string_view toString(DirectoryStatus status) noexcept;

/// The time limit of the watch-folder probes at launch.
inline constexpr std::chrono::seconds watchFolderTimeout{3};

namespace detail {

template <class T> struct Answer {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::optional<T> value;
};

} // namespace detail

/// Runs `work` on a new thread and waits at most `timeout` for its result.
/// Nothing when the limit passed first (or the work threw, or no thread
/// could be started). The work is never cancelled: after a time-out it runs
/// on until it returns, and its late result is dropped. Any thread.
template <class Work>
auto run(std::chrono::nanoseconds timeout, Work work)
    -> std::optional<std::invoke_result_t<Work&>> {
    using T = std::invoke_result_t<Work&>;
    auto answer = std::make_shared<detail::Answer<T>>();
    try {
        std::thread([answer, work = std::move(work)]() mutable {
            std::optional<T> value;
            try {
                value.emplace(work());
            } catch (...) {
            }
            {
                std::lock_guard lock(answer->mutex);
                answer->value = std::move(value);
                answer->done = true;
            }
            answer->answered.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::unique_lock lock(answer->mutex);
    if (!answer->answered.wait_for(lock, timeout, [&] { return answer->done; }))
        return std::nullopt;
    return std::move(answer->value);
}

/// The same without blocking the caller: `completion` is called exactly
/// once, on a background thread, with the result or nothing. Callers on the
/// main thread post it back themselves.
template <class Work, class Completion>
void runAsync(std::chrono::nanoseconds timeout, Work work, Completion completion) {
    try {
        std::thread([timeout, work = std::move(work),
                     completion = std::move(completion)]() mutable {
            completion(run(timeout, std::move(work)));
        }).detach();
    } catch (const std::system_error&) {
        completion(std::nullopt);
    }
}

/// Answers (exists, isFolder) for a path; links are followed.
struct Existence {
    bool exists = false;
    bool isDirectory = false;
};
using FileExists = std::function<Existence(const std::string& path)>;

/// The file system's own answer.
Existence fileExists(const std::string& path);

/// Whether `path` is a folder, is missing (or a file), or gave no answer
/// within `timeout`. Blocks the caller up to `timeout`.
DirectoryStatus directoryStatus(const std::string& path, std::chrono::nanoseconds timeout,
                                const FileExists& exists = fileExists);

/// The same, answered through `completion` on a background thread.
void directoryStatusAsync(const std::string& path, std::chrono::nanoseconds timeout,
                          std::function<void(DirectoryStatus)> completion,
                          const FileExists& exists = fileExists);

} // namespace LaunchPathProbe
} // namespace reelkit
