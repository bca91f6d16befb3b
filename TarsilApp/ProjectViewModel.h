#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPointF>

#include "core/LogScheduler.h"
#include "film/FilmFormat.h"
#include "model/CameraRecords.h"
#include "model/ProjectState.h"
#include "render/FrameLineRenderer.h"
#include "render/LeaderLayout.h"
#include "TarsilApp/ImageFileLoader.h"

namespace reelkit {
class DialogService;
}

namespace tarsil {
class FrameLineExporter;
}

namespace tarsil::app {

class AutosaveWriter;

/// Which picture the preview shows: "Frame Lines", "Frame Leader", "Compare".
enum class PreviewMode { frameLines, leader, compare };
/// Background of the frame-lines preview: "Gray", "White", "Black",
/// "Detail", "Bars".
enum class TestImage { gray, white, black, checkerboard, colorBars };

std::string_view toString(PreviewMode value) noexcept;
std::string_view toString(TestImage value) noexcept;

/// The frame-line tool's one observable object: the whole set-up as one
/// `ProjectState`, kept consistent with the camera catalogue, autosaved a
/// second after the last change and rendered into the preview pictures
/// 50 ms after it. Every view reads and writes it; main thread only.
///
/// Every assignment of the state that changes it schedules one render and
/// one autosave; an equal assignment schedules nothing. The autosave file
/// is written by one serial writer thread from a snapshot, so the newest
/// state is always the one left in the file; quitting or destroying the
/// model writes a pending snapshot at once.
class ProjectViewModel : public QObject {
    Q_OBJECT

public:
    using TitleProvider = std::function<std::optional<std::string>()>;
    /// Writes the autosave bytes; throws on failure (see autosaveFailure()).
    using FileWriter = std::function<void(const std::filesystem::path&, std::string_view)>;

    /// The comparison chart and the ColorBox overlay come from renderers
    /// outside this library; each empty function gives no picture.
    struct Renderers {
        /// The chart at `outputWidth`, with or without its legend drawn in.
        /// `textScale` enlarges its texts for a chart shown much smaller
        /// than it is drawn.
        std::function<std::optional<QImage>(const ProjectState&, int outputWidth, bool includeLegend,
                                            double textScale)>
            compareChart;
        /// The legend alone at `outputWidth`.
        std::function<std::optional<QImage>(const ProjectState&, int outputWidth)> compareLegend;
        /// The lines picture placed in the container raster times `rasterScale`.
        std::function<std::optional<QImage>(const QImage& lines, const ImageExportSettings& settings,
                                            double rasterScale)>
            colorBoxComposite;

        /// The comparison chart and the ColorBox placement of the frame-line
        /// library.
        static Renderers standard();
    };

    struct Options {
        /// Where the set-up is read at start and autosaved; nothing turns
        /// autosave off (tests, or no data folder).
        std::optional<std::filesystem::path> autosaveFile;
        /// The debounce clock; the event loop when null.
        std::shared_ptr<reelkit::LogScheduler> scheduler;
        /// The atomic file write when empty.
        FileWriter writeFile;
        Renderers renderers;
        /// The save and open panels; the real ones when null.
        std::shared_ptr<reelkit::DialogService> dialogs;

        /// The application's own autosave location (none without a data
        /// folder) and the library's renderers.
        static Options standard();
    };

    /// A mode choice of a comparison entry's picker.
    struct ComparisonModeGroup {
        struct Choice {
            /// Variant id (empty without one), U+001F, mode id.
            std::string tag;
            ImagerMode mode;
        };
        std::string id;
        std::optional<std::string> title;
        std::vector<Choice> choices;
    };

    struct SnapCandidates {
        std::vector<double> x;
        std::vector<double> y;
    };

    struct StarOverlay {
        std::vector<QPointF> centers;
        double radius = 0;
    };

    /// A set-up file (a project file or the autosave) is kilobytes; one
    /// beyond this is refused before it is read (it is read on the main
    /// thread).
    static constexpr std::uint64_t projectFileLimit = 16'000'000;

    static constexpr std::chrono::milliseconds autosaveDelay{1000};
    static constexpr std::chrono::milliseconds renderDelay{50};
    /// Separates variant and mode in a comparison picker tag.
    static constexpr char comparisonTagSeparator = '\x1f';

