#include "labels/view_model/TagsmithViewModel.h"

#include <algorithm>

#include <fmt/format.h>

#include <QPointer>
#include <QTimer>

#include "core/SettingsStore.h"
#include "labels/export/TagsmithLogoImporter.h"
#include "labels/layout/LabelLayoutEngine.h"
#include "labels/layout/TagsmithFontCatalog.h"
#include "labels/model/TagsmithLayoutError.h"
#include "labels/view_model/TagsmithViewModelDetail.h"
#include "platform/DialogService.h"
#include "platform/JsonRecord.h"
#include "platform/LogText.h"
#include "project/ProjectSettings.h"

namespace reelkit {

using detail::tagsmithText;

TagsmithViewModel::TagsmithViewModel(SettingsStore& store, DialogService& dialogs,
                                     Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_dialogs(dialogs)
    , m_deps(std::move(dependencies))
    , m_usb(m_deps.usb ? *m_deps.usb : TagsmithUSB())
    , m_roots(m_deps.volumeRoots ? *m_deps.volumeRoots : VolumePaths::current())
    , m_log(m_deps.logScheduler) {
    const ProjectRef project = ProjectRef::make(currentProjectSettings());

    // A stored record that no longer reads is kept aside by the store before
    // the first edit could overwrite the user's drives and logo.
    const auto stored = m_store.readStored<TagsmithSettings>(settingsKey, "Tagsmith settings",
                                                             "an empty label set is in use");
    m_settings = stored.record.value_or(TagsmithSettings{});
    // The stored header is only a snapshot; the live project wins.
    m_settings.set.project = project;

    QPointer<TagsmithViewModel> self(this);
    m_store.registerModule(
        ModuleID::tagsmith,
        [self]() -> std::optional<std::string> {
            return self ? self->snapshotData() : std::nullopt;
        },
        [self](std::string_view data) { return self && self->applyData(data); },
        SettingsStore::checkAs<TagsmithSettings>());

    if (stored.unreadable)
        report(LogSeverity::warning,
               fmt::format("The stored Tagsmith settings could not be read; they are kept under "
                           "\"{}.unreadable\" and an empty label set is in use.",
                           settingsKey));
    warnAboutMissingFonts();
    m_mountedVolumes =
        m_deps.volumes ? m_deps.volumes->mountedVolumes() : std::vector<TagsmithMountedVolume>{};
    applyVolumeAutofill();
    if (m_deps.startVolumePolling) startMountPolling();
    refreshPreview(false);
    report(LogSeverity::info, "Tagsmith authoring ready. Create a set, add drives, then render "
                              "previews or export PDF/PNG.");
}

TagsmithViewModel::~TagsmithViewModel() {
    // The jthread asks the print to stop before joining; the job honours it
    // between labels and status reads.
    m_printWorker.request_stop();
}

UserDefaults& TagsmithViewModel::userDefaults() noexcept {
    return m_store.defaults();
}

ProjectSettings TagsmithViewModel::currentProjectSettings() const {
    return m_deps.projectSettings ? m_deps.projectSettings() : ProjectSettings::defaults();
}

std::vector<TagsmithSyncImportJob> TagsmithViewModel::syncImportJobs() const {
    return m_deps.syncJobs ? m_deps.syncJobs() : std::vector<TagsmithSyncImportJob>{};
}

void TagsmithViewModel::report(LogSeverity severity, const std::string& message) {
    m_log.append(severity, tagsmithText(message));
}

void TagsmithViewModel::reportSummary(LogSeverity severity, const std::string& message) {
    setExportSummary(message);
    report(severity, message);
}

// --- Observed fields ----------------------------------------------------------

void TagsmithViewModel::setSettings(const TagsmithSettings& settings) {
    if (settings == m_settings) return;
    m_settings = settings;
    m_store.persist(m_settings, ModuleID::tagsmith);
    Q_EMIT settingsChanged();
}

void TagsmithViewModel::setMountedVolumes(std::vector<TagsmithMountedVolume> volumes) {
    if (volumes == m_mountedVolumes) return;
    m_mountedVolumes = std::move(volumes);
    Q_EMIT mountedVolumesChanged();
}

void TagsmithViewModel::setDriveMounts(std::map<Uuid, TagsmithMountedVolume, UuidLess> mounts) {
    if (mounts == m_driveMounts) return;
    m_driveMounts = std::move(mounts);
    Q_EMIT driveMountsChanged();
}

void TagsmithViewModel::setRenderedLabels(std::vector<TagsmithRenderedLabel> labels) {
    if (labels == m_renderedLabels) return;
    m_renderedLabels = std::move(labels);
    Q_EMIT renderedLabelsChanged();
}

void TagsmithViewModel::setExportSummary(std::optional<std::string> summary) {
    // One line: a quoted folder or file name must not break it.
    if (summary) summary = escapeLogControlCharacters(*summary);
    if (summary == m_exportSummary) return;
    m_exportSummary = std::move(summary);
    Q_EMIT exportSummaryChanged();
}

void TagsmithViewModel::setDeselected(std::set<std::string> deselected) {
    if (deselected == m_deselected) return;
    m_deselected = std::move(deselected);
    Q_EMIT selectionChanged();
}

void TagsmithViewModel::setFocusedLabelID(const std::optional<std::string>& stem) {
    if (stem == m_focusedLabelID) return;
    m_focusedLabelID = stem;
    Q_EMIT focusChanged();
}

void TagsmithViewModel::setPreviewMode(TagsmithPreviewMode mode) {
    if (mode == m_previewMode) return;
    m_previewMode = mode;
    Q_EMIT previewModeChanged();
}

void TagsmithViewModel::setPrintCopies(int copies) {
    if (copies == m_printCopies) return;
    m_printCopies = copies;
    Q_EMIT printCopiesChanged();
}

void TagsmithViewModel::setDiscoveredPrinters(const std::vector<TagsmithUSBDevice>& printers) {
    if (printers == m_discoveredPrinters) return;
    m_discoveredPrinters = printers;
    Q_EMIT discoveredPrintersChanged();
}

// --- Settings registration ------------------------------------------------------

std::optional<std::string> TagsmithViewModel::snapshotData() const {
    try {
        return dumpSorted(m_settings.toJson());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool TagsmithViewModel::applyData(std::string_view data) {
    auto decoded = decodeRecord<TagsmithSettings>(data);
    if (!decoded) return false;
    decoded->set.project = ProjectRef::make(currentProjectSettings());
    setSettings(*decoded);
    setMountedVolumes(m_deps.volumes ? m_deps.volumes->mountedVolumes()
                                     : std::vector<TagsmithMountedVolume>{});
    applyVolumeAutofill();
    // Rendered again at once: printing sends what the preview holds, and a
    // preview of the old set would go out on the new set's medium.
    refreshPreview(false);
    report(LogSeverity::success, "Settings applied successfully.");
    warnAboutMissingFonts();
    return true;
}

void TagsmithViewModel::warnAboutMissingFonts() {
    for (const auto* family : {&m_settings.set.fonts.text, &m_settings.set.fonts.code}) {
        if (!*family || family->value().empty()) continue;
        if (TagsmithFontCatalog::isInstalled(tagsmithText(**family))) continue;
        report(LogSeverity::warning,
               fmt::format("Font \"{}\" isn't installed on this computer; labels use the system "
                           "font instead.",
                           **family));
    }
}

// --- Preview --------------------------------------------------------------------

void TagsmithViewModel::refreshPreview(bool logResult) {
    const LabelLayoutEngine engine(profile(m_settings.tapeSize));
    try {
        setRenderedLabels(engine.renderDeliverableSet(m_settings.set.assignedOnly()));
        setExportSummary(std::nullopt);
        if (logResult)
            report(LogSeverity::info,
                   fmt::format("Rendered {} label(s).", m_renderedLabels.size()));
    } catch (const std::exception& error) {
        setRenderedLabels({});
        setExportSummary(std::string(error.what()));
        if (logResult) report(LogSeverity::error, error.what());
    }
}

std::vector<TagsmithLabelGroup> TagsmithViewModel::labelGroups() const {
    std::vector<TagsmithLabelGroup> groups;
    for (const auto& label : m_renderedLabels) {
        // Kinds are equal for copies of one label: the same drive, the same
        // page of one role's box label, or the warning label.
        if (groups.empty() || groups.back().copies.front().descriptor.kind != label.descriptor.kind)
            groups.push_back({});
        groups.back().copies.push_back(label);
    }
    return groups;
}

std::optional<TagsmithRenderedLabel>
TagsmithViewModel::focusedLabel(const std::optional<std::string>& stem) const {
    if (m_renderedLabels.empty()) return std::nullopt;
    if (stem && !stem->empty())
        for (const auto& label : m_renderedLabels)
            if (label.id() == *stem) return label;
    return m_renderedLabels.front();
}

std::optional<TagsmithLabelGroup> TagsmithViewModel::focusedLabelGroup() const {
    const auto focused = focusedLabel(m_focusedLabelID);
    if (!focused) return std::nullopt;
    for (auto& group : labelGroups())
        for (const auto& copy : group.copies)
            if (copy.id() == focused->id()) return group;
    return std::nullopt;
}

void TagsmithViewModel::stepFocusedLabel(int step) {
    if (m_renderedLabels.empty()) return;
    const auto focused = focusedLabel(m_focusedLabelID);
    int current = 0;
    for (std::size_t i = 0; i < m_renderedLabels.size(); ++i)
        if (m_renderedLabels[i].id() == focused->id()) {
            current = static_cast<int>(i);
            break;
        }
    const int last = static_cast<int>(m_renderedLabels.size()) - 1;
    const int target = std::clamp(current + step, 0, last);
    setFocusedLabelID(m_renderedLabels[static_cast<std::size_t>(target)].id());
}

void TagsmithViewModel::stepFocusedGroup(int step) {
    const auto groups = labelGroups();
    if (groups.empty()) return;
    const auto focused = focusedLabelGroup();
    int current = 0;
    if (focused)
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (groups[i].copies.front().id() == focused->copies.front().id()) {
                current = static_cast<int>(i);
                break;
            }
    const int target = std::clamp(current + step, 0, static_cast<int>(groups.size()) - 1);
    setFocusedLabelID(groups[static_cast<std::size_t>(target)].copies.front().id());
}

bool TagsmithViewModel::isGroupSelected(const TagsmithLabelGroup& group) const {
    return std::any_of(group.copies.begin(), group.copies.end(),
                       [&](const auto& copy) { return !m_deselected.count(copy.id()); });
}

void TagsmithViewModel::setGroupSelected(const TagsmithLabelGroup& group, bool selected) {
    auto deselected = m_deselected;
    for (const auto& copy : group.copies) {
        if (selected)
            deselected.erase(copy.id());
        else
            deselected.insert(copy.id());
    }
    setDeselected(std::move(deselected));
}

std::vector<TagsmithRenderedLabel> TagsmithViewModel::selectedLabels() const {
    std::vector<TagsmithRenderedLabel> selected;
    for (const auto& label : m_renderedLabels)
        if (!m_deselected.count(label.id())) selected.push_back(label);
    return selected;
}

bool TagsmithViewModel::allLabelsSelected() const {
    return std::none_of(m_renderedLabels.begin(), m_renderedLabels.end(),
                        [&](const auto& label) { return m_deselected.count(label.id()) != 0; });
}

void TagsmithViewModel::setAllLabelsSelected(bool selected) {
    std::set<std::string> deselected;
    if (!selected)
        for (const auto& label : m_renderedLabels)
            deselected.insert(label.id());
    setDeselected(std::move(deselected));
}

// --- Edits -------------------------------------------------------------------------

void TagsmithViewModel::updateSet(const std::function<void(TagsmithSet&)>& edit) {
    auto settings = m_settings;
    edit(settings.set);
    setSettings(settings);
    applyVolumeAutofill();
    refreshPreview(false);
}

void TagsmithViewModel::updateTapeSize(TagsmithTapeSize size) {
    if (size == m_settings.tapeSize) return;
    auto settings = m_settings;
    settings.tapeSize = size;
    setSettings(settings);
    refreshPreview(false);
}

void TagsmithViewModel::setPrintBoxLabels(bool on) {
    updateSet([&](TagsmithSet& set) { set.printBoxLabels = on; });
}

void TagsmithViewModel::updateBoxName(const std::string& name) {
    const bool blank = tagsmithText(name).trimmed().isEmpty();
    updateSet([&](TagsmithSet& set) {
        set.boxName = blank ? std::nullopt : std::optional<std::string>(name);
    });
}

void TagsmithViewModel::setPrintWarningLabel(bool on) {
    updateSet([&](TagsmithSet& set) { set.printWarningLabel = on; });
}

void TagsmithViewModel::setDriveLabelCopies(std::int64_t copies) {
    updateSet([&](TagsmithSet& set) {
        set.driveLabelCopies =
            std::clamp(copies, TagsmithSet::minimumCopies, TagsmithSet::maximumCopies);
    });
}

void TagsmithViewModel::setBoxLabelCopies(std::int64_t copies) {
    updateSet([&](TagsmithSet& set) {
        set.boxLabelCopies =
            std::clamp(copies, TagsmithSet::minimumCopies, TagsmithSet::maximumCopies);
    });
}

void TagsmithViewModel::setSamsungFormatLimit(bool on) {
    updateSet([&](TagsmithSet& set) { set.samsungFormatLimit = on; });
}

void TagsmithViewModel::setTextFont(const std::optional<std::string>& family) {
    updateSet([&](TagsmithSet& set) { set.fonts.text = family; });
}

void TagsmithViewModel::setCodeFont(const std::optional<std::string>& family) {
    updateSet([&](TagsmithSet& set) { set.fonts.code = family; });
}

void TagsmithViewModel::setUppercase(bool on) {
    updateSet([&](TagsmithSet& set) { set.fonts.uppercase = on; });
}

void TagsmithViewModel::chooseLogo() {
    FilePanelRequest request;
    request.title = "Choose Label Logo";
    request.fileTypes = {"png", "jpg", "jpeg", "tif", "tiff", "heic", "heif", "pdf"};
    const auto chosen = m_dialogs.chooseFileToOpen(request);
    if (!chosen || chosen->empty()) return;
    std::vector<std::uint8_t> png;
    try {
        png = TagsmithLogoImporter::normalizedPNG(*chosen);
    } catch (const std::exception& error) {
        report(LogSeverity::error, error.what());
        return;
    }
    updateSet([&](TagsmithSet& set) {
        if (set.logo) {
            set.logo->pngData = png;
        } else {
            TagsmithLogo logo;
            logo.pngData = png;
            set.logo = logo;
        }
    });
    report(LogSeverity::success, "Logo set from " + chosen->filename().string() + ".");
}

void TagsmithViewModel::removeLogo() {
    updateSet([](TagsmithSet& set) { set.logo.reset(); });
}

void TagsmithViewModel::setLogoPlacement(TagsmithLogoPlacement placement) {
    updateSet([&](TagsmithSet& set) {
        if (set.logo) set.logo->placement = placement;
    });
}

void TagsmithViewModel::setLogoScale(double scale) {
    const double clamped =
        std::clamp(scale, TagsmithLogo::minimumScale, TagsmithLogo::maximumScale);
    if (m_settings.set.logo && m_settings.set.logo->scale == clamped) return;
    updateSet([&](TagsmithSet& set) {
        if (set.logo) set.logo->scale = clamped;
    });
}

void TagsmithViewModel::setLogoOnDriveLabels(bool on) {
    updateSet([&](TagsmithSet& set) {
        if (set.logo) set.logo->onDriveLabels = on;
    });
}

void TagsmithViewModel::setLogoOnBoxLabels(bool on) {
    updateSet([&](TagsmithSet& set) {
        if (set.logo) set.logo->onBoxLabels = on;
    });
}

void TagsmithViewModel::updateRoleLabel(Copy role, const std::string& term) {
    const std::string trimmed = tagsmithText(term).trimmed().toStdString();
    updateSet([&](TagsmithSet& set) {
        const std::string key(toString(role));
        if (trimmed.empty())
            set.roleLabels.erase(key);
        else
            set.roleLabels[key] = trimmed;
    });
}

void TagsmithViewModel::setRedElement(TagsmithElement element, bool red) {
    updateSet([&](TagsmithSet& set) {
        if (red)
            set.redElements.insert(element);
        else
            set.redElements.erase(element);
    });
}

bool TagsmithViewModel::samsungFormatLimitApplies() const {
    return profile(m_settings.tapeSize).identifier.starts_with("brother-tze");
}

std::string TagsmithViewModel::roleLabelOverride(Copy role) const {
    const auto found = m_settings.set.roleLabels.find(std::string(toString(role)));
    return found == m_settings.set.roleLabels.end() ? std::string() : found->second;
}

} // namespace reelkit
