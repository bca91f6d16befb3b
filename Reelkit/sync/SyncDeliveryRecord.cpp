#include "sync/SyncDeliveryRecord.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <xxhash.h>

#include "platform/AtomicFile.h"
#include "platform/JsonRecord.h"
#include "platform/UTF8Text.h"

namespace reelkit::SyncDeliveryRecord {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t formatVersion = 1;
/// A record lists each file of a card once; far beyond any card's.
constexpr std::uint64_t largestRecord = std::uint64_t{512} << 20;

std::optional<SyncFolderIdentity> identityFrom(const std::string& text) {
    const auto blank = text.find(' ');
    if (blank == std::string::npos || blank == 0 || blank + 1 == text.size()) return std::nullopt;
    return SyncFolderIdentity{text.substr(0, blank), text.substr(blank + 1)};
}

} // namespace

fs::path fileOf(const fs::path& folder, const SyncFolderIdentity& destination) {
    const auto text = destination.text();
    return folder / fmt::format("delivery-{:016x}.json", XXH64(text.data(), text.size(), 0));
}

std::optional<Record> read(const fs::path& folder, const SyncFolderIdentity& destination) {
    try {
        const auto parsed = parseJson(readWholeFile(fileOf(folder, destination), largestRecord));
        if (!parsed || !parsed->is_object() || optionalInteger(*parsed, "version") != formatVersion)
            return std::nullopt;
        Record record;
        const auto there = identityFrom(requireString(*parsed, "destination"));
        const auto source = identityFrom(requireString(*parsed, "source"));
        // A record of another folder that shares this one's file name.
        if (!there || !source || !(*there == destination)) return std::nullopt;
        record.destination = *there;
        record.source = *source;
        const auto files = parsed->find("files");
        if (files == parsed->end() || !files->is_object()) return std::nullopt;
        for (const auto& [path, facts] : files->items()) {
            if (!facts.is_object()) return std::nullopt;
            record.files.emplace(path, Delivered{requireInteger(facts, "size"), requireInteger(facts, "modified")});
        }
        return record;
    } catch (const std::exception&) {
        // Missing, unreadable or not a record: nothing is known of the folder.
        return std::nullopt;
    }
}

std::optional<std::string> write(const fs::path& folder, const Record& record) {
    try {
        nlohmann::ordered_json json;
        json["version"] = formatVersion;
        json["destination"] = record.destination.text();
        json["source"] = record.source.text();
        auto& files = json["files"] = nlohmann::ordered_json::object();
        for (const auto& [path, facts] : record.files) {
            // A name that is no text cannot be kept: its file is then not
            // known as the source's own, and a later run refuses it.
            if (!isValidUTF8(path)) continue;
            files[path] = {{"size", facts.size}, {"modified", facts.modifiedSeconds}};
        }
        fs::create_directories(folder);
        writeFileAtomically(fileOf(folder, record.destination), json.dump() + "\n");
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

Files lying(const fs::path& target, const std::vector<std::string>& paths) {
    Files files;
    for (const auto& path : paths) {
        struct stat info {};
        if (::lstat((target / path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        files.emplace(path, Delivered{static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec)});
    }
    return files;
}

} // namespace reelkit::SyncDeliveryRecord
