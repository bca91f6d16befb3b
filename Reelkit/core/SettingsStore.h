#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>

#include "core/MasterConfig.h"
#include "core/ModuleID.h"
#include "platform/JsonRecord.h"
#include "platform/UserDefaults.h"

namespace reelkit {

/// The one keeper of the application's persistent settings: the master
/// configuration, the modules' registrations for universal export and
/// import, and the framing every module uses to keep its record in the user
/// defaults (compact JSON bytes under "Reelkit.module.<key>"). It never looks
/// inside a module's record. Main thread only.
class SettingsStore : public QObject {
    Q_OBJECT

public:
    enum class MigrationSource { appSupportFile, homeLibraryFile };

    /// Where the legacy files and ledger folders are looked for.
    struct Locations {
        /// The user's application-data folder; nothing when there is none.
        std::optional<std::filesystem::path> applicationSupport;
        std::filesystem::path home;
    };

    using Clock = std::function<std::chrono::system_clock::time_point()>;
    /// A module's current record as JSON; nothing when it cannot be encoded.
    using SnapshotFn = std::function<std::optional<std::string>()>;
    /// Makes a JSON record the module's current one; false when it does not
    /// decode.
    using ApplyFn = std::function<bool(std::string_view)>;
    /// Why a JSON record could not be applied (it does not decode, or a value
    /// is outside what the module allows); nothing when `apply` would take
    /// it. Changes nothing.
    using CheckFn = std::function<std::optional<std::string>(std::string_view)>;

    /// What the one-time housekeeping migration did.
    struct HousekeepingMigration {
        /// "from → to" for each key or ledger entry moved.
        std::vector<std::string> moves;
        /// Ledger entries that could not be moved and were kept in the old
        /// folder (which is then kept too).
        std::vector<std::string> leftInPlace;
    };

    struct UniversalExport {
        std::string document;
        std::vector<ModuleID> exported;
        /// Registered modules whose settings could not be read.
        std::vector<ModuleID> leftOut;
    };

    /// Why an import applied nothing at all.
    enum class ImportRefusal {
        none,
        /// The file names a format of its own ("format": "cardwise-project").
        otherKind,
        /// No member holds the settings of a module that keeps settings.
        noModuleSettings,
        /// A module's record cannot be used; see `failed` and `reasons`.
        unusableSettings,
    };

    struct ImportResult {
        std::vector<ModuleID> applied;
        std::vector<std::string> skipped;
        std::vector<ModuleID> failed;
        /// Why each module in `failed` failed, position by position.
        std::vector<std::string> reasons;
        /// The applied modules whose settings are now different, in order.
        std::vector<ModuleID> changed;
        /// For each module in `applied`, position by position: the numbers
        /// it took other than the file gave them, because they lie beyond
        /// what the module allows ("ping_count clamped to 20").
        std::vector<std::vector<std::string>> clamped;
        /// False when the data was not JSON with an object at the top.
        bool wasObject = true;
        /// Why the data is not JSON at all; empty when it is.
        std::string notJson;
        ImportRefusal refusal = ImportRefusal::none;
        /// The file's own format for `otherKind`, as it names it.
        std::string otherFormat;
        /// For each module in `applied`, position by position: the members
        /// of its record this version does not know (a newer version's
        /// export), which are kept with the settings all the same.
        std::vector<std::vector<std::string>> keptUnknown;
    };

    /// Members of a stored or imported record that this version does not
    /// read: where each is, and its name as people read it
    /// ("destinations[0].verify_twice").
    struct UnknownMember {
        nlohmann::ordered_json::json_pointer at;
        std::string name;
        /// Inside a list, whose items this version may add, remove or
        /// reorder: such a member cannot be put back where it belongs.
        bool insideList = false;
    };

    /// A stored record that was there but could not be read. Its bytes are
    /// kept under `keptUnder`, a key no later write of the record touches, so
    /// a wrong value never costs the user the rest of the record.
    struct UnreadableRecord {
        /// Where the record was stored, e.g. "Reelkit.module.sync".
        std::string key;
        /// Where its bytes now also are, e.g. "Reelkit.module.sync.unreadable".
        std::string keptUnder;
        /// Why the reader refused it.
        std::string reason;
        /// The warning the settings page shows.
        std::string warning;
    };

