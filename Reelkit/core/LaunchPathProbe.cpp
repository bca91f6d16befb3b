#include "core/LaunchPathProbe.h"

#include <filesystem>
#include <system_error>

namespace reelkit::LaunchPathProbe {
namespace {

DirectoryStatus statusOf(const std::optional<Existence>& answer) {
    if (!answer) return DirectoryStatus::unresponsive;
    return answer->exists && answer->isDirectory ? DirectoryStatus::directory
                                                 : DirectoryStatus::missing;
}

} // namespace

std::string_view toString(DirectoryStatus status) noexcept {
    switch (status) {
    case DirectoryStatus::directory:
        return "directory";
    case DirectoryStatus::missing:
        return "missing";
    case DirectoryStatus::unresponsive:
        break;
    }
    return "unresponsive";
}

Existence fileExists(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return {};
    return {true, std::filesystem::is_directory(status)};
}

DirectoryStatus directoryStatus(const std::string& path, std::chrono::nanoseconds timeout,
                                const FileExists& exists) {
    return statusOf(run(timeout, [path, exists] { return exists(path); }));
}

void directoryStatusAsync(const std::string& path, std::chrono::nanoseconds timeout,
                          std::function<void(DirectoryStatus)> completion,
                          const FileExists& exists) {
    runAsync(
        timeout, [path, exists] { return exists(path); },
        [completion = std::move(completion)](const std::optional<Existence>& answer) {
            completion(statusOf(answer));
        });
}

} // namespace reelkit::LaunchPathProbe
