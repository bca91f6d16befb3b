/*
 * Turns the planner's settings, and the type mappings and import memory inside them, into JSON and
 * back, and hashes the two smaller records. Each enum has one table used in both directions, so
 * the text written is the text that reads back. A fromJson() fills a local record and returns it
 * only at the end, so a value that throws midway leaves the caller with no half-read settings.
 * Nested records are read inside within(), which is handed the key they stand under.
 */
#include "planner/core/CardwiseSettings.h"

#include <array>

#include <fmt/format.h>

#include "planner/core/CardwiseJson.h"

namespace reelkit {

using cardwise_detail::hashAll;
using cardwise_detail::Json;
using cardwise_detail::present;
using cardwise_detail::readList;
using cardwise_detail::requireObject;
using cardwise_detail::within;

namespace {

// These texts are stored in saved settings: changing one makes readEnum() throw on records that
// hold the old text.
constexpr std::array<std::pair<CardwiseViewMode, std::string_view>, 2> viewModes{{
    {CardwiseViewMode::grouped, "grouped"},
    {CardwiseViewMode::perCamera, "per_camera"},
}};

// The stored text can differ from the enumerator, as "auto" does for automatic, so a new
// enumerator needs its own row here.
constexpr std::array<std::pair<CardwiseCameraNaming, std::string_view>, 4> namings{{
    {CardwiseCameraNaming::automatic, "auto"},
    {CardwiseCameraNaming::number, "number"},
    {CardwiseCameraNaming::letter, "letter"},
    {CardwiseCameraNaming::numberLetter, "number_letter"},
}};

// Scans the table for the value; with two and four rows nothing faster is needed.
template <class E, std::size_t N>
std::string_view textOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) noexcept {
    for (const auto& [v, text] : table) {
        if (v == value) return text;
    }
    // A value without a row gets the first row's text, so the result is never empty. For namings
    // that is "auto", not the numberLetter that new settings start with.
    return table[0].second;
}

// The match is exact, including case: "grouped" is found, "Grouped" gives nothing.
template <class E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text) noexcept {
    for (const auto& [v, raw] : table) {
        if (raw == text) return v;
    }
    return std::nullopt;
}

// Keeps two cases apart. No text under the key gives an empty result, and the caller leaves its
// default alone; a text that is not in the table throws. So "view_mode": "list" fails the read and
// does not quietly become grouped.
template <class E, std::size_t N>
std::optional<E> readEnum(const Json& json, std::string_view key, const std::array<std::pair<E, std::string_view>, N>& table) {
    const auto text = nullableString(json, key);
    if (!text) return std::nullopt;
    const auto value = valueOf(table, *text);
    if (!value) throw JsonRecordError(fmt::format("member \"{}\" holds an unknown value \"{}\"", key, *text));
    return value;
}

} // namespace

std::string_view toString(CardwiseViewMode mode) noexcept { return textOf(viewModes, mode); }
std::optional<CardwiseViewMode> cardwiseViewModeFromString(std::string_view text) noexcept {
    return valueOf(viewModes, text);
}
std::string_view toString(CardwiseCameraNaming naming) noexcept { return textOf(namings, naming); }
std::optional<CardwiseCameraNaming> cardwiseCameraNamingFromString(std::string_view text) noexcept {
    return valueOf(namings, text);
}

// The key "skip" is written even when false, while an unset rate or card plan leaves its key out,
// which fromJson() reads back as unset.
nlohmann::ordered_json CardwiseTypeMapping::toJson() const {
    Json json = Json::object();
    json["skip"] = skip;
    if (rate) json["rate"] = rate->toJson();
    if (cardPlan) json["card_plan"] = cardPlan->toJson();
    return json;
}

// An empty object is valid and gives a mapping that skips nothing and has neither rate nor card
// plan.
CardwiseTypeMapping CardwiseTypeMapping::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "a type mapping");
    CardwiseTypeMapping mapping;
    mapping.skip = nullableBool(json, "skip").value_or(false);
    if (const Json* rate = present(json, "rate"))
        mapping.rate = within("rate", [&] { return CardwiseRateKey::fromJson(*rate); });
    if (const Json* plan = present(json, "card_plan"))
        mapping.cardPlan = within("card_plan", [&] { return CardwiseCardPlan::fromJson(*plan); });
    return mapping;
}

