// The frame-line page and the still-extraction page as a user has them on a
// working day, at every window size: a camera and a recording resolution
// chosen with two frame lines and a long project name; a folder of
// full-size letterboxed frames loaded and one selected. Saved as PNGs
// beside the empty pages and checked for the same faults, and for a
// preview the user can actually see.
#include <QColorSpace>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "PageFit.h"
#include "TarsilApp/CadrioHost.h"
#include "TarsilApp/ProjectViewModel.h"
#include "TarsilApp/views/PreviewPanel.h"
#include "project/ProjectSettings.h"
#include "project/ProjectViewModel.h"
#include "stills/FrameExtractViewModel.h"
#include "stills/lut_burn_in/LutBurnInView.h"
#include "stills/lut_burn_in/LutBurnInViewModel.h"
#include "stills/lut_burn_in/LutBurnInViewParts.h"
#include "stills/page/FrameExtractPreviewColumn.h"
#include "stills/page/FrameExtractView.h"

namespace reelkit {
namespace {

using namespace test;

/// The least a preview must show of itself to be read as a picture.
constexpr int minimumPreviewSide = 120;

/// A frame from the camera: grey picture between black bars of `bar` rows.
QImage letterboxed(int width, int height, int bar, QColor picture) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.fillRect(0, bar, width, height - 2 * bar, picture);
    painter.fillRect(width / 3, height / 3, width / 3, height / 3, picture.lighter(150));
    return image;
}

class StillsAndFrameLinesScreenshotTest : public PageScreenshotFixture {
protected:
    /// The preview `preview` shows in `window`, at least this big on both sides.
    static void expectSeenPreview(const QWidget* preview, const QWidget* window) {
        ASSERT_TRUE(preview);
        const QRect seen = visibleRect(preview, window);
        EXPECT_GE(seen.height(), minimumPreviewSide)
            << "preview shows " << seen.width() << "x" << seen.height();
        EXPECT_GE(seen.width(), minimumPreviewSide)
            << "preview shows " << seen.width() << "x" << seen.height();
    }

    /// The still `preview` draws lies wholly where `window` shows it (above
    /// the output bar, inside every container) and is big enough to read:
    /// part of a picture says nothing of the bars cut from its far side.
    static void expectWholeStillSeen(const FrameExtractCropPreview& preview, const QWidget* window) {
        const QRectF drawn = preview.fittedLayout(QSizeF(preview.size())).imageRect;
        const QRect still(preview.mapTo(window, drawn.topLeft().toPoint()), drawn.size().toSize());
        const QRect seen = visibleRect(&preview, window);
        const auto text = [](QRect rect) { return describeRect(rect).toStdString(); };
        EXPECT_TRUE(seen.contains(still)) << "the still is drawn " << text(still) << ", the window shows "
                                          << text(seen) << " of it";
        EXPECT_GE(still.width(), minimumPreviewSide) << "the still is drawn " << text(still);
        EXPECT_GE(still.height(), minimumPreviewSide) << "the still is drawn " << text(still);
    }
};

TEST_F(StillsAndFrameLinesScreenshotTest, TheFrameLinePageWithAPlannedCameraFitsAtEverySize) {
    ProjectSettings project = app->project().settings();
    project.client = "Harbour Lights Productions International";
    project.job = "2026-058 The Long Way Round the Northern Lighthouses";
    app->project().setSettings(project);

    tarsil::app::ProjectViewModel& model = app->cadrio().model();
    // A camera and sensor mode that record at more than one resolution,
    // the last of them chosen: the page then offers every picker it has.
    const auto offersResolutions = [&] { return model.availableResolutions().size() >= 2; };
    for (const auto* camera : model.cameras()) {
        model.selectCamera(camera->id);
        for (const auto& mode : camera->imagerModes) {
            if (offersResolutions()) break;
            model.selectImagerMode(mode.id, true);
            for (const auto codec : mode.supportedCodecs())
                if (!offersResolutions()) model.selectCodec(codec);
        }
        if (offersResolutions()) break;
    }
    const auto resolutions = model.availableResolutions();
    ASSERT_GE(resolutions.size(), 2u);
    model.selectResolution(resolutions.back().id);
    tarsil::FrameLine b = model.frameLine(tarsil::FrameLineID::b);
    b.enabled = true;
    b.showFrameLine = true;
    b.aspectRatio = 1.78;
    b.scalingPct = 90;
    model.setFrameLine(b);
    model.recomputeAllFrameSizes();
    tarsil::ProjectState state = model.state();
    state.fileName = "LongWayRound_Venice2_8K_A-cam_2-39_and_1-78";
    model.setState(state);
    // The picture is rendered a moment after the last change.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        scheduler->advance(tarsil::app::ProjectViewModel::renderDelay);
        return model.previewImage().has_value();
    }));
    layoutNow();

    // Each of the preview's tabs, with the message an export leaves.
    const struct {
        tarsil::app::PreviewMode mode;
        const char* tag;
    } tabs[] = {{tarsil::app::PreviewMode::frameLines, "planned"},
                {tarsil::app::PreviewMode::leader, "planned-leader"},
                {tarsil::app::PreviewMode::compare, "planned-compare"}};
    for (const auto& tab : tabs) {
        model.setPreviewMode(tab.mode);
        expectFitsAtEverySize(ModuleID::cadrio, QString::fromLatin1(tab.tag), [&](MainWindow& window) {
            model.setStatusMessage("Saved " + state.fileName + ".png");
            QWidget* page = window.content()->page(ModuleID::cadrio);
            auto* preview = page->findChild<tarsil::app::PreviewPanel*>();
            ASSERT_TRUE(preview);
            expectSeenPreview(preview->viewport(), &window);
        });
    }
}

