/*
 * Holds the exposure settings as the texts the user typed, computes results from them on request
 * and saves them through the store. Setters change a copy of the settings and pass it to
 * setSettings, the one place after construction that replaces the stored record, signals the
 * change and persists it. The angle and speed texts describe the same shutter: an edit brings the
 * inactive text in line with the active one, while a mode switch converts only where the two
 * disagree. The store reaches back through two callbacks, one that takes a snapshot and one that
 * applies saved data.
 */
#include "calculators/ExposureDeltaViewModel.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ModuleID.h"
#include "core/SettingsStore.h"
#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

namespace Calc = ExposureDeltaCalculator;
using Json = nlohmann::ordered_json;

// One mapping serves reading and writing: given const settings it yields a const reference,
// otherwise one that setField can assign through. All the members named here must have the same
// type, or the deduced return type would not agree.
template <class Values>
auto& sideField(Values& values, ExposureSideField field) {
    switch (field) {
    case ExposureSideField::fps: return values.fps;
    case ExposureSideField::offSpeedFps: return values.offSpeedFps;
    case ExposureSideField::ndFilter: return values.ndFilter;
    case ExposureSideField::shutterAngle: return values.shutterAngle;
    case ExposureSideField::shutterSpeed: return values.shutterSpeed;
    case ExposureSideField::tStop: return values.tStop;
    case ExposureSideField::ei: return values.ei;
    }
    // Reached only by a value outside the enumerators; it gives that path a valid reference to
    // return.
    return values.fps;
}

template <class Values>
auto& nitsField(Values& values, ScreenNitsInput field) {
    switch (field) {
    case ScreenNitsInput::nits: return values.nits;
    case ScreenNitsInput::fps: return values.fps;
    case ScreenNitsInput::shutterAngle: return values.shutterAngle;
    case ScreenNitsInput::shutterSpeed: return values.shutterSpeed;
    }
    return values.nits;
}

/// The angle text for an exposure time at a frame rate, to one decimal.
std::string angleText(double fps, double seconds) {
    // fps × seconds is the part of a frame period that is exposed, and a whole period is 360°. At
    // 24 fps, 1/48 s gives 0.5 × 360 = 180.
    return formattedForExposureInput(Calc::roundedTo(fps * seconds * 360.0, 1));
}

/// The speed text for an angle at a frame rate.
std::string speedText(double fps, double angle) {
    // The inverse of angleText: 180° at 24 fps is 1/24 × 0.5 = 1/48 s. The division needs a frame
    // rate above zero, which the callers check before they get here.
    return Calc::formatShutterSpeed((1.0 / fps) * (angle / 360.0));
}

/// The angle and speed texts on a switch to `mode`: the text of that mode
/// follows the other, unless it already says the same shutter to the
/// precision the other shows, so that switching there and back gives the
/// user's figure back (180° at 23.976 fps reads 1/48.0 s, which is 179.8°).
void switchShutterTexts(ExposureShutterMode mode, double fps, std::string& angle, std::string& speed) {
    const auto parsed = Calc::parseShutterSpeed(speed);
    const auto degrees = Calc::positiveNumber(angle);
    if (mode == ExposureShutterMode::speed) {
        if (!degrees) return;
        // The speed text is kept if reading it back gives exactly the angle text on show. Texts
        // are compared, not numbers, so an angle written differently from what angleText produces
        // counts as a change and the speed is written anew.
        if (!(parsed.succeeded() && angleText(fps, parsed.value()) == angle)) speed = speedText(fps, *degrees);
    } else {
        if (speed.empty() || !parsed.succeeded()) return;
        // Without this test, 1/48.0 at 23.976 fps would come back as 23.976 / 48 × 360 = 179.82,
        // shown as 179.8, in place of the 180 that was typed.
        if (!(degrees && speedText(fps, *degrees) == speed)) angle = angleText(fps, parsed.value());
    }
}

