/*
 * Works out where a finished disk speed test puts its text files, what they are called and what
 * the growing log holds. The naming and text helpers only compute values, while two writers touch
 * the disk. One reads the log, has projectLogText rebuild it in memory and replaces the file in a
 * single atomic step; the other claims an unused name first and then fills it. Both let errors out
 * as exceptions, so a normal return means the text was written.
 */
#include "disk_speed/engine/DiskSpeedRunFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "disk_speed/engine/DiskSpeedReportFormatter.h"
#include "platform/AtomicFile.h"
#include "platform/UTF8Text.h"

namespace reelkit::DiskSpeedRunFiles {

namespace fs = std::filesystem;

namespace {

// Blanks and line breaks, the characters the log's own trimming removes.
constexpr std::string_view whitespace = " \t\n\r\v\f";

// The result is a view into `text`, so it must not outlive that buffer. Text made only of blanks
// gives an empty view, which is how projectLogText recognises an empty log.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(whitespace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(whitespace);
    return text.substr(first, last - first + 1);
}

// More names than anyone keeps of one second's runs; past this the folder is
// not in a state worth guessing about.
constexpr int maxNameAttempts = 10000;

} // namespace

std::optional<VolumeRoot> volumeRoot(const fs::path& directory, const MountTable& mounts) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(directory, ec).lexically_normal();
    // weakly_canonical resolves links in the part of the path that exists and accepts a missing
    // tail, so a folder not yet created still finds its mount. On an error the normalised absolute
    // path is used instead.
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    if (ec) resolved = absolute;
    const auto mount = mounts.mountContaining(resolved);
    if (!mount) return std::nullopt;
    std::string name = mount->mountPoint.filename().string();
    // The mount point "/" has no last component, so the whole path serves as the name.
    if (name.empty()) name = mount->mountPoint.string();
    return VolumeRoot{mount->mountPoint, name};
}

std::string driveReportFileName(std::string_view volumeName) {
    std::string name(volumeName);
    // A slash would split the name into folders. For the root volume "/" the result is "DiskSpeed
    // Test - -.txt".
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), ':', '-');
    return "DiskSpeed Test - " + name + ".txt";
}

std::string projectLogText(std::string_view existing, std::string_view block) {
    std::string text;
    if (trimmed(existing).empty()) {
        // The 21 equals signs underline the title, which is 21 characters long.
        text = std::string(projectLogTitle) + "\n" + std::string(21, '=') + "\n\n" +
               std::string(block);
    } else {
        std::string_view kept = existing;
        // Searching from the end means that footer text quoted in an earlier block does not cut
        // the log short. A log without a footer is kept whole.
        if (const auto footer = existing.rfind(DiskSpeedReportFormatter::footer);
            footer != std::string_view::npos)
            kept = existing.substr(0, footer);
        text = std::string(trimmed(kept)) + "\n\n" + std::string(block);
    }
    return std::string(trimmed(text)) + "\n\n" + DiskSpeedReportFormatter::footer + "\n";
}

void appendProjectSession(std::string_view block, const fs::path& path) {
    std::string existing;
    try {
        existing = readWholeFile(path);
    } catch (const FileError& error) {
        // Only a missing file counts as an empty log. Any other read error must go up, or the
        // rewrite below would replace a log that exists but could not be read.
        if (error.errorNumber() != ENOENT) throw;
    }
    // Rewriting a log we cannot read as text would lose what the user kept in it.
    if (!isValidUTF8(existing))
        throw DiskSpeedProjectLogError(fmt::format(
            "\u201c{}\u201d is not UTF-8 text; it was left unchanged.", path.filename().string()));
    writeFileAtomically(path, projectLogText(existing, block));
}

std::string csvFileName(std::string_view fileTimestamp) {
    return fmt::format("DiskSpeed_CSV_Speed_Log_{}.csv", fileTimestamp);
}

fs::path writeUniqueFile(std::string_view text, const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    const fs::path proposed(name);
    // Only the last extension is split off, so the counter goes in front of it: "a.b.csv" becomes
    // "a.b (2).csv".
    const std::string stem = proposed.stem().string();
    const std::string extension = proposed.extension().string();
    for (int counter = 1; counter <= maxNameAttempts; ++counter) {
        const fs::path candidate =
            folder / (counter == 1 ? name : fmt::format("{} ({}){}", stem, counter, extension));
        // Claiming the name with O_EXCL keeps two writers (or a file that
        // appears meanwhile) from ever sharing it; the atomic write then
        // replaces only our own empty claim.
        const int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            // errno is copied before the message is built, since the string work in between may
            // change it.
            const int error = errno;
            throw FileError(candidate, error,
                            fmt::format("Could not write \u201c{}\u201d: {}",
                                        candidate.filename().string(), std::strerror(error)));
        }
        ::close(fd);
        try {
            // If the write fails, the empty claim is removed again, so no blank file stays behind
            // to occupy the name.
            writeFileAtomically(candidate, text);
        } catch (...) {
            ::unlink(candidate.c_str());
            throw;
        }
        return candidate;
    }
    // Reached only when every numbered candidate was already taken; other open errors have thrown
    // inside the loop.
    throw FileError(folder / name, EEXIST,
                    fmt::format("Could not write \u201c{}\u201d: {}", name, std::strerror(EEXIST)));
}

} // namespace reelkit::DiskSpeedRunFiles