TEST_F(StillsAndFrameLinesScreenshotTest, TheLUTBurnInTabFitsAtEverySize) {
    // As a new user meets it, and on a day's work: a look loaded, a folder
    // of LOG stills with long names, as LiveGrade writes them (full size,
    // 16-bit or 8-bit, tagged with the camera's colour space), one the tool
    // cannot read; folders chosen and JPEG output, which shows the quality
    // slider and the banding warning.
    const std::filesystem::path folder = dir.makeDir("Day 03 LOG grabs for the colourist");
    const struct {
        const char* name;
        int width, height;
        QImage::Format format;
    } stills[] = {
        {"A003C012_260301_R2EC_LogC4_frame_0001.png", 4096, 2304, QImage::Format_RGBX64},
        {"B001C004_260301_R1KF_LogC4_frame_0093_very_long_take_name.png", 1920, 1080,
         QImage::Format_RGB32},
    };
    QColorSpace logC4(QColorSpace::Primaries::ProPhotoRgb, QColorSpace::TransferFunction::Linear);
    logC4.setDescription(QStringLiteral("ARRI Wide Gamut 4 / LogC4"));
    for (const auto& still : stills) {
        QImage image = letterboxed(still.width, still.height, still.height / 10, QColor(120, 130, 140))
                           .convertToFormat(still.format);
        image.setColorSpace(logC4);
        ASSERT_TRUE(image.save(QString::fromStdString((folder / still.name).string())));
    }
    dir.write(folder.filename() / "A003C020_260301_R2EC_frame_1200.dpx", "not read");
    // Listed, and every still the tool reads measured.
    const auto haveInfo = [](const LutBurnInViewModel& lut) {
        return lut.jobs().size() == 3 &&
               std::count_if(lut.jobs().begin(), lut.jobs().end(),
                             [](const LutBurnInJob& job) { return job.info.has_value(); }) == 2;
    };
    const auto day = [&] {
        LutBurnInViewModel& lut = app->frameExtract().lutBurnIn();
        lut.addPaths({folder});
        lut.selectLUT(dir.write("ARRI_LogC4_to_Rec709_Gamma24_Harbour_Lights_Show_Look_v3.cube",
                                "TITLE \"Harbour Lights show look, day exteriors, v3\"\n"
                                "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n"
                                "0 0 1\n1 0 1\n0 1 1\n1 1 1\n"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !lut.isLoadingLUT() && haveInfo(lut); }, 20000));
        ASSERT_EQ(lut.jobs().front().detailText(),
                  "4096\u00D72304 \u00B7 16-bit \u00B7 ARRI Wide Gamut 4 / LogC4");
        LutBurnInSettings settings = lut.settings();
        settings.outputFolder = dir.makeDir("graded/" + showFolder).string();
        settings.watch.folderPath = dir.makeDir("livegrade/" + showFolder + "/incoming").string();
        settings.outputFormat = OutputFormat::jpeg;
        settings.colorSpace = OutputColorSpace::rec2100HLG;
        lut.setSettings(settings);
        layoutNow();
    };
    const auto showTab = [](MainWindow& window) {
        auto* page = qobject_cast<FrameExtractView*>(window.content()->page(ModuleID::frameExtract));
        ASSERT_TRUE(page);
        page->setMode(FrameExtractView::Mode::lutBurnIn);
    };
    expectFitsAtEverySize(ModuleID::frameExtract, QStringLiteral("lut-burn-in"), showTab);
    day();
    // The list shows more than one still at a time, also once a wide
    // window is narrowed until the list goes above the settings.
    const auto expectRowsSeen = [](MainWindow& window) {
        layoutNow();
        auto* view = window.content()->page(ModuleID::frameExtract)->findChild<LutBurnInView*>();
        ASSERT_TRUE(view);
        const auto rows = view->listColumn()->rows();
        ASSERT_EQ(rows.size(), 3u);
        const QWidget* list = view->listColumn()->list()->viewport();
        EXPECT_GE(visibleRect(list, &window).height(), rows[0]->height() + rows[1]->height())
            << "the list shows " << visibleRect(list, &window).height() << " px of its rows at "
            << window.width() << "x" << window.height();
    };
    expectFitsAtEverySize(ModuleID::frameExtract, QStringLiteral("lut-burn-in-day"), [&](MainWindow& window) {
        showTab(window);
        expectRowsSeen(window);
    });
    // The stills added while the window is wide, as a user does.
    auto window = showWindow(defaultWindowSize);
    window->content()->setSelectedModule(ModuleID::frameExtract);
    showTab(*window);
    LutBurnInViewModel& lut = app->frameExtract().lutBurnIn();
    lut.clearJobs();
    layoutNow();
    lut.addPaths({folder});
    ASSERT_TRUE(QTest::qWaitFor([&] { return haveInfo(lut); }, 20000));
    expectRowsSeen(*window);
    for (const QSize size : {laptopWindowSize, windowSizes[0]}) {
        window->resize(size);
        expectRowsSeen(*window);
    }
    const QStringList faults = faultsOf(*window, ModuleID::frameExtract);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_F(StillsAndFrameLinesScreenshotTest, TheStillPageWithALoadedFolderFitsAtEverySize) {
    const std::filesystem::path folder = dir / "Day 03 grabs for the colourist";
    std::filesystem::create_directories(folder);
    const struct {
        const char* name;
        int width, height, bar;
        QColor picture;
    } frames[] = {
        {"A003C012_260301_R2EC_frame_0001.png", 1920, 1080, 140, QColor(120, 130, 140)},
        {"A003C013_260301_R2EC_frame_0415.png", 1920, 1080, 140, QColor(150, 110, 90)},
        {"B001C004_260301_R1KF_frame_0093.jpg", 1920, 1080, 132, QColor(90, 140, 100)},
        {"A003C020_260301_R2EC_UHD_frame_1200.png", 3840, 2160, 280, QColor(100, 100, 160)},
    };
    for (const auto& frame : frames)
        ASSERT_TRUE(letterboxed(frame.width, frame.height, frame.bar, frame.picture)
                        .save(QString::fromStdString((folder / frame.name).string())));

    FrameExtractViewModel& stills = app->frameExtract();
    stills.addFolder(folder);
    ASSERT_EQ(stills.jobs().size(), std::size(frames));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(stills.jobs().begin(), stills.jobs().end(),
                               [](const FrameExtractJob& job) { return job.pixelSize.has_value(); });
        },
        20000));
    stills.setSelectedJobID(stills.jobs().front().id);
    layoutNow();

    expectFitsAtEverySize(ModuleID::frameExtract, QStringLiteral("loaded"), [&](MainWindow& window) {
        auto* page = qobject_cast<FrameExtractView*>(window.content()->page(ModuleID::frameExtract));
        ASSERT_TRUE(page);
        FrameExtractCropPreview* preview = page->previewColumn()->cropPreview();
        ASSERT_TRUE(preview);
        // The thumbnail is read in the background.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !preview->showsProgress(); }, 20000));
        layoutNow();
        // Where the window is a laptop's or larger, the preview shows beside
        // or under the inspector, above the output bar; in the least window
        // the columns stack and the user scrolls down to it.
        if (window.width() < laptopWindowSize.width())
            for (QWidget* parent = preview->parentWidget(); parent; parent = parent->parentWidget())
                if (auto* scroller = qobject_cast<QScrollArea*>(parent)) {
                    scroller->ensureWidgetVisible(preview, 0, 0);
                    layoutNow();
                }
        expectSeenPreview(preview, &window);
        expectWholeStillSeen(*preview, &window);
        // The page scrolls its columns itself: the whole of them, readouts
        // below the fold included, beside the window's picture.
        page->previewColumn()->parentWidget()->grab().save(
            QStringLiteral("%1/%2-loaded-%3x%4-full.png")
                .arg(outputDir(), pageName(ModuleID::frameExtract))
                .arg(window.width())
                .arg(window.height()));
        // The inspector is wide enough for its pickers and values.
        const QScrollArea* inspector = page->inspectorScroll();
        EXPECT_GE(inspector->width(), inspector->widget()->minimumSizeHint().width());
    });
}

} // namespace
} // namespace reelkit
