#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "planner/core/CardwiseModel.h"
#include "planner/core/CardwiseSettings.h"
#include "platform/JsonRecord.h"
#include "platform/Uuid.h"

namespace reelkit {

/// A named snapshot of the planner's working show ("cardwise-project",
/// version 1): the same JSON in the store's folder and in ".cardwise" user
/// files. Dates have whole seconds.
struct CardwiseSavedProject {
    using Time = std::chrono::sys_seconds;

    /// The "format" key holds something other than "cardwise-project".
    class WrongFormat : public JsonRecordError {
    public:
        WrongFormat() : JsonRecordError("This isn't a Cardwise show project.") {}
    };

    static constexpr std::string_view formatID = "cardwise-project";

    std::string format{formatID};
    std::int64_t version = 1;
    Uuid id = Uuid::random();
    std::string name = "Untitled show";
    Time createdAt{};
    Time updatedAt{};
    CardwiseProject project;
    std::vector<CardwiseEntry> entries;
    CardwiseViewMode viewMode = CardwiseViewMode::grouped;
    CardwiseCameraNaming cameraNaming = CardwiseCameraNaming::numberLetter;

    /// Whether the record holds the working state of `settings`: project,
    /// rows, view mode and naming. Ids, names, dates, remembered mappings and
    /// import memory play no part.
    bool matches(const CardwiseSettings& settings) const;

    friend bool operator==(const CardwiseSavedProject&, const CardwiseSavedProject&) = default;
    /// All ten keys; dates as "2026-03-01T14:05:09Z".
    nlohmann::ordered_json toJson() const;
    /// Missing keys take their defaults (dates: `now`, "updated_at" the
    /// creation date). @throws WrongFormat for another "format";
    /// JsonRecordError naming the key for a value that does not read,
    /// including a date in any other form and an "id" that is not a UUID.
    static CardwiseSavedProject fromJson(const nlohmann::ordered_json& json,
                                         Time now = std::chrono::floor<std::chrono::seconds>(
                                             std::chrono::system_clock::now()));
};

/// The folder of saved shows, one "<UUID>.json" file per show. Keeps nothing
/// in memory: every listing reads the folder anew.
class CardwiseProjectStore {
public:
    /// A show found by a listing, with the file it came from: a file may
    /// carry another name than its record's id, and deleting must remove the
    /// file that was listed.
    struct Listed {
        CardwiseSavedProject project;
        std::filesystem::path file;
    };

    struct LoadResult {
        /// Newest `updatedAt` first; equal times keep the listing order
        /// (file names in byte order).
        std::vector<Listed> projects;
        /// One sentence per unreadable file or folder, in listing order.
        std::vector<std::string> messages;
    };

    /// The largest show file read, in the folder or opened by the user, and
    /// the largest the planner writes (shows are kilobytes). One figure for
    /// both, so that every file the planner writes opens again: a show is
    /// written pretty-printed, about half as large again as the compact
    /// files other programs write, so a file near the limit may open and yet
    /// be too large to write back; such a save is refused and says so.
    static constexpr std::uint64_t defaultFileLimit = 32'000'000;

    /// `fileLimit`: files above it are skipped unread and never written.
    explicit CardwiseProjectStore(std::filesystem::path directory, std::uint64_t fileLimit = defaultFileLimit)
        : m_directory(std::move(directory)), m_fileLimit(fileLimit) {}

    std::uint64_t fileLimit() const noexcept { return m_fileLimit; }

    /// "Cardwise/Projects" inside Reelkit's data folder.
    static std::filesystem::path defaultDirectory(const std::filesystem::path& reelkitData);

    const std::filesystem::path& directory() const noexcept { return m_directory; }
    /// The file a project is saved to: its id's canonical (upper-case) text
    /// + ".json". Only ever built from a parsed id.
    std::filesystem::path fileFor(const Uuid& id) const;

    /// Reads every "*.json" file (extension in any case) of the folder,
    /// passing over hidden (dot) files. Never fails: a missing folder is an
    /// empty list, problems are messages. Only regular files within the
    /// file limit are read; any other is skipped with a message that says
    /// why. Blocking: the view model runs it off the main thread.
    LoadResult load() const;

    /// Removes a listed show's file. Succeeds when the file is already gone.
    /// @throws FileError when the removal fails, or when `listed` does not
    /// name a file directly inside the folder.
    void remove(const Listed& listed) const;

    /// Pretty-printed JSON with sorted keys. @throws JsonRecordError when a
    /// figure cannot be written (not finite).
    static std::string encode(const CardwiseSavedProject& project);
    /// encode(), held to the file limit: what is written must list again.
    /// @throws FileError (EFBIG) naming the size and the limit, as a reason
    /// to follow "Couldn't save <show>: ".
    std::string encodeWithinLimit(const CardwiseSavedProject& project) const;
    /// encodeWithinLimit() for a store with the default limit.
    static std::string encodeWithinLimit(const CardwiseSavedProject& project, std::uint64_t limit);

    /// Removes what saves into the folder left behind when they were cut
    /// short (a kill, a crash): hidden temporary files of this application
    /// that no running save holds. Blocking; failures are ignored.
    void removeInterruptedSaves() const;

private:
    std::filesystem::path m_directory;
    std::uint64_t m_fileLimit;
};

/// A date-time of the exact form "2026-03-01T14:05:09Z" (UTC, whole
/// seconds); nothing for any other text.
std::optional<std::chrono::sys_seconds> parseIsoUtcSeconds(std::string_view text);

} // namespace reelkit
