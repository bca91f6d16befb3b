#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace reelkit {

/// What a copy program's error lines say went wrong, in words a person can
/// act on: "No space left on device on /media/dit/RAID", "3 files vanished
/// from the source". Reads rsync's and cp's standard-error lines: the first
/// real error with the file it names (an error that only follows from
/// another, like a broken pipe to rsync's other half, counts only when
/// nothing else was said), how many more errors there were, the files that
/// vanished, and rsync's closing summary. Fed every line of one run, not
/// only the tail kept for the debug record. Thread-safe.
class SyncCopierErrors {
public:
    void take(std::string_view line);

    /// The cause in one sentence fragment, or nothing when the lines said
    /// nothing useful. A file on the destination is told as "on
    /// DESTINATION", one of the source as "reading PATH"; control
    /// characters are escaped.
    std::optional<std::string> cause(const std::filesystem::path& source,
                                     const std::filesystem::path& destination) const;

    /// rsync's own meaning of its exit status ("partial transfer due to
    /// error" for 23); nothing for a status it does not define.
    static std::optional<std::string> rsyncExitMeaning(int status);

private:
    struct Problem {
        std::string message;
        std::string path;
    };

    mutable std::mutex m_mutex;
    std::optional<Problem> m_first;
    bool m_firstIsMinor = false;
    /// Only a consequence of another error (a broken pipe, a lost connection).
    std::optional<Problem> m_firstEcho;
    int m_problems = 0;
    int m_vanished = 0;
    std::string m_firstVanished;
    std::optional<std::string> m_summary;
};

} // namespace reelkit