// Hashes the same three fields that equality compares, so equal mappings hash alike. A field that
// equality ignores must not be added here.
std::size_t hashValue(const CardwiseTypeMapping& mapping) noexcept {
    return hashAll(mapping.skip, mapping.rate, mapping.cardPlan);
}

nlohmann::ordered_json CardwiseImportMemory::toJson() const {
    Json json = Json::object();
    json["sheet_name"] = sheetName;
    json["id_header"] = idHeader;
    json["type_header"] = typeHeader;
    json["group_header"] = groupHeader;
    return json;
}

// A missing header becomes an empty text, the same state as nothing remembered, so callers have
// one case to test.
CardwiseImportMemory CardwiseImportMemory::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "the import memory");
    CardwiseImportMemory memory;
    memory.sheetName = nullableString(json, "sheet_name").value_or("");
    memory.idHeader = nullableString(json, "id_header").value_or("");
    memory.typeHeader = nullableString(json, "type_header").value_or("");
    memory.groupHeader = nullableString(json, "group_header").value_or("");
    return memory;
}

std::size_t hashValue(const CardwiseImportMemory& memory) noexcept {
    return hashAll(memory.sheetName, memory.idHeader, memory.typeHeader, memory.groupHeader);
}

// The ordered JSON type keeps keys in the order they are assigned here, and the mappings come
// sorted from their map, so equal settings give the same layout.
nlohmann::ordered_json CardwiseSettings::toJson() const {
    Json json = Json::object();
    json["project"] = project.toJson();
    auto rows = Json::array();
    for (const auto& entry : entries) rows.push_back(entry.toJson());
    json["entries"] = std::move(rows);
    json["view_mode"] = toString(viewMode);
    json["camera_naming"] = toString(cameraNaming);
    // Made an object from the start, so that having no mappings is written as {} and passes the
    // is_object() check on reading.
    auto mappings = Json::object();
    for (const auto& [key, mapping] : typeMappings) mappings[key] = mapping.toJson();
    json["type_mappings"] = std::move(mappings);
    json["import_memory"] = importMemory.toJson();
    if (currentProjectID) json["current_project_id"] = currentProjectID->toString();
    return json;
}

CardwiseSettings CardwiseSettings::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "the planner settings");
    auto settings = defaults();
    // The working show holds no text a show file could not.
    if (const Json* project = present(json, "project")) {
        // Runs on the raw JSON, before a project is built from it.
        cardwise_detail::refuseOverlongTexts(*project, "project");
        settings.project = within("project", [&] { return CardwiseProject::fromJson(*project); });
    }
    if (const Json* entries = present(json, "entries")) {
        cardwise_detail::refuseOverlongTexts(*entries, "entries");
        settings.entries = readList(json, "entries", true, &CardwiseEntry::fromJson);
    }
    // An empty result leaves the value from defaults() in place: grouped here, numberLetter for
    // the naming below.
    if (auto mode = readEnum(json, "view_mode", viewModes)) settings.viewMode = *mode;
    if (auto naming = readEnum(json, "camera_naming", namings)) settings.cameraNaming = *naming;
    if (const Json* mappings = present(json, "type_mappings")) {
        // Must come before the loop: it.key() is valid only for objects, and an array would raise
        // the JSON library's own exception in place of a JsonRecordError.
        if (!mappings->is_object()) throw JsonRecordError("member \"type_mappings\" is not an object");
        for (auto it = mappings->begin(); it != mappings->end(); ++it) {
            // The mapping's own key goes into the name, so a failure under "Main" is placed at
            // type_mappings["Main"].
            settings.typeMappings[it.key()] = within(fmt::format("type_mappings[\"{}\"]", it.key()),
                                                     [&] { return CardwiseTypeMapping::fromJson(it.value()); });
        }
    }
    if (const Json* memory = present(json, "import_memory"))
        settings.importMemory = within("import_memory", [&] { return CardwiseImportMemory::fromJson(*memory); });
    // No id means that no saved show is open; a text that is not a UUID fails the read and is not
    // taken for that case.
    if (auto text = nullableString(json, "current_project_id")) {
        const auto id = Uuid::fromString(*text);
        if (!id) throw JsonRecordError(fmt::format("member \"current_project_id\" is not a UUID: \"{}\"", *text));
        settings.currentProjectID = *id;
    }
    return settings;
}

} // namespace reelkit