    /// What readStored() found under a key.
    template <class Record>
    struct Stored {
        /// The record, when one was stored and reads.
        std::optional<Record> record;
        /// A value was stored but did not read; it has been kept and reported.
        bool unreadable = false;
    };

    struct WindowFrame {
        double x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const WindowFrame&, const WindowFrame&) = default;
    };

    /// Runs the housekeeping migration and loads the master configuration
    /// (from a legacy file when the stored one is missing or unreadable).
    SettingsStore(UserDefaults& defaults, Locations locations, Clock clock = {},
                  QObject* parent = nullptr);
    ~SettingsStore() override;

    UserDefaults& defaults() noexcept { return m_defaults; }
    /// The file the settings are kept in, as people write it ("~/…" under
    /// the home folder); "the settings file" while they are kept in memory.
    QString fileForDisplay() const;
    /// `path` as people write it: "~/…" under the home folder.
    static QString pathForDisplay(const std::filesystem::path& path);

    const MasterConfig& master() const noexcept { return m_master; }
    /// Replaces the master configuration when `config` differs, notifies
    /// observers and stores a copy stamped with the time of the change; the
    /// value in memory keeps the stamp it was given.
    void setMaster(const MasterConfig& config);

    std::optional<MigrationSource> migratedFromLegacyAtLaunch() const noexcept {
        return m_migratedFrom;
    }
    const std::vector<std::string>& migratedHousekeepingKeys() const noexcept {
        return m_housekeeping.moves;
    }
    const std::vector<std::string>& housekeepingEntriesLeftInPlace() const noexcept {
        return m_housekeeping.leftInPlace;
    }
    const std::filesystem::path& legacyAppSupportConfigPath() const noexcept {
        return m_legacyAppSupportConfig;
    }
    const std::filesystem::path& legacyHomeConfigPath() const noexcept {
        return m_legacyHomeConfig;
    }

    /// Registers (or replaces) a module's settings functions. Without
    /// `check`, every record counts as usable until `apply` refuses it.
    void registerModule(ModuleID id, SnapshotFn snapshot, ApplyFn apply, CheckFn check = {});
    /// The check of a module whose `apply` decodes its record as `Record`.
    template <class Record>
    static CheckFn checkAs() {
        return [](std::string_view data) -> std::optional<std::string> {
            std::string why = "it is not a settings record";
            if (decodeRecord<Record>(data, &why)) return std::nullopt;
            return why;
        };
    }
    bool isRegistered(ModuleID id) const { return m_registrations.count(id) != 0; }
    std::size_t registrationCount() const noexcept { return m_registrations.size(); }

    /// "Reelkit.module." followed by the module's stored key.
    static std::string moduleKey(ModuleID id);

    /// Stores a module's record (compact JSON bytes) under its module key,
    /// as writeKeepingUnknown() does.
    template <class Record>
    void persist(const Record& record, ModuleID id) {
        writeKeepingUnknown(record, moduleKey(id));
    }
    /// Stores `record` under `key` as write() does, with the members that
    /// the record read there held and this version does not know (settings
    /// of a newer version) put back: going back to an older version never
    /// costs the newer one its settings. Those inside lists cannot be put
    /// back; readStored() said so when it found them.
    template <class Record>
    void writeKeepingUnknown(const Record& record, std::string_view key) {
        const auto kept = m_kept.find(key);
        if (kept == m_kept.end() || kept->second.empty()) return write(record, m_defaults, key);
        std::string bytes;
        try {
            auto json = record.toJson();
            putBack(json, kept->second);
            bytes = json.dump();
        } catch (const std::exception&) {
            return;
        }
        m_defaults.setData(key, bytes);
    }
    /// The members of `json`, a record read as `Record`, that its reader
    /// does not use: those the record, written again, lacks, and whose
    /// removal changes nothing it reads.
    template <class Record>
    static std::vector<UnknownMember> unknownMembers(const nlohmann::ordered_json& json) {
        nlohmann::ordered_json written;
        try {
            written = Record::fromJson(json).toJson();
        } catch (const std::exception&) {
            return {};
        }
        std::vector<UnknownMember> unknown;
        for (auto& candidate : membersMissingFrom(json, written)) {
            auto without = json;
            eraseMember(without, candidate.at);
            try {
                if (Record::fromJson(without).toJson() == written) unknown.push_back(std::move(candidate));
            } catch (const std::exception&) {
                // Its reader needs it: a member this version knows.
            }
        }
        return unknown;
    }
    /// The module's stored record; nothing when absent or undecodable. A
    /// record that is there but does not read is kept and reported (see
    /// readStored()), so the module's defaults never silently replace it.
    template <class Record>
    std::optional<Record> load(ModuleID id) {
        return readStored<Record>(moduleKey(id), std::string(displayName(id)) + " settings",
                                  "its defaults are in use")
            .record;
    }

