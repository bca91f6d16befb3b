// How the user sets up a slot: sources and destinations from folder panels
// and path fields, destination rows, auto-load onto the other drives, the
// global log folder and clearing the status.
#include "sync/SyncViewModel.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/AutoReferenceScanner.h"
#include "core/SettingsStore.h"
#include "platform/DialogService.h"
#include "sync/SyncAutoLoad.h"
#include "platform/LogText.h"
#include "sync/SyncRunRequest.h"
#include "platform/QtText.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;

/// Most destinations auto-load proposes, destination 1 included.
constexpr int autoLoadMaximum = static_cast<int>(SyncSettings::maxDestinations);

std::string& sourceField(SyncSettings& settings, int slot) {
    if (slot == 1) return settings.sync1Source;
    if (slot == 2) return settings.sync2Source;
    return settings.sync3Source;
}

std::vector<std::string>& destinationsField(SyncSettings& settings, int slot) {
    if (slot == 1) return settings.sync1Destinations;
    if (slot == 2) return settings.sync2Destinations;
    return settings.sync3Destinations;
}

std::vector<bool>& enabledField(SyncSettings& settings, int slot) {
    if (slot == 1) return settings.sync1DestinationsEnabled;
    if (slot == 2) return settings.sync2DestinationsEnabled;
    return settings.sync3DestinationsEnabled;
}

} // namespace

// MARK: writers

void SyncViewModel::setSource(int slot, const std::string& path) {
    const bool changed = source(slot) != path;
    auto settings = m_settings;
    sourceField(settings, slot) = path;
    setSettings(settings);
    if (changed) handleWatchSourceChanged(slot);
}

void SyncViewModel::setDestinations(int slot, std::vector<std::string> paths) {
    auto settings = m_settings;
    destinationsField(settings, slot) = std::move(paths);
    setSettings(settings);
}

void SyncViewModel::setDestinationsEnabled(int slot, std::vector<bool> enabled) {
    auto settings = m_settings;
    enabledField(settings, slot) = std::move(enabled);
    setSettings(settings);
}

void SyncViewModel::setDestinationPath(int slot, std::size_t index, const std::string& path) {
    if (index >= destinations(slot).size()) return;
    auto settings = m_settings;
    destinationsField(settings, slot)[index] = path;
    setSettings(settings);
}

// MARK: folder panels

std::optional<std::string> SyncViewModel::pickDirectory(const std::string& title) {
    FilePanelRequest request;
    request.title = title;
    const auto chosen = m_dialogs.chooseFolder(request);
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen->string();
}

void SyncViewModel::browseSource(int slot) {
    const auto path = pickDirectory("Select Source Directory");
    if (!path) return;
    setSource(slot, *path);
    m_log.append(LogSeverity::info,
                 qs(fmt::format("Sync {} Source: {}", slot, escapeLogControlCharacters(*path))));
}

void SyncViewModel::browseDestination(int slot, std::size_t index) {
    const auto path = pickDirectory(fmt::format("Select Destination Directory {}", index + 1));
    if (!path) return;
    // The rows may have changed while the panel was open.
    if (index >= destinations(slot).size()) return;
    setDestinationPath(slot, index, *path);
    refreshRestingState(slot, index);
    m_log.append(LogSeverity::info, qs(fmt::format("Sync {} Destination {}: {}", slot, index + 1,
                                                   escapeLogControlCharacters(*path))));
}

void SyncViewModel::chooseLogDirectory() {
    const auto path = pickDirectory("Select Global Log Directory");
    if (!path) return;
    auto settings = m_settings;
    settings.globalLogDir = *path;
    setSettings(settings);
    m_log.append(LogSeverity::info, qs("Log directory: " + escapeLogControlCharacters(*path)));
}

// MARK: destination rows

void SyncViewModel::addDestination(int slot) {
    if (isBusy(slot) || destinations(slot).size() >= SyncSettings::maxDestinations) return;
    auto paths = destinations(slot);
    paths.emplace_back();
    setDestinations(slot, std::move(paths));
    auto enabled = destinationsEnabled(slot);
    enabled.push_back(true);
    setDestinationsEnabled(slot, std::move(enabled));
    auto states = m_slotStates[at(slot)];
    states.emplace_back(SyncJobState::Idle{});
    setSlotStates(slot, std::move(states));
}

void SyncViewModel::removeDestination(int slot, std::size_t index) {
    if (isBusy(slot) || destinations(slot).size() < 2) return;
    if (index >= destinations(slot).size()) return;
    auto paths = destinations(slot);
    paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(index));
    setDestinations(slot, std::move(paths));
    if (index < destinationsEnabled(slot).size()) {
        auto enabled = destinationsEnabled(slot);
        enabled.erase(enabled.begin() + static_cast<std::ptrdiff_t>(index));
        setDestinationsEnabled(slot, std::move(enabled));
    }
    if (index < m_slotStates[at(slot)].size()) {
        auto states = m_slotStates[at(slot)];
        states.erase(states.begin() + static_cast<std::ptrdiff_t>(index));
        setSlotStates(slot, std::move(states));
    }
    refreshRestingStates();
}

void SyncViewModel::toggleDestinationEnabled(int slot, std::size_t index) {
    if (isBusy(slot) || index >= destinations(slot).size()) return;
    // A row without a switch counts as switched on, so the first toggle
    // turns it off; the rows before it keep counting as on.
    auto enabled = destinationsEnabled(slot);
    if (enabled.size() <= index) enabled.resize(index + 1, true);
    enabled[index] = !enabled[index];
    const bool on = enabled[index];
    setDestinationsEnabled(slot, std::move(enabled));
    refreshRestingState(slot, index);
    m_log.append(LogSeverity::info,
                 qs(fmt::format("Sync {}: Destination {} {}.", slot, index + 1, on ? "enabled" : "disabled")));
}

