#include "sync/RsyncRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace reelkit {
namespace {

std::string_view trimmedBlanks(std::string_view text) {
    // Horizontal white space only: a line break is part of the path.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::vector<std::filesystem::path> RsyncRunner::candidateURLs(
    std::string_view customPath, const std::optional<std::filesystem::path>& applicationExecutable,
    const ExistsFn& exists) {
    std::vector<std::filesystem::path> candidates;
    if (applicationExecutable && applicationExecutable->has_parent_path()) {
        const auto beside = applicationExecutable->parent_path() / "rsync";
        if (exists(beside)) candidates.push_back(beside);
        else candidates.push_back(applicationExecutable->parent_path().parent_path() / "libexec" / "rsync");
    }
    const std::filesystem::path custom(trimmedBlanks(customPath));
    // A relative path would run whatever sits in the working folder.
    if (!custom.empty() && custom.is_absolute()) candidates.push_back(custom.lexically_normal());
    candidates.emplace_back("/usr/bin/rsync");
    return candidates;
}

std::vector<std::filesystem::path> RsyncRunner::candidateURLs(std::string_view customPath) {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    std::optional<std::filesystem::path> application;
    if (!error) application = std::move(executable);
    return candidateURLs(customPath, application, [](const std::filesystem::path& path) {
        std::error_code ignored;
        return std::filesystem::exists(path, ignored);
    });
}

std::optional<RsyncRunner> RsyncRunner::discover(std::string_view customPath,
                                                 std::chrono::milliseconds timeout) {
    return discoverAmong(candidateURLs(customPath), timeout);
}

std::optional<RsyncRunner> RsyncRunner::discoverAmong(
    const std::vector<std::filesystem::path>& candidates, std::chrono::milliseconds timeout) {
    for (const auto& candidate : candidates) {
        if (!isExecutableFile(candidate)) continue;
        if (auto info = RsyncInfo::detect(candidate, timeout)) return RsyncRunner{candidate, std::move(*info)};
    }
    return std::nullopt;
}

} // namespace reelkit