    /// The record under `key`. When a value is stored there but does not
    /// read as `Record` (not JSON, a member of the wrong type, not a byte
    /// value at all), its bytes are kept under "<key>.unreadable" and a
    /// warning naming `subject` and `fallback` (what happens instead) is
    /// added to unreadableRecords().
    template <class Record>
    Stored<Record> readStored(std::string_view key, std::string_view subject,
                              std::string_view fallback) {
        Stored<Record> result;
        if (!m_defaults.contains(key)) return result;
        std::string reason = "the stored value is not a settings record";
        if (auto bytes = m_defaults.data(key)) {
            result.record = decodeRecord<Record>(*bytes, &reason);
            if (result.record) {
                m_unknownFinders.insert_or_assign(std::string(key), &unknownMembers<Record>);
                if (const auto json = parseJson(*bytes))
                    keepUnknown(key, subject, *json, unknownMembers<Record>(*json));
                return result;
            }
        }
        result.unreadable = true;
        keepUnreadable(key, reason, subject, fallback);
        return result;
    }

    /// What the application says for as long as it runs when the settings
    /// file is there but could not be read (that it started with default
    /// settings and leaves the file as it is), or when its folder cannot be
    /// written (that it started with the file's settings and saves none).
    /// Nothing when the file was read and can be saved.
    const std::optional<std::string>& unreadableFile() const noexcept { return m_unreadableFile; }
    /// What the settings log says at start when the settings file is a link:
    /// saves put a file of their own in its place. Nothing otherwise.
    const std::optional<std::string>& linkedFile() const noexcept { return m_linkedFile; }
    /// The sentence of unreadableFile() for `defaults`.
    static std::optional<std::string> unreadableFileNote(const UserDefaults& defaults);
    /// The sentence of linkedFile() for `defaults`.
    static std::optional<std::string> linkedFileNote(const UserDefaults& defaults);

    /// "Couldn't save settings: " and the reason, while the user defaults
    /// cannot store changes on disk; nothing when the last save succeeded
    /// (or none failed since start).
    const std::optional<std::string>& saveFailure() const noexcept { return m_saveFailure; }

    /// What the settings log says of each stored record that holds settings
    /// this version does not know (kept, or, inside lists, lost at the next
    /// change), oldest first.
    const std::vector<std::string>& unknownMemberNotes() const noexcept { return m_unknownNotes; }

    /// Every stored record found unreadable since start, oldest first.
    const std::vector<UnreadableRecord>& unreadableRecords() const noexcept {
        return m_unreadable;
    }

    /// Stores `record` as compact JSON bytes; a record that cannot be
    /// encoded is not stored and the previous value stays.
    template <class Record>
    static void write(const Record& record, UserDefaults& defaults, std::string_view key) {
        std::string bytes;
        try {
            bytes = encodeRecord(record);
        } catch (const std::exception&) {
            return;
        }
        defaults.setData(key, bytes);
    }
    /// The record under `key`; nothing when it is absent, not a byte value or
    /// does not decode.
    template <class Record>
    static std::optional<Record> read(const UserDefaults& defaults, std::string_view key) {
        auto bytes = defaults.data(key);
        if (!bytes) return std::nullopt;
        return decodeRecord<Record>(*bytes);
    }

