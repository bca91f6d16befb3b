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

    struct ImportResult {
        std::vector<ModuleID> applied;
        std::vector<std::string> skipped;
        std::vector<ModuleID> failed;
        /// False when the data was not JSON with an object at the top.
        bool wasObject = true;
    };

    struct WindowFrame {
        double x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const WindowFrame&, const WindowFrame&) = default;
    };

    /// Runs the housekeeping migration and loads the master configuration
    /// (from a legacy file when the stored one is missing or unreadable).
    SettingsStore(UserDefaults& defaults, Locations locations, Clock clock = {},
                  QObject* parent = nullptr);

    UserDefaults& defaults() noexcept { return m_defaults; }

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

    /// Registers (or replaces) a module's pair of settings functions.
    void registerModule(ModuleID id, SnapshotFn snapshot, ApplyFn apply);
    bool isRegistered(ModuleID id) const { return m_registrations.count(id) != 0; }
    std::size_t registrationCount() const noexcept { return m_registrations.size(); }

    /// "Reelkit.module." followed by the module's stored key.
    static std::string moduleKey(ModuleID id);

    /// Stores a module's record (compact JSON bytes) under its module key.
    template <class Record>
    void persist(const Record& record, ModuleID id) {
        write(record, m_defaults, moduleKey(id));
    }
    /// The module's stored record; nothing when absent or undecodable.
    template <class Record>
    std::optional<Record> load(ModuleID id) const {
        return read<Record>(m_defaults, moduleKey(id));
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
    /// Applies each member of a universal document through its module's
    /// registration. Never throws.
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

private:
    struct Registration {
        SnapshotFn snapshot;
        ApplyFn apply;
    };

    void loadMaster();
    std::chrono::system_clock::time_point now() const;

    UserDefaults& m_defaults;
    Clock m_clock;
    MasterConfig m_master;
    std::map<ModuleID, Registration> m_registrations;
    std::filesystem::path m_legacyAppSupportConfig;
    std::filesystem::path m_legacyHomeConfig;
    std::optional<MigrationSource> m_migratedFrom;
    HousekeepingMigration m_housekeeping;
};

} // namespace reelkit