    /// Starts from `initialState`, else from the autosave file, else from
    /// the catalogue's default set-up; repairs the selection, decodes the
    /// logo and schedules the first render.
    explicit ProjectViewModel(std::optional<ProjectState> initialState, Options options,
                              QObject* parent = nullptr);
    /// Writes a pending autosave at once and waits for the writer.
    ~ProjectViewModel() override;

    // --- State, start-up, autosave and setup links -----------------------

    const ProjectState& state() const noexcept { return m_state; }
    /// Schedules a render and an autosave when `state` differs.
    void setState(const ProjectState& state);

    TitleProvider hostProjectTitleProvider;

    /// Opens a "tarsilflt" setup link; a link that does not decode or names
    /// an unknown camera only sets the status line.
    void handleIncoming(const std::string& url);
    /// Writes the pending autosave now and waits until it is on disk.
    void flushAutosave();
    /// Waits until every submitted autosave is on disk.
    void waitForAutosaveWrites();
    /// "Couldn't autosave the frame-line set-up: " and the reason, while
    /// the autosave cannot be written; nothing once a write succeeds again.
    const std::optional<std::string>& autosaveFailure() const noexcept { return m_autosaveFailure; }

    PreviewMode previewMode() const noexcept { return m_previewMode; }
    void setPreviewMode(PreviewMode mode);
    TestImage testImage() const noexcept { return m_testImage; }
    void setTestImage(TestImage image);
    bool desqueezePreview() const noexcept { return m_desqueezePreview; }
    void setDesqueezePreview(bool on);
    bool popoutPreviewOpen() const noexcept { return m_popoutPreviewOpen; }
    void setPopoutPreviewOpen(bool open);
    bool colorBoxPopoutOpen() const noexcept { return m_colorBoxPopoutOpen; }
    void setColorBoxPopoutOpen(bool open);
    double colorBoxZoom() const noexcept { return m_colorBoxZoom; }
    double compareZoom() const noexcept { return m_compareZoom; }
    const std::optional<QImage>& previewImage() const noexcept { return m_previewImage; }
    const std::optional<QImage>& compareLegendImage() const noexcept { return m_compareLegendImage; }
    const std::optional<QImage>& colorBoxPreviewImage() const noexcept { return m_colorBoxPreviewImage; }
    const std::optional<std::string>& statusMessage() const noexcept { return m_statusMessage; }
    void setStatusMessage(std::optional<std::string> message);
    const std::optional<QImage>& customLogo() const noexcept { return m_customLogo; }
    const std::optional<QImage>& colorBoxReferenceImage() const noexcept { return m_colorBoxReferenceImage; }
    void setColorBoxReferenceImage(std::optional<QImage> image);
    std::optional<LeaderElementID> selectedLeaderElement() const noexcept { return m_selectedLeaderElement; }
    void setSelectedLeaderElement(std::optional<LeaderElementID> element);
    FrameLineID selectedFrameLine() const noexcept { return m_selectedFrameLine; }
    void setSelectedFrameLine(FrameLineID line);

    // --- Camera, mode, resolution, codec and squeeze ---------------------

    std::vector<const CameraModel*> cameras() const;
    std::vector<ImagerMode> imagerModes() const;
    std::vector<std::string> resolutionTiers() const;
    std::string selectedResolutionTier() const;
    std::vector<ImagerMode> displayedImagerModes() const;
    std::vector<Resolution> availableResolutions() const;
    std::vector<double> availableLensSqueezes() const;
    std::optional<std::string> dataVerificationNote() const;

    void resetCameraSection();
    void selectManufacturer(CameraManufacturer manufacturer);
    void selectCamera(const std::string& cameraID);
    void selectSoftwareVariant(const std::string& variantID);
    void selectResolutionTier(const std::string& tier);
    void selectImagerMode(const std::string& modeID, bool force);
    void selectCodec(Codec codec);
    void selectResolution(const std::string& resolutionID);
    void selectLensSqueeze(double squeeze);
    /// The Custom camera's raster; each side rounded and held to 16...16384.
    void setCustomCanvas(std::optional<double> width, std::optional<double> height);
    void setCustomGeometryEnabled(bool on);
    void setCustomPitch(double microns);

    // --- Frame-line sizes ------------------------------------------------

