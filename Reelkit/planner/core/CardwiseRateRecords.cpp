#include "planner/core/CardwiseRateRecords.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ostream>

#include <fmt/format.h>

#include "planner/core/CardwiseJson.h"

namespace reelkit {

using cardwise_detail::hashAll;
using cardwise_detail::Json;
using cardwise_detail::nullableStringList;
using cardwise_detail::present;
using cardwise_detail::readList;
using cardwise_detail::requireObject;
using cardwise_detail::requireStringList;

namespace {

constexpr std::array<std::pair<CardwiseConfidence, std::string_view>, 4> confidences{{
    {CardwiseConfidence::verified, "verified"},
    {CardwiseConfidence::derived, "derived"},
    {CardwiseConfidence::gross, "gross"},
    {CardwiseConfidence::unverified, "unverified"},
}};

CardwiseConfidence requireConfidence(const Json& json) {
    const auto text = requireString(json, "confidence");
    const auto confidence = cardwiseConfidenceFromString(text);
    if (!confidence) throw JsonRecordError(fmt::format("member \"confidence\" is not a known confidence: \"{}\"", text));
    return *confidence;
}

// A map key as a decimal integer: an optional sign, then digits only.
std::optional<std::int64_t> ratioKey(std::string_view text) noexcept {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

} // namespace

std::string_view toString(CardwiseConfidence confidence) noexcept {
    for (const auto& [value, text] : confidences) {
        if (value == confidence) return text;
    }
    return "verified";
}

std::optional<CardwiseConfidence> cardwiseConfidenceFromString(std::string_view text) noexcept {
    for (const auto& [value, raw] : confidences) {
        if (raw == text) return value;
    }
    return std::nullopt;
}

nlohmann::ordered_json CardwiseRateKey::toJson() const {
    Json json = Json::object();
    json["camera_id"] = cameraID;
    if (imagerModeID) json["imager_mode_id"] = *imagerModeID;
    json["raster"] = raster;
    json["codec"] = codec;
    json["quality"] = quality;
    return json;
}

CardwiseRateKey CardwiseRateKey::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "a rate key");
    CardwiseRateKey key;
    key.cameraID = nullableString(json, "camera_id").value_or("");
    key.imagerModeID = nullableString(json, "imager_mode_id");
    key.raster = nullableString(json, "raster").value_or("");
    key.codec = nullableString(json, "codec").value_or("");
    key.quality = nullableString(json, "quality").value_or("");
    // Plans saved while ARRI and RED ProRes rows named the family as codec
    // and the flavour as quality still find their rows, which now name the
    // flavour as codec like every other camera's.
    static constexpr std::string_view flavours[] = {"4444 XQ", "4444", "422 HQ", "422", "422 LT", "422 Proxy"};
    if (key.codec == "Apple ProRes" &&
        std::find(std::begin(flavours), std::end(flavours), key.quality) != std::end(flavours)) {
        key.codec = "ProRes " + key.quality;
        key.quality = "Default";
    }
    return key;
}

std::size_t hashValue(const CardwiseRateKey& key) noexcept {
    return hashAll(key.cameraID, key.imagerModeID, key.raster, key.codec, key.quality);
}

std::ostream& operator<<(std::ostream& out, const CardwiseSharedText& text) {
    return text ? out << '"' << *text << '"' : out << "(none)";
}

std::size_t hashValue(const CardwiseSharedText& text) noexcept {
    std::size_t seed = 0;
    cardwise_detail::mix(seed, text.has_value());
    if (text) cardwise_detail::hashInto(seed, *text);
    return seed;
}

std::size_t hashValue(const CardwiseRecordingFormat& format) noexcept {
    return hashAll(format.imagerModeID, format.raster);
}

CardwiseRate CardwiseRate::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "a rate row");
    CardwiseRate rate;
    rate.cameraID = requireString(json, "camera_id");
    rate.cameraName = requireString(json, "camera_name");
    rate.imagerModeID = nullableString(json, "imager_mode_id");
    rate.raster = requireString(json, "raster");
    rate.width = requireInteger(json, "width");
    rate.height = requireInteger(json, "height");
    rate.codec = requireString(json, "codec");
    rate.quality = requireString(json, "quality");
    rate.variant = requireString(json, "variant");
    rate.fps = requireNumber(json, "fps");
    rate.mbps = requireNumber(json, "mbps");
    rate.confidence = requireConfidence(json);
    rate.caveat = nullableString(json, "caveat");
    if (const Json* map = present(json, "card_minutes")) {
        if (!map->is_object()) throw JsonRecordError("member \"card_minutes\" is not an object");
        for (auto it = map->begin(); it != map->end(); ++it) {
            const double minutes = it.value().is_number() ? it.value().get<double>() : 0;
            if (!(minutes > 0) || !std::isfinite(minutes))
                throw JsonRecordError(
                    fmt::format("member \"card_minutes\" holds no positive number of minutes under \"{}\"", it.key()));
            rate.cardMinutes.emplace(it.key(), minutes);
        }
    }
    return rate;
}

