#include "core/SettingsStore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/TextFormat.h"

namespace reelkit {
namespace {

constexpr std::string_view masterKey = "Reelkit.master";
constexpr std::string_view housekeepingMigrationFlag = "Reelkit.housekeepingKeyMigration.v1";
constexpr std::string_view trashModuleKey = "Reelkit.module.trash";
constexpr std::string_view housekeepingModuleKey = "Reelkit.module.housekeeping";
constexpr std::string_view arrow = " \u2192 ";

std::optional<MasterConfig> readLegacyConfig(const std::filesystem::path& path) {
    // Nearly every start finds neither file: asked first, a missing one
    // costs no exception and no system error text on the way to the window.
    std::error_code absent;
    if (!std::filesystem::exists(path, absent)) return std::nullopt;
    std::string text;
    try {
        // Configuration files are kilobytes; anything else is no config.
        text = readWholeFile(path, 4'000'000);
    } catch (const FileError&) {
        return std::nullopt;
    }
    return decodeRecord<MasterConfig>(text);
}

void moveLedgerFolder(const std::filesystem::path& oldFolder,
                      const std::filesystem::path& newFolder,
                      SettingsStore::HousekeepingMigration& result) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(newFolder, ec))) {
        if (!renameNoReplace(oldFolder, newFolder))
            result.moves.push_back(oldFolder.string() + std::string(arrow) + newFolder.string());
        return;
    }

    // Merge entry by entry. The old folder goes only when every entry is
    // accounted for: a file that could not be moved (or a folder that could
    // not be listed) must never be deleted with it.
    std::vector<fs::path> entries;
    bool listed = true;
    fs::directory_iterator it(oldFolder, ec);
    if (ec) listed = false;
    for (; listed && it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            listed = false;
            break;
        }
        entries.push_back(it->path());
    }
    if (!listed) {
        result.leftInPlace.push_back(oldFolder.string());
        return;
    }

    bool allAccountedFor = true;
    for (const auto& entry : entries) {
        const auto target = newFolder / entry.filename();
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        if (const auto error = renameNoReplace(entry, target)) {
            allAccountedFor = false;
            result.leftInPlace.push_back(entry.string());
            continue;
        }
        result.moves.push_back(oldFolder.string() + "/" + entry.filename().string() +
                               std::string(arrow) + target.string());
    }
    if (allAccountedFor) fs::remove_all(oldFolder, ec);
}

/// Adds "<path> clamped to <value>" for every number of `given` whose
/// member or item in `taken` (what the module made of it) is another
/// number: a value beyond what the module allows, held at its bound.
void clampedNumbers(const nlohmann::ordered_json& given, const nlohmann::ordered_json& taken,
                    const std::string& path, std::vector<std::string>& out) {
    if (given.is_number() && taken.is_number()) {
        const double from = given.get<double>();
        const double to = taken.get<double>();
        if (from != to)
            out.push_back(fmt::format("{} {} clamped to {}", path.empty() ? "value" : path,
                                      shortestDouble(from), shortestDouble(to)));
        return;
    }
    if (given.is_object() && taken.is_object()) {
        for (auto it = given.begin(); it != given.end(); ++it) {
            const auto match = taken.find(it.key());
            if (match == taken.end()) continue;
            clampedNumbers(*it, *match, path.empty() ? it.key() : path + "." + it.key(), out);
        }
        return;
    }
    if (given.is_array() && taken.is_array()) {
        for (std::size_t i = 0; i < std::min(given.size(), taken.size()); ++i)
            clampedNumbers(given[i], taken[i], fmt::format("{}[{}]", path, i), out);
    }
}

} // namespace