    /// Refits one line, then the lines fitted into it.
    void recomputeFrameSize(FrameLineID id, std::set<FrameLineID> visited = {});
    void recomputeAllFrameSizes();
    /// The editors' view of one line; setting it does not refit anything.
    FrameLine frameLine(FrameLineID id) const;
    void setFrameLine(const FrameLine& line);
    void setCustomAspect(FrameLineID id, double width, double height);
    /// A typed width and/or height; the aspect lock decides the other side.
    void manualSizeEdit(FrameLineID id, std::optional<double> width, std::optional<double> height);
    double fdlProtection(FrameLineID id) const;
    void setFDLProtection(double value, FrameLineID id);

    // --- Preview rendering -------------------------------------------------

    /// Renders 50 ms after the last call.
    void scheduleRender();
    /// Renders the pictures of the current preview mode at once.
    void renderNow();
    /// A view that shows the preview says when it is shown and hidden. Once
    /// every view that was shown is hidden again, the preview and its
    /// legend are dropped and edits no longer render them; the next view
    /// shown has them rendered at once, before it paints. Until a view is
    /// first shown, the model renders as before.
    void previewViewShown();
    void previewViewHidden();
    FrameLineRenderer::Options renderOptions(bool fullResolution) const;
    std::optional<QImage> logoForRender() const;
    int colorBoxPreviewPixelWidth() const noexcept;
    /// Held to 1...8.
    void setColorBoxZoom(double zoom);
    void setCompareZoom(double zoom);
    /// How wide the preview shows the whole compare chart, in points: the
    /// chart's texts are drawn large enough to read at that width.
    void setCompareShownWidth(double width);
    /// How much the compare chart's texts are enlarged for the width it is
    /// shown at (1: not at all).
    double compareTextScale() const noexcept;
    /// Held to 1...8 but not rendered: a pinch shows the picture it has
    /// scaled and asks for one render when it ends.
    void setCompareZoomWithoutRender(double zoom);
    /// A reference picture for the ColorBox preview: image 0, turned
    /// upright, longer side at most 2560 pixels; nothing when unreadable.
    static std::optional<QImage> decodeReferenceImage(const std::string& fileURL);
    /// How the ColorBox reference is read: upright, at most 2560 pixels a side.
    static constexpr ImageFileLoader::ReadOptions referenceReadOptions{.autoTransform = true, .maximumSide = 2560};

    // --- Exports, project file, setup link and imports -----------------------
    // Each outcome, good or bad, is one status line; cancelling a panel
    // changes nothing.

    /// Asks for a destination named `defaultName` (or the tool's fallback)
    /// plus the exporter's extension, then writes the state's bytes as they
    /// are once the panel has closed.
    void saveWithPanel(const FrameLineExporter& exporter, const std::string& defaultName);
    /// The frame-line or leader picture, or the comparison chart while comparing.
    void exportImage();
    void exportCompareChart();
    void exportSonyFrameLineFile();
    void exportARRIFrameLineFile();
    void exportASCFDL();
    void exportColorBoxPNG();
    void saveProject();
    void openProject();
    void copyShareURL();
    /// The camera writes a verified Sony frame-line file.
    bool canExportFrameLineFile() const;
    bool canExportARRIFrameLineFile() const;
    /// One of the lines is enabled and shown.
    bool hasARRIFrameLinesToExport() const;
    void loadCustomLogo(const std::string& fileURL);
    /// Asks for a picture and loads it as the leader logo.
    void chooseCustomLogo();
    /// False, with a status line, for anything but a readable local picture.
    bool loadColorBoxReference(const std::string& url);
    /// Asks for a picture and loads it as the ColorBox reference.
    void chooseColorBoxReference();

    // --- Comparison entries ------------------------------------------------

    void addComparisonFormat();
    std::vector<CameraModel> comparisonEligibleCameras() const;
    std::vector<FilmFormatStandard> comparisonFilmFormats() const;
    std::vector<FilmApertureReference> comparisonApertures(const ComparisonFormat& entry) const;
    std::vector<ComparisonModeGroup> comparisonModeGroups(const ComparisonFormat& entry) const;
    std::string comparisonModeTag(const ComparisonFormat& entry) const;
    void setComparisonModeChoice(const reelkit::Uuid& entryID, const std::string& tag);
    void setComparisonCamera(const reelkit::Uuid& entryID, const std::string& cameraID);
    void setComparisonDigital(const reelkit::Uuid& entryID, const std::string& cameraID);
    void setComparisonFilmFormat(const reelkit::Uuid& entryID, const std::string& filmID);
    void setComparisonFilmAperture(const reelkit::Uuid& entryID, const std::string& apertureID);
    void setComparisonImageCircle(const reelkit::Uuid& entryID, bool show);
    void setComparisonExtractionRatios(const reelkit::Uuid& entryID, bool show);
    void setComparisonFilmDoubleEdge(const reelkit::Uuid& entryID, bool doubleEdge);

