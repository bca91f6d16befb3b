/*
 * Moves a project record to JSON and back, and shoot days to text and back. One table pairs each
 * stored key with a pointer to its member, and both directions walk that table, with std::visit
 * choosing the code for the member's type. Reading starts from a default record, overwrites what
 * the JSON holds and throws JsonRecordError at the first value of the wrong kind, so a caller gets
 * a complete record or none. The date functions stand apart from the record and answer unreadable
 * text with an empty optional instead of an exception.
 */
#include "project/ProjectSettings.h"

#include <algorithm>
#include <array>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

using S = ProjectSettings;
using Member = std::variant<std::string S::*, bool S::*, std::vector<std::string> S::*,
                            ProjectDateFormat S::*, std::int64_t S::*>;

// One row of the table. The variant takes its alternative from the member's declared type, so a
// row needs no type tag. A member without a row is neither written nor read, and the array's size
// must equal the number of rows: a spare entry would hold an empty key and a null member pointer.
struct Field {
    std::string_view key;
    Member member;
};

// The one list of stored keys, in the order they are written.
const std::array<Field, 44> fields{{
    {"job", &S::job},
    {"client", &S::client},
    {"project", &S::project},
    {"selected_dates", &S::selectedDates},
    {"date_format", &S::dateFormat},
    {"date_prefix", &S::datePrefix},
    {"orig_online", &S::origOnline},
    {"orig_ocn", &S::origOcn},
    {"orig_custom", &S::origCustom},
    {"custom_orig", &S::customOrig},
    {"dnxdh", &S::dnxdh},
    {"dnxhr", &S::dnxhr},
    {"prores_proxy", &S::proresProxy},
    {"prores_lt", &S::proresLt},
    {"custom_transcode", &S::customTranscode},
    {"custom_transcode_value", &S::customTranscodeValue},
    {"custom_transcode2_enabled", &S::customTranscode2Enabled},
    {"custom_transcode2_value", &S::customTranscode2Value},
    {"custom_transcode3_enabled", &S::customTranscode3Enabled},
    {"custom_transcode3_value", &S::customTranscode3Value},
    {"audio_default", &S::audioDefault},
    {"audio_mos", &S::audioMos},
    {"audio_custom", &S::audioCustom},
    {"custom_audio", &S::customAudio},
    {"day_of_day_format", &S::dayOfDayFormat},
    {"generate_all_external", &S::generateAllExternal},
    {"enable_numbering", &S::enableNumbering},
    {"start_offset_enabled", &S::startOffsetEnabled},
    {"start_offset_value", &S::startOffsetValue},
    {"custom_dit", &S::customDit},
    {"custom_dit_value", &S::customDitValue},
    {"custom_dit2", &S::customDit2},
    {"custom_dit2_value", &S::customDit2Value},
    {"documents", &S::documents},
    {"dit_framing", &S::ditFraming},
    {"dit_logs", &S::ditLogs},
    {"dit_luts", &S::ditLuts},
    {"dit_resolve", &S::ditResolve},
    {"silverstack", &S::silverstack},
    {"dit_stills", &S::ditStills},
    {"skip_dit_root", &S::skipDitRoot},
    {"output_directory", &S::outputDirectory},
    {"auto_uppercase", &S::autoUppercase},
    {"date_dashes", &S::dateDashes},
}};

[[noreturn]] void wrongKind(std::string_view key, std::string_view expected) {
    throw JsonRecordError(fmt::format("project settings: \"{}\" is not {}", key, expected));
}

// The first element that is not a string fails the whole list, while an empty array is a valid
// empty list.
std::vector<std::string> readStringList(const nlohmann::ordered_json& value, std::string_view key) {
    if (!value.is_array()) wrongKind(key, "a list of strings");
    std::vector<std::string> list;
    list.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_string()) wrongKind(key, "a list of strings");
        list.push_back(element.get<std::string>());
    }
    return list;
}

} // namespace

std::string_view toString(ProjectDateFormat format) noexcept {
    switch (format) {
    case ProjectDateFormat::ymd:
        return "ymd";
    case ProjectDateFormat::mdy:
        return "mdy";
    case ProjectDateFormat::dmy:
        return "dmy";
    }
    // Reached only by a value outside the three enumerators, such as one made by a cast.
    return "ymd";
}

// Compares against toString, so the spellings live in one place. The match is exact: "YMD" gives
// nothing.
std::optional<ProjectDateFormat> projectDateFormatFromString(std::string_view text) noexcept {
    for (auto format : {ProjectDateFormat::ymd, ProjectDateFormat::mdy, ProjectDateFormat::dmy})
        if (toString(format) == text) return format;
    return std::nullopt;
}

const ProjectSettings& ProjectSettings::defaults() {
    static const ProjectSettings record;
    return record;
}

nlohmann::ordered_json ProjectSettings::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& field : fields) {
        const std::string key(field.key);
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(this->*member)>;
                // The enum needs its own branch, since the JSON library would otherwise store it
                // as a number, which fromJson refuses.
                if constexpr (std::is_same_v<T, ProjectDateFormat>)
                    json[key] = std::string(toString(this->*member));
                else
                    json[key] = this->*member;
            },
            field.member);
    }
    return json;
}

ProjectSettings ProjectSettings::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("project settings are not a JSON object");
    ProjectSettings settings;
    for (const auto& field : fields) {
        const auto it = json.find(field.key);
        // Skipping leaves the value from the member's initializer, so a null "dnxdh" stays true.
        if (it == json.end() || it->is_null()) continue;
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(settings.*member)>;
                if constexpr (std::is_same_v<T, bool>) {
                    settings.*member = requireBool(json, field.key);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    settings.*member = requireString(json, field.key);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    settings.*member = requireInteger(json, field.key);
                } else if constexpr (std::is_same_v<T, ProjectDateFormat>) {
                    // A value that is not a string becomes an empty optional here, so it ends in
                    // the same error as an unknown word.
                    const auto format = it->is_string()
                                            ? projectDateFormatFromString(it->get<std::string>())
                                            : std::nullopt;
                    if (!format) wrongKind(field.key, "one of \"ymd\", \"mdy\" and \"dmy\"");
                    settings.*member = *format;
                } else {
                    settings.*member = readStringList(*it, field.key);
                }
            },
            field.member);
    }
    // An offset out of range is corrected, not refused: 0 becomes 1 and 250 becomes 99.
    settings.startOffsetValue = std::clamp<std::int64_t>(settings.startOffsetValue, 1, 99);
    return settings;
}

std::optional<std::chrono::year_month_day> parseShootDay(std::string_view text) {
    // The length test comes first, as it keeps each index used below, up to 9, within the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // Takes digits only, so a sign or a blank fails. For "2026-08-07", number(5, 2) reads '0' and
    // '8' and gives 8.
    const auto number = [&](std::size_t from, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (!year || !month || !day) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*year},
                                           std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    // Digits alone do not make a date: 2026-02-30 and 2026-13-01 get this far and are turned away
    // here.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::string shootDayString(std::chrono::year_month_day day) {
    // The zero padding yields the ten characters parseShootDay insists on, for years 0 to 9999.
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                       static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

} // namespace reelkit