SettingsStore::SettingsStore(UserDefaults& defaults, Locations locations, Clock clock,
                             QObject* parent)
    : QObject(parent), m_defaults(defaults), m_clock(std::move(clock)) {
    // First, so that a save that fails while the store is built is known.
    m_defaults.setSaveFailureHandler([this](const std::string& reason) {
        m_saveFailure = "Couldn't save settings: " + reason;
        Q_EMIT saveFailed(*m_saveFailure);
    });
    m_defaults.setSaveRecoveredHandler([this] {
        m_saveFailure.reset();
        Q_EMIT saveRecovered();
    });
    m_unreadableFile = unreadableFileNote(m_defaults);
    if (!m_unreadableFile) m_linkedFile = linkedFileNote(m_defaults);
    if (locations.applicationSupport)
        m_legacyAppSupportConfig = *locations.applicationSupport / "Reelkit" / "reelkit_config.json";
    m_legacyHomeConfig = locations.home / "Library" / "Reelkit" / "reelkit_config.json";
    m_housekeeping = migrateTrashDRXToHousekeepingDefaults(m_defaults, locations.applicationSupport);
    loadMaster();
}

SettingsStore::~SettingsStore() {
    m_defaults.setSaveFailureHandler({});
    m_defaults.setSaveRecoveredHandler({});
}

std::chrono::system_clock::time_point SettingsStore::now() const {
    return m_clock ? m_clock() : std::chrono::system_clock::now();
}

void SettingsStore::loadMaster() {
    auto stored = readStored<MasterConfig>(
        masterKey, "master configuration",
        "an earlier configuration file or the defaults are used instead");
    if (stored.record) {
        m_master = *stored.record;
        return;
    }
    const std::pair<const std::filesystem::path*, MigrationSource> legacy[] = {
        {&m_legacyAppSupportConfig, MigrationSource::appSupportFile},
        {&m_legacyHomeConfig, MigrationSource::homeLibraryFile},
    };
    for (const auto& [path, source] : legacy) {
        if (path->empty()) continue;
        if (auto config = readLegacyConfig(*path)) {
            m_master = *config;
            m_migratedFrom = source;
            write(m_master, m_defaults, masterKey); // as read: no new stamp
            return;
        }
    }
    m_master = MasterConfig::defaults();
}

void SettingsStore::keepUnreadable(std::string_view key, std::string_view reason,
                                   std::string_view subject, std::string_view fallback) {
    std::string bytes;
    if (auto data = m_defaults.data(key))
        bytes = std::move(*data);
    else if (auto text = m_defaults.text(key))
        bytes = std::move(*text);
    else if (auto flag = m_defaults.flag(key))
        bytes = *flag ? "true" : "false";

    // A copy kept at an earlier start is never overwritten: the same bytes
    // are found there again, different ones go beside it.
    const std::string base = std::string(key) + ".unreadable";
    std::string keptUnder;
    for (int n = 1; keptUnder.empty(); ++n) {
        std::string candidate = n == 1 ? base : fmt::format("{}.{}", base, n);
        if (!m_defaults.contains(candidate)) {
            m_defaults.setData(candidate, bytes);
            keptUnder = std::move(candidate);
        } else if (m_defaults.data(candidate) == bytes) {
            keptUnder = std::move(candidate);
        }
    }

    // A reader's reason may quote the stored text: one line, and not all of it.
    std::string shortReason;
    for (std::size_t i = 0; i < reason.size() && shortReason.size() < 200; ++i) {
        const auto byte = static_cast<unsigned char>(reason[i]);
        shortReason += byte < 0x20 || byte == 0x7F ? ' ' : reason[i];
    }
    if (shortReason.size() < reason.size()) {
        // Cut before the character the limit fell in, never inside it.
        while (!shortReason.empty() &&
               (static_cast<unsigned char>(shortReason.back()) & 0xC0) == 0x80)
            shortReason.pop_back();
        if (!shortReason.empty() && static_cast<unsigned char>(shortReason.back()) >= 0xC0)
            shortReason.pop_back();
        shortReason += "\u2026";
    }

    UnreadableRecord record;
    record.key = std::string(key);
    record.keptUnder = keptUnder;
    record.reason = std::string(reason);
    record.warning = fmt::format(
        "Stored {} could not be read ({}); {}. The stored record is kept under \"{}\".", subject,
        shortReason, fallback, keptUnder);
    m_unreadable.push_back(std::move(record));
    Q_EMIT recordFoundUnreadable(m_unreadable.back());
}

