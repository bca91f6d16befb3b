#include "planner/core/CardwiseProjectStore.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "planner/core/CardwiseJson.h"
#include "platform/AtomicFile.h"
#include "platform/TextFormat.h"

namespace reelkit {

using cardwise_detail::Json;
using cardwise_detail::present;
using cardwise_detail::readList;
using cardwise_detail::requireObject;
using cardwise_detail::within;

namespace {

std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

CardwiseSavedProject::Time readDate(const Json& json, std::string_view key, CardwiseSavedProject::Time fallback) {
    const auto text = nullableString(json, key);
    if (!text) return fallback;
    const auto date = parseIsoUtcSeconds(*text);
    if (!date) throw JsonRecordError(fmt::format("member \"{}\" is not a date such as 2026-03-01T14:05:09Z: \"{}\"", key, *text));
    return *date;
}

std::string writeDate(CardwiseSavedProject::Time time) {
    return isoUtcTimestamp(std::chrono::system_clock::time_point(time));
}

} // namespace

std::optional<std::chrono::sys_seconds> parseIsoUtcSeconds(std::string_view text) {
    using namespace std::chrono;
    // 2026-03-01T14:05:09Z
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    // Shows are written with the system clock's time: a date it cannot hold
    // would overflow when the show is saved again.
    if (!date.ok() || !isWithinSystemClock(sys_days(date))) return std::nullopt;
    return sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s);
}

bool CardwiseSavedProject::matches(const CardwiseSettings& settings) const {
    const auto& mine = project;
    const auto& theirs = settings.project;
    return mine.projectFPS == theirs.projectFPS && mine.shows == theirs.shows && mine.headroom == theirs.headroom &&
           mine.offloadMBPerSecond == theirs.offloadMBPerSecond && mine.verifyPass == theirs.verifyPass &&
           mine.fallbackUsableFraction == theirs.fallbackUsableFraction && entries == settings.entries &&
           viewMode == settings.viewMode && cameraNaming == settings.cameraNaming;
}

nlohmann::ordered_json CardwiseSavedProject::toJson() const {
    Json json = Json::object();
    json["format"] = format;
    json["version"] = version;
    json["id"] = id.toString();
    json["name"] = name;
    json["created_at"] = writeDate(createdAt);
    json["updated_at"] = writeDate(updatedAt);
    json["project"] = project.toJson();
    auto rows = Json::array();
    for (const auto& entry : entries) rows.push_back(entry.toJson());
    json["entries"] = std::move(rows);
    json["view_mode"] = toString(viewMode);
    json["camera_naming"] = toString(cameraNaming);
    return json;
}

CardwiseSavedProject CardwiseSavedProject::fromJson(const nlohmann::ordered_json& json, Time now) {
    requireObject(json, "a show project");
    cardwise_detail::refuseOverlongTexts(json);
    CardwiseSavedProject saved;
    if (auto format = nullableString(json, "format"); format && *format != formatID) throw WrongFormat();
    if (auto version = nullableInteger(json, "version")) saved.version = *version;
    if (auto text = nullableString(json, "id")) {
        const auto id = Uuid::fromString(*text);
        if (!id) throw JsonRecordError(fmt::format("member \"id\" is not a UUID: \"{}\"", *text));
        saved.id = *id;
    }
    if (auto name = nullableString(json, "name")) saved.name = *name;
    saved.createdAt = readDate(json, "created_at", now);
    saved.updatedAt = readDate(json, "updated_at", saved.createdAt);
    if (const Json* project = present(json, "project"))
        saved.project = within("project", [&] { return CardwiseProject::fromJson(*project); });
    if (present(json, "entries")) saved.entries = readList(json, "entries", true, &CardwiseEntry::fromJson);
    if (auto text = nullableString(json, "view_mode")) {
        const auto mode = cardwiseViewModeFromString(*text);
        if (!mode) throw JsonRecordError(fmt::format("member \"view_mode\" holds an unknown value \"{}\"", *text));
        saved.viewMode = *mode;
    }
    if (auto text = nullableString(json, "camera_naming")) {
        const auto naming = cardwiseCameraNamingFromString(*text);
        if (!naming) throw JsonRecordError(fmt::format("member \"camera_naming\" holds an unknown value \"{}\"", *text));
        saved.cameraNaming = *naming;
    }
    return saved;
}

std::filesystem::path CardwiseProjectStore::defaultDirectory(const std::filesystem::path& reelkitData) {
    return reelkitData / "Cardwise" / "Projects";
}

std::filesystem::path CardwiseProjectStore::fileFor(const Uuid& id) const {
    return m_directory / (id.toString() + ".json");
}

CardwiseProjectStore::LoadResult CardwiseProjectStore::load() const {
    LoadResult result;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(m_directory, error))) return result;
    std::vector<std::filesystem::path> files;
    std::filesystem::directory_iterator it(m_directory, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        auto extension = it->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        if (extension == ".json") files.push_back(it->path());
    }
    if (error) {
        result.messages.push_back("Couldn't open the Cardwise projects folder: " + error.message());
        return result;
    }
    // The system lists a folder in no particular order; names give a stable one.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        try {
            // Sized and kind-checked before anything is read: a disk image or
            // a FIFO dropped into the folder must not hold up the page.
            const auto bytes = readUserFile(file, {m_fileLimit, "a show project"});
            std::string whyNot;
            const auto json = parseJson(bytes, &whyNot);
            if (!json) throw JsonRecordError(whyNot.empty() ? std::string("it is not JSON") : whyNot);
            result.projects.push_back(Listed{CardwiseSavedProject::fromJson(*json), file});
        } catch (const FileError& failure) {
            result.messages.push_back(fmt::format("Show project skipped: {} could not be read ({}).",
                                                  file.filename().string(), failure.reason()));
        } catch (const std::exception& failure) {
            result.messages.push_back(fmt::format("Show project skipped: {} could not be read ({}).",
                                                  file.filename().string(), failure.what()));
        }
    }
    std::stable_sort(result.projects.begin(), result.projects.end(),
                     [](const Listed& a, const Listed& b) { return a.project.updatedAt > b.project.updatedAt; });
    return result;
}

void CardwiseProjectStore::remove(const Listed& listed) const {
    const auto& file = listed.file;
    if (file.parent_path() != m_directory || file.filename().empty())
        throw FileError(file, EINVAL, fmt::format("{} is not a show project of {}", file.string(), m_directory.string()));
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw FileError(file, error.value(), fmt::format("Couldn't delete {}: {}", file.string(), error.message()));
}

std::string CardwiseProjectStore::encode(const CardwiseSavedProject& project) {
    return dumpSorted(project.toJson());
}

std::string CardwiseProjectStore::encodeWithinLimit(const CardwiseSavedProject& project) const {
    return encodeWithinLimit(project, m_fileLimit);
}

std::string CardwiseProjectStore::encodeWithinLimit(const CardwiseSavedProject& project, std::uint64_t limit) {
    auto bytes = encode(project);
    if (bytes.size() > limit) {
        const auto reason = fmt::format("it would take {} as a show project file; a show project can be at most {}",
                                        decimalByteSize(bytes.size()), decimalByteSize(limit));
        throw FileError({}, EFBIG, reason, reason);
    }
    return bytes;
}

void CardwiseProjectStore::removeInterruptedSaves() const { removeInterruptedWrites(m_directory); }

} // namespace reelkit
