#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reelkit {

/// A file could not be read or written. `what()` names the file and the
/// system's reason, ready to follow "Save failed: " and the like.
class FileError : public std::runtime_error {
public:
    FileError(std::filesystem::path path, int errorNumber, const std::string& sentence)
        : std::runtime_error(sentence), m_path(std::move(path)), m_errno(errorNumber) {}
    const std::filesystem::path& path() const noexcept { return m_path; }
    int errorNumber() const noexcept { return m_errno; }

private:
    std::filesystem::path m_path;
    int m_errno;
};

/// Replaces `path` with `bytes` so that readers see either the old file or
/// the whole new one, never a part: the bytes go to a temporary file in the
/// same folder, are flushed to disk, and the temporary file is renamed over
/// `path`. A link planted at the temporary name is never followed.
/// @throws FileError when any step fails; the old file is then untouched.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

/// The whole content of the file at `path`.
/// @throws FileError when it cannot be opened or read.
std::string readWholeFile(const std::filesystem::path& path);
/// As above, for files from outside that are read whole into memory: a file
/// longer than `maxBytes` is refused with EFBIG before it is read.
std::string readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes);

} // namespace reelkit
