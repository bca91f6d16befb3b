// Exports, the project file, the setup link and the two picture imports of
// the frame-line tool. Every outcome is one status line; nothing raises an
// alert.
#include "TarsilApp/ProjectViewModel.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include "TarsilApp/ImageFileLoader.h"
#include "cameras/CameraDatabase.h"
#include "export/ARRIFrameLineExporter.h"
#include "export/ASCFDLExporter.h"
#include "export/ColorBoxExporter.h"
#include "export/ImageExporter.h"
#include "export/JSONStateExporter.h"
#include "export/SVGExporter.h"
#include "export/SensorCompareExporter.h"
#include "export/ShareURL.h"
#include "export/SonyVeniceExporter.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"

namespace tarsil::app {

namespace {

// Turns the current project state into files through a save panel, and reads projects, logos and
// reference pictures back in. An export with preconditions checks them first, then builds an
// exporter and hands it to saveWithPanel, which asks for a place, encodes, writes and reports.
// Opening a project decodes into a local value and replaces the state only once its camera is
// known. The picture imports likewise load the file before they store anything. A cancelled panel
// ends the operation and leaves the status line as it was.
constexpr std::string_view exportsFallbackStem = "Quorvane_FrameLines";
// A chosen file as the stored URL: percent-encoded, since a URL with a blank
// is no file URL to the loaders.
std::string exportsFileURL(const std::filesystem::path& file) {
    return QUrl::fromLocalFile(QString::fromStdString(file.string()))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

// The picture files the logo and reference choosers offer.
const std::vector<std::string> exportsPictureTypes{"png",  "jpg", "jpeg", "tif",
                                                   "tiff", "heic", "bmp", "gif"};

/// The state's file name, or the tool's fallback stem when it is empty.
std::string exportsStem(const ProjectState& state) {
    // Callers that append a suffix need the fallback before joining: with an empty name the suffix
    // alone would be non-empty, and saveWithPanel would not put its own fallback in front of it.
    return state.fileName.empty() ? std::string(exportsFallbackStem) : state.fileName;
}

// Picks the encoder settings for a raster export. SVG has no raster form and shares the PNG
// result, but exportImage and exportCompareChart both branch off for SVG before they call this.
ImageExportFormat exportsRasterFormat(const ImageExportSettings& settings) {
    switch (settings.kind) {
    // std::clamp hands a NaN straight back, since both its comparisons are false, so the NaN test
    // has to come before it.
    case ImageExportKind::jpeg:
        // A NaN quality counts as the lowest one the encoder is given.
        return ImageExportFormat::jpeg(std::clamp(std::isnan(settings.jpegQuality) ? 0.0 : settings.jpegQuality,
                                                  ImageExportSettings::jpegQualityMin,
                                                  ImageExportSettings::jpegQualityMax));
    case ImageExportKind::tiff: return ImageExportFormat::tiff(settings.tiffBitDepth, settings.tiffCompression);
    case ImageExportKind::png:
    case ImageExportKind::svg: break;
    }
    return ImageExportFormat::png();
}

FrameLineRenderer::Background exportsBackground(TestImage image) {
    using Kind = FrameLineRenderer::Background::Kind;
    switch (image) {
    case TestImage::gray: return Kind::gray;
    case TestImage::white: return Kind::white;
    case TestImage::black: return Kind::black;
    case TestImage::checkerboard: return Kind::checkerboard;
    case TestImage::colorBars: return Kind::colorBars;
    }
    // Reached only when the value matches none of the cases above.
    return Kind::gray;
}

// The fallback is worded to fit into a sentence, as in "is not available for this camera."
std::string exportsCameraName(const ProjectState& state) {
    const auto camera = CameraDatabase::camera(state);
    return camera ? camera->displayName : std::string("this camera");
}

// Blanks are dropped because the token becomes part of a suggested file name; a container shown as
// "A B" yields "AB".
std::string exportsContainerToken(ColorBoxContainer container) {
    std::string token(toString(container));
    std::erase(token, ' ');
    return token;
}

} // namespace

// Creates the Qt dialogs on first use, unless the options already carry a service. The new one is
// stored in the options, so later calls get the same object.
reelkit::DialogService& ProjectViewModel::dialogs() {
    if (!m_options.dialogs) m_options.dialogs = std::make_shared<reelkit::QtDialogService>();
    return *m_options.dialogs;
}

// The shared last step of the exports and of saveProject. The exporter is used again after the
// panel closes; callers may pass a temporary, because it lives until this call returns.
void ProjectViewModel::saveWithPanel(const FrameLineExporter& exporter, const std::string& defaultName) {
    reelkit::FilePanelRequest request;
    request.title = exporter.displayName();
    request.fileTypes = {exporter.fileExtension()};
    // Callers pass a stem without extension: "Shot" with the extension png is suggested as
    // "Shot.png".
    request.suggestedName =
        (defaultName.empty() ? std::string(exportsFallbackStem) : defaultName) + "." + exporter.fileExtension();
    // The caveat goes into the panel title, so it is on view before a destination is chosen.
    if (!exporter.isVerifiedFormat()) request.title += " — This export format is not camera-verified.";
    const auto destination = dialogs().chooseFileToSave(request);
    if (!destination) return;
    // Encoding and writing share one try, so a failure in either gives the same kind of message.
    // The bytes are complete in memory before the write starts; an exporter that throws leaves an
    // existing destination file untouched.
    try {
        // The content is the state as it is once the panel has closed.
        const std::string bytes = exporter.exportState(m_state);
        const auto written = reelkit::writeChosenFileAtomically(*destination, bytes);
        setStatusMessage(reelkit::withHardLinkNote("Saved " + destination->filename().string(),
                                                   *destination, written));
    } catch (const std::exception& error) {
        setStatusMessage(std::string("Export failed: ") + error.what());
    }
}

// Chooses the exporter from the preview mode first and the file kind second. Compare mode has a
// chart of its own, so it leaves before the frame-line settings are looked at.
void ProjectViewModel::exportImage() {
    if (m_previewMode == PreviewMode::compare) {
        exportCompareChart();
        return;
    }
    const auto& settings = m_state.imageExport;
    const bool leader = m_previewMode == PreviewMode::leader;
    if (settings.kind == ImageExportKind::svg) {
        // SVG and PNG each have their own transparency switch; without it the export takes the
        // background of the current test image.
        const auto background = settings.svgTransparentBackground
                                    ? FrameLineRenderer::Background(FrameLineRenderer::Background::Kind::transparent)
                                    : exportsBackground(m_testImage);
        saveWithPanel(SVGExporter(leader, background, m_desqueezePreview, logoForRender()), m_state.fileName);
        return;
    }
    // The kind is tested as well, because the PNG switch may still be on while JPEG or TIFF is
    // chosen; those two then keep the test image's background.
    const bool transparent = settings.kind == ImageExportKind::png && settings.pngTransparentBackground;
    const auto background = transparent
                                ? FrameLineRenderer::Background(FrameLineRenderer::Background::Kind::transparent)
                                : exportsBackground(m_testImage);
    saveWithPanel(ImageExporter(exportsRasterFormat(settings), leader, background, m_desqueezePreview, logoForRender()),
                  m_state.fileName);
}

// The chart is drawn only through the raster formats, so SVG is refused here before
// exportsRasterFormat could silently turn it into PNG.
void ProjectViewModel::exportCompareChart() {
    if (m_state.imageExport.kind == ImageExportKind::svg) {
        setStatusMessage("The sensor chart exports as a raster image — choose PNG, JPEG, or TIFF.");
        return;
    }
    // An unnamed project gets a short stem of its own here instead of exportsFallbackStem. The
    // suffix makes the name non-empty, so the fallback in saveWithPanel never applies.
    const std::string stem = m_state.fileName.empty() ? std::string("Quorvane") : m_state.fileName;
    saveWithPanel(SensorCompareExporter(exportsRasterFormat(m_state.imageExport)), stem + "_SensorCompare");
}

// False also when the catalogue does not know the state's camera.
bool ProjectViewModel::canExportFrameLineFile() const {
    const auto camera = CameraDatabase::camera(m_state);
    return camera && camera->frameLineFileSupport == FrameLineFileSupport::cineAltaFrameLine;
}

bool ProjectViewModel::canExportARRIFrameLineFile() const {
    const auto camera = CameraDatabase::camera(m_state);
    return camera && camera->frameLineFileSupport == FrameLineFileSupport::arriFrameLine;
}

// A line counts only with both flags set; one that is enabled but has its frame line hidden is not
// enough.
bool ProjectViewModel::hasARRIFrameLinesToExport() const {
    return std::any_of(allFrameLineIDs.begin(), allFrameLineIDs.end(), [this](FrameLineID id) {
        const FrameLine line = m_state.frameLine(id);
        return line.enabled && line.showFrameLine;
    });
}

// Exports just the selected line. The camera is tested before the line, so an unsupported camera
// is reported even when the line is disabled too.
void ProjectViewModel::exportSonyFrameLineFile() {
    if (!canExportFrameLineFile()) {
        setStatusMessage("Sony's official generator does not provide a verified import file for " +
                         exportsCameraName(m_state) + ".");
        return;
    }
    const FrameLineID line = m_selectedFrameLine;
    if (!m_state.frameLine(line).enabled) {
        setStatusMessage("Enable frame line " + std::string(toString(line)) + " before exporting it.");
        return;
    }
    // The line's name goes into the suggested name, so exports of different lines from one project
    // do not propose the same file.
    saveWithPanel(SonyVeniceExporter(line, SonyFrameLineColor::white),
                  exportsStem(m_state) + "_" + std::string(toString(line)));
}

// Unlike the Sony export, this one passes no line to the exporter. The check is therefore that at
// least one line of the whole state is enabled and shown, whichever is selected.
void ProjectViewModel::exportARRIFrameLineFile() {
    if (!canExportARRIFrameLineFile()) {
        setStatusMessage("ARRI frame-line XML is not available for " + exportsCameraName(m_state) + ".");
        return;
    }
    if (!hasARRIFrameLinesToExport()) {
        setStatusMessage("Enable and show at least one frame line before exporting ARRI XML.");
        return;
    }
    saveWithPanel(ARRIFrameLineExporter(), exportsStem(m_state));
}

// The line that the settings name as default must itself be enabled; other enabled lines do not
// make up for it.
void ProjectViewModel::exportASCFDL() {
    if (!m_state.frameLine(m_state.fdlSettings.defaultFrameLine).enabled) {
        setStatusMessage("Choose an enabled frame line as the default ASC FDL intent.");
        return;
    }
    saveWithPanel(ASCFDLExporter(), exportsStem(m_state));
}

// Container, scale and offsets are passed when the exporter is built, before the panel opens,
// whereas the state is read after it has closed.
void ProjectViewModel::exportColorBoxPNG() {
    const auto& settings = m_state.imageExport;
    saveWithPanel(ColorBoxExporter(settings.colorBoxContainer, m_desqueezePreview, settings.colorBoxScalePercent,
                                   settings.colorBoxOffsetX, settings.colorBoxOffsetY),
                  exportsStem(m_state) + "_ColorBox_" + exportsContainerToken(settings.colorBoxContainer));
}

// A project is saved as one more exporter, with the same panel, fallback name and messages;
// openProject reads the result back with JSONStateExporter::decode.
void ProjectViewModel::saveProject() { saveWithPanel(JSONStateExporter(), m_state.fileName); }

void ProjectViewModel::openProject() {
    reelkit::FilePanelRequest request;
    request.title = "Open Project";
    request.fileTypes = {"json"};
    const auto file = dialogs().chooseFileToOpen(request);
    if (!file) return;
    std::optional<ProjectState> opened;
    // Every failure names the file and what is wrong with it.
    const std::string failed = "Open failed: " + reelkit::quotedFileName(*file) + ": ";
    // An unreadable file and a malformed project both leave the current state as it was. The
    // FileError handler stands first so that its reason() is shown; the prefix already names the
    // file.
    try {
        opened = JSONStateExporter::decode(
            reelkit::readUserFile(*file, {projectFileLimit, "a frame-line project"}));
    } catch (const reelkit::FileError& error) {
        setStatusMessage(failed + error.reason());
        return;
    } catch (const std::exception& error) {
        setStatusMessage(failed + error.what());
        return;
    }
    // Must be settled before the state is replaced: normalizeSpecSelection gives up on an unknown
    // camera, which would leave mode, codec and resolution unchecked.
    if (!CameraDatabase::camera(opened->cameraID)) {
        setStatusMessage("Unknown camera in project file.");
        return;
    }
    // The new state has to be in place first, because the steps below work on m_state. The
    // reference picture in memory belongs to the project that was open before, so it is dropped.
    setState(*opened);
    normalizeSpecSelection();
    refreshCustomLogo();
    setColorBoxReferenceImage(std::nullopt);
    scheduleRender();
    setStatusMessage("Opened " + file->filename().string());
}

void ProjectViewModel::copyShareURL() {
    std::string link;
    try {
        // The link is built before the clipboard is cleared, so a failed encoding leaves the
        // user's clipboard content alone.
        link = ShareURL::encode(m_state);
    } catch (const std::exception&) {
        setStatusMessage("Could not create share URL.");
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(link));
    setStatusMessage("Setup URL copied to clipboard.");
}

// Needs both a local path to read from and a logo source to store; if either is missing, the
// present logo stays.
void ProjectViewModel::loadCustomLogo(const std::string& fileURL) {
    const auto path = ImageFileLoader::localPath(fileURL);
    const auto source = LogoSource::custom(fileURL);
    if (!path || !source) {
        setStatusMessage("Could not read logo image.");
        return;
    }
    std::optional<QImage> logo;
    try {
        logo = ImageFileLoader::load(*path);
    } catch (const std::exception& error) {
        setStatusMessage("Could not read logo image " + reelkit::quotedFileName(*path) + ": " + error.what() +
                         ".");
        return;
    }
    // Reached only after a successful load, so the state never names a custom logo from here whose
    // picture could not be read.
    m_customLogo = std::move(logo);
    emit customLogoChanged();
    assign([&](ProjectState& s) { s.frameLeader.logoSource = *source; });
    scheduleRender();
}

void ProjectViewModel::chooseCustomLogo() {
    reelkit::FilePanelRequest request;
    request.title = "Choose Logo";
    request.fileTypes = exportsPictureTypes;
    if (const auto file = dialogs().chooseFileToOpen(request)) 
        loadCustomLogo(exportsFileURL(*file));
}

// Returns whether the picture was taken over. On false, the earlier picture and its stored URL are
// both unchanged.
bool ProjectViewModel::loadColorBoxReference(const std::string& url) {
    const auto path = ImageFileLoader::localPath(url);
    if (!path) {
        setStatusMessage("Could not read reference image.");
        return false;
    }
    std::optional<QImage> picture;
    try {
        picture = ImageFileLoader::load(*path, referenceReadOptions);
    } catch (const std::exception& error) {
        setStatusMessage("Could not read reference image " + reelkit::quotedFileName(*path) + ": " +
                         error.what() + ".");
        return false;
    }
    // Picture and URL change together, after the load; the URL is stored as the caller gave it.
    setColorBoxReferenceImage(std::move(picture));
    assign([&](ProjectState& s) { s.imageExport.colorBoxReferenceURL = url; });
    return true;
}

void ProjectViewModel::chooseColorBoxReference() {
    reelkit::FilePanelRequest request;
    request.title = "Load Reference";
    request.fileTypes = exportsPictureTypes;
    if (const auto file = dialogs().chooseFileToOpen(request))
        loadColorBoxReference(exportsFileURL(*file));
}

} // namespace tarsil::app