std::size_t hashValue(const CardwiseRate& rate) noexcept {
    return hashAll(rate.cameraID, rate.cameraName, rate.imagerModeID, rate.raster, rate.width,
                   rate.height, rate.codec, rate.quality, rate.variant, rate.fps, rate.mbps,
                   rate.confidence, rate.caveat, rate.cardMinutes);
}

CardwiseFormulaFormat CardwiseFormulaFormat::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "a formula format");
    CardwiseFormulaFormat format;
    format.cameraID = requireString(json, "camera_id");
    format.cameraName = requireString(json, "camera_name");
    format.imagerModeID = nullableString(json, "imager_mode_id");
    format.raster = requireString(json, "raster");
    format.width = requireInteger(json, "width");
    format.height = requireInteger(json, "height");
    format.factor = requireNumber(json, "factor");
    format.ratios = readList(json, "ratios", true, [](const Json& value) {
        const auto ratio = integralValue(value);
        if (!ratio) throw JsonRecordError("not an integer");
        return *ratio;
    });
    format.maxFPS = requireNumber(json, "max_fps");
    if (const Json* map = present(json, "max_fps_by_ratio")) {
        if (!map->is_object()) throw JsonRecordError("member \"max_fps_by_ratio\" is not an object");
        for (auto it = map->begin(); it != map->end(); ++it) {
            if (!it.value().is_number())
                throw JsonRecordError(fmt::format("member \"max_fps_by_ratio\" holds a value that is not a number under \"{}\"", it.key()));
            if (const auto ratio = ratioKey(it.key())) format.maxFPSByRatio.try_emplace(*ratio, it.value().get<double>());
        }
    }
    format.confidence = requireConfidence(json);
    format.caveat = nullableString(json, "caveat");
    return format;
}

CardwiseCard CardwiseCard::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "a card");
    CardwiseCard card;
    card.id = requireString(json, "card_id");
    card.model = requireString(json, "model");
    card.mediaType = requireString(json, "media_type");
    card.labelGB = requireNumber(json, "label_gb");
    card.usableGB = nullableNumber(json, "usable_gb");
    card.writeMbps = nullableNumber(json, "write_mbps");
    card.cameras = requireStringList(json, "cameras");
    return card;
}

CardwiseMediaRule CardwiseMediaRule::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "a media rule");
    CardwiseMediaRule rule;
    rule.cameraID = requireString(json, "camera_id");
    rule.codecs = requireStringList(json, "codecs");
    rule.media = requireStringList(json, "media");
    rule.rasters = nullableStringList(json, "rasters");
    rule.imagerModeIDs = nullableStringList(json, "imager_modes");
    rule.maxFPS = nullableNumber(json, "max_fps");
    rule.maxMbps = nullableNumber(json, "max_mbps");
    return rule;
}

CardwiseCapacityRule CardwiseCapacityRule::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "a capacity rule");
    CardwiseCapacityRule rule;
    rule.cameraID = requireString(json, "camera_id");
    rule.codecs = requireStringList(json, "codecs");
    rule.media = requireStringList(json, "media");
    rule.fraction = requireNumber(json, "fraction");
    rule.label = requireString(json, "label");
    return rule;
}

CardwiseCardSlots::Limit CardwiseCardSlots::Limit::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "a slot limit");
    Limit limit;
    limit.codec = requireString(json, "codec");
    limit.qualities = nullableStringList(json, "qualities");
    return limit;
}

CardwiseCardSlots CardwiseCardSlots::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "a slot layout");
    CardwiseCardSlots layout;
    layout.cameraID = requireString(json, "camera_id");
    layout.mediaBySlot = readList(json, "slots", true, [](const Json& value) {
        return cardwise_detail::stringList(value, "slots");
    });
    layout.noRelay = readList(json, "no_relay", false, &Limit::fromJson);
    layout.noDoubleSlot = readList(json, "no_double_slot", false, &Limit::fromJson);
    return layout;
}

std::string CardwiseCardSlots::summary() const {
    std::vector<std::pair<std::string, std::int64_t>> groups;
    for (const auto& slot : mediaBySlot) {
        std::string text;
        for (std::size_t i = 0; i < slot.size(); ++i) {
            if (i > 0) text += " / ";
            text += slot[i];
        }
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == text; });
        if (it == groups.end()) groups.emplace_back(std::move(text), 1);
        else ++it->second;
    }
    static constexpr std::array<std::string_view, 5> words{"", "one", "two", "three", "four"};
    std::string summary;
    for (const auto& [text, count] : groups) {
        if (!summary.empty()) summary += " and ";
        summary += count >= 1 && count <= 4 ? std::string(words[static_cast<std::size_t>(count)]) : std::to_string(count);
        summary += ' ';
        summary += text;
        summary += count == 1 ? " slot" : " slots";
    }
    return summary;
}

} // namespace reelkit
