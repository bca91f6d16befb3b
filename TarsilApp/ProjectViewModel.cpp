#include "TarsilApp/ProjectViewModel.h"

#include <algorithm>
#include <exception>

#include "TarsilApp/AutosaveWriter.h"
#include "TarsilApp/ImageFileLoader.h"
#include "cameras/CameraDatabase.h"
#include "export/ColorBoxExporter.h"
#include "export/FileNaming.h"
#include "export/JSONStateExporter.h"
#include "export/ShareURL.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/LogText.h"
#include "platform/TextFormat.h"
#include "render/SensorCompareRenderer.h"

namespace tarsil::app {

namespace {

constexpr std::string_view unrecognizedSetupURL = "Unrecognized setup URL.";
constexpr std::string_view loadedSetupFromURL = "Loaded setup from URL.";

/// What reading the autosave at start found.
struct AutosaveRead {
    std::optional<ProjectState> state;
    /// Why a file that is there could not be used; empty when there was
    /// none, or when it was used.
    std::string problem;
};

/// The autosaved set-up when it reads and names a camera the catalogue knows.
AutosaveRead viewModelReadAutosave(const std::optional<std::filesystem::path>& file) {
    if (!file) return {};
    try {
        auto state = JSONStateExporter::decode(reelkit::readUserFile(
            *file, {ProjectViewModel::projectFileLimit, "an autosaved set-up"}));
        if (!CameraDatabase::camera(state.cameraID))
            return {std::nullopt, "it names the camera \u201c" + state.cameraID +
                                      "\u201d, which this build lacks"};
        return {std::move(state), {}};
    } catch (const reelkit::FileError& error) {
        if (error.errorNumber() == ENOENT || error.errorNumber() == ENOTDIR) return {};
        return {std::nullopt, error.what()};
    } catch (const std::exception& error) {
        return {std::nullopt, error.what()};
    }
}

/// "autosave.unreadable-20260214T081500Z.json" beside the autosave.
std::filesystem::path viewModelUnreadableName(const std::filesystem::path& file, int attempt) {
    std::string stamp = reelkit::isoUtcTimestamp(std::chrono::system_clock::now());
    std::erase(stamp, ':');
    std::erase(stamp, '-');
    const auto suffix = attempt == 0 ? std::string() : "-" + std::to_string(attempt + 1);
    return file.parent_path() / (file.stem().string() + ".unreadable-" + stamp + suffix + ".json");
}

FrameLineRenderer::Background viewModelBackground(TestImage image) {
    using Kind = FrameLineRenderer::Background::Kind;
    switch (image) {
    case TestImage::gray: return Kind::gray;
    case TestImage::white: return Kind::white;
    case TestImage::black: return Kind::black;
    case TestImage::checkerboard: return Kind::checkerboard;
    case TestImage::colorBars: return Kind::colorBars;
    }
    return Kind::gray;
}

/// The line-width scale of a preview `outputWidth` pixels wide. Frame lines
/// are a few photosites wide, which on a large sensor is a small fraction of
/// a preview pixel: drawn true to size they fade into any background.
/// Widened so that the thinnest shown line covers three pixels of a 1280
/// preview (six of a 2560 one), it still covers whole pixels once the panel
/// shows the picture at about half that width, in its full ink.
double viewModelPreviewLineWidthScale(const ProjectState& state,
                                      const FrameLineRenderer::Options& options) {
    const auto mode = CameraDatabase::imagerMode(state);
    const auto size = FrameLineRenderer::outputPixelSize(state, options);
    if (!mode || !size || !options.outputWidth || mode->activePhotositesW <= 0 ||
        mode->activePhotositesH <= 0)
        return 1.0;
    const double pixelsPerUnit =
        std::min(static_cast<double>(size->width) / static_cast<double>(mode->activePhotositesW),
                 static_cast<double>(size->height) / static_cast<double>(mode->activePhotositesH));
    std::int64_t thinnest = 0;
    for (const FrameLineID id : allFrameLineIDs) {
        const FrameLine line = state.frameLine(id);
        const bool shown =
            options.showLeader ? state.frameLeader.showLines.contains(id) : line.showFrameLine;
        if (!line.enabled || !shown) continue;
        const std::int64_t width = std::max<std::int64_t>(line.lineWidth, 1);
        thinnest = thinnest == 0 ? width : std::min(thinnest, width);
    }
    if (thinnest == 0 || !(pixelsPerUnit > 0)) return 1.0;
    const double minimumPixels = 3.0 * static_cast<double>(*options.outputWidth) / 1280.0;
    return std::max(1.0, minimumPixels / (static_cast<double>(thinnest) * pixelsPerUnit));
}

/// 1 to 8; anything that is not a number counts as 1.
double viewModelClampZoom(double zoom) {
    if (!(zoom >= 1.0)) return 1.0;
    return zoom > 8.0 ? 8.0 : zoom;
}

} // namespace

std::string_view toString(PreviewMode value) noexcept {
    switch (value) {
    case PreviewMode::frameLines: return "Frame Lines";
    case PreviewMode::leader: return "Frame Leader";
    case PreviewMode::compare: return "Compare";
    }
    return "";
}

std::string_view toString(TestImage value) noexcept {
    switch (value) {
    case TestImage::gray: return "Gray";
    case TestImage::white: return "White";
    case TestImage::black: return "Black";
    case TestImage::checkerboard: return "Detail";
    case TestImage::colorBars: return "Bars";
    }
    return "";
}

ProjectViewModel::Renderers ProjectViewModel::Renderers::standard() {
    Renderers renderers;
    renderers.compareChart = [](const ProjectState& state, int outputWidth, bool includeLegend, double textScale) {
        return SensorCompareRenderer::render(state, outputWidth, includeLegend, textScale);
    };
    renderers.compareLegend = [](const ProjectState& state, int outputWidth) {
        return SensorCompareRenderer::renderLegend(state, outputWidth);
    };
    renderers.colorBoxComposite = [](const QImage& lines, const ImageExportSettings& settings, double rasterScale) {
        return ColorBoxExporter::composite(lines, settings.colorBoxContainer, settings.colorBoxScalePercent,
                                           settings.colorBoxOffsetX, settings.colorBoxOffsetY, rasterScale);
    };
    return renderers;
}

ProjectViewModel::Options ProjectViewModel::Options::standard() {
    Options options;
    options.autosaveFile = reelkit::AppPaths::frameLineAutosaveFile();
    options.renderers = Renderers::standard();
    return options;
}

ProjectViewModel::ProjectViewModel(std::optional<ProjectState> initialState, Options options, QObject* parent)
    : QObject(parent),
      m_state(CameraDatabase::defaultState(&FileNaming::compose)),
      m_options(std::move(options)),
      m_scheduler(m_options.scheduler ? m_options.scheduler : reelkit::makeQtLogScheduler(this)),
      m_writer(std::make_unique<AutosaveWriter>(
          m_options.writeFile, [this](const std::optional<std::string>& failure) {
              // From the writer's thread; the writer is joined before this
              // object goes, and a posted call to a gone object is dropped.
              QMetaObject::invokeMethod(
                  this, [this, failure] { autosaveFinished(failure); }, Qt::QueuedConnection);
          })) {
    // Placing the chosen state goes through no setter; the repairs after it
    // do, so a repair that changes the state is rendered and saved.
    if (initialState) {
        m_state = std::move(*initialState);
        normalizeSpecSelection();
    } else if (auto saved = viewModelReadAutosave(m_options.autosaveFile); saved.state) {
        m_state = std::move(*saved.state);
        normalizeSpecSelection();
    } else {
        if (!saved.problem.empty()) keepUnreadableAutosave(saved.problem);
        normalizeSpecSelection();
        recomputeAllFrameSizes();
    }
    refreshCustomLogo();
    scheduleRender();
}

void ProjectViewModel::keepUnreadableAutosave(const std::string& problem) {
    // The first edit would replace the only copy of the user's set-up with
    // the default one: the file is moved aside for a person to look at.
    const auto& file = *m_options.autosaveFile;
    std::error_code moved = std::make_error_code(std::errc::file_exists);
    std::filesystem::path aside;
    for (int attempt = 0; attempt < 100 && moved == std::errc::file_exists; ++attempt) {
        aside = viewModelUnreadableName(file, attempt);
        moved = reelkit::renameNoReplace(file, aside);
    }
    if (!moved) {
        m_statusMessage = "The autosaved set-up could not be read (" + problem +
                          ") \u2014 kept as " + aside.filename().string() +
                          "; starting from the default set-up.";
        return;
    }
    m_options.autosaveFile.reset();
    m_statusMessage = "The autosaved set-up could not be read (" + problem +
                      ") and could not be moved aside (" + moved.message() +
                      ") \u2014 it is left as it is, and this session is not autosaved.";
}

ProjectViewModel::~ProjectViewModel() {
    if (m_renderWork) m_scheduler->cancel(*m_renderWork);
    flushAutosave();
}

void ProjectViewModel::setState(const ProjectState& state) {
    if (state == m_state) return;
    m_state = state;
    emit stateChanged();
    scheduleRender();
    scheduleAutosave();
}

void ProjectViewModel::scheduleAutosave() {
    if (!m_options.autosaveFile) return;
    if (m_saveWork) m_scheduler->cancel(*m_saveWork);
    m_pendingSnapshot = m_state;
    m_saveWork = m_scheduler->runAfter(autosaveDelay, [this] {
        m_saveWork.reset();
        if (!m_pendingSnapshot) return;
        m_writer->submit(*m_options.autosaveFile, std::move(*m_pendingSnapshot));
        m_pendingSnapshot.reset();
    });
}

void ProjectViewModel::flushAutosave() {
    if (m_saveWork) {
        m_scheduler->cancel(*m_saveWork);
        m_saveWork.reset();
    }
    if (m_pendingSnapshot && m_options.autosaveFile) {
        m_writer->submit(*m_options.autosaveFile, std::move(*m_pendingSnapshot));
    }
    m_pendingSnapshot.reset();
    m_writer->drain();
}

void ProjectViewModel::waitForAutosaveWrites() { m_writer->drain(); }

void ProjectViewModel::autosaveFinished(const std::optional<std::string>& failure) {
    std::optional<std::string> message;
    if (failure) message = "Couldn't autosave the frame-line set-up: " + *failure;
    if (message == m_autosaveFailure) return;
    m_autosaveFailure = std::move(message);
    emit autosaveFailureChanged();
}

void ProjectViewModel::handleIncoming(const std::string& url) {
    // The decoder already drops the logo and reference picture: a link
    // never makes this machine open a file its sender named.
    auto decoded = ShareURL::decode(url);
    if (!decoded || !CameraDatabase::camera(decoded->cameraID)) {
        setStatusMessage(std::string(unrecognizedSetupURL));
        return;
    }
    setState(decoded->withoutExternalReferences());
    normalizeSpecSelection();
    refreshCustomLogo();
    setColorBoxReferenceImage(std::nullopt);
    scheduleRender();
    setStatusMessage(std::string(loadedSetupFromURL));
}

void ProjectViewModel::setPreviewMode(PreviewMode mode) {
    if (mode == m_previewMode) return;
    m_previewMode = mode;
    emit previewModeChanged();
}

void ProjectViewModel::setTestImage(TestImage image) {
    if (image == m_testImage) return;
    m_testImage = image;
    emit testImageChanged();
}

void ProjectViewModel::setDesqueezePreview(bool on) {
    if (on == m_desqueezePreview) return;
    m_desqueezePreview = on;
    emit desqueezePreviewChanged();
}

void ProjectViewModel::setPopoutPreviewOpen(bool open) {
    if (open == m_popoutPreviewOpen) return;
    m_popoutPreviewOpen = open;
    emit popoutPreviewOpenChanged();
}

void ProjectViewModel::setColorBoxPopoutOpen(bool open) {
    if (open == m_colorBoxPopoutOpen) return;
    m_colorBoxPopoutOpen = open;
    emit colorBoxPopoutOpenChanged();
}

void ProjectViewModel::setStatusMessage(std::optional<std::string> message) {
    // One line: a quoted file name must not break it.
    if (message) message = reelkit::escapeLogControlCharacters(*message);
    m_statusMessage = std::move(message);
    emit statusMessageChanged();
}

void ProjectViewModel::setColorBoxReferenceImage(std::optional<QImage> image) {
    m_colorBoxReferenceImage = std::move(image);
    emit colorBoxReferenceImageChanged();
}

void ProjectViewModel::setSelectedLeaderElement(std::optional<LeaderElementID> element) {
    if (element == m_selectedLeaderElement) return;
    m_selectedLeaderElement = element;
    emit selectedLeaderElementChanged();
}

void ProjectViewModel::setSelectedFrameLine(FrameLineID line) {
    if (line == m_selectedFrameLine) return;
    m_selectedFrameLine = line;
    emit selectedFrameLineChanged();
}

// --- Preview rendering ------------------------------------------------------

void ProjectViewModel::scheduleRender() {
    if (m_renderWork) m_scheduler->cancel(*m_renderWork);
    m_renderWork = m_scheduler->runAfter(renderDelay, [this] {
        m_renderWork.reset();
        renderNow();
    });
}

void ProjectViewModel::renderNow() {
    if (!m_previewDropped) renderPreview();
    renderColorBoxPictures();
}

void ProjectViewModel::previewViewShown() {
    ++m_previewViewsShown;
    if (!m_previewDropped) return;
    m_previewDropped = false;
    renderPreview();
}

void ProjectViewModel::previewViewHidden() {
    if (m_previewViewsShown == 0 || --m_previewViewsShown > 0) return;
    // Nobody sees it: a chart of several megabytes need not stay, nor be
    // redrawn after every edit.
    m_previewDropped = true;
    m_previewImage.reset();
    m_compareLegendImage.reset();
    emit previewImageChanged();
    emit compareLegendImageChanged();
}

void ProjectViewModel::renderPreview() {
    const auto& renderers = m_options.renderers;
    if (m_previewMode == PreviewMode::compare) {
        const int width = m_compareZoom > 1.01 ? 3200 : 2200;
        m_previewImage = renderers.compareChart
                             ? renderers.compareChart(m_state, width, !m_state.comparePinnedLegend, compareTextScale())
                             : std::nullopt;
        m_compareLegendImage = m_state.comparePinnedLegend && renderers.compareLegend
                                   ? renderers.compareLegend(m_state, 2200)
                                   : std::nullopt;
    } else {
        m_previewImage = FrameLineRenderer::render(m_state, renderOptions(false));
        m_compareLegendImage.reset();
    }
    emit previewImageChanged();
    emit compareLegendImageChanged();
}

void ProjectViewModel::renderColorBoxPictures() {
    if (!m_state.imageExport.colorBoxPreviewExpanded && !m_colorBoxPopoutOpen) {
        // Nobody shows the ColorBox preview: drop its decoded reference too.
        m_colorBoxPreviewImage.reset();
        emit colorBoxPreviewImageChanged();
        setColorBoxReferenceImage(std::nullopt);
        return;
    }
    if (!m_colorBoxReferenceImage && m_state.imageExport.colorBoxReferenceURL) {
        if (auto reference = decodeReferenceImage(*m_state.imageExport.colorBoxReferenceURL))
            setColorBoxReferenceImage(std::move(reference));
    }
    m_colorBoxPreviewImage = renderColorBoxPreview();
    emit colorBoxPreviewImageChanged();
}

FrameLineRenderer::Options ProjectViewModel::renderOptions(bool fullResolution) const {
    FrameLineRenderer::Options options;
    options.background = viewModelBackground(m_testImage);
    options.desqueeze = m_desqueezePreview;
    options.showLeader = m_previewMode == PreviewMode::leader;
    if (!fullResolution) options.outputWidth = m_popoutPreviewOpen ? 2560 : 1280;
    options.logoImage = logoForRender();
    // Only the preview: exports draw every line at its true width.
    if (!fullResolution) options.lineWidthScale = viewModelPreviewLineWidthScale(m_state, options);
    return options;
}

std::optional<QImage> ProjectViewModel::logoForRender() const {
    if (!m_state.frameLeader.logoSource.isCustom()) return std::nullopt;
    return m_customLogo;
}

void ProjectViewModel::refreshCustomLogo() {
    m_customLogo.reset();
    const auto& url = m_state.frameLeader.logoSource.url();
    if (url) {
        if (auto path = ImageFileLoader::localPath(*url)) m_customLogo = ImageFileLoader::read(*path);
    }
    emit customLogoChanged();
}

std::optional<QImage> ProjectViewModel::decodeReferenceImage(const std::string& fileURL) {
    const auto path = ImageFileLoader::localPath(fileURL);
    if (!path) return std::nullopt;
    return ImageFileLoader::read(*path, referenceReadOptions);
}

int ProjectViewModel::colorBoxPreviewPixelWidth() const noexcept {
    if (!m_colorBoxPopoutOpen) return 640;
    return m_colorBoxZoom > 1.01 ? 3840 : 2560;
}

std::optional<QImage> ProjectViewModel::renderColorBoxPreview() const {
    const auto& settings = m_state.imageExport;
    const int pixelWidth = colorBoxPreviewPixelWidth();
    FrameLineRenderer::Options options;
    options.background = FrameLineRenderer::Background::Kind::transparent;
    options.desqueeze = m_desqueezePreview;
    options.outputWidth = pixelWidth;
    options.linesAndMarksOnly = true;
    options.lineWidthScale = settings.colorBoxPreviewLineBoost;
    if (settings.colorBoxPreviewHighVisColor)
        options.lineColorOverride = FrameLineRenderer::LineColorOverride::highVisibility;
    auto lines = FrameLineRenderer::render(m_state, options);
    if (!lines || !m_options.renderers.colorBoxComposite) return std::nullopt;
    const double rasterScale = static_cast<double>(pixelWidth) / static_cast<double>(width(settings.colorBoxContainer));
    return m_options.renderers.colorBoxComposite(*lines, settings, rasterScale);
}

void ProjectViewModel::setColorBoxZoom(double zoom) {
    const double clamped = viewModelClampZoom(zoom);
    if (clamped == m_colorBoxZoom) return;
    m_colorBoxZoom = clamped;
    emit colorBoxZoomChanged();
    if (m_colorBoxPopoutOpen) scheduleRender();
}

void ProjectViewModel::setCompareZoom(double zoom) {
    const double clamped = viewModelClampZoom(zoom);
    if (clamped == m_compareZoom) return;
    m_compareZoom = clamped;
    emit compareZoomChanged();
    if (m_previewMode == PreviewMode::compare) scheduleRender();
}

// The chart's texts are a 110th of its width: shown 560 points wide, five
// points high. They are drawn at least this high as shown.
static constexpr double readableChartTextPoints = 11;

double ProjectViewModel::compareTextScale() const noexcept {
    const double shown = m_compareShownWidth * m_compareZoom;
    if (!(shown > 0)) return 1;
    // In quarter steps, so that a window resized by a few points draws
    // the chart again only where the texts would change.
    return std::clamp(std::ceil(readableChartTextPoints * 110 / shown * 4) / 4, 1.0, 4.0);
}

void ProjectViewModel::setCompareShownWidth(double width) {
    if (width == m_compareShownWidth) return;
    const double before = compareTextScale();
    m_compareShownWidth = width;
    if (compareTextScale() != before && m_previewMode == PreviewMode::compare) scheduleRender();
}

void ProjectViewModel::setCompareZoomWithoutRender(double zoom) {
    const double clamped = viewModelClampZoom(zoom);
    if (clamped == m_compareZoom) return;
    m_compareZoom = clamped;
    emit compareZoomChanged();
}

} // namespace tarsil::app