void SettingsStore::setMaster(const MasterConfig& config) {
    if (config == m_master) return;
    m_master = config;
    Q_EMIT masterChanged();
    MasterConfig stamped = config;
    stamped.lastUpdated = isoUtcTimestamp(now());
    writeKeepingUnknown(stamped, masterKey);
}

namespace {

void collectMissing(const nlohmann::ordered_json& json, const nlohmann::ordered_json& written,
                    const nlohmann::ordered_json::json_pointer& at, const std::string& name, bool insideList,
                    std::vector<SettingsStore::UnknownMember>& out) {
    if (json.is_object() && written.is_object()) {
        for (auto it = json.begin(); it != json.end(); ++it) {
            const std::string member = name.empty() ? it.key() : name + "." + it.key();
            const auto match = written.find(it.key());
            if (match == written.end()) {
                if (!it->is_null()) out.push_back({at / it.key(), member, insideList});
                continue;
            }
            collectMissing(*it, *match, at / it.key(), member, insideList, out);
        }
    } else if (json.is_array() && written.is_array() && json.size() == written.size()) {
        for (std::size_t i = 0; i < json.size(); ++i)
            collectMissing(json[i], written[i], at / i, fmt::format("{}[{}]", name, i), true, out);
    }
}

} // namespace

std::vector<SettingsStore::UnknownMember> SettingsStore::membersMissingFrom(const nlohmann::ordered_json& json,
                                                                            const nlohmann::ordered_json& written) {
    std::vector<UnknownMember> out;
    collectMissing(json, written, {}, {}, false, out);
    return out;
}

void SettingsStore::eraseMember(nlohmann::ordered_json& json, const nlohmann::ordered_json::json_pointer& at) {
    if (at.empty() || !json.contains(at)) return;
    auto& parent = json[at.parent_pointer()];
    if (parent.is_object()) parent.erase(at.back());
    else if (parent.is_array()) parent.erase(static_cast<std::size_t>(std::stoull(at.back())));
}

void SettingsStore::putBack(
    nlohmann::ordered_json& json,
    const std::vector<std::pair<nlohmann::ordered_json::json_pointer, nlohmann::ordered_json>>& kept) {
    for (const auto& [at, value] : kept) {
        if (at.empty() || json.contains(at)) continue;
        const auto parent = at.parent_pointer();
        if (!(parent.empty() ? json.is_object() : json.contains(parent) && json[parent].is_object())) continue;
        json[at] = value;
    }
}

void SettingsStore::keepUnknown(std::string_view key, std::string_view subject, const nlohmann::ordered_json& json,
                                const std::vector<UnknownMember>& unknown) {
    auto& kept = m_kept[std::string(key)];
    kept.clear();
    std::vector<std::string> keptNames;
    std::vector<std::string> lostNames;
    for (const auto& member : unknown) {
        if (member.insideList) {
            lostNames.push_back(member.name);
            continue;
        }
        kept.emplace_back(member.at, json[member.at]);
        keptNames.push_back(member.name);
    }
    if (keptNames.empty() && lostNames.empty()) return;
    const auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    };
    std::string note = fmt::format("Found in the stored {}: settings that this version of Reelkit does not know, "
                                   "written by a newer version",
                                   subject);
    if (!keptNames.empty()) note += fmt::format(" ({}). They are kept as they are", list(keptNames));
    if (!lostNames.empty() && keptNames.empty())
        note += fmt::format(", inside lists ({}): they cannot be kept and go at the next change of these settings",
                            list(lostNames));
    else if (!lostNames.empty())
        note += fmt::format(", but those inside lists ({}) cannot be kept and go at the next change of these settings",
                            list(lostNames));
    note += ".";
    m_unknownNotes.push_back(std::move(note));
    Q_EMIT unknownMembersFound(m_unknownNotes.back());
}