void SyncViewModel::clearStatus() {
    m_log.clear();
    for (int slot = 1; slot <= slotCount; ++slot)
        if (!isBusy(slot)) setSlotStates(slot, restingStates(slot));
}

// MARK: path fields

SyncBinding<std::string> SyncViewModel::sourceBinding(int slot) {
    QPointer<SyncViewModel> self(this);
    return {[self, slot] { return self ? self->source(slot) : std::string(); },
            [self, slot](const std::string& path) {
                if (self) self->setSource(slot, path);
            }};
}

SyncBinding<std::string> SyncViewModel::destinationBinding(int slot, std::size_t index) {
    QPointer<SyncViewModel> self(this);
    return {[self, slot, index] {
                if (!self || index >= self->destinations(slot).size()) return std::string();
                return self->destinations(slot)[index];
            },
            [self, slot, index](const std::string& path) {
                if (!self || index >= self->destinations(slot).size()) return;
                self->setDestinationPath(slot, index, path);
                self->refreshRestingState(slot, index);
            }};
}

bool SyncViewModel::slotHasDirectories(int slot) const {
    if (!source(slot).empty()) return true;
    const auto& paths = destinations(slot);
    return std::any_of(paths.begin(), paths.end(), [](const std::string& path) { return !path.empty(); });
}

SyncDateCheck::Result SyncViewModel::dateMismatch(int slot) const {
    const auto& paths = destinations(slot);
    std::vector<std::string> active;
    for (const auto i : activeDestinationIndices(paths, destinationsEnabled(slot))) active.push_back(paths[i]);
    return SyncDateCheck::evaluate(active, m_volumeRoots ? *m_volumeRoots : VolumePaths::current());
}

// MARK: auto-load

void SyncViewModel::autoLoadDestinations(int slot) {
    if (isBusy(slot)) return;
    const std::string reference = destinations(slot).empty() ? std::string() : destinations(slot).front();
    if (!SyncAutoLoad::targetFolder(reference)) {
        presentAlert("Set Destination 1 First",
                     fmt::format("Auto-load mirrors Destination 1's folder onto your other drives. Choose "
                                 "Destination 1 for Sync {} first.",
                                 slot));
        return;
    }

    const auto filters = m_store ? AutoReferenceScanner::Filters::from(m_store->master())
                                 : AutoReferenceScanner::Filters{true, true, {}};
    const auto volumes = m_mountedVolumes ? m_mountedVolumes() : AutoReferenceScanner::mountedVolumes();
    std::optional<fs::path> startup;
    if (filters.skipStartupVolume) startup = AutoReferenceScanner::resolveLinks("/");
    const auto scan = AutoReferenceScanner::filterExternalVolumes(volumes, {}, filters, startup);
    for (const auto& note : scan.skipNotes)
        m_log.append(LogSeverity::debug, qs(escapeLogControlCharacters(note)));

    std::vector<std::string> volumePaths;
    for (const auto& volume : scan.volumes) volumePaths.push_back(volume.string());
    const auto roots = m_volumeRoots ? *m_volumeRoots : VolumePaths::current();
    // Every candidate first, so that one left out below does not cost
    // another drive its place among the eight.
    const auto candidates = SyncAutoLoad::fill(reference, volumePaths,
                                               static_cast<int>(volumePaths.size()) + 1, roots);

    // A folder on a card being read must never become a copy target:
    // neither a slot's source nor anything inside one.
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& candidate = candidates[i];
        std::optional<int> sourceSlot;
        for (int other = 1; other <= slotCount && i > 0 && !sourceSlot; ++other)
            if (SyncRunRequest::isInside(candidate, source(other))) sourceSlot = other;
        if (sourceSlot) {
            m_log.append(LogSeverity::debug,
                         qs(fmt::format("Auto-load: skipping {} \u2014 it lies in the source of Sync {}.",
                                        escapeLogControlCharacters(candidate), *sourceSlot)));
            continue;
        }
        paths.push_back(candidate);
        if (paths.size() == static_cast<std::size_t>(autoLoadMaximum)) break;
    }

    if (paths.size() < 2) {
        m_log.append(LogSeverity::warning,
                     qs(fmt::format("Auto-load: no additional external drives found under {} for Sync {}.",
                                    volumeRoots().describe(), slot)));
        presentAlert("No Other Drives Found",
                     "Destination 1 is set, but no other external drives are mounted to mirror it onto.");
        return;
    }

    std::string lines;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) lines += '\n';
        lines += fmt::format("  {}. {} \u2192 {}", i + 1, SyncDateCheck::displayName(paths[i], roots), paths[i]);
    }
    if (!presentConfirm(fmt::format("Auto-load Destinations for Sync {}", slot),
                        fmt::format("Fill these {} destinations?\n\n{}", paths.size(), lines))) {
        m_log.append(LogSeverity::info, qs(fmt::format("Auto-load: cancelled for Sync {}.", slot)));
        return;
    }

    const auto count = paths.size();
    const auto firstName = SyncDateCheck::displayName(paths.front(), roots);
    setDestinations(slot, std::move(paths));
    setDestinationsEnabled(slot, std::vector<bool>(count, true));
    refreshRestingStates();
    m_log.append(LogSeverity::success,
                 qs(fmt::format("Auto-load: filled {} destination(s) for Sync {} from {}.", count, slot,
                                escapeLogControlCharacters(firstName))));
}

} // namespace reelkit
