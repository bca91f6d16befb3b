/*
 * Gives the frame leader its texts, default layouts, JSON form, equality and hash. fromJson starts
 * from a default FrameLeader and overwrites what the record holds, so a record that lacks keys
 * still loads. Older forms of text sizes, marker sizes, arrows and the DoP suffix are translated
 * while reading; toJson writes only the current form. operator==, hashValue, toJson and fromJson
 * each list the fields by hand, so a new field has to be added to all four.
 */
#include "model/FrameLeader.h"

#include "film/Hashing.h"
#include "model/FileURL.h"
#include "model/ModelJson.h"
#include "platform/CanonicalText.h"

namespace tarsil {

using detail::EnumText;
using nlohmann::ordered_json;
using reelkit::JsonRecordError;

namespace {

// These texts are the element keys in the saved "layouts" list. Changing one makes readLayouts
// throw on records that hold the old text; wording for display belongs in elementNames.
constexpr EnumText<LeaderElementID> elementTexts[] = {
    {LeaderElementID::title, "title"},   {LeaderElementID::director, "director"},
    {LeaderElementID::dop, "dop"},       {LeaderElementID::text1, "text1"},
    {LeaderElementID::text2, "text2"},   {LeaderElementID::logo, "logo"},
    {LeaderElementID::ratioA, "ratioA"}, {LeaderElementID::ratioB, "ratioB"},
    {LeaderElementID::ratioC, "ratioC"}, {LeaderElementID::sensorLabel, "sensorLabel"},
    {LeaderElementID::cameraInfo, "cameraInfo"}};
constexpr EnumText<LeaderElementID> elementNames[] = {
    {LeaderElementID::title, "Title"},           {LeaderElementID::director, "Director"},
    {LeaderElementID::dop, "DoP"},               {LeaderElementID::text1, "Text 1"},
    {LeaderElementID::text2, "Text 2"},          {LeaderElementID::logo, "Logo"},
    {LeaderElementID::ratioA, "Aspect Ratio A"}, {LeaderElementID::ratioB, "Aspect Ratio B"},
    {LeaderElementID::ratioC, "Aspect Ratio C"}, {LeaderElementID::sensorLabel, "Sensor Area Label"},
    {LeaderElementID::cameraInfo, "Camera Info"}};
constexpr EnumText<LeaderTextAlignment> alignmentTexts[] = {{LeaderTextAlignment::left, "Left"},
                                                            {LeaderTextAlignment::center, "Center"},
                                                            {LeaderTextAlignment::right, "Right"}};
constexpr EnumText<SiemensStarsFitTarget> fitTexts[] = {{SiemensStarsFitTarget::sensor, "Sensor Area"},
                                                        {SiemensStarsFitTarget::a, "Frame Line A"},
                                                        {SiemensStarsFitTarget::b, "Frame Line B"},
                                                        {SiemensStarsFitTarget::c, "Frame Line C"},
                                                        {SiemensStarsFitTarget::custom, "Custom Offset"}};
constexpr EnumText<FormatArrowPlacement> placementTexts[] = {{FormatArrowPlacement::sides, "Sides"},
                                                             {FormatArrowPlacement::corners, "Corners"}};

// The set iterates in the order of the enumeration, so equal sets give the same array however they
// were filled.
ordered_json lineSetJson(const std::set<FrameLineID>& lines) {
    auto array = ordered_json::array();
    for (auto id : lines) array.push_back(toString(id));
    return array;
}

// Reads what lineSetJson writes. Repeated lines collapse into one and an empty array gives an
// empty set, but a single unknown text rejects the whole record. key serves only the error
// messages.
std::set<FrameLineID> readLineSet(const ordered_json& value, std::string_view key) {
    if (!value.is_array()) throw JsonRecordError(fmt::format("member \"{}\" is not an array", key));
    std::set<FrameLineID> lines;
    for (const auto& item : value) {
        if (!item.is_string())
            throw JsonRecordError(fmt::format("member \"{}\" holds a value that is not a string", key));
        const auto text = item.get<std::string>();
        const auto id = fromString<FrameLineID>(text);
        if (!id)
            throw JsonRecordError(
                fmt::format("member \"{}\" holds \"{}\", which is not a FrameLineID", key, text));
        lines.insert(*id);
    }
    return lines;
}

// Reads the flat list that FrameLeader::toJson writes, in which each element text is followed by
// its layout object: "title", {...}, "logo", {...}.
std::map<LeaderElementID, LeaderElementLayout> readLayouts(const ordered_json& value) {
    if (!value.is_array()) throw JsonRecordError("member \"layouts\" is not an array");
    // An odd count would leave the last element without a layout, and value[i + 1] would then read
    // past the end of the array.
    if (value.size() % 2 != 0)
        throw JsonRecordError("member \"layouts\" does not alternate elements and layouts");
    std::map<LeaderElementID, LeaderElementLayout> layouts;
    for (std::size_t i = 0; i < value.size(); i += 2) {
        const auto& key = value[i];
        if (!key.is_string())
            throw JsonRecordError("member \"layouts\" holds an element that is not a string");
        const auto text = key.get<std::string>();
        const auto element = fromString<LeaderElementID>(text);
        if (!element)
            throw JsonRecordError(
                fmt::format("member \"layouts\" holds \"{}\", which is not a LeaderElementID", text));
        // A repeated element keeps its last layout.
        layouts[*element] = LeaderElementLayout::fromJson(value[i + 1]);
    }
    return layouts;
}

// Returns fallback when presentMember finds no such member. A member that is there is read as a
// whole and not merged with fallback: a "title" object without "text" gets an empty text, not the
// one in fallback.
template <class Record>
Record readRecord(const ordered_json& json, std::string_view key, const Record& fallback) {
    const auto* member = detail::presentMember(json, key);
    if (!member) return fallback;
    if (!member->is_object()) throw JsonRecordError(fmt::format("member \"{}\" is not an object", key));
    return Record::fromJson(*member);
}

} // namespace

std::string_view toString(LeaderElementID v) noexcept { return detail::textOf(elementTexts, v); }
std::string_view displayName(LeaderElementID v) noexcept { return detail::textOf(elementNames, v); }
std::string_view toString(LeaderTextAlignment v) noexcept { return detail::textOf(alignmentTexts, v); }
std::string_view toString(SiemensStarsFitTarget v) noexcept { return detail::textOf(fitTexts, v); }
std::string_view toString(FormatArrowPlacement v) noexcept { return detail::textOf(placementTexts, v); }

template <> std::optional<LeaderElementID> fromString<LeaderElementID>(std::string_view t) {
    return detail::valueOf(elementTexts, t);
}
template <> std::optional<LeaderTextAlignment> fromString<LeaderTextAlignment>(std::string_view t) {
    return detail::valueOf(alignmentTexts, t);
}
template <> std::optional<SiemensStarsFitTarget> fromString<SiemensStarsFitTarget>(std::string_view t) {
    return detail::valueOf(fitTexts, t);
}
template <> std::optional<FormatArrowPlacement> fromString<FormatArrowPlacement>(std::string_view t) {
    return detail::valueOf(placementTexts, t);
}

// Translates the size names of older records. The match is exact, so "small" gives nothing; the
// caller chooses what to use then.
std::optional<int> LeaderPointSize::fromLegacy(std::string_view name) noexcept {
    if (name == "Small") return 32;
    if (name == "Medium") return 48;
    if (name == "Large") return 72;
    return std::nullopt;
}

// --- LeaderTextField -------------------------------------------------------

bool operator==(const LeaderTextField& a, const LeaderTextField& b) {
    // Canonical comparison, matched by hashCanonicalText in hashValue: fields that compare equal
    // have to hash alike.
    return reelkit::CanonicalText::equal(a.text, b.text) && a.pointSize == b.pointSize;
}

ordered_json LeaderTextField::toJson() const {
    ordered_json json = ordered_json::object();
    json["text"] = text;
    json["pointSize"] = pointSize;
    return json;
}

// The size comes from "pointSize" first, then from the older "fontSize" name, and is 28 if neither
// helps. {"fontSize": "Medium"} gives 48, while {"fontSize": "Huge"} and {} both give 28. A
// "pointSize" number is taken without a range check.
LeaderTextField LeaderTextField::fromJson(const ordered_json& json) {
    LeaderTextField field;
    field.text = reelkit::nullableString(json, "text").value_or("");
    if (const auto size = reelkit::nullableInteger(json, "pointSize")) {
        field.pointSize = *size;
        return field;
    }
    const auto legacy = reelkit::nullableString(json, "fontSize");
    field.pointSize = legacy ? LeaderPointSize::fromLegacy(*legacy).value_or(28) : 28;
    return field;
}

// --- LeaderElementLayout ---------------------------------------------------

ordered_json LeaderElementLayout::toJson() const {
    ordered_json json = ordered_json::object();
    // The position is stored as the array [x, y]. A number that is not finite has no JSON form and
    // would be dumped as null, which fromJson refuses.
    json["position"] = ordered_json::array(
        {detail::finite(position.x, "position"), detail::finite(position.y, "position")});
    json["alignment"] = toString(alignment);
    return json;
}

// Both keys are required, unlike those of LeaderTextField. One incomplete layout therefore makes
// the whole leader fail to load.
LeaderElementLayout LeaderElementLayout::fromJson(const ordered_json& json) {
    const auto& position = detail::requireMember(json, "position");
    // The size test comes before the element tests, so position[0] and position[1] exist when they
    // are read. Whole numbers pass too: [0, 1] is read as 0.0 and 1.0.
    if (!position.is_array() || position.size() != 2 || !position[0].is_number() ||
        !position[1].is_number())
        throw JsonRecordError("member \"position\" is not a pair of numbers");
    LeaderElementLayout layout;
    layout.position = {position[0].get<double>(), position[1].get<double>()};
    layout.alignment = detail::requireEnum<LeaderTextAlignment>(json, "alignment", "LeaderTextAlignment");
    return layout;
}

// The table is built on the first call, and later calls return a reference to the same map.
// ratioA, ratioB and ratioC have no entry, so FrameLeader::layout puts them at its centre fallback
// unless a layout is stored for them.
const std::map<LeaderElementID, LeaderElementLayout>& LeaderElementLayout::defaults() {
    using E = LeaderElementID;
    constexpr auto center = LeaderTextAlignment::center;
    static const std::map<LeaderElementID, LeaderElementLayout> table{
        {E::title, {{0.5, 0.14}, center}},
        {E::director, {{0.5, 0.25}, center}},
        {E::dop, {{0.5, 0.32}, center}},
        {E::text1, {{0.5, 0.39}, center}},
        {E::text2, {{0.5, 0.45}, center}},
        {E::logo, {{0.5, 0.045}, center}},
        {E::sensorLabel, {{0.012, 0.012}, LeaderTextAlignment::left}},
        {E::cameraInfo, {{0.5, 0.9133}, center}},
    };
    return table;
}

// --- LogoSource ------------------------------------------------------------

std::optional<LogoSource> LogoSource::custom(std::string url) {
    if (!isLocalFileURL(url)) return std::nullopt;
    LogoSource source;
    source.m_url = std::move(url);
    return source;
}

ordered_json LogoSource::toJson() const {
    ordered_json json = ordered_json::object();
    if (m_url)
        json["custom"] = ordered_json{{"_0", *m_url}};
    else
        json["none"] = ordered_json::object();
    return json;
}

LogoSource LogoSource::fromJson(const ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("member \"logoSource\" is not an object");
    const bool hasNone = json.contains("none");
    const bool hasCustom = json.contains("custom");
    // Equal flags mean that both keys are there or neither is. Keys with other names are not
    // counted and go unnoticed.
    if (hasNone == hasCustom) throw JsonRecordError("Invalid number of keys found, expected one.");
    if (hasNone) {
        if (!json["none"].is_object()) throw JsonRecordError("member \"none\" is not an object");
        return none();
    }
    // Malformed structure and a refused URL are handled differently: a "custom" that is no object,
    // or one without the string "_0", fails the load, while a well-formed URL that is not local
    // only loses the logo.
    const auto& custom = json["custom"];
    if (!custom.is_object()) throw JsonRecordError("member \"custom\" is not an object");
    // A URL from someone else's file that is not a local file is dropped, not
    // followed; the rest of the set-up still loads.
    return LogoSource::custom(reelkit::requireString(custom, "_0")).value_or(none());
}

// --- FrameLeader -----------------------------------------------------------

const std::array<std::string_view, 25> FrameLeader::dopSuffixOptions{
    "ABC", "ACS", "AEC", "AFC", "AIC", "AMC", "ASC", "BSC",  "BVK", "CSC", "DFF", "FNF", "FSF",
    "GSC", "HKSC", "ISC", "JSC", "KSC", "LPS", "NSC", "NZCS", "PSC", "RGC", "SASC", "SBC"};

// Looks in the stored layouts first, then in the defaults, then falls back to the centre. With
// nothing stored, title gives (0.5, 0.14) and ratioA gives (0.5, 0.5). The result is a copy, so
// changing it does not alter the leader.
LeaderElementLayout FrameLeader::layout(LeaderElementID element) const {
    if (const auto it = layouts.find(element); it != layouts.end()) return it->second;
    const auto& defaults = LeaderElementLayout::defaults();
    if (const auto it = defaults.find(element); it != defaults.end()) return it->second;
    return {{0.5, 0.5}, LeaderTextAlignment::center};
}

// Replaces the whole map instead of merging, so stored entries for elements without a default,
// such as ratioA, disappear and those elements return to the centre. Texts, switches and the other
// sizes stay as they are.
void FrameLeader::resetLayout() {
    layouts = LeaderElementLayout::defaults();
    logoHeightFraction = defaultLogoHeightFraction;
}

// Compares stored state, not its effect: a leader with an explicit centred entry for ratioA at
// (0.5, 0.5) differs from one without that entry, though layout returns the same for both. Only
// the suffix needs a canonical comparison here, as the text fields bring their own.
bool operator==(const FrameLeader& a, const FrameLeader& b) {
    return a.showLines == b.showLines && a.title == b.title && a.director == b.director &&
           a.dop == b.dop && a.text1 == b.text1 && a.text2 == b.text2 &&
           a.centerMarker == b.centerMarker && a.centerMarkerSize == b.centerMarkerSize &&
           a.circle == b.circle && a.circleSize == b.circleSize && a.siemensStars == b.siemensStars &&
           a.siemensStarsSize == b.siemensStarsSize && a.siemensStarsFit == b.siemensStarsFit &&
           a.siemensStarsOffsetX == b.siemensStarsOffsetX &&
           a.siemensStarsOffsetY == b.siemensStarsOffsetY && a.formatArrowLines == b.formatArrowLines &&
           a.formatArrowsSize == b.formatArrowsSize && a.formatArrowPlacement == b.formatArrowPlacement &&
           a.showRatioA == b.showRatioA && a.showRatioB == b.showRatioB && a.showRatioC == b.showRatioC &&
           a.ratioLabelSize == b.ratioLabelSize && a.showSensorArea == b.showSensorArea &&
           a.showSensorBorder == b.showSensorBorder && a.sensorAreaSize == b.sensorAreaSize &&
           a.logoSource == b.logoSource && a.logoHeightFraction == b.logoHeightFraction &&
           a.layouts == b.layouts && a.cameraInfoParagraphs == b.cameraInfoParagraphs &&
           a.directorPrefix == b.directorPrefix && a.dopPrefix == b.dopPrefix &&
           reelkit::CanonicalText::equal(a.dopSuffix, b.dopSuffix);
}

// Accepts a number or one of the older size names: "Small" is 120, "Medium" and "Large" are both
// 140. A missing key, another name or another kind of value gives nothing, and fromJson then keeps
// the default instead of failing.
std::optional<std::int64_t> FrameLeader::decodeSize(const ordered_json& json, std::string_view key) {
    if (!json.is_object()) return std::nullopt;
    const auto it = json.find(key);
    if (it == json.end()) return std::nullopt;
    if (const auto integer = reelkit::integralValue(*it)) return integer;
    if (!it->is_string()) return std::nullopt;
    const auto& name = it->get_ref<const std::string&>();
    if (name == "Small") return 120;
    if (name == "Medium" || name == "Large") return 140;
    return std::nullopt;
}

ordered_json FrameLeader::toJson() const {
    // ordered_json keeps keys in the order of insertion, so the order of the lines below is the
    // order in the written record.
    ordered_json json = ordered_json::object();
    json["showLines"] = lineSetJson(showLines);
    json["title"] = title.toJson();
    json["director"] = director.toJson();
    json["dop"] = dop.toJson();
    json["text1"] = text1.toJson();
    json["text2"] = text2.toJson();
    json["centerMarker"] = centerMarker;
    json["centerMarkerSize"] = centerMarkerSize;
    json["circle"] = circle;
    json["circleSize"] = circleSize;
    json["siemensStars"] = siemensStars;
    json["siemensStarsSize"] = siemensStarsSize;
    json["siemensStarsFit"] = toString(siemensStarsFit);
    json["siemensStarsOffsetX"] = siemensStarsOffsetX;
    json["siemensStarsOffsetY"] = siemensStarsOffsetY;
    json["formatArrowLines"] = lineSetJson(formatArrowLines);
    json["formatArrowsSize"] = formatArrowsSize;
    json["formatArrowPlacement"] = toString(formatArrowPlacement);
    json["showRatioA"] = showRatioA;
    json["showRatioB"] = showRatioB;
    json["showRatioC"] = showRatioC;
    json["ratioLabelSize"] = ratioLabelSize;
    json["showSensorArea"] = showSensorArea;
    json["showSensorBorder"] = showSensorBorder;
    json["sensorAreaSize"] = sensorAreaSize;
    json["logoSource"] = logoSource.toJson();
    json["logoHeightFraction"] = detail::finite(logoHeightFraction, "logoHeightFraction");
    // Holds only the stored entries, in the order of the enumeration. An element that relies on
    // the fallback in layout is left out, so it still follows that fallback after loading.
    auto pairs = ordered_json::array();
    for (const auto& [element, layout] : layouts) {
        pairs.push_back(toString(element));
        pairs.push_back(layout.toJson());
    }
    json["layouts"] = std::move(pairs);
    json["cameraInfoParagraphs"] = cameraInfoParagraphs;
    json["directorPrefix"] = directorPrefix;
    json["dopPrefix"] = dopPrefix;
    json["dopSuffix"] = dopSuffix;
    return json;
}

FrameLeader FrameLeader::fromJson(const ordered_json& json) {
    using reelkit::nullableBool;
    using reelkit::nullableInteger;
    if (!json.is_object()) throw JsonRecordError("member \"frameLeader\" is not an object");
    FrameLeader r;
    // These helpers write a field only when its key yields a value; otherwise the field keeps the
    // default it got from r.
    const auto setBool = [&](bool& field, std::string_view key) {
        if (auto v = nullableBool(json, key)) field = *v;
    };
    const auto setInteger = [&](std::int64_t& field, std::string_view key) {
        if (auto v = nullableInteger(json, key)) field = *v;
    };
    // Unlike setInteger, this also understands the older size names. It serves the centre marker,
    // circle and Siemens star sizes; the arrow, ratio label and sensor area sizes are read as
    // integers only.
    const auto setSize = [&](std::int64_t& field, std::string_view key) {
        if (auto v = decodeSize(json, key)) field = *v;
    };
    if (const auto* v = detail::presentMember(json, "showLines")) r.showLines = readLineSet(*v, "showLines");
    // Passing the field itself as the fallback keeps its default when the record has no such
    // member.
    r.title = readRecord(json, "title", r.title);
    r.director = readRecord(json, "director", r.director);
    r.dop = readRecord(json, "dop", r.dop);
    r.text1 = readRecord(json, "text1", r.text1);
    r.text2 = readRecord(json, "text2", r.text2);
    setBool(r.centerMarker, "centerMarker");
    setSize(r.centerMarkerSize, "centerMarkerSize");
    setBool(r.circle, "circle");
    setSize(r.circleSize, "circleSize");
    setBool(r.siemensStars, "siemensStars");
    setInteger(r.siemensStarsOffsetX, "siemensStarsOffsetX");
    setInteger(r.siemensStarsOffsetY, "siemensStarsOffsetY");
    setSize(r.siemensStarsSize, "siemensStarsSize");
    if (auto fit = detail::nullableEnum<SiemensStarsFitTarget>(json, "siemensStarsFit", "SiemensStarsFitTarget"))
        r.siemensStarsFit = *fit;
    // The current key wins whenever it is there, even with an empty list. Only without it does the
    // older "formatArrows" switch count: true becomes line A alone and false becomes no lines.
    // With neither key the default stays.
    if (const auto* v = detail::presentMember(json, "formatArrowLines")) {
        r.formatArrowLines = readLineSet(*v, "formatArrowLines");
    } else if (const auto legacy = nullableBool(json, "formatArrows")) {
        r.formatArrowLines = *legacy ? std::set<FrameLineID>{FrameLineID::a} : std::set<FrameLineID>{};
    }
    setInteger(r.formatArrowsSize, "formatArrowsSize");
    if (auto placement = detail::nullableEnum<FormatArrowPlacement>(json, "formatArrowPlacement", "FormatArrowPlacement"))
        r.formatArrowPlacement = *placement;
    setBool(r.showRatioA, "showRatioA");
    setBool(r.showRatioB, "showRatioB");
    setBool(r.showRatioC, "showRatioC");
    setInteger(r.ratioLabelSize, "ratioLabelSize");
    setBool(r.showSensorArea, "showSensorArea");
    setBool(r.showSensorBorder, "showSensorBorder");
    setInteger(r.sensorAreaSize, "sensorAreaSize");
    if (const auto* v = detail::presentMember(json, "logoSource")) r.logoSource = LogoSource::fromJson(*v);
    if (auto v = reelkit::nullableNumber(json, "logoHeightFraction")) r.logoHeightFraction = *v;
    // Merges entry by entry over what r already holds. An element that the record does not
    // mention, perhaps because it was saved before that element existed, is left as it was.
    if (const auto* v = detail::presentMember(json, "layouts"))
        for (auto& [element, layout] : readLayouts(*v)) r.layouts[element] = layout;
    setBool(r.cameraInfoParagraphs, "cameraInfoParagraphs");
    setBool(r.directorPrefix, "directorPrefix");
    setBool(r.dopPrefix, "dopPrefix");
    // The older "dopASCSuffix" switch is read only when "dopSuffix" gives nothing: true becomes
    // "ASC" and false clears the suffix. The text is not checked against dopSuffixOptions, so
    // other suffixes load as well.
    if (auto suffix = reelkit::nullableString(json, "dopSuffix")) {
        r.dopSuffix = *suffix;
    } else if (const auto legacy = nullableBool(json, "dopASCSuffix")) {
        r.dopSuffix = *legacy ? "ASC" : "";
    }
    return r;
}

// --- Hashing ---------------------------------------------------------------

std::size_t hashValue(const LeaderTextField& v) noexcept {
    std::size_t seed = hashCanonicalText(v.text);
    hashCombine(seed, static_cast<std::size_t>(v.pointSize));
    return seed;
}

// Covers both coordinates and the alignment. hashValue for FrameLeader calls it once for each
// stored layout.
std::size_t hashValue(const LeaderElementLayout& v) noexcept {
    std::size_t seed = hashDouble(v.position.x);
    hashCombineDouble(seed, v.position.y);
    hashCombine(seed, static_cast<std::size_t>(v.alignment));
    return seed;
}

// The seed starts as 1 for a custom logo and 0 for none; the URL's hash is mixed in only when
// there is one.
std::size_t hashValue(const LogoSource& v) noexcept {
    std::size_t seed = v.isCustom();
    if (v.url()) hashCombine(seed, hashText(*v.url()));
    return seed;
}

// Covers the same fields that operator== compares. A field hashed here but not compared there
// could give equal leaders different hashes.
std::size_t hashValue(const FrameLeader& v) noexcept {
    std::size_t seed = 0;
    // Packs a set into one number with one bit per line, at the position of the line's enumeration
    // value. An empty set still mixes in a 0, so each of the two line sets always contributes.
    const auto lineSet = [&seed](const std::set<FrameLineID>& lines) {
        std::size_t bits = 0;
        for (auto id : lines) bits |= std::size_t{1} << static_cast<int>(id);
        hashCombine(seed, bits);
    };
    lineSet(v.showLines);
    // The list holds pointers because an initializer list of the fields themselves would copy
    // their texts.
    for (const auto* field : {&v.title, &v.director, &v.dop, &v.text1, &v.text2})
        hashCombine(seed, hashValue(*field));
    for (auto integer : {v.centerMarkerSize, v.circleSize, v.siemensStarsSize, v.siemensStarsOffsetX,
                         v.siemensStarsOffsetY, v.formatArrowsSize, v.ratioLabelSize, v.sensorAreaSize})
        hashCombine(seed, static_cast<std::size_t>(integer));
    for (bool flag : {v.centerMarker, v.circle, v.siemensStars, v.showRatioA, v.showRatioB, v.showRatioC,
                      v.showSensorArea, v.showSensorBorder, v.cameraInfoParagraphs, v.directorPrefix,
                      v.dopPrefix})
        hashCombine(seed, flag);
    hashCombine(seed, static_cast<std::size_t>(v.siemensStarsFit));
    lineSet(v.formatArrowLines);
    hashCombine(seed, static_cast<std::size_t>(v.formatArrowPlacement));
    hashCombine(seed, hashValue(v.logoSource));
    hashCombineDouble(seed, v.logoHeightFraction);
    // std::map iterates in key order, so equal maps hash alike whatever the
    // order they were read in.
    for (const auto& [element, layout] : v.layouts) {
        // The element goes in along with its layout, so moving the same layout to another element
        // changes what is hashed.
        hashCombine(seed, static_cast<std::size_t>(element));
        hashCombine(seed, hashValue(layout));
    }
    // Canonical, to match the comparison of dopSuffix in operator==.
    hashCombine(seed, hashCanonicalText(v.dopSuffix));
    return seed;
}

} // namespace tarsil