void SettingsStore::registerModule(ModuleID id, SnapshotFn snapshot, ApplyFn apply,
                                   CheckFn check) {
    m_registrations.insert_or_assign(
        id, Registration{std::move(snapshot), std::move(apply), std::move(check)});
    Q_EMIT registrationsChanged();
}

std::string SettingsStore::moduleKey(ModuleID id) {
    return "Reelkit.module." + std::string(toString(id));
}

SettingsStore::UniversalExport SettingsStore::exportUniversalSettings(
    std::string_view description) const {
    UniversalExport result;
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    std::vector<std::string> keys;
    for (const auto& [id, registration] : m_registrations) {
        std::optional<std::string> snapshot;
        try {
            snapshot = registration.snapshot ? registration.snapshot() : std::nullopt;
        } catch (const std::exception&) {
            snapshot.reset();
        }
        auto parsed = snapshot ? parseJson(*snapshot) : std::nullopt;
        if (!parsed || !(parsed->is_object() || parsed->is_array())) {
            result.leftOut.push_back(id);
            continue;
        }
        const std::string key(toString(id));
        document[key] = std::move(*parsed);
        keys.push_back(key);
        result.exported.push_back(id);
    }
    std::sort(keys.begin(), keys.end());
    document["_metadata"] = nlohmann::ordered_json{
        {"version", "1.0"},
        {"created", isoUtcTimestamp(now())},
        {"description", std::string(description)},
        {"modules", keys},
    };
    result.document = dumpSorted(document);
    return result;
}

