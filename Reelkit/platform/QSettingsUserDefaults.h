#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/UserDefaults.h"

namespace reelkit {

/// The user's settings file, "Reelkit.ini" in the user's config folder (the
/// INI file of QSettings, organisation and application "Reelkit"), or an INI
/// file of the caller's choosing for tests.
///
/// The file is opened once, without waiting, when the store is made, and
/// what that one read gave is parsed as QSettings reads its INI files; from
/// then on the values live in memory. Every change is saved off the calling
/// thread: a writer thread writes the whole file anew in the same INI form,
/// through writeFileAtomically(), from the newest values (changes that come
/// faster than the disk are saved together). A full disk, a kill or a crash
/// mid-save leaves the last complete file, never a cut one. A failed save is
/// reported once through the save-failure handler, and the first save that
/// succeeds after it through the save-recovered handler; both are called on
/// the thread that made the store, from its event loop or from flush().
///
/// A file that is there but cannot be read (no permission, an I/O error, a
/// folder or a named pipe in its place), or that does not read as settings
/// (a line that is no setting, a NUL byte), is never written: the store starts
/// without values and saves nothing for the rest of the run (unreadable()).
/// A folder that cannot be written (a read-only mount, a folder of another
/// account), or cannot be made (no home folder, a home this account may not
/// write, a file in its place), is read as usual, and nothing is saved for
/// the rest of the run (unwritable()): each save would fail the same way.
/// A link in the file's place is read through, and the first save puts a
/// file of its own in the link's place; what the link led to is never
/// written.
class QSettingsUserDefaults final : public UserDefaults {
public:
    /// The user's own settings.
    QSettingsUserDefaults();
    /// Settings kept in the INI file at `path`.
    explicit QSettingsUserDefaults(const std::string& path);
    /// Waits for the last change to be saved; tells no handler.
    ~QSettingsUserDefaults() override;

    /// Where the user's own settings are kept.
    static std::filesystem::path defaultPath();

    /// Where the settings are stored.
    const std::filesystem::path& path() const noexcept { return m_path; }
    /// Why the last save failed; nothing when it succeeded (or none was
    /// needed yet). As far as the handlers have been told.
    const std::optional<std::string>& lastSaveError() const noexcept { return m_lastSaveError; }

    /// Waits until every change made so far is saved or its save failed,
    /// then tells the handlers what they have not been told yet.
    void flush();

    std::optional<std::string> data(std::string_view key) const override;
    std::optional<std::string> text(std::string_view key) const override;
    std::optional<bool> flag(std::string_view key) const override;
    bool contains(std::string_view key) const override;
    std::vector<std::string> keys() const override;

    void setData(std::string_view key, std::string_view bytes) override;
    void setText(std::string_view key, std::string_view text) override;
    void setFlag(std::string_view key, bool value) override;
    void remove(std::string_view key) override;

    void setSaveFailureHandler(SaveFailureHandler handler) override;
    void setSaveRecoveredHandler(SaveRecoveredHandler handler) override;

    std::optional<std::string> filePath() const override;
    std::optional<std::string> unreadable() const override { return m_unreadable; }
    std::optional<std::string> linkTarget() const override { return m_linkTarget; }
    std::optional<std::string> unwritable() const override { return m_unwritable; }

    /// Why the folder of the settings file `path` cannot be written, or, when
    /// it is not there, cannot be made ("the home folder /nonexistent is not
    /// there and cannot be made: Permission denied", "XDG_CONFIG_HOME names
    /// /srv/cfg, which is a file, not a folder"); nothing when it can.
    static std::optional<std::string> unwritableFolder(const std::filesystem::path& path);

    /// One stored value and its kind.
    struct Entry {
        enum class Kind { bytes, text, flag };
        Kind kind = Kind::text;
        std::string value;
        bool flag = false;
    };
    /// Shared with the writer: a change replaces an entry, never edits one.
    using Values = std::map<std::string, std::shared_ptr<const Entry>, std::less<>>;

private:
    struct Writer;

    void load();
    void set(std::string_view key, Entry entry);
    void save();
    void deliver();

    std::filesystem::path m_path;
    Values m_values;
    std::optional<std::string> m_unreadable;
    std::optional<std::string> m_linkTarget;
    std::optional<std::string> m_unwritable;
    std::optional<std::string> m_lastSaveError;
    SaveFailureHandler m_onSaveFailure;
    SaveRecoveredHandler m_onSaveRecovered;
    std::unique_ptr<Writer> m_writer;
};

} // namespace reelkit
