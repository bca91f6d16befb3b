#include "watch/ProcessedLedger.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/CryptoLibrary.h"
#include "platform/FileOps.h"
#include "platform/JsonRecord.h"
#include "platform/TextFormat.h"
#include "platform/CanonicalText.h"

namespace reelkit {
namespace {

using nlohmann::ordered_json;

/// 2001-01-01 00:00:00 UTC, the ledger file's time base.
constexpr std::chrono::sys_seconds referenceDate{std::chrono::seconds{978'307'200}};

double secondsSinceReference(std::chrono::system_clock::time_point when) {
    return std::chrono::duration<double>(when - referenceDate).count();
}

ProcessedLedger::Entry decodeEntry(const ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("ledger entry is not an object");
    const auto record = json.find("record");
    if (record == json.end() || !record->is_object())
        throw JsonRecordError("ledger entry has no record");
    return ProcessedLedger::Entry{
        ProcessedLedger::Record{requireString(*record, "path"), requireInteger(*record, "size"),
                                requireInteger(*record, "modifiedMs")},
        requireNumber(json, "addedAt")};
}

std::vector<ProcessedLedger::Entry> decodeFile(std::string_view bytes) {
    auto json = parseJson(bytes);
    if (!json || !json->is_array()) throw JsonRecordError("ledger is not a JSON array");
    std::vector<ProcessedLedger::Entry> entries;
    entries.reserve(json->size());
    for (const auto& item : *json) entries.push_back(decodeEntry(item));
    return entries;
}

std::string encodeFile(const std::vector<ProcessedLedger::Entry>& entries) {
    auto array = ordered_json::array();
    for (const auto& entry : entries)
        array.push_back(ordered_json{
            {"record",
             {{"path", entry.record.path},
              {"size", entry.record.size},
              {"modifiedMs", entry.record.modifiedMs}}},
            {"addedAt", finiteForJson(entry.addedAt, "addedAt")}});
    return array.dump();
}

/// A free name beside `file` for keeping a damaged copy of it.
std::filesystem::path damagedName(const std::filesystem::path& file, int attempt) {
    std::string stamp = isoUtcTimestamp(std::chrono::system_clock::now());
    std::erase(stamp, ':');
    std::erase(stamp, '-');
    const auto suffix = attempt == 0 ? std::string() : fmt::format("-{}", attempt + 1);
    return file.parent_path() /
           fmt::format("{}.damaged-{}{}.json", file.stem().string(), stamp, suffix);
}

} // namespace

bool operator==(const ProcessedLedger::Record& a, const ProcessedLedger::Record& b) {
    return a.size == b.size && a.modifiedMs == b.modifiedMs && CanonicalText::equal(a.path, b.path);
}

std::size_t ProcessedLedger::RecordHash::operator()(const Record& record) const {
    std::size_t seed = std::hash<std::string>{}(CanonicalText::composed(record.path));
    for (const auto value : {record.size, record.modifiedMs})
        seed ^= std::hash<std::int64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

ProcessedLedger::ProcessedLedger(std::filesystem::path file, Clock clock)
    : m_file(std::move(file))
    , m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {
    load();
}

std::filesystem::path ProcessedLedger::ledgerURL(const std::filesystem::path& dataFolder,
                                                 std::string_view watchFolder,
                                                 const std::filesystem::path& subdirectory) {
    const CryptoLibrary* crypto = nullptr;
    try {
        crypto = &CryptoLibrary::get();
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("Processed history cannot be kept: ") + error.what());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Any other name would be another folder's ledger, or every folder's.
    if (crypto->EVP_Digest(watchFolder.data(), watchFolder.size(), digest, &length,
                           crypto->EVP_sha256(), nullptr) != 1 ||
        length < 8)
        throw std::runtime_error("Processed history cannot be kept: SHA-256 failed");
    std::string hex;
    for (unsigned int i = 0; i < 8; ++i) hex += fmt::format("{:02x}", digest[i]);
    return dataFolder / subdirectory / fmt::format("ledger-{}.json", hex);
}

std::shared_ptr<ProcessedLedger> ProcessedLedger::withoutFile(std::string_view problem) {
    auto ledger = std::make_shared<ProcessedLedger>(std::filesystem::path());
    ledger->m_loadProblem =
        fmt::format("{} — files processed now are not remembered after quitting", problem);
    return ledger;
}

void ProcessedLedger::load() {
    if (m_file.empty()) return;
    std::string reason;
    try {
        m_entries = decodeFile(readWholeFile(m_file));
        for (const auto& entry : m_entries) m_index.insert(entry.record);
        return;
    } catch (const FileError& error) {
        if (error.errorNumber() == ENOENT || error.errorNumber() == ENOTDIR) return;
        reason = error.what();
    } catch (const std::exception& error) {
        reason = error.what();
    }
    m_entries.clear();
    m_index.clear();

    // Saving would replace the only copy of the history with whatever this
    // session adds, so the damaged file is kept aside for a person to look at.
    std::error_code moved = std::make_error_code(std::errc::file_exists);
    std::filesystem::path aside;
    for (int attempt = 0; attempt < 100 && moved == std::errc::file_exists; ++attempt) {
        aside = damagedName(m_file, attempt);
        moved = renameNoReplace(m_file, aside);
    }
    if (!moved) {
        m_loadProblem = fmt::format(
            "Processed history could not be read ({}) — kept as {}, starting a new one", reason,
            aside.filename().string());
    } else {
        m_saveBlocked = true;
        m_loadProblem = fmt::format(
            "Processed history could not be read ({}) and could not be moved aside ({}) — "
            "left untouched; files processed now are not remembered after quitting",
            reason, moved.message());
    }
}

void ProcessedLedger::save() {
    if (m_file.empty() || m_saveBlocked) return;
    std::error_code ignored;
    std::filesystem::create_directories(m_file.parent_path(), ignored);
    try {
        writeFileAtomically(m_file, encodeFile(m_entries));
    } catch (const std::exception&) {
        // The entries stay in memory; the next add tries again.
    }
}

void ProcessedLedger::add(const std::vector<Record>& records) {
    const double addedAt = secondsSinceReference(m_clock());
    for (const auto& record : records) {
        if (!m_index.insert(record).second) continue;
        m_entries.push_back(Entry{record, addedAt});
    }
    if (m_entries.size() > maximumEntries) {
        const auto dropped = static_cast<std::ptrdiff_t>(m_entries.size() - maximumEntries);
        for (auto it = m_entries.begin(); it != m_entries.begin() + dropped; ++it)
            m_index.erase(it->record);
        m_entries.erase(m_entries.begin(), m_entries.begin() + dropped);
    }
    save();
}

void ProcessedLedger::reset() {
    m_entries.clear();
    m_index.clear();
    if (m_file.empty()) return;
    std::error_code error;
    std::filesystem::remove(m_file, error);
    // The user asked to forget the history, a damaged copy that stayed in
    // place included; from now on the ledger writes its file again.
    if (!error) m_saveBlocked = false;
}

std::filesystem::path ProcessedLedger::pendingFile() const {
    if (m_file.empty()) return {};
    std::string name = m_file.filename().string();
    if (name.starts_with("ledger-")) name.erase(0, 7);
    return m_file.parent_path() / ("pending-" + name);
}

std::vector<std::string> ProcessedLedger::loadPending() const {
    const auto file = pendingFile();
    if (file.empty()) return {};
    std::vector<std::string> paths;
    try {
        const auto json = parseJson(readWholeFile(file));
        if (!json || !json->is_array()) return {};
        for (const auto& item : *json)
            if (item.is_string()) paths.push_back(item.get<std::string>());
    } catch (const std::exception&) {
        return {};
    }
    return paths;
}

void ProcessedLedger::savePending(const std::set<std::string>& paths) const {
    const auto file = pendingFile();
    if (file.empty()) return;
    std::error_code ignored;
    if (paths.empty()) {
        std::filesystem::remove(file, ignored);
        return;
    }
    std::filesystem::create_directories(file.parent_path(), ignored);
    auto array = ordered_json::array();
    for (const auto& path : paths) array.push_back(path);
    try {
        writeFileAtomically(file, array.dump());
    } catch (const std::exception&) {
        // The set still holds in memory for this launch.
    }
}

std::optional<std::string> ProcessedLedger::takeLoadProblem() {
    return std::exchange(m_loadProblem, std::nullopt);
}

} // namespace reelkit
