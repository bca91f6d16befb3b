/*
 * Keeps five optional camera labels as typed and derives from them a display text, an equality, a
 * hash and a JSON form. Only displayValue cleans a label; toJson writes the stored text untouched.
 * Equality and hash both work on canonical text, and they have to stay in step. An absent label
 * differs from an empty one in all of these but the display, where both give nothing.
 */
#include "model/CustomCameraLabels.h"

#include <utf8proc.h>

#include "film/Hashing.h"
#include "model/ModelJson.h"
#include "platform/CanonicalText.h"

namespace tarsil {

using nlohmann::ordered_json;

namespace {

bool isLineBreak(utf8proc_int32_t c) noexcept {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

/// White space or a line break: tab, the line breaks and every separator
/// (Unicode categories Zs, Zl, Zp).
bool isBlank(utf8proc_int32_t c) noexcept {
    // Tab, LF to CR and U+0085 are control characters in Unicode, not separators, so the category
    // test below would miss them.
    if (c == 0x09 || isLineBreak(c)) return true;
    const auto category = utf8proc_category(c);
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
           category == UTF8PROC_CATEGORY_ZP;
}

// offset and length count bytes in the source text, so a code point can be copied or cut out
// without being encoded again.
struct CodePoint {
    utf8proc_int32_t value;
    std::size_t offset;
    std::size_t length;
};

/// The code points of `text`; a byte that is not valid UTF-8 stands for
/// itself (as U+FFFD in value) so that nothing is lost.
std::vector<CodePoint> codePoints(std::string_view text) {
    std::vector<CodePoint> points;
    std::size_t offset = 0;
    while (offset < text.size()) {
        utf8proc_int32_t value = 0;
        auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                       static_cast<utf8proc_ssize_t>(text.size() - offset), &value);
        // utf8proc_iterate reports invalid bytes with a negative result. Stepping one byte keeps
        // the loop moving and lets the next byte start a new sequence. U+FFFD is neither a line
        // break nor blank, so the bad byte also survives trimming.
        if (length <= 0) {
            value = 0xFFFD;
            length = 1;
        }
        points.push_back({value, offset, static_cast<std::size_t>(length)});
        offset += static_cast<std::size_t>(length);
    }
    return points;
}

// An absent label leaves its key out, while an empty one is written as "".
void putOptional(ordered_json& json, const char* key, const std::optional<std::string>& value) {
    if (value) json[key] = *value;
}

} // namespace

// The first pass replaces the line breaks and the second trims both ends. Inner runs are not
// collapsed, so "A\r\nB\n" becomes "A  B" with two spaces, one for CR and one for LF.
std::optional<std::string> CustomCameraLabels::displayValue(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string joined;
    joined.reserve(value->size());
    for (const auto& point : codePoints(*value)) {
        if (isLineBreak(point.value))
            joined += ' ';
        else
            joined.append(*value, point.offset, point.length);
    }
    // The text is split again because replacement moves the offsets: U+2028 takes three bytes in
    // UTF-8, its space only one.
    const auto points = codePoints(joined);
    std::size_t first = 0, last = points.size();
    while (first < last && isBlank(points[first].value)) ++first;
    while (last > first && isBlank(points[last - 1].value)) --last;
    // Covers both an empty label and one made of blanks alone; it also guards points[last - 1]
    // below, which needs at least one code point.
    if (first == last) return std::nullopt;
    const auto begin = points[first].offset;
    const auto end = points[last - 1].offset + points[last - 1].length;
    return joined.substr(begin, end - begin);
}

bool operator==(const CustomCameraLabels& a, const CustomCameraLabels& b) {
    // Two absent labels are equal and an absent one never equals a present one. The texts are
    // dereferenced only once both are known to be there.
    const auto same = [](const std::optional<std::string>& x, const std::optional<std::string>& y) {
        return x.has_value() == y.has_value() && (!x || reelkit::CanonicalText::equal(*x, *y));
    };
    return same(a.manufacturer, b.manufacturer) && same(a.camera, b.camera) &&
           same(a.sensorMode, b.sensorMode) && same(a.codec, b.codec) &&
           same(a.recordingResolution, b.recordingResolution);
}

std::size_t hashValue(const CustomCameraLabels& v) noexcept {
    std::size_t seed = 0;
    for (const auto* label : {&v.manufacturer, &v.camera, &v.sensorMode, &v.codec, &v.recordingResolution}) {
        // The presence flag goes in for each label, so an absent label and an empty one feed
        // different input to the hash.
        hashCombine(seed, label->has_value());
        if (*label) hashCombine(seed, hashCanonicalText(**label));
    }
    return seed;
}

ordered_json CustomCameraLabels::toJson() const {
    ordered_json json = ordered_json::object();
    putOptional(json, "manufacturer", manufacturer);
    putOptional(json, "camera", camera);
    putOptional(json, "sensorMode", sensorMode);
    putOptional(json, "codec", codec);
    putOptional(json, "recordingResolution", recordingResolution);
    return json;
}

CustomCameraLabels CustomCameraLabels::fromJson(const ordered_json& json) {
    if (!json.is_object()) throw reelkit::JsonRecordError("member \"customCameraLabels\" is not an object");
    return CustomCameraLabels{
        .manufacturer = reelkit::nullableString(json, "manufacturer"),
        .camera = reelkit::nullableString(json, "camera"),
        .sensorMode = reelkit::nullableString(json, "sensorMode"),
        .codec = reelkit::nullableString(json, "codec"),
        .recordingResolution = reelkit::nullableString(json, "recordingResolution"),
    };
}

} // namespace tarsil