    /// One JSON document with every registered module's settings and a
    /// "_metadata" member, pretty-printed with keys sorted at every depth.
    UniversalExport exportUniversalSettings(std::string_view description) const;
    /// Applies the members of a universal document through their modules'
    /// registrations, all or none: the whole document is checked first, and
    /// a file of another kind, one that holds no module's settings or one
    /// with a record that cannot be used applies nothing. Never throws.
    ImportResult importUniversalSettings(std::string_view data);

    /// Moves the retired trash module's settings key and ledger folder to the
    /// housekeeping module's, once (a flag in `defaults` remembers it).
    static HousekeepingMigration migrateTrashDRXToHousekeepingDefaults(
        UserDefaults& defaults, const std::optional<std::filesystem::path>& applicationSupport);

    /// The frame an earlier main window saved under the platform's window
    /// frame entries, when the user defaults hold one.
    std::optional<WindowFrame> legacyMainWindowFrame() const;
    /// The choice legacyMainWindowFrame() makes among (key, text value) pairs.
    static std::optional<WindowFrame> pickLegacyWindowFrame(
        std::vector<std::pair<std::string, std::string>> entries);

Q_SIGNALS:
    void masterChanged();
    void registrationsChanged();
    /// A stored record was found unreadable: the last of unreadableRecords().
    void recordFoundUnreadable(const reelkit::SettingsStore::UnreadableRecord& record);
    /// A change could not be saved on disk (after the last one could): the
    /// sentence of saveFailure(). Said once per spell of failures.
    void saveFailed(const std::string& message);
    /// A change was saved on disk again after saveFailed().
    void saveRecovered();
    /// A stored record holds settings this version does not know: the last
    /// of unknownMemberNotes().
    void unknownMembersFound(const std::string& note);

private:
    struct Registration {
        SnapshotFn snapshot;
        ApplyFn apply;
        CheckFn check;
    };

    using UnknownFinder = std::vector<UnknownMember> (*)(const nlohmann::ordered_json&);

    void loadMaster();
    /// Keeps the members of `json`, read under `key`, that are `unknown`,
    /// for later writes there, and says what was found.
    void keepUnknown(std::string_view key, std::string_view subject, const nlohmann::ordered_json& json,
                     const std::vector<UnknownMember>& unknown);
    /// Candidates for unknownMembers(): the members of `json` (in objects,
    /// and in the items of lists of the same length) that `written` lacks at
    /// the same place; null members, which a record writes by leaving out,
    /// are none.
    static std::vector<UnknownMember> membersMissingFrom(const nlohmann::ordered_json& json,
                                                         const nlohmann::ordered_json& written);
    static void eraseMember(nlohmann::ordered_json& json, const nlohmann::ordered_json::json_pointer& at);
    /// Puts each kept member into `json` where it has none, below an object
    /// that is still there.
    static void putBack(nlohmann::ordered_json& json, const std::vector<std::pair<nlohmann::ordered_json::json_pointer,
                                                                                  nlohmann::ordered_json>>& kept);
    void keepUnreadable(std::string_view key, std::string_view reason, std::string_view subject,
                        std::string_view fallback);
    std::chrono::system_clock::time_point now() const;

    UserDefaults& m_defaults;
    Clock m_clock;
    MasterConfig m_master;
    std::map<ModuleID, Registration> m_registrations;
    std::filesystem::path m_legacyAppSupportConfig;
    std::filesystem::path m_legacyHomeConfig;
    std::optional<MigrationSource> m_migratedFrom;
    HousekeepingMigration m_housekeeping;
    std::vector<UnreadableRecord> m_unreadable;
    std::optional<std::string> m_saveFailure;
    std::optional<std::string> m_unreadableFile;
    std::optional<std::string> m_linkedFile;
    /// Under each key, the members a newer version stored there that this
    /// one does not know, with their values.
    std::map<std::string, std::vector<std::pair<nlohmann::ordered_json::json_pointer, nlohmann::ordered_json>>,
             std::less<>>
        m_kept;
    /// Under each key read, how the record type read there finds them.
    std::map<std::string, UnknownFinder, std::less<>> m_unknownFinders;
    std::vector<std::string> m_unknownNotes;
};

} // namespace reelkit