SettingsStore::ImportResult SettingsStore::importUniversalSettings(std::string_view data) {
    ImportResult result;
    const auto document = parseJson(data, &result.notJson);
    if (!document || !document->is_object()) {
        result.wasObject = false;
        return result;
    }
    // A file of another kind that names its format (a saved show is
    // "cardwise-project") is not a settings export, whatever modules its
    // member names happen to match: a show's "project" is no Plotwell record.
    if (const auto format = document->find("format"); format != document->end()) {
        result.refusal = ImportRefusal::otherKind;
        result.otherFormat = format->is_string() ? format->get<std::string>() : format->dump();
        return result;
    }

    // Everything is checked before anything is applied, so that a record
    // that cannot be used never leaves the modules half imported.
    struct Planned {
        ModuleID id;
        const Registration* registration;
        std::string record;
    };
    std::vector<Planned> planned;
    for (const auto& [key, value] : document->items()) {
        if (!key.empty() && key.front() == '_') continue;
        auto id = moduleIDFromString(key);
        if (!id && key == "trash") id = ModuleID::housekeeping;
        const auto registration = id ? m_registrations.find(*id) : m_registrations.end();
        if (registration == m_registrations.end()) {
            result.skipped.push_back(key);
            continue;
        }
        std::optional<std::string> problem;
        std::string record;
        if (!value.is_object() && !value.is_array()) {
            problem = "its value is not a settings record";
        } else {
            record = value.dump();
            try {
                if (registration->second.check) problem = registration->second.check(record);
            } catch (const std::exception& error) {
                problem = error.what();
            }
        }
        if (problem) {
            result.failed.push_back(*id);
            result.reasons.push_back(std::move(*problem));
            continue;
        }
        planned.push_back({*id, &registration->second, std::move(record)});
    }
    if (!result.failed.empty()) {
        result.refusal = ImportRefusal::unusableSettings;
        return result;
    }
    if (planned.empty()) {
        result.refusal = ImportRefusal::noModuleSettings;
        return result;
    }

    for (const auto& [id, registration, record] : planned) {
        // The module's settings are replaced whole: what an earlier record
        // held beyond them goes, and what this one holds is kept.
        const std::string key = moduleKey(id);
        std::vector<UnknownMember> unknown;
        if (const auto finder = m_unknownFinders.find(key); finder != m_unknownFinders.end())
            if (const auto json = parseJson(record)) {
                unknown = finder->second(*json);
                auto& kept = m_kept[key];
                kept.clear();
                for (const auto& member : unknown)
                    if (!member.insideList) kept.emplace_back(member.at, (*json)[member.at]);
            }
        const auto snapshot = [registration = registration]() -> std::optional<std::string> {
            try {
                return registration->snapshot ? registration->snapshot() : std::nullopt;
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
        const auto before = snapshot();
        bool applied = false;
        try {
            applied = registration->apply && registration->apply(record);
        } catch (const std::exception&) {
            applied = false;
        }
        if (!applied) {
            result.failed.push_back(id);
            result.reasons.push_back("the module did not take its settings");
            continue;
        }
        result.applied.push_back(id);
        std::vector<std::string> keptNames;
        for (const auto& member : unknown) keptNames.push_back(member.insideList ? member.name + " (left out)" : member.name);
        result.keptUnknown.push_back(std::move(keptNames));
        const auto after = snapshot();
        if (!before || after != before) result.changed.push_back(id);
        std::vector<std::string> clamped;
        if (after) {
            const auto taken = parseJson(*after);
            const auto given = parseJson(record);
            if (taken && given) clampedNumbers(*given, *taken, {}, clamped);
        }
        result.clamped.push_back(std::move(clamped));
    }
    return result;
}

SettingsStore::HousekeepingMigration SettingsStore::migrateTrashDRXToHousekeepingDefaults(
    UserDefaults& defaults, const std::optional<std::filesystem::path>& applicationSupport) {
    HousekeepingMigration result;
    if (defaults.flag(housekeepingMigrationFlag).value_or(false)) return result;

    if (defaults.contains(trashModuleKey)) {
        if (!defaults.contains(housekeepingModuleKey)) {
            // Carried over unchanged, whatever kind of value it is.
            if (auto bytes = defaults.data(trashModuleKey))
                defaults.setData(housekeepingModuleKey, *bytes);
            else if (auto text = defaults.text(trashModuleKey))
                defaults.setText(housekeepingModuleKey, *text);
            else if (auto flag = defaults.flag(trashModuleKey))
                defaults.setFlag(housekeepingModuleKey, *flag);
            result.moves.push_back(std::string(trashModuleKey) + std::string(arrow) +
                                   std::string(housekeepingModuleKey));
        }
        defaults.remove(trashModuleKey);
    }

    if (applicationSupport) {
        const auto oldFolder = *applicationSupport / "Reelkit" / "TrashDRX";
        const auto newFolder = *applicationSupport / "Reelkit" / "Housekeeping";
        std::error_code ec;
        if (std::filesystem::is_directory(oldFolder, ec))
            moveLedgerFolder(oldFolder, newFolder, result);
    }

    defaults.setFlag(housekeepingMigrationFlag, true);
    return result;
}

std::optional<SettingsStore::WindowFrame> SettingsStore::legacyMainWindowFrame() const {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& key : m_defaults.keys())
        if (auto text = m_defaults.text(key)) entries.emplace_back(key, *text);
    return pickLegacyWindowFrame(std::move(entries));
}

std::optional<SettingsStore::WindowFrame> SettingsStore::pickLegacyWindowFrame(
    std::vector<std::pair<std::string, std::string>> entries) {
    const auto qualifies = [](const std::string& key) {
        constexpr std::string_view suffix = "-1-AppWindow-1";
        return key.starts_with("NSWindow Frame ") &&
               key.find("Reelkit.ContentView") != std::string::npos && key.ends_with(suffix) &&
               key.find("MainWindowPersistenceView") == std::string::npos;
    };
    std::erase_if(entries, [&](const auto& entry) { return !qualifies(entry.first); });
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const bool aTask = a.first.find("_TaskModifier") != std::string::npos;
        const bool bTask = b.first.find("_TaskModifier") != std::string::npos;
        if (aTask != bTask) return aTask;
        if (a.first.size() != b.first.size()) return a.first.size() > b.first.size();
        return a.first < b.first;
    });
    for (const auto& [key, value] : entries) {
        std::vector<double> numbers;
        std::size_t pos = 0;
        while (pos < value.size()) {
            const auto start = value.find_first_not_of(" \t\n\r\f\v", pos);
            if (start == std::string::npos) break;
            auto end = value.find_first_of(" \t\n\r\f\v", start);
            if (end == std::string::npos) end = value.size();
            if (auto number = parseDoubleC(std::string_view(value).substr(start, end - start)))
                numbers.push_back(*number);
            pos = end;
        }
        if (numbers.size() != 8) continue;
        if (!std::all_of(numbers.begin(), numbers.end(), [](double n) { return std::isfinite(n); }))
            continue;
        if (numbers[2] <= 0 || numbers[3] <= 0) continue;
        return WindowFrame{numbers[0], numbers[1], numbers[2], numbers[3]};
    }
    return std::nullopt;
}

