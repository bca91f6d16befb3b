/*
 * Works out the highest capture rate to show for a camera, format and codec, together with the
 * conditions attached to it. A set-up is first looked up in the camera database, then reduced to a
 * status, an optional rate and a list of conditions, which the label functions turn into text. The
 * rate and conditions are filled only when the status is published.
 */
#include "cameras/MaxCaptureRate.h"

#include "cameras/CameraDatabase.h"
#include "film/Hashing.h"
#include "model/ProjectState.h"
#include "platform/TextFormat.h"

namespace tarsil {

namespace {

// Read in both directions, by toString and fromString, so each text must stay unique for a value
// to survive the round trip.
constexpr detail::EnumText<CaptureRateStatus> statusTexts[] = {
    {CaptureRateStatus::published, "published"},
    {CaptureRateStatus::notPublished, "notPublished"},
    {CaptureRateStatus::notSpecified, "notSpecified"},
    {CaptureRateStatus::variesByModel, "variesByModel"}};

constexpr const char* compactDrive = "with 2 TB Compact Drive";

// Conditions are appended in the order they will be shown, and a camera id that matches no branch
// gets an empty list.
std::vector<CaptureRateCondition> conditionsFor(const std::string& cameraID, Codec codec,
                                                double fps) {
    using Kind = CaptureRateCondition::Kind;
    std::vector<CaptureRateCondition> conditions;
    if (cameraID == "arri-alexa-35" || cameraID == "arri-alexa-35-xtreme") {
        // The limit is strict: exactly 60 fps adds no license condition, while 75 fps in arriRaw
        // gives the license first and the drive second.
        if (fps > 60) conditions.push_back({Kind::license, "High Speed or Premium license"});
        if (codec == Codec::arriRaw) conditions.push_back({Kind::media, compactDrive});
    } else if (cameraID == "arri-alexa-265") {
        conditions.push_back({Kind::media, compactDrive});
    } else if (cameraID == "venice-1") {
        conditions.push_back({Kind::note, "Highest rates require HFR license"});
    } else if (cameraID == "phantom-flex-2-5k-body") {
        conditions.push_back({Kind::note, "Standard mode"});
    } else if (cameraID == "nikon-zr") {
        if (codec == Codec::h264 && fps > 60)
            conditions.push_back({Kind::note, "Slow motion (29.97p x4 / 23.976p x5)"});
    }
    return conditions;
}

} // namespace

std::string_view toString(CaptureRateStatus value) noexcept {
    return detail::textOf(statusTexts, value);
}

template <> std::optional<CaptureRateStatus> fromString<CaptureRateStatus>(std::string_view text) {
    return detail::valueOf(statusTexts, text);
}

// The order of the tests sets their priority: a combined legacy entry or a custom camera returns
// before the format is looked at, so a rate held by its format is ignored.
MaxCaptureRate MaxCaptureRate::resolve(const CameraModel& camera, const RecordingFormat* format,
                                       Codec codec) {
    if (camera.legacyCombined.value_or(false))
        return {std::nullopt, CaptureRateStatus::variesByModel, {}};
    if (camera.manufacturer == CameraManufacturer::custom)
        return {std::nullopt, CaptureRateStatus::notSpecified, {}};
    if (format) {
        // A zero or negative rate counts as no rate and falls through to notPublished.
        if (const auto fps = format->maxFPSFor(codec); fps && *fps > 0)
            return {*fps, CaptureRateStatus::published, conditionsFor(camera.id, codec, *fps)};
    }
    return {std::nullopt, CaptureRateStatus::notPublished, {}};
}

// Empty only when the camera cannot be found. A missing format is passed on as null and still
// yields a status.
std::optional<MaxCaptureRate> MaxCaptureRate::resolve(const ProjectState& state) {
    const auto camera = CameraDatabase::camera(state);
    if (!camera) return std::nullopt;
    const auto format = CameraDatabase::recordingFormat(state);
    return resolve(*camera, format ? &*format : nullptr, state.codec);
}

std::string MaxCaptureRate::displayLabel() const {
    switch (status) {
    case CaptureRateStatus::published:
        // The resolver pairs published with a positive rate, but a value filled in elsewhere might
        // not, so the rate is tested again before it is read.
        if (fps && *fps > 0) return fpsText(*fps) + " fps";
        return "Not published";
    case CaptureRateStatus::notPublished:
        return "Not published";
    case CaptureRateStatus::notSpecified:
        return "Not specified";
    case CaptureRateStatus::variesByModel:
        return "Varies by model";
    }
    return "Not published";
}

std::optional<std::string> MaxCaptureRate::conditionsLabel() const {
    if (conditions.empty()) return std::nullopt;
    std::string label;
    for (const auto& condition : conditions) {
        // The separator goes in only once the label has text, so none leads the result.
        if (!label.empty()) label += " \u00B7 ";
        label += condition.displayText();
    }
    return label;
}

std::string MaxCaptureRate::fpsText(double fps) {
    auto text = reelkit::fixedDecimal(fps, 2);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::size_t hashValue(const CaptureRateCondition& value) noexcept {
    std::size_t seed = static_cast<std::size_t>(value.kind);
    hashCombine(seed, hashText(value.text));
    return seed;
}

// Takes in the number of conditions as well as each one in list order; a field added to the struct
// has to be mixed in here to affect the hash.
std::size_t hashValue(const MaxCaptureRate& value) noexcept {
    std::size_t seed = static_cast<std::size_t>(value.status);
    hashCombineDouble(seed, value.fps);
    hashCombine(seed, value.conditions.size());
    for (const auto& condition : value.conditions)
        hashCombine(seed, hashValue(condition));
    return seed;
}

} // namespace tarsil
