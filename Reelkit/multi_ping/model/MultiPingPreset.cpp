#include "multi_ping/model/MultiPingPreset.h"

#include "multi_ping/model/MultiPingNameOrder.h"
#include "platform/AtomicFile.h"
#include "platform/JsonRecord.h"
#include "platform/TextFormat.h"
#include "platform/UTF8Text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include <unistd.h>

namespace reelkit {

std::vector<MultiPingDevice> MultiPingPreset::runtimeDevices() const {
    std::vector<MultiPingDevice> out;
    out.reserve(devices.size());
    for (const auto& entry : devices)
        out.push_back(entry.runtimeDevice());
    return out;
}

MultiPingPreset MultiPingPreset::updating(const std::optional<std::string>& newName,
                                          const std::vector<MultiPingDevice>& newDevices,
                                          Date date) const {
    MultiPingPreset copy = *this;
    if (newName) copy.name = *newName;
    copy.updatedAt = date;
    copy.devices.clear();
    copy.devices.reserve(newDevices.size());
    for (const auto& device : newDevices)
        copy.devices.push_back(MultiPingPresetDevice::from(device));
    return copy;
}

namespace {

// The preset file's string form: the encoder of the files' first writer
// escaped "/" and wrote everything else beyond ASCII as it is.
void appendQuoted(std::string& out, std::string_view text) {
    if (!isValidUTF8(text)) throw JsonRecordError("a preset text is not valid UTF-8");
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out +=
                    fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendMember(std::string& out, int indent, std::string_view key) {
    out.append(static_cast<std::size_t>(indent), ' ');
    appendQuoted(out, key);
    out += " : ";
}

int digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

MultiPingPreset::Date requireDate(const nlohmann::ordered_json& json, std::string_view key) {
    const auto text = requireString(json, key);
    const auto date = parseInternetDateTime(text);
    if (!date) throw JsonRecordError(fmt::format("\"{}\" is not an ISO 8601 date", key));
    return *date;
}

} // namespace

std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss then Z or ±hh:mm
    if (text.size() < 20) return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok() || !isWithinSystemClock(std::chrono::sys_days(date))) return std::nullopt;
    const auto zone = text.substr(19);
    int offsetMinutes = 0;
    if (zone == "Z" || zone == "z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const int h = digits(zone, 1, 2);
        const int m = digits(zone, 4, 2);
        if (h < 0 || h > 23 || m < 0 || m > 59) return std::nullopt;
        offsetMinutes = (h * 60 + m) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const auto days = std::chrono::sys_days(date);
    return std::chrono::system_clock::time_point(days) + std::chrono::hours(hour) +
           std::chrono::minutes(minute) + std::chrono::seconds(second) -
           std::chrono::minutes(offsetMinutes);
}

std::string MultiPingPresetStore::encodePreset(const MultiPingPreset& preset) {
    std::string out = "{\n";
    appendMember(out, 2, "created_at");
    appendQuoted(out, isoUtcTimestamp(preset.createdAt));
    out += ",\n";
    appendMember(out, 2, "devices");
    if (preset.devices.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (std::size_t i = 0; i < preset.devices.size(); ++i) {
            const auto& entry = preset.devices[i];
            out += "    {\n";
            appendMember(out, 6, "host");
            appendQuoted(out, entry.host);
            out += ",\n";
            appendMember(out, 6, "id");
            appendQuoted(out, entry.id.toString());
            out += ",\n";
            appendMember(out, 6, "name");
            appendQuoted(out, entry.name);
            out += "\n    }";
            out += i + 1 < preset.devices.size() ? ",\n" : "\n";
        }
        out += "  ]";
    }
    out += ",\n";
    appendMember(out, 2, "id");
    appendQuoted(out, preset.id.toString());
    out += ",\n";
    appendMember(out, 2, "name");
    appendQuoted(out, preset.name);
    out += ",\n";
    appendMember(out, 2, "updated_at");
    appendQuoted(out, isoUtcTimestamp(preset.updatedAt));
    out += "\n}";
    return out;
}

MultiPingPreset MultiPingPresetStore::decodePreset(std::string_view text) {
    const auto json = parseJson(text);
    if (!json) throw JsonRecordError("the file is not JSON");
    if (!json->is_object()) throw JsonRecordError("the file does not hold a JSON object");
    MultiPingPreset preset;
    const auto idText = requireString(*json, "id");
    const auto id = Uuid::fromString(idText);
    if (!id) throw JsonRecordError("\"id\" is not a UUID");
    preset.id = *id;
    preset.name = requireString(*json, "name");
    preset.createdAt = requireDate(*json, "created_at");
    preset.updatedAt = requireDate(*json, "updated_at");
    const auto devices = json->find("devices");
    if (devices == json->end()) throw JsonRecordError("\"devices\" is missing");
    if (!devices->is_array()) throw JsonRecordError("\"devices\" is not a list");
    for (const auto& entry : *devices) {
        try {
            preset.devices.push_back(MultiPingPresetDevice::fromJson(entry));
        } catch (const JsonRecordError&) {
            throw;
        } catch (const std::exception& error) {
            throw JsonRecordError(error.what());
        }
    }
    return preset;
}

std::filesystem::path MultiPingPresetStore::fileFor(const Uuid& id) const {
    // Only ever from a parsed id, never from a name or a file's text.
    return m_directory / (id.toString() + ".json");
}

void MultiPingPresetStore::ensureDirectoryExists() const {
    std::error_code error;
    std::filesystem::create_directories(m_directory, error);
    if (error) {
        throw FileError(m_directory, error.value(), error.message());
    }
    if (!std::filesystem::is_directory(m_directory, error)) {
        throw FileError(m_directory, ENOTDIR, std::strerror(ENOTDIR));
    }
}

MultiPingPresetStore::LoadResult MultiPingPresetStore::loadPresets() const {
    LoadResult result;
    std::vector<std::filesystem::path> entries;
    try {
        ensureDirectoryExists();
        std::error_code error;
        std::filesystem::directory_iterator it(m_directory, error);
        if (error) throw FileError(m_directory, error.value(), error.message());
        for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (error) throw FileError(m_directory, error.value(), error.message());
            const auto name = it->path().filename().string();
            if (name.empty() || name.front() == '.') continue;
            entries.push_back(it->path());
        }
        if (error) throw FileError(m_directory, error.value(), error.message());
    } catch (const std::exception& error) {
        result.warnings.push_back(std::string("Could not open MultiPing preset folder: ") +
                                  error.what());
        return result;
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& path : entries) {
        auto extension = path.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != ".json") continue;
        const auto fileName = path.filename().string();
        try {
            // Sized and kind-checked before anything is read: a disk image or
            // a FIFO dropped into the folder must not hold up the page.
            result.presets.push_back(
                decodePreset(readUserFile(path, {m_fileLimit, "a MultiPing preset"})));
        } catch (const FileError& error) {
            result.warnings.push_back(fmt::format("Preset skipped: {} could not be read ({}).",
                                                  fileName, error.reason()));
        } catch (const std::exception& error) {
            result.warnings.push_back(
                fmt::format("Preset skipped: {} could not be read ({}).", fileName, error.what()));
        }
    }
    std::stable_sort(result.presets.begin(), result.presets.end(),
                     [](const MultiPingPreset& a, const MultiPingPreset& b) {
                         return localizedStandardCompare(a.name, b.name) < 0;
                     });
    return result;
}

void MultiPingPresetStore::remove(const MultiPingPreset& preset) const {
    const auto path = fileFor(preset.id);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        throw FileError(path, error, std::strerror(error));
    }
}

void MultiPingPresetStore::save(const MultiPingPreset& preset) const {
    const auto bytes = encodePreset(preset);
    // A file the next start would skip as too large is never written.
    if (bytes.size() > m_fileLimit) {
        const auto reason = fmt::format("it would take {}; a MultiPing preset can be at most {}",
                                        decimalByteSize(bytes.size()), decimalByteSize(m_fileLimit));
        throw FileError(fileFor(preset.id), EFBIG, "Could not save the preset: " + reason, reason);
    }
    ensureDirectoryExists();
    writeFileAtomically(fileFor(preset.id), bytes);
}

} // namespace reelkit