QString SettingsStore::pathForDisplay(const std::filesystem::path& path) {
    const std::string text = path.string();
    const char* home = std::getenv("HOME");
    if (home && *home && text.starts_with(std::string(home) + "/"))
        return QStringLiteral("~") + QString::fromStdString(text.substr(std::strlen(home)));
    return QString::fromStdString(text);
}

std::optional<std::string> SettingsStore::unreadableFileNote(const UserDefaults& defaults) {
    const auto file = defaults.filePath();
    const auto why = defaults.unreadable();
    if (!why) {
        const auto unwritable = defaults.unwritable();
        if (!unwritable) return std::nullopt;
        const auto folder = file ? std::filesystem::path(*file).parent_path() : std::filesystem::path();
        const auto shownFolder =
            folder.empty() ? std::string("the settings folder") : pathForDisplay(folder).toStdString();
        std::error_code ignored;
        if (!folder.empty() && !std::filesystem::is_directory(folder, ignored))
            return fmt::format("Reelkit can't make its settings folder {} ({}), so it started with default "
                               "settings: changes made now are not saved. Once this account has a settings "
                               "folder it may write, restart Reelkit to save your settings.",
                               shownFolder, *unwritable);
        if (file && !std::filesystem::exists(std::filesystem::path(*file), ignored))
            return fmt::format("Reelkit can't write to its settings folder {} ({}), so it started with default "
                               "settings: changes made now are not saved. Make the folder writable and restart "
                               "Reelkit to save your settings.",
                               shownFolder, *unwritable);
        return fmt::format(
            "Reelkit can't write to its settings folder {} ({}), so it started with the settings in "
            "{} and leaves that file as it is: changes made now are not saved. Make the folder "
            "writable and restart Reelkit to save your settings.",
            shownFolder, *unwritable, file ? pathForDisplay(*file).toStdString() : std::string("the settings file"));
    }
    return fmt::format(
        "Reelkit couldn't read its settings file {} ({}), so it started with default settings "
        "and leaves that file as it is: changes made now are not saved. Make the file readable "
        "and restart Reelkit to use your settings.",
        file ? pathForDisplay(*file).toStdString() : std::string("the settings file"), *why);
}

std::optional<std::string> SettingsStore::linkedFileNote(const UserDefaults& defaults) {
    const auto target = defaults.linkTarget();
    if (!target || defaults.unreadable()) return std::nullopt;
    const auto file = defaults.filePath();
    return fmt::format(
        "The settings file {} is a link to {}: Reelkit saves its settings in a file of its "
        "own in the link's place and leaves {} as it is.",
        file ? pathForDisplay(*file).toStdString() : std::string("the settings file"), *target, *target);
}

QString SettingsStore::fileForDisplay() const {
    // Asked of the storage itself, so the name is never written down twice.
    const auto file = m_defaults.filePath();
    return file ? pathForDisplay(*file) : QStringLiteral("the settings file");
}

} // namespace reelkit
