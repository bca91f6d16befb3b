#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reelkit {

struct ProjectSettings;

/// Plans and creates a shoot's folder tree: one day folder per shoot day in
/// the output directory, and in each the camera-negative, transcode, audio
/// and DIT folders the settings ask for. Planning is pure; creation walks
/// the plan and reports every folder. Stateless; safe from any thread.
class ProjectEngine {
public:
    ProjectEngine() = delete;

    enum class GroupType { ocn, transcode, audio, dit };

    struct GroupPlan {
        GroupType type = GroupType::ocn;
        /// Folder names in creation order; never empty in a plan.
        std::vector<std::string> folders;
        friend bool operator==(const GroupPlan&, const GroupPlan&) = default;
    };

    struct DayPlan {
        /// The day's date as written in folder names.
        std::string dateString;
        /// At most maxNameBytes bytes of UTF-8.
        std::string dayFolderName;
        /// In the order ocn, transcode, audio, dit; only groups with folders.
        std::vector<GroupPlan> groups;
        /// Computed even when the DIT root folder is skipped.
        std::vector<std::string> ditSubfolders;
        friend bool operator==(const DayPlan&, const DayPlan&) = default;
    };

    struct CreateResult {
        int created = 0;
        int existing = 0;
        /// One sentence per folder that failed, in the order met.
        std::vector<std::string> errors;
        friend bool operator==(const CreateResult&, const CreateResult&) = default;
    };

    /// Called with one line per folder, from the thread running the creation.
    using LogFn = std::function<void(const std::string& line)>;

    /// The longest file name this platform's file systems take, in bytes.
    static constexpr std::size_t maxNameBytes = 255;

    /// "ocn", "transcode", "audio" or "dit".
    static std::string_view toString(GroupType type) noexcept;

    /// `name` made safe as one path component: format characters removed,
    /// blanks, controls and path punctuation trimmed from the ends and each
    /// run of them inside turned into one "_", then full stops trimmed from
    /// the ends. May be empty.
    static std::string sanitizeNameComponent(std::string_view name);

    /// The longest start of `text` that is at most `maxBytes` bytes and ends
    /// on a user-perceived character boundary.
    static std::string cutToBytes(std::string_view text, std::size_t maxBytes);

    /// The day's date in the settings' order, with or without dashes.
    static std::string dateString(const ProjectSettings& settings, std::chrono::year_month_day day);

    /// "DAYnn_OF_DAYnn" for the day at `index` of `count` days, or "" when
    /// the settings ask for no label.
    static std::string dayLabel(const ProjectSettings& settings, std::size_t index,
                                std::size_t count);

    /// The day folder name from the names, the date text and the label. The
    /// names give way when the whole would pass maxNameBytes, so the date
    /// and the label always stay whole.
    static std::string dayFolderName(const ProjectSettings& settings, std::string_view dateString,
                                     std::string_view dayLabel);

    /// One plan per day, in the order given.
    static std::vector<DayPlan> plan(const ProjectSettings& settings,
                                     const std::vector<std::chrono::year_month_day>& days);

    /// The groups and DIT subfolders of a day whose date text is `dateString`.
    static std::pair<std::vector<GroupPlan>, std::vector<std::string>>
    planSubfolders(const ProjectSettings& settings, std::string_view dateString);

    /// Every folder the creation makes for `days`, in creation order, with
    /// the group numbers applied when the settings ask for them.
    static std::vector<std::filesystem::path>
    plannedDirectories(const ProjectSettings& settings,
                       const std::vector<std::chrono::year_month_day>& days,
                       const std::filesystem::path& outputDirectory);

    /// Creates whatever of the planned tree is missing. Never throws: each
    /// folder that fails is counted in `errors` and the run goes on.
    static CreateResult createProject(const ProjectSettings& settings,
                                      const std::vector<std::chrono::year_month_day>& days,
                                      const std::filesystem::path& outputDirectory,
                                      const LogFn& log);

private:
    static void create(const std::filesystem::path& outputDirectory, const std::filesystem::path& dir,
                       CreateResult& result, const LogFn& log);
};

} // namespace reelkit