    // --- Leader element editing --------------------------------------------

    std::optional<LeaderLayout::Context> leaderLayoutContext() const;
    LeaderElementLayout effectiveLeaderLayout(LeaderElementID element) const;
    /// Moves the selected element by photosites, held inside the active area.
    void nudgeSelected(double dx, double dy);
    void centerLeaderElement(LeaderElementID element, bool horizontally, bool vertically);
    SnapCandidates snapCandidates() const;
    std::optional<StarOverlay> starOverlay() const;
    /// The star's centre; switches the stars to a custom fit.
    std::optional<QPointF> beginStarDrag(int index);
    void applyStarCenter(QPointF point, int index, const LeaderLayout::Context& context);
    SiemensStarsFitTarget effectiveStarFit() const;

Q_SIGNALS:
    void stateChanged();
    void previewModeChanged();
    void testImageChanged();
    void desqueezePreviewChanged();
    void popoutPreviewOpenChanged();
    void colorBoxPopoutOpenChanged();
    void colorBoxZoomChanged();
    void compareZoomChanged();
    void previewImageChanged();
    void compareLegendImageChanged();
    void colorBoxPreviewImageChanged();
    void statusMessageChanged();
    void customLogoChanged();
    void colorBoxReferenceImageChanged();
    void selectedLeaderElementChanged();
    void selectedFrameLineChanged();
    void autosaveFailureChanged();

private:
    /// Moves an autosave that could not be read aside and says so in the
    /// status line; when it cannot be moved, autosave is off for the session.
    void keepUnreadableAutosave(const std::string& problem);
    template <typename Change> void assign(Change&& change) {
        ProjectState copy = m_state;
        change(copy);
        setState(copy);
    }
    void scheduleAutosave();
    /// What the writer said of the last snapshot; main thread.
    void autosaveFinished(const std::optional<std::string>& failure);
    reelkit::DialogService& dialogs();
    void normalizeSpecSelection();
    /// True when the squeeze had to change.
    bool revalidateSqueeze();
    void composeFileName();
    void recomputeNestedLines(FrameLineID parent);
    void refreshCustomLogo();
    /// The preview and its legend, for the current preview mode.
    void renderPreview();
    /// The ColorBox preview, or nothing while no one shows it.
    void renderColorBoxPictures();
    std::optional<QImage> renderColorBoxPreview() const;
    void updateComparisonEntry(const reelkit::Uuid& entryID,
                               const std::function<void(ComparisonFormat&)>& change);

    ProjectState m_state;
    Options m_options;
    std::shared_ptr<reelkit::LogScheduler> m_scheduler;
    PreviewMode m_previewMode = PreviewMode::frameLines;
    TestImage m_testImage = TestImage::gray;
    bool m_desqueezePreview = false;
    bool m_popoutPreviewOpen = false;
    bool m_colorBoxPopoutOpen = false;
    double m_colorBoxZoom = 1.0;
    double m_compareZoom = 1.0;
    double m_compareShownWidth = 0;
    std::optional<QImage> m_previewImage;
    std::optional<QImage> m_compareLegendImage;
    /// Views showing the preview now; the pictures are dropped while every
    /// one of them is hidden.
    int m_previewViewsShown = 0;
    bool m_previewDropped = false;
    std::optional<QImage> m_colorBoxPreviewImage;
    std::optional<std::string> m_statusMessage;
    std::optional<QImage> m_customLogo;
    std::optional<QImage> m_colorBoxReferenceImage;
    std::optional<LeaderElementID> m_selectedLeaderElement;
    FrameLineID m_selectedFrameLine = FrameLineID::a;
    std::optional<reelkit::LogScheduler::Token> m_renderWork;
    std::optional<reelkit::LogScheduler::Token> m_saveWork;
    /// The snapshot the pending autosave will write.
    std::optional<ProjectState> m_pendingSnapshot;
    std::optional<std::string> m_autosaveFailure;
    // Last, so that it is joined before anything above goes.
    std::unique_ptr<AutosaveWriter> m_writer;
};

} // namespace tarsil::app