/// Keeps the speed text in step with the angle text (angle mode) or the
/// angle with the speed (speed mode), from the frame-rate text given; leaves
/// the other text as it was when either does not read.
void syncShutterTexts(ExposureShutterMode mode, const std::string& fpsText, std::string& angle, std::string& speed) {
    const auto fps = Calc::positiveNumber(fpsText);
    if (!fps) return;
    if (mode == ExposureShutterMode::speed) {
        const auto parsed = Calc::parseShutterSpeed(speed);
        // Overwrites the inactive text without the comparison that switchShutterTexts makes. The
        // setters call this after an edit to any of their fields, not just the shutter or the
        // frame rate.
        if (parsed.succeeded()) angle = angleText(*fps, parsed.value());
    } else if (const auto degrees = Calc::positiveNumber(angle)) {
        speed = speedText(*fps, *degrees);
    }
}

/// A rounded difference for the JSON, or null when it does not fit.
Json roundedNumber(double value, int places) {
    // Checked after rounding, so a value that becomes infinite in the rounding is caught too. JSON
    // has no way to write infinity or NaN.
    const double rounded = Calc::roundedTo(value, places);
    if (!std::isfinite(rounded)) return nullptr;
    return rounded;
}

} // namespace

ExposureDeltaViewModel::ExposureDeltaViewModel(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_store(&store)
    , m_settings(store.load<ExposureSettings>(ModuleID::exposureDelta).value_or(ExposureSettings::defaults())) {
    // The store may hold these callbacks longer than this object lives, and the destructor doesn't
    // unregister them. The QPointer becomes null on destruction, after which a snapshot yields
    // nothing and applying data returns false.
    QPointer<ExposureDeltaViewModel> self(this);
    store.registerModule(
        ModuleID::exposureDelta,
        [self]() -> std::optional<std::string> { return self ? self->snapshotData() : std::nullopt; },
        [self](std::string_view data) { return self && self->applyData(data); },
        SettingsStore::checkAs<ExposureSettings>());
}

ExposureDeltaViewModel::~ExposureDeltaViewModel() = default;

// Equal settings end here, with no signal and no write. Otherwise m_settings is replaced before
// the signal, so listeners that read the model see the new values, and the store is written after
// they have run.
void ExposureDeltaViewModel::setSettings(const ExposureSettings& settings) {
    if (settings == m_settings) return;
    m_settings = settings;
    Q_EMIT settingsChanged();
    if (m_store) m_store->persist(m_settings, ModuleID::exposureDelta);
}

// Computed anew on each call. Both sides are validated even if the first fails, so the errors of
// Camera A and Camera B are gathered together, A's first.
ExposureDeltaViewModel::CalcResults ExposureDeltaViewModel::results() const {
    CalcResults results;
    results.base = Calc::validate(m_settings.base, ExposureSide::base, m_settings.shutterMode, results.errors);
    results.desired = Calc::validate(m_settings.desired, ExposureSide::desired, m_settings.shutterMode, results.errors);
    if (results.base.normalized && results.desired.normalized) {
        results.breakdown = Calc::breakdown(*results.base.normalized, *results.desired.normalized, m_settings.shutterMode);
        results.stops = results.breakdown->total();
    }
    return results;
}

// A value that can't be given is written as null and its key stays, so readers find the same keys
// with or without input errors. Only the shutter key changes its name, with the shutter mode.
std::string ExposureDeltaViewModel::outputJSON() const {
    try {
        const auto r = results();
        const auto& a = r.base;
        const auto& b = r.desired;
        const bool bothNormalized = a.normalized && b.normalized;

        Json json = Json::object();
        json["exposure_difference"] =
            bothNormalized ? Calc::buildSummary(*a.normalized, *b.normalized, r.stops, m_settings.shutterMode)
                           : std::string("Input errors detected.");

        // Each difference is taken from the two fields' own values, so a field
        // valid on both sides is reported even while another field is not.
        Json deltas = Json::object();
        // Differences run B minus A: T2.8 on A and T4 on B give 1.2. The value is computed by the
        // caller even for an invalid field, and the flag decides whether it is used.
        const auto delta = [&](bool valid, double value, int places) -> Json {
            return valid ? roundedNumber(value, places) : Json(nullptr);
        };
        deltas["base_fps"] = delta(a.fpsValid && b.fpsValid, b.fields.fps - a.fields.fps, 6);
        deltas["off_speed_fps"] =
            delta(a.offSpeedValid && b.offSpeedValid, b.fields.offSpeedFps - a.fields.offSpeedFps, 6);
        // Not a difference: this reports B's own density, though it still needs the field to be
        // valid on both sides.
        deltas["nd_filter_desired_od"] = delta(a.ndValid && b.ndValid, b.fields.ndOD, 2);
        deltas["t_stop"] = delta(a.tStopValid && b.tStopValid, b.fields.tStop - a.fields.tStop, 6);
        if (a.eiValid && b.eiValid) {
            // Cuts towards zero, so EI 800 against 1250.7 gives 450.
            const double truncated = std::trunc(b.fields.ei - a.fields.ei);
            // Written as an integer where it is one; a difference beyond the
            // 64-bit range stays a (whole) number rather than overflowing.
            if (std::abs(truncated) < 9.2e18) {
                deltas["ei"] = static_cast<std::int64_t>(truncated);
            } else if (std::isfinite(truncated)) {
                deltas["ei"] = truncated;
            } else {
                deltas["ei"] = nullptr;
            }
        } else {
            deltas["ei"] = nullptr;
        }
        const bool shutterValid = a.shutterValid && b.shutterValid;
        if (m_settings.shutterMode == ExposureShutterMode::angle) {
            deltas["shutter_angle"] = delta(shutterValid, b.fields.shutterAngle - a.fields.shutterAngle, 6);
        } else {
            // Gives B's speed as text rather than a difference.
            deltas["shutter_speed_desired"] =
                shutterValid ? Json(Calc::formatShutterSpeed(b.fields.shutterSpeed)) : Json(nullptr);
        }
        json["field_deltas"] = std::move(deltas);

        if (r.breakdown) {
            const auto& terms = *r.breakdown;
            Json breakdown = Json::object();
            breakdown["frame_rate"] = roundedNumber(terms.frameRate, 3);
            breakdown["shutter"] = roundedNumber(terms.shutter, 3);
            breakdown["t_stop"] = roundedNumber(terms.tStop, 3);
            breakdown["nd"] = roundedNumber(terms.nd, 3);
            breakdown["ei"] = roundedNumber(terms.ei, 3);
            // Summed first and rounded once, so it can differ from the sum of the printed terms:
            // three terms of 0.3334 print as 0.333 each, while their total of 1.0002 prints as
            // 1.0.
            breakdown["total"] =
                roundedNumber(terms.frameRate + terms.shutter + terms.tStop + terms.nd + terms.ei, 3);
            json["stop_breakdown"] = std::move(breakdown);
        } else {
            json["stop_breakdown"] = nullptr;
        }
        json["errors"] = r.errors;

        // Solidus escaped as the readers of this output expect; a "/" can
        // only stand inside a string here.
        std::string text = dumpSorted(json);
        std::string escaped;
        escaped.reserve(text.size());
        // "1/48" becomes "1\/48", which a JSON parser reads back as the same string.
        for (const char c : text) {
            if (c == '/') escaped += "\\/";
            else escaped += c;
        }
        return escaped;
    } catch (const std::exception&) {
        return "{}";
    }
}

// The reference points into m_settings, so its text changes with the next setSettings; copy it to
// keep the old value.
const std::string& ExposureDeltaViewModel::field(ExposureSide side, ExposureSideField which) const {
    return sideField(side == ExposureSide::base ? m_settings.base : m_settings.desired, which);
}

void ExposureDeltaViewModel::setField(ExposureSide side, ExposureSideField which, const std::string& text) {
    auto settings = m_settings;
    auto& values = side == ExposureSide::base ? settings.base : settings.desired;
    sideField(values, which) = text;
    // The shooting rate and not the base rate converts the shutter. The typed text and the one
    // derived from it go out in a single setSettings, so listeners don't see them out of step.
    syncShutterTexts(settings.shutterMode, values.offSpeedFps, values.shutterAngle, values.shutterSpeed);
    setSettings(settings);
}

void ExposureDeltaViewModel::setShutterMode(ExposureShutterMode mode) {
    if (mode == m_settings.shutterMode) return;
    auto settings = m_settings;
    settings.shutterMode = mode;
    // The new mode is stored first and each side is then converted with its own setSettings. One
    // switch can thus signal up to three times, the first time with the shutter texts not yet
    // converted.
    setSettings(settings);
    for (const auto side : {ExposureSide::base, ExposureSide::desired}) {
        if (mode == ExposureShutterMode::angle) {
            convertSideToAngle(side);
        } else {
            convertSideToSpeed(side);
        }
    }
}

void ExposureDeltaViewModel::convertSideToSpeed(ExposureSide side) {
    auto settings = m_settings;
    auto& values = side == ExposureSide::base ? settings.base : settings.desired;
    const auto fps = Calc::strictNumber(values.offSpeedFps);
    // A rate that doesn't read or isn't above zero leaves this side's texts as they are, since
    // speedText divides by it. The mode has changed by then all the same.
    if (!fps || !(*fps > 0)) return;
    switchShutterTexts(ExposureShutterMode::speed, *fps, values.shutterAngle, values.shutterSpeed);
    setSettings(settings);
}

void ExposureDeltaViewModel::convertSideToAngle(ExposureSide side) {
    auto settings = m_settings;
    auto& values = side == ExposureSide::base ? settings.base : settings.desired;
    const auto fps = Calc::strictNumber(values.offSpeedFps);
    if (!fps || !(*fps > 0)) return;
    switchShutterTexts(ExposureShutterMode::angle, *fps, values.shutterAngle, values.shutterSpeed);
    setSettings(settings);
}

ExposureCameraPreset ExposureDeltaViewModel::cameraPreset(ExposureSide side) const noexcept {
    return side == ExposureSide::base ? m_settings.basePreset : m_settings.desiredPreset;
}

// Changes the camera only. The EI text stays as it was until applyDefaultEI is called.
void ExposureDeltaViewModel::setCameraPreset(ExposureCameraPreset preset, ExposureSide side) {
    if (preset == cameraPreset(side)) return;
    auto settings = m_settings;
    (side == ExposureSide::base ? settings.basePreset : settings.desiredPreset) = preset;
    setSettings(settings);
}

void ExposureDeltaViewModel::applyDefaultEI(const ExposureDefaultEI& option, ExposureSide side) {
    auto settings = m_settings;
    (side == ExposureSide::base ? settings.base : settings.desired).ei = fmt::format("{}", option.value);
    setSettings(settings);
}

std::optional<ScreenNitsCalculator::Solution> ExposureDeltaViewModel::screenNitsSolution() const {
    return ScreenNitsCalculator::solve(m_settings.screenNits);
}

const std::string& ExposureDeltaViewModel::screenNitsField(ScreenNitsInput which) const {
    return nitsField(m_settings.screenNits, which);
}

void ExposureDeltaViewModel::setScreenNitsField(ScreenNitsInput which, const std::string& text) {
    auto settings = m_settings;
    auto& values = settings.screenNits;
    nitsField(values, which) = text;
    // The screen-nits values have their own frame rate, mode and shutter texts, so this leaves the
    // two cameras' texts alone.
    syncShutterTexts(values.shutterMode, values.fps, values.shutterAngle, values.shutterSpeed);
    setSettings(settings);
}

void ExposureDeltaViewModel::setScreenNitsShutterMode(ExposureShutterMode mode) {
    if (mode == m_settings.screenNits.shutterMode) return;
    auto settings = m_settings;
    auto& values = settings.screenNits;
    values.shutterMode = mode;
    // Mode and converted texts go out in one setSettings here, so listeners are told once. If the
    // frame rate isn't a positive number, the mode still changes and both texts stay.
    if (const auto fps = Calc::positiveNumber(values.fps))
        switchShutterTexts(mode, *fps, values.shutterAngle, values.shutterSpeed);
    setSettings(settings);
}

void ExposureDeltaViewModel::resetScreenNitsDefaults() {
    auto settings = m_settings;
    settings.screenNits = ScreenNitsValues::defaults();
    setSettings(settings);
}

std::optional<std::string> ExposureDeltaViewModel::snapshotData() const {
    // A failure to encode becomes an empty result, so no standard exception passes out into the
    // store that called back.
    try {
        return dumpSorted(m_settings.toJson());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Data that doesn't decode leaves the settings untouched and returns false. Decoded data takes the
// same path as a user's edit, so listeners are told and the store is written if it differs; data
// equal to the current settings still returns true.
bool ExposureDeltaViewModel::applyData(std::string_view data) {
    const auto decoded = decodeRecord<ExposureSettings>(data);
    if (!decoded) return false;
    setSettings(*decoded);
    return true;
}

} // namespace reelkit
