#include "platform/FileIdentity.h"

#include <fmt/format.h>

#include "platform/FileWalker.h"

namespace reelkit {

FileIdentity FileIdentity::of(const struct stat& info) noexcept {
    return {info.st_dev,
            info.st_ino,
            static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec),
            static_cast<std::int64_t>(info.st_ctim.tv_sec),
            static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

FileIdentity FileIdentity::of(const FileStatus& status) noexcept {
    return {status.device,         status.inode,          status.size,
            status.modifiedSeconds, status.modifiedNanoseconds, status.changedSeconds,
            status.changedNanoseconds};
}

std::optional<FileIdentity> FileIdentity::at(const std::filesystem::path& path) noexcept {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return of(info);
}

namespace {

// Times without fractions come from file systems that keep whole (or even
// two) seconds; the rest tick in milliseconds, given room for a coarse
// kernel clock that lags the wall clock.
std::chrono::system_clock::duration tickOf(const FileIdentity& identity) {
    using namespace std::chrono;
    const bool wholeSeconds = identity.changedNanoseconds == 0 && identity.modifiedNanoseconds == 0;
    return wholeSeconds ? duration_cast<system_clock::duration>(seconds(2))
                        : duration_cast<system_clock::duration>(milliseconds(100));
}

std::chrono::system_clock::time_point changedAt(const FileIdentity& identity) {
    using namespace std::chrono;
    return system_clock::time_point(duration_cast<system_clock::duration>(seconds(identity.changedSeconds) +
                                                                          nanoseconds(identity.changedNanoseconds)));
}

} // namespace

bool FileIdentity::settledAt(std::chrono::system_clock::time_point takenAt) const noexcept {
    const auto changed = changedAt(*this);
    const auto tick = tickOf(*this);
    return changed + tick < takenAt || changed > takenAt + tick;
}

std::chrono::system_clock::time_point FileIdentity::settlesAt() const noexcept {
    return changedAt(*this) + tickOf(*this);
}

std::optional<std::string> describeChange(const FileIdentity& before, const FileIdentity& after) {
    if (after.size != before.size) return fmt::format("{} bytes at the start, {} at the end", before.size, after.size);
    if (!after.sameFile(before)) return "it was replaced by another file";
    if (after.modifiedSeconds != before.modifiedSeconds || after.modifiedNanoseconds != before.modifiedNanoseconds)
        return "its modification time moved";
    if (after.changedSeconds != before.changedSeconds || after.changedNanoseconds != before.changedNanoseconds)
        return "it was written to, or its properties were changed";
    return std::nullopt;
}

} // namespace reelkit
