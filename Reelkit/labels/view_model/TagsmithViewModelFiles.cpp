// Label files and set files of the label view model: exports of the whole
// set, reprints of one drive, and saving and loading the settings record.
#include "labels/view_model/TagsmithViewModel.h"

#include <fmt/format.h>

#include "labels/layout/LabelLayoutEngine.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"
#include "platform/JsonRecord.h"

namespace reelkit {

std::optional<std::filesystem::path>
TagsmithViewModel::chooseExportDirectory(const std::string& prompt) {
    // The prompt becomes the label of the accept button. A cancelled panel and an empty path both
    // give nothing, and the export methods then return without a message.
    FilePanelRequest request;
    request.title = "Choose Tagsmith Export Folder";
    request.acceptTitle = prompt;
    auto chosen = m_dialogs.chooseFolder(request);
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen;
}

TagsmithExportResult
TagsmithViewModel::exportDeliverableSet(const std::filesystem::path& directory) {
    // The export and the new preview use this same filtered set and the same media profile, so the
    // preview afterwards shows what was exported.
    const TagsmithSet set = m_settings.set.assignedOnly();
    const MediaProfile& media = profile(m_settings.tapeSize);
    if (!m_deps.exporter) throw std::runtime_error("No label exporter is available.");
    auto result = m_deps.exporter->exportSet(set, directory, media);
    // Replaced only after the export returns: if exportSet() throws, the preview stays as it was
    // and the exception goes on to the caller.
    setRenderedLabels(LabelLayoutEngine(media).renderDeliverableSet(set));
    return result;
}

void TagsmithViewModel::exportPreviewSet() {
    const auto directory = chooseExportDirectory("Export");
    if (!directory) return;
    try {
        const auto result = exportDeliverableSet(*directory);
        reportSummary(LogSeverity::success, fmt::format("Exported {} labels to {}.",
                                                        result.labels.size(), directory->string()));
    } catch (const std::exception& error) {
        // A failure anywhere in the export, a missing exporter included, ends as the summary line
        // instead of leaving this method.
        reportSummary(LogSeverity::error, error.what());
    }
}

void TagsmithViewModel::exportSingleDriveLabel(const Uuid& id) {
    const auto directory = chooseExportDirectory("Reprint");
    if (!directory) return;
    try {
        const LabelLayoutEngine engine(profile(m_settings.tapeSize));
        // Rendering comes before the folder is created, so a label that cannot be rendered leaves
        // no new folder behind. The preview is not touched.
        const auto label = engine.renderDriveLabel(id, m_settings.set.assignedOnly());
        std::error_code failed;
        // A folder that already exists is no error here. The error-code form is used so that a
        // real failure can be rethrown with the folder's path in its message.
        std::filesystem::create_directories(*directory, failed);
        if (failed)
            throw FileError(*directory, failed.value(),
                            fmt::format("Could not create the folder {}: {}.", directory->string(),
                                        failed.message()));
        // The prefix gives the reprint a different stem from the label's own, so it can sit beside
        // the exported set in the same folder.
        TagsmithExportBackend::writeFiles(label, *directory,
                                          "reprint-" + label.descriptor.fileStem);
        reportSummary(LogSeverity::success,
                      fmt::format("Reprinted 1 label to {}.", directory->string()));
    } catch (const std::exception& error) {
        reportSummary(LogSeverity::error, error.what());
    }
}

void TagsmithViewModel::saveSetSpec() {
    FilePanelRequest request;
    request.title = "Save Tagsmith Set";
    request.suggestedName = "Tagsmith-Set.json";
    request.fileTypes = {"json"};
    const auto chosen = m_dialogs.chooseFileToSave(request);
    if (!chosen || chosen->empty()) return;
    try {
        // The whole settings record is written, not just the set, and loadSetSpec() replaces the
        // whole record in turn.
        const auto written = writeChosenFileAtomically(*chosen, dumpSorted(m_settings.toJson()));
        reportSummary(LogSeverity::success,
                      withHardLinkNote(fmt::format("Saved set to {}.", chosen->string()), *chosen,
                                       written));
    } catch (const std::exception& error) {
        reportSummary(LogSeverity::error, error.what());
    }
}

void TagsmithViewModel::loadSetSpec() {
    FilePanelRequest request;
    request.title = "Load Tagsmith Set";
    const auto chosen = m_dialogs.chooseFileToOpen(request);
    if (!chosen || chosen->empty()) return;
    // Parsed into a separate record, so a file that cannot be read or understood leaves the
    // current settings as they are.
    TagsmithSettings loaded;
    try {
        // A wrong pick (a disk image, a video, a FIFO) is refused unread.
        const std::string bytes = readUserFile(*chosen, {maximumSetFileBytes, "a Tagsmith set"});
        const auto json = parseJson(bytes);
        // A failed parse gives an empty result, not an exception; throwing here sends it through
        // the same handler as read and record errors.
        if (!json)
            throw JsonRecordError(
                fmt::format("{} is not a JSON document.", chosen->filename().string()));
        loaded = TagsmithSettings::fromJson(*json);
    } catch (const std::exception& error) {
        reportSummary(LogSeverity::error, error.what());
        return;
    }
    // The order matters from here on: the loaded drives must be in place before the fresh volume
    // list is matched to them, and the preview is rendered once the volume names are filled in.
    // Links of the previous set go when the autofill rebuilds the map.
    setSettings(loaded);
    setMountedVolumes(m_deps.volumes ? m_deps.volumes->mountedVolumes()
                                     : std::vector<TagsmithMountedVolume>{});
    applyVolumeAutofill();
    refreshPreview(false);
    reportSummary(LogSeverity::success, fmt::format("Loaded set from {}.", chosen->string()));
    warnAboutMissingFonts();
}

} // namespace reelkit
