/*
 * Keeps the settings record of the RF check page in step with the state derived from it. A
 * settings change travels through editSettings() to setSettings(), which swaps in the new record,
 * stores it, adjusts auto-scan, waterfall and scan state, and then emits changed(). Getters work
 * out their answers on request from the settings, the last scan result, the waterfall history and
 * the receiver's capabilities. The candidate list is cached instead, and notify() drops that
 * cache, so code that alters what candidates depend on has to end in notify(). The constructor
 * loads the settings before it lays out the grid and registers with the store.
 */
#include "rf/FreqCheckViewModel.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/AfterFirstFrame.h"
#include "core/LogBuffer.h"
#include "core/ModuleID.h"
#include "core/SettingsStore.h"
#include "platform/JsonRecord.h"
#include "platform/Uuid.h"
#include "rf/RFScanAnalyzer.h"
#include "rf/WiFiScanner.h"

namespace reelkit {

namespace detail {

// A function-local static is built on first use and lives until the program ends, so the reference
// kept in m_wifi cannot outlive the runner.
WiFiCommandRunner& systemWiFiRunner() {
    static SystemWiFiCommandRunner runner;
    return runner;
}

// These strings go into the settings record through setDisplayMode(), and displayMode() matches
// against them. Changing one orphans stored choices, which then fall back to the profile's default
// mode.
std::string_view displayModeRaw(FreqCheckViewModel::SpectrumDisplayMode mode) {
    switch (mode) {
    case FreqCheckViewModel::SpectrumDisplayMode::trace: return "trace";
    case FreqCheckViewModel::SpectrumDisplayMode::waterfall: return "waterfall";
    case FreqCheckViewModel::SpectrumDisplayMode::split: return "split";
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so a
    // compiler can warn when a new mode lacks a case.
    return "trace";
}

// Overlays that stay off until the user turns them on. isOverlayVisible() asks this only when the
// settings hold no entry for the id.
bool hiddenUntilChosen(const std::string& overlayID) { return overlayID == "bitbox_global" || overlayID == "bolt4k"; }

} // namespace detail

// Each empty service is replaced by the real one here, so the rest of the class uses the members
// without null checks. The clock is the exception: m_now may stay empty, and now() handles that.
FreqCheckViewModel::FreqCheckViewModel(SettingsStore& store, FreqCheckServices services, QObject* parent)
    : QObject(parent),
      m_store(store),
      m_engine(services.engine ? *services.engine : HackRFEngine::system()),
      m_wifi(services.wifi ? *services.wifi : detail::systemWiFiRunner()),
      m_scheduler(services.scheduler ? std::move(services.scheduler) : makeQtLogScheduler(this)),
      m_startWorker(std::move(services.startWorker)),
      m_now(std::move(services.now)),
      m_detect(std::move(services.detect)) {
    // The probe captures the engine's address instead of the model, so running it does not touch
    // the model's members. The engine therefore has to outlive any probe.
    if (!m_detect) m_detect = [engine = &m_engine] { return engine->detect(); };
    // Needs m_scheduler, and must exist before the store can call applyData(), which writes to the
    // log.
    m_log = std::make_unique<LogBuffer>(m_scheduler);

    const std::string key = SettingsStore::moduleKey(ModuleID::freqCheck);
    // A record that does not read is kept beside the key, so the defaults in
    // use now never overwrite the user's presets and units for good.
    const auto stored = store.readStored<FreqCheckSettings>(key, "FreqCheck settings", "its defaults are in use");
    m_settings = stored.record.value_or(FreqCheckSettings::defaults());

    // Has to follow the loading of the settings, since gridRange() reads the profile and custom
    // bounds from them. The receiver limits it applies come from the default
    // SDRCapabilities::hackRF().
    const FreqRange grid = gridRange();
    m_waterfall.gridStartMHz = grid.startMHz;
    m_waterfall.gridStopMHz = grid.stopMHz;
    m_waterfall.binWidthMHz = waterfallBinWidthMHz;
    // A stored depth of 0 or below becomes 1, so the history has room for at least one row.
    m_waterfall.capacity = std::max<std::int64_t>(1, m_settings.analyzer.waterfallHistoryDepth);

    // The store's callbacks may be called after the model is gone. The QPointer is null by then,
    // so a snapshot yields no data and an apply reports failure instead of touching a dead object.
    QPointer<FreqCheckViewModel> self(this);
    store.registerModule(
        ModuleID::freqCheck,
        [self]() -> std::optional<std::string> { return self ? self->snapshotData() : std::nullopt; },
        [self](std::string_view data) { return self && self->applyData(data); },
        SettingsStore::checkAs<FreqCheckSettings>());

    m_log->append(LogSeverity::info, QStringLiteral("FreqCheck loaded. Use Scan Now to see RF environment overlay; "
                                                    "toggle Use Mock Data if no HackRF is plugged in."));
    // The emptiness test guards back(), which is undefined on an empty container.
    if (stored.unreadable && !store.unreadableRecords().empty()) {
        m_log->append(LogSeverity::warning,
                      QString::fromStdString(fmt::format("The stored FreqCheck settings could not be read; they are "
                                                         "kept under {} and the defaults are in use.",
                                                         store.unreadableRecords().back().keptUnder)));
    }
    // Opening the USB libraries to ask for a receiver, and the first
    // automatic scan, wait until the window is up; until then the status
    // reads as checking and the loop as running.
    m_hackrfStatusText = checkingForHackRF;
    AfterFirstFrame::run(this, [this] { refreshHackRFStatus(); });
    // handleAutoScanToggle() runs only on a settings change, and loading the record is not one, so
    // a stored auto-scan choice has to start the loop here.
    if (m_settings.scan.autoScan) startAutoScanLoop();
}

// The order matters: the stop request goes out first so that a running scan can end early, then
// the pending auto-scan wait is cancelled, and only then are the workers joined. Joining first
// could block for the rest of a sweep.
FreqCheckViewModel::~FreqCheckViewModel() {
    m_scanStop.request_stop();
    if (m_autoScanToken) m_scheduler->cancel(*m_autoScanToken);
    m_workers.stopAndJoin();
}

// The cache is dropped before the signal, because a slot may call candidates() straight away and
// must get a list built from the new state.
void FreqCheckViewModel::notify() {
    m_candidates.reset();
    Q_EMIT changed();
}

// An equal record returns early, with no store write, no runtime change and no signal.
void FreqCheckViewModel::setSettings(const FreqCheckSettings& settings) {
    if (settings == m_settings) return;
    // The new record is installed before the change is handled, since the handlers read the new
    // values through m_settings and profile() and get the old ones as an argument.
    const FreqCheckSettings old = std::exchange(m_settings, settings);
    m_candidates.reset();
    handleSettingsChange(old);
    notify();
}

// The edit works on a copy so that setSettings() can still compare old and new. Each call that
// changes something means one store write and one changed() signal, so related fields are best set
// in a single edit.
void FreqCheckViewModel::editSettings(const std::function<void(FreqCheckSettings&)>& edit) {
    FreqCheckSettings copy = m_settings;
    edit(copy);
    setSettings(copy);
}

// Runs with m_settings already replaced. It emits nothing itself; setSettings() signals once the
// runtime matches the record.
void FreqCheckViewModel::handleSettingsChange(const FreqCheckSettings& old) {
    m_store.persist(m_settings, ModuleID::freqCheck);
    handleAutoScanToggle(old.scan);
    syncAnalyzerRuntime(old.analyzer);
}

// A record that cannot be serialised becomes an empty result, so no standard exception escapes
// into the store's callback.
std::optional<std::string> FreqCheckViewModel::snapshotData() const {
    try {
        return dumpSorted(m_settings.toJson());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Decoding finishes before anything is changed, so data that does not decode leaves the current
// settings in place. Data equal to the current settings still counts as success.
bool FreqCheckViewModel::applyData(std::string_view data) {
    auto decoded = decodeRecord<FreqCheckSettings>(data);
    if (!decoded) return false;
    setSettings(*decoded);
    m_log->append(LogSeverity::success, QStringLiteral("Settings applied successfully."));
    return true;
}

FreqRange FreqCheckViewModel::range(FreqProfile profile, const FreqCheckSettings::AnalyzerSettings& analyzer) {
    return defaultRange(profile, analyzer);
}

// Clamps the profile's range to the receiver's limits. With a maximum of 6000 MHz, a range of 5925
// to 6425 gives 5925 to 6000. A bound that is infinite or not a number is replaced by the
// receiver's own limit on that side.
FreqRange FreqCheckViewModel::gridRange() const {
    // Bounded by what the receiver can tune: a custom range of any size
    // then costs at most the receiver's span in cells.
    const FreqRange r = range(profile(), m_settings.analyzer);
    const double start = std::isfinite(r.startMHz) ? std::max(r.startMHz, m_capabilities.minFrequencyMHz)
                                                   : m_capabilities.minFrequencyMHz;
    double stop = std::isfinite(r.stopMHz) ? std::min(r.stopMHz, m_capabilities.maxFrequencyMHz)
                                           : m_capabilities.maxFrequencyMHz;
    // A range wholly above the receiver's reach collapses to zero width at its maximum.
    if (start > m_capabilities.maxFrequencyMHz) return {m_capabilities.maxFrequencyMHz, m_capabilities.maxFrequencyMHz};
    // Keeps stop from falling below start, as with reversed bounds: 2450 to 2400 becomes 2450 to
    // 2450. A range wholly below the minimum likewise collapses onto the minimum.
    return {start, std::max(stop, start)};
}

// Rows are laid out for one grid, so they are cleared when it changes. Raising the generation
// marks results still on their way as belonging to the old grid. The caller is responsible for
// notify().
void FreqCheckViewModel::regrid() {
    const FreqRange grid = gridRange();
    m_waterfall.gridStartMHz = grid.startMHz;
    m_waterfall.gridStopMHz = grid.stopMHz;
    m_waterfall.binWidthMHz = waterfallBinWidthMHz;
    m_waterfall.rows.clear();
    ++m_generation;
}

// Decides whether a change makes the current grid and scan obsolete. On a built-in profile only a
// profile change does; edits to the custom bounds count only while the custom profile is active.
void FreqCheckViewModel::syncAnalyzerRuntime(const FreqCheckSettings::AnalyzerSettings& old) {
    const auto& now = m_settings.analyzer;
    if (now.waterfallHistoryDepth != old.waterfallHistoryDepth) m_waterfall.setCapacity(now.waterfallHistoryDepth);
    const bool profileUnchanged = now.profileRaw == old.profileRaw;
    bool reset = !profileUnchanged;
    if (profile() == FreqProfile::custom) {
        reset = !profileUnchanged || now.customStartMHz != old.customStartMHz || now.customStopMHz != old.customStopMHz;
        // An invalid custom range is not swept: keep the grid and its rows
        // until the range is fixed.
        if (reset && customRangeValidationError()) reset = false;
    }
    // The scan result, the selected candidate and the note all describe the old range, so they go
    // together with the grid.
    if (reset) {
        regrid();
        m_scanResult.reset();
        m_selectedCandidateID.reset();
        m_lastScanNote.clear();
    }
    // Tests the profile alone, so a switch to the custom profile is logged even when an invalid
    // custom range held back the re-grid.
    if (!profileUnchanged) {
        const FreqProfile current = profile();
        m_log->append(LogSeverity::info,
                      QString::fromStdString(fmt::format("Profile: {} \u2014 {}", title(current), description(current))));
        if (current == FreqProfile::video6) {
            m_log->append(LogSeverity::warning,
                          QStringLiteral("PARTIAL COVERAGE \u2014 H4M+/HackRF receiver limit: 6.000 GHz. "
                                         "6000\u20136425 MHz is not measured."));
        }
    }
}

void FreqCheckViewModel::setWaterfallPaused(bool paused) {
    // Setting the value it already has emits nothing, so a slot of changed() that writes the value
    // back does not start a loop.
    if (paused == m_waterfallPaused) return;
    m_waterfallPaused = paused;
    notify();
}

// The id is stored as given, without a lookup in candidates(), so a reader must be ready for an id
// that the current list does not hold.
void FreqCheckViewModel::setSelectedCandidateID(std::optional<std::string> id) {
    if (id == m_selectedCandidateID) return;
    m_selectedCandidateID = std::move(id);
    notify();
}

// Text that names no known profile reads as lens24, but the stored text stays as it is until
// setProfile() replaces it.
FreqProfile FreqCheckViewModel::profile() const {
    return freqProfileFromString(m_settings.analyzer.profileRaw).value_or(FreqProfile::lens24);
}

void FreqCheckViewModel::setProfile(FreqProfile profile) {
    editSettings([&](FreqCheckSettings& s) { s.analyzer.profileRaw = std::string(toString(profile)); });
}

FreqMockScenario FreqCheckViewModel::mockScenario() const {
    return freqMockScenarioFromString(m_settings.analyzer.mockScenarioRaw).value_or(FreqMockScenario::autoScenario);
}

void FreqCheckViewModel::setMockScenario(FreqMockScenario scenario) {
    editSettings([&](FreqCheckSettings& s) { s.analyzer.mockScenarioRaw = std::string(toString(scenario)); });
}

// A missing entry and an entry with unknown text both end at the default: trace for the lens
// profile, split for the others.
FreqCheckViewModel::SpectrumDisplayMode FreqCheckViewModel::displayMode() const {
    const auto& modes = m_settings.analyzer.displayModeByProfile;
    if (const auto found = modes.find(std::string(toString(profile()))); found != modes.end()) {
        for (auto mode : {SpectrumDisplayMode::trace, SpectrumDisplayMode::waterfall, SpectrumDisplayMode::split}) {
            if (found->second == detail::displayModeRaw(mode)) return mode;
        }
    }
    return profile() == FreqProfile::lens24 ? SpectrumDisplayMode::trace : SpectrumDisplayMode::split;
}

void FreqCheckViewModel::setDisplayMode(SpectrumDisplayMode mode) {
    // The mode is filed under the profile that is current now, so each profile remembers its own
    // choice.
    const std::string key(toString(profile()));
    editSettings([&](FreqCheckSettings& s) { s.analyzer.displayModeByProfile[key] = detail::displayModeRaw(mode); });
}

double FreqCheckViewModel::candidateWidthMHz() const {
    const auto& widths = m_settings.analyzer.candidateWidthByProfile;
    if (const auto found = widths.find(std::string(toString(profile()))); found != widths.end()) return found->second;
    return defaultCandidateWidthMHz(profile());
}

void FreqCheckViewModel::setCandidateWidthMHz(double width) {
    const std::string key(toString(profile()));
    editSettings([&](FreqCheckSettings& s) { s.analyzer.candidateWidthByProfile[key] = width; });
}

// Plans from the unclamped range on purpose. With gridRange() the part beyond the receiver would
// already be cut off, and the plan could not report truncatedByHardware, which profileSubtitle()
// reads.
FreqSweepPlanner::Plan FreqCheckViewModel::sweepPlan() const {
    const FreqRange r = range(profile(), m_settings.analyzer);
    return FreqSweepPlanner::plan(r.startMHz, r.stopMHz, m_capabilities, sweepOverlapMHz);
}

// The upper end of what a sweep can measure: for a range up to 6425 MHz and a receiver maximum of
// 6000 it is 6000.
double FreqCheckViewModel::measurableStopMHz() const {
    return std::min(m_capabilities.maxFrequencyMHz, range(profile(), m_settings.analyzer).stopMHz);
}

// Checks the stored custom bounds whatever the profile, so callers that care test for the custom
// profile first. An empty result means the range is valid.
std::optional<std::string> FreqCheckViewModel::customRangeValidationError() const {
    return m_capabilities.validate(m_settings.analyzer.customStartMHz, m_settings.analyzer.customStopMHz);
}

// Builds the list on the first call after a change and returns a reference into the cache. The
// next notify() destroys that list, so callers must not keep the reference across a state change.
const std::vector<FreqCandidateAnalyzer::Candidate>& FreqCheckViewModel::candidates() const {
    if (m_candidates) return *m_candidates;
    // An empty list is put in place first, so the early returns below hand out, and cache, a valid
    // empty result.
    m_candidates.emplace();
    const FreqProfile current = profile();
    if (current == FreqProfile::lens24) return *m_candidates;
    if (current == FreqProfile::custom && customRangeValidationError()) return *m_candidates;
    // The full range is passed along with measurableStopMHz(), which tells the analyzer where
    // measurement ends. Without a scan result, -92 dBm stands in for the noise floor. The time is
    // read once here, so ages in the list stay fixed until it is rebuilt.
    const FreqRange r = range(current, m_settings.analyzer);
    *m_candidates = FreqCandidateAnalyzer::candidates(
        r.startMHz, r.stopMHz, candidateWidthMHz(), m_waterfall, m_scanResult ? m_scanResult->noiseFloorDBm : -92.0,
        m_settings.analyzer.occupancyThresholdDB, measurableStopMHz(), now());
    return *m_candidates;
}

std::vector<ReferenceOverlay> FreqCheckViewModel::visibleProductOverlays() const {
    std::vector<ReferenceOverlay> visible;
    for (auto& overlay : FreqOverlayCatalog::productOverlays(profile(), m_settings.analyzer.region868StartMHz,
                                                             m_settings.analyzer.region868StopMHz)) {
        if (isOverlayVisible(overlay.id)) visible.push_back(std::move(overlay));
    }
    return visible;
}

// A stored choice wins, whether true or false; without one, an overlay is shown unless
// hiddenUntilChosen() lists it.
bool FreqCheckViewModel::isOverlayVisible(const std::string& id) const {
    const auto& map = m_settings.analyzer.overlayVisibility;
    if (const auto found = map.find(id); found != map.end()) return found->second;
    return !detail::hiddenUntilChosen(id);
}

void FreqCheckViewModel::setOverlayVisible(const std::string& id, bool visible) {
    editSettings([&](FreqCheckSettings& s) { s.analyzer.overlayVisibility[id] = visible; });
}

// Returns floor and ceiling with a minimum span, so the colour scale never collapses. Measured
// levels of -95 to -90 give -95 to -85, since auto levelling keeps at least 10 dB. Until something
// has been measured, auto levelling falls through to the manual values.
std::pair<double, double> FreqCheckViewModel::waterfallLevels() const {
    const auto& analyzer = m_settings.analyzer;
    if (analyzer.waterfallAutoLevel) {
        if (const auto measured = m_waterfall.measuredLevelRange()) {
            const double floor = measured->first;
            return {floor, std::max(static_cast<double>(measured->second), floor + 10)};
        }
    }
    // The manual span is at least 5 dB: a floor of -90 with a ceiling of -100 gives -90 to -85.
    return {analyzer.waterfallFloorDB, std::max(analyzer.waterfallCeilingDB, analyzer.waterfallFloorDB + 5)};
}

// The namespace qualifier is required. A plain title(profile) would find this member first and
// call itself without end.
std::string_view FreqCheckViewModel::title(FreqProfile profile) { return reelkit::title(profile); }

std::string_view FreqCheckViewModel::description(FreqProfile profile) {
    switch (profile) {
    case FreqProfile::lens24: return "2.4 GHz radio channel coordinator \u2014 Preston, ARRI & Cmotion.";
    case FreqProfile::camera900: return "902\u2013928 MHz production camera-control analyzer.";
    case FreqProfile::video5: return "5 GHz wireless-video interference analyzer.";
    case FreqProfile::video6: return "Partial 6 GHz wireless-video analyzer \u2014 receiver limit 6.000 GHz.";
    case FreqProfile::custom: return "Custom frequency sweep \u2014 user-defined range.";
    }
    return "";
}

// The fixed description speaks of partial coverage, so it is swapped for the full-span text when
// the sweep plan is not cut short by the receiver.
std::string FreqCheckViewModel::profileSubtitle() const {
    if (profile() == FreqProfile::video6 && !sweepPlan().truncatedByHardware) {
        return "6 GHz wireless-video analyzer \u2014 full Bolt 6 U-NII-5 span (5925\u20136425 MHz).";
    }
    return std::string(description(profile()));
}

// The conflict list is worked out afresh from the settings on every call, so the count cannot go
// stale but is not free to ask for repeatedly.
int FreqCheckViewModel::exactConflictCount() const {
    const auto conflicts = FreqCheckEngine::conflicts(FreqCheckEngine::activeChannels(m_settings),
                                                      m_settings.proximityThreshold);
    return static_cast<int>(std::count_if(conflicts.begin(), conflicts.end(), [](const auto& c) {
        return c.kind == FreqCheckEngine::ConflictKind::exact;
    }));
}

int FreqCheckViewModel::nearConflictCount() const {
    const auto conflicts = FreqCheckEngine::conflicts(FreqCheckEngine::activeChannels(m_settings),
                                                      m_settings.proximityThreshold);
    return static_cast<int>(std::count_if(conflicts.begin(), conflicts.end(), [](const auto& c) {
        return c.kind == FreqCheckEngine::ConflictKind::near;
    }));
}

// The first match wins, from most to least pressing. A near conflict therefore reports warning
// even when the last scan also found heavy RF.
FreqCheckViewModel::OverallStatus FreqCheckViewModel::status() const {
    if (FreqCheckEngine::activeChannels(m_settings).empty()) return OverallStatus::noChannels;
    if (exactConflictCount() > 0) return OverallStatus::conflict;
    if (nearConflictCount() > 0) return OverallStatus::warning;
    // "All clear" only where a scan that ran agrees: the channel plan alone
    // says nothing of what is on the air.
    if (!m_scanResult || !m_scanResult->measured()) return OverallStatus::notScanned;
    const auto observations = rfObservations();
    // Only a heavy load counts here. A channel with a lighter load that is not quiet still appears
    // in rfObservations(), yet the status stays clear.
    if (std::any_of(observations.begin(), observations.end(), [](const RFObservation& o) {
            return o.assessment.load == RFChannelLoad::heavy;
        }))
        return OverallStatus::heavyRF;
    return OverallStatus::clear;
}

// Adds a unit with an empty channel id, creating the manufacturer's list if there is none.
void FreqCheckViewModel::addUnit(FreqCheckData::Manufacturer manufacturer) {
    const std::string key(FreqCheckData::toString(manufacturer));
    editSettings([&](FreqCheckSettings& s) { s.state[key].emplace_back(); });
}

void FreqCheckViewModel::removeUnit(FreqCheckData::Manufacturer manufacturer, std::int64_t row) {
    const std::string key(FreqCheckData::toString(manufacturer));
    const auto found = m_settings.state.find(key);
    if (found == m_settings.state.end()) return;
    const auto count = static_cast<std::int64_t>(found->second.size());
    // Refuses a row out of bounds, and refuses to remove a manufacturer's last unit. The check is
    // made on m_settings and stays true inside the edit, which starts from a copy of it.
    if (row < 0 || row >= count || count <= 1) return;
    editSettings([&](FreqCheckSettings& s) { s.state[key].erase(s.state[key].begin() + row); });
}

// An empty string can mean an unknown row as well as a unit with no channel set.
std::string FreqCheckViewModel::channel(FreqCheckData::Manufacturer manufacturer, std::int64_t row) const {
    const auto found = m_settings.state.find(std::string(FreqCheckData::toString(manufacturer)));
    if (found == m_settings.state.end() || row < 0 || row >= static_cast<std::int64_t>(found->second.size())) return {};
    return found->second[static_cast<std::size_t>(row)];
}

// Changes existing rows only. An out-of-range row is ignored, since indexing past the end inside
// the edit would be undefined.
void FreqCheckViewModel::setChannel(FreqCheckData::Manufacturer manufacturer, std::int64_t row, const std::string& id) {
    const std::string key(FreqCheckData::toString(manufacturer));
    const auto found = m_settings.state.find(key);
    if (found == m_settings.state.end() || row < 0 || row >= static_cast<std::int64_t>(found->second.size())) return;
    editSettings([&](FreqCheckSettings& s) { s.state[key][static_cast<std::size_t>(row)] = id; });
}

void FreqCheckViewModel::clearAll() {
    editSettings([](FreqCheckSettings& s) {
        s.state.clear();
        // The bare subscript is there for its side effect: it creates an empty entry for each
        // manufacturer. No units remain afterwards, so setChannel() does nothing until addUnit()
        // adds a row.
        for (auto manufacturer : FreqCheckData::allManufacturers) s.state[std::string(FreqCheckData::toString(manufacturer))];
    });
    m_log->append(LogSeverity::info, QStringLiteral("Cleared all channels."));
}

void FreqCheckViewModel::saveCustomPreset() {
    if (customRangeValidationError()) return;
    const auto& analyzer = m_settings.analyzer;
    FreqCustomPreset preset;
    // A fresh id keeps presets with the same label apart; deleteCustomPreset() matches on it.
    preset.id = Uuid::random().toString();
    preset.label = analyzer.customLabel.empty() ? std::string("Custom sweep") : analyzer.customLabel;
    preset.startMHz = analyzer.customStartMHz;
    preset.stopMHz = analyzer.customStopMHz;
    preset.candidateWidthMHz = candidateWidthMHz();
    // The marker is split into two optional fields, both set or both empty here.
    // applyCustomPreset() restores a marker only from the full pair.
    if (analyzer.customMarker) {
        preset.markerCenterMHz = analyzer.customMarker->centerMHz;
        preset.markerWidthMHz = analyzer.customMarker->widthMHz;
    }
    const std::string label = preset.label;
    editSettings([&](FreqCheckSettings& s) { s.analyzer.customPresets.push_back(preset); });
    m_log->append(LogSeverity::success,
                  QString::fromStdString(fmt::format("Saved custom preset \u201c{}\u201d.", label)));
}

// Loads the preset's values into the custom fields without switching the profile. Each step is its
// own edit, so listeners may see the states in between.
void FreqCheckViewModel::applyCustomPreset(const FreqCustomPreset& preset) {
    editSettings([&](FreqCheckSettings& s) { s.analyzer.customLabel = preset.label; });
    // Until the next edit the record holds the new start with the old stop: going from 400–500 to
    // 2400–2500 passes through 2400–500. On the custom profile, syncAnalyzerRuntime() keeps the
    // grid while such a mix fails validation.
    editSettings([&](FreqCheckSettings& s) { s.analyzer.customStartMHz = preset.startMHz; });
    editSettings([&](FreqCheckSettings& s) { s.analyzer.customStopMHz = preset.stopMHz; });
    // candidateWidthMHz() looks this map up by toString(profile()), so the literal has to match
    // the custom profile's text.
    editSettings([&](FreqCheckSettings& s) { s.analyzer.candidateWidthByProfile["custom"] = preset.candidateWidthMHz; });
    editSettings([&](FreqCheckSettings& s) {
        if (preset.markerCenterMHz && preset.markerWidthMHz) {
            s.analyzer.customMarker = FreqUserMarker{*preset.markerCenterMHz, *preset.markerWidthMHz};
        } else {
            s.analyzer.customMarker.reset();
        }
    });
}

// Matches by id, so another preset with the same label stays. An id that is not in the list
// changes nothing and stores nothing, though the log line is still written.
void FreqCheckViewModel::deleteCustomPreset(const FreqCustomPreset& preset) {
    editSettings([&](FreqCheckSettings& s) {
        std::erase_if(s.analyzer.customPresets, [&](const FreqCustomPreset& p) { return p.id == preset.id; });
    });
    m_log->append(LogSeverity::info,
                  QString::fromStdString(fmt::format("Deleted custom preset \u201c{}\u201d.", preset.label)));
}

// Pairs active channels with what the last scan shows at their frequencies, in the order
// activeChannels() gives. Channels that cannot be assessed are left out just like quiet ones, so
// an empty list alone does not prove quiet air; status() checks for a measured scan first.
std::vector<FreqCheckViewModel::RFObservation> FreqCheckViewModel::rfObservations() const {
    std::vector<RFObservation> observations;
    for (const auto& channel : FreqCheckEngine::activeChannels(m_settings)) {
        const auto assessment = RFScanAnalyzer::assess(channel, m_scanResult);
        if (!assessment || assessment->load == RFChannelLoad::quiet) continue;
        observations.push_back({channel, *assessment});
    }
    return observations;
}

// An injected clock lets a test fix the time that candidate ages are measured against.
std::chrono::system_clock::time_point FreqCheckViewModel::now() const {
    return m_now ? m_now() : std::chrono::system_clock::now();
}

} // namespace reelkit
