/*
 * Drives a ProjectViewModel on a scheduler whose clock is advanced by hand, and checks when it
 * renders, how wide its pictures are and when it lets them go. All tests but one give the model
 * comparison and ColorBox renderers that log what they are asked for and return an image of
 * matching width. The usual path is to load a set-up, let the model settle, call a setter, and
 * then either move the clock 50 ms or call renderNow. The harness and the request log are declared
 * before the model, so both outlive it.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>

#include "ViewModelHarness.h"

namespace tarsil::app {
namespace {

using namespace std::chrono_literals;
using test::ViewModelHarness;

/// What the comparison and ColorBox renderers were asked for.
struct RenderRequests {
    // A call appends one entry, so the length of a list counts the calls and back() is the latest.
    // The three chart lists grow together and share their indexes.
    std::vector<int> chartWidths;
    std::vector<bool> chartLegends;
    std::vector<double> chartTextScales;
    std::vector<int> legendWidths;
    std::vector<int> colorBoxLineWidths;

    // The lambdas keep a pointer to this object, so it must stay in place and outlive any model
    // that was given them.
    ProjectViewModel::Renderers renderers() {
        ProjectViewModel::Renderers r;
        r.compareChart = [this](const ProjectState&, int width, bool legend, double textScale) {
            chartWidths.push_back(width);
            chartLegends.push_back(legend);
            chartTextScales.push_back(textScale);
            // The pixels are left unset. A test using these renderers can rely on the picture's
            // width but not on its colours.
            return std::optional<QImage>(QImage(width, 10, QImage::Format_ARGB32));
        };
        r.compareLegend = [this](const ProjectState&, int width) {
            legendWidths.push_back(width);
            return std::optional<QImage>(QImage(width, 10, QImage::Format_ARGB32));
        };
        r.colorBoxComposite = [this](const QImage& lines, const ImageExportSettings& settings, double scale) {
            // Logs the width of the frame line picture handed in, while the returned width comes
            // from the container and the scale. A test can therefore check that the two agree.
            colorBoxLineWidths.push_back(lines.width());
            return std::optional<QImage>(QImage(static_cast<int>(width(settings.colorBoxContainer) * scale), 10,
                                                QImage::Format_ARGB32));
        };
        return r;
    }
};

// The model calls back into requests, which must live longer than the returned model. Settling
// finishes the work started by loading, so a preview exists on return and later timed jobs come
// from the test's own calls.
std::unique_ptr<ProjectViewModel> renderTestModel(ViewModelHarness& h, RenderRequests& requests,
                                                  ProjectState state = test::defaultSetup()) {
    auto options = h.options(false);
    options.renderers = requests.renderers();
    auto model = std::make_unique<ProjectViewModel>(std::move(state), std::move(options));
    h.settle(*model);
    return model;
}

// A second call restarts the 50 ms wait. The calls come at 0 and 30 ms, so the render is due at 80
// ms. A timer that kept its first deadline would fire at 50 ms and fail the zero count taken at 79
// ms.
TEST(TarsilAppRenderTest, CallsWithinFiftyMillisecondsRenderOnce) {
    ViewModelHarness h;
    RenderRequests requests;
    auto model = renderTestModel(h, requests);
    QSignalSpy renders(model.get(), &ProjectViewModel::previewImageChanged);
    model->scheduleRender();
    h.scheduler->advance(30ms);
    model->scheduleRender();
    h.scheduler->advance(49ms);
    EXPECT_EQ(renders.count(), 0);
    h.scheduler->advance(1ms);
    EXPECT_EQ(renders.count(), 1);
    ASSERT_TRUE(model->previewImage());
}

// One model passes through the modes in sequence, and each step builds on the windows, zoom and
// state left by the one before. Reordering the steps changes the expected widths.
TEST(TarsilAppRenderTest, PictureWidthsFollowTheModeAndTheOpenWindows) {
    ViewModelHarness h;
    RenderRequests requests;
    auto model = renderTestModel(h, requests);
    ASSERT_TRUE(model->previewImage());
    EXPECT_EQ(model->previewImage()->width(), 1280);
    model->setPopoutPreviewOpen(true);
    model->renderNow();
    EXPECT_EQ(model->previewImage()->width(), 2560);

    model->setPreviewMode(PreviewMode::compare);
    // The step from 2200 to 3200 lies between these two zooms: 1.01 still gets the narrow chart
    // and 1.02 the wide one. Exactly two charts are logged, so the mode change just before adds
    // none of its own.
    for (const double zoom : {1.01, 1.02}) {
        model->setCompareZoom(zoom);
        h.scheduler->advance(50ms);
    }
    EXPECT_EQ(requests.chartWidths, (std::vector<int>{2200, 3200}));
    EXPECT_EQ(requests.chartLegends, (std::vector<bool>{true, true}));
    EXPECT_TRUE(requests.legendWidths.empty());
    EXPECT_FALSE(model->compareLegendImage());

    // Starts from the model's present state so that setting it back changes the pinned legend and
    // nothing else.
    ProjectState pinned = model->state();
    pinned.comparePinnedLegend = true;
    model->setState(pinned);
    h.scheduler->advance(50ms);
    EXPECT_FALSE(requests.chartLegends.back());
    // The zoom is still 1.02, which made the chart 3200 wide, yet the legend is asked for at 2200.
    // Its width does not follow the chart's.
    EXPECT_EQ(requests.legendWidths, (std::vector<int>{2200}));
    EXPECT_TRUE(model->compareLegendImage());
    model->setPreviewMode(PreviewMode::frameLines);
    model->renderNow();
    EXPECT_FALSE(model->compareLegendImage());

    ProjectState expanded = model->state();
    expanded.imageExport.colorBoxPreviewExpanded = true;
    model->setState(expanded);
    h.scheduler->advance(50ms);
    model->setColorBoxPopoutOpen(true);
    model->renderNow();
    model->setColorBoxZoom(1.5);
    h.scheduler->advance(50ms);
    // One entry per step: 640 for the expanded panel, 2560 once the window is open, and 2560 x 1.5
    // = 3840 after the zoom. The composite below has the same 3840, so the lines are drawn at the
    // size they are shown and not stretched.
    EXPECT_EQ(requests.colorBoxLineWidths, (std::vector<int>{640, 2560, 3840}));
    ASSERT_TRUE(model->colorBoxPreviewImage());
    EXPECT_EQ(model->colorBoxPreviewImage()->width(), 3840);
}

TEST(TarsilAppRenderTest, ZoomsAreHeldInRangeAndRenderOnlyWhereShown) {
    struct Case {
        double zoom;
        double stored;
    };
    // Both zooms are held between 1 and 8, so 0.5 becomes 1 and 9 becomes 8. NaN needs its own row
    // because it compares false with both limits, and a plain range check would let it through. It
    // is stored as 1.
    const Case cases[] = {{0.5, 1.0}, {9, 8.0}, {std::numeric_limits<double>::quiet_NaN(), 1.0}, {2.5, 2.5}};
    for (const auto& c : cases) {
        ViewModelHarness h;
        RenderRequests requests;
        auto model = renderTestModel(h, requests);
        model->setColorBoxZoom(c.zoom);
        model->setCompareZoom(c.zoom);
        EXPECT_EQ(model->colorBoxZoom(), c.stored) << c.zoom;
        EXPECT_EQ(model->compareZoom(), c.stored) << c.zoom;
        // The ColorBox window is closed and the preview is not comparing.
        EXPECT_EQ(h.scheduler->timedJobsWaiting(), 0) << c.zoom;
    }
}

// The chart's texts are a 110th of its width. Shown 560 points wide (a
// stacked page in an 800 or 1100 point window) they would be five points
// high; they are enlarged to read at 11, in quarter steps, and a zoom that
// shows the chart larger needs less.
TEST(TarsilAppRenderTest, TheChartsTextsAreEnlargedForTheWidthItIsShownAt) {
    // The scale is 11 x 110 / (shown width x zoom), rounded up to a quarter and held between 1 and
    // 4.
    ViewModelHarness h;
    RenderRequests requests;
    auto model = renderTestModel(h, requests);
    model->setPreviewMode(PreviewMode::compare);
    model->renderNow();
    EXPECT_EQ(requests.chartTextScales.back(), 1) << "before a view says how wide it shows the chart";
    struct Case {
        double shownWidth;
        double zoom;
        double textScale;
    };
    // The base is 11 x 110 = 1210. At 560 points, 1210 / 560 = 2.16 goes up to 2.25, and at zoom
    // 2, 1210 / 1120 = 1.08 goes up to 1.25. A width of 400 gives 3.03, hence 3.25. At 2400 the
    // result of 0.5 is raised to 1, and at 100 the result of 12.1 is cut to 4, so that row alone
    // is let off the 11 point check below.
    for (const Case& c : {Case{560, 1, 2.25}, Case{1210, 1, 1}, Case{2400, 1, 1}, Case{400, 1, 3.25},
                          Case{560, 2, 1.25}, Case{100, 1, 4}}) {
        // Both setters run before the clock moves, so the chart drawn after 50 ms reflects the new
        // zoom and the new width together.
        model->setCompareZoom(c.zoom);
        model->setCompareShownWidth(c.shownWidth);
        h.scheduler->advance(50ms);
        EXPECT_EQ(model->compareTextScale(), c.textScale) << c.shownWidth << " at " << c.zoom;
        EXPECT_EQ(requests.chartTextScales.back(), c.textScale) << c.shownWidth << " at " << c.zoom;
        // As shown, the texts are 11 points high or more.
        EXPECT_GE(c.shownWidth * c.zoom * c.textScale / 110, c.textScale < 4 ? 11 : 0);
    }
    // A few points more or less draw nothing again.
    model->setCompareZoom(1);
    model->setCompareShownWidth(560);
    h.scheduler->advance(50ms);
    const auto renders = requests.chartWidths.size();
    // 1210 / 555 = 2.18 still rounds up to 2.25, the scale already drawn for 560, so the number of
    // charts must stay as it was.
    model->setCompareShownWidth(555);
    h.scheduler->advance(50ms);
    EXPECT_EQ(requests.chartWidths.size(), renders);
}

// The model counts the views that show the preview. It keeps the pictures until the last announced
// view is hidden, skips renders while there is none, and renders again as soon as one appears.
TEST(TarsilAppRenderTest, ThePreviewIsDroppedWhileNoViewShowsItAndRenderedWhenOneDoes) {
    ViewModelHarness h;
    RenderRequests requests;
    auto model = renderTestModel(h, requests);
    ProjectState state = model->state();
    state.comparePinnedLegend = true;
    model->setState(state);
    model->setPreviewMode(PreviewMode::compare);
    model->renderNow();
    // A hide no view announced is no reason to drop anything.
    model->previewViewHidden();
    ASSERT_TRUE(model->previewImage());

    // Two shows and one hide leave one view. This also proves that the unannounced hide above was
    // not counted: had it taken the count to -1, the next hide would reach zero here and drop the
    // picture.
    model->previewViewShown();
    model->previewViewShown();
    model->previewViewHidden();
    EXPECT_TRUE(model->previewImage()) << "the other view still shows it";
    EXPECT_TRUE(model->compareLegendImage());

    QSignalSpy changes(model.get(), &ProjectViewModel::previewImageChanged);
    model->previewViewHidden();
    EXPECT_FALSE(model->previewImage());
    EXPECT_FALSE(model->compareLegendImage());
    // The preview and the pinned legend go together under a single signal.
    EXPECT_EQ(changes.count(), 1);

    const auto chartsBefore = requests.chartWidths.size();
    // The zoom is stored although nothing is drawn. One second is well past the 50 ms delay, so a
    // render that was merely late would show up in the count.
    model->setCompareZoom(2);
    model->scheduleRender();
    h.scheduler->advance(1s);
    EXPECT_EQ(requests.chartWidths.size(), chartsBefore) << "nobody sees an edit's chart";
    EXPECT_FALSE(model->previewImage());

    // The clock is not advanced after this call, so the picture must be made inside it. The 3200
    // width comes from zoom 2, set while hidden.
    model->previewViewShown();
    ASSERT_TRUE(model->previewImage()) << "rendered before the view paints";
    EXPECT_EQ(model->previewImage()->width(), 3200) << "with the edits made while hidden";
    EXPECT_TRUE(model->compareLegendImage());
}

TEST(TarsilAppRenderTest, TheReferencePictureIsDroppedWhileHiddenAndReadAgain) {
    ViewModelHarness h;
    RenderRequests requests;
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const auto file = h.dir / "reference.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string())));
    ProjectState state = test::defaultSetup();
    // The set-up holds just the URL. The 64 x 32 size checked below shows that the model decoded
    // the file itself.
    state.imageExport.colorBoxReferenceURL = "file://" + file.string();
    state.imageExport.colorBoxPreviewExpanded = true;
    auto model = renderTestModel(h, requests, state);
    ASSERT_TRUE(model->colorBoxReferenceImage());
    EXPECT_EQ(model->colorBoxReferenceImage()->size(), QSize(64, 32));

    state.imageExport.colorBoxPreviewExpanded = false;
    model->setState(state);
    h.scheduler->advance(50ms);
    EXPECT_FALSE(model->colorBoxReferenceImage());
    EXPECT_FALSE(model->colorBoxPreviewImage());

    // Nobody hands the picture over again, so its return proves that the URL outlived the drop and
    // was read a second time.
    state.imageExport.colorBoxPreviewExpanded = true;
    model->setState(state);
    h.scheduler->advance(50ms);
    EXPECT_TRUE(model->colorBoxReferenceImage());
}

TEST(TarsilAppRenderTest, OnlyAReadableRegularFileBecomesTheLogo) {
    ViewModelHarness h;
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::green);
    const auto good = h.dir / "logo.png";
    ASSERT_TRUE(logo.save(QString::fromStdString(good.string())));
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
    // The file type has to be checked before the open, or the model would hang on loading.
    const auto fifo = h.dir / "logo-fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A file far beyond any logo, claiming to be a PNG: refused unread.
    const auto huge = h.dir.write("huge.png", "\x89PNG\r\n\x1a\n");
    std::filesystem::resize_file(huge, std::uintmax_t{300} << 20);
    const auto text = h.dir.write("notes.png", "not a picture");

    struct Case {
        std::filesystem::path file;
        bool decoded;
    };
    const Case cases[] = {{good, true}, {h.dir / "missing.png", false}, {fifo, false}, {huge, false},
                          {text, false}};
    for (const auto& c : cases) {
        ProjectState state = test::defaultSetup();
        state.frameLeader.logoSource = *LogoSource::custom("file://" + c.file.string());
        RenderRequests requests;
        auto model = renderTestModel(h, requests, state);
        EXPECT_EQ(model->customLogo().has_value(), c.decoded) << c.file;
        EXPECT_EQ(model->logoForRender().has_value(), c.decoded) << c.file;
        // A logo that was refused must not stop the leader picture, so a render is expected in all
        // five cases.
        model->setPreviewMode(PreviewMode::leader);
        model->renderNow();
        EXPECT_TRUE(model->previewImage()) << c.file;
    }
}

/// Share of pixels that differ from the top-left one.
double renderTestVariedShare(const QImage& image) {
    // Takes the top-left pixel as the background, so a blank picture gives 0. The image must not
    // be empty, as the corner is read and the pixel count is the divisor.
    const QImage rgba = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb corner = rgba.pixel(0, 0);
    long varied = 0;
    for (int y = 0; y < rgba.height(); ++y)
        for (int x = 0; x < rgba.width(); ++x)
            if (rgba.pixel(x, y) != corner) ++varied;
    return static_cast<double>(varied) / (static_cast<double>(rgba.width()) * rgba.height());
}

TEST(TarsilAppRenderTest, TheStandardRenderersDrawTheChartAndTheColorBoxPlacement) {
    ViewModelHarness h;
    auto options = h.options(false);
    options.renderers = ProjectViewModel::Renderers::standard();
    // Built directly and not through renderTestModel, which would put the logging renderers in
    // place of the standard ones.
    auto model = std::make_unique<ProjectViewModel>(test::defaultSetup(), std::move(options));
    model->recomputeAllFrameSizes();
    model->addComparisonFormat();
    model->setPreviewMode(PreviewMode::compare);
    h.settle(*model);
    ASSERT_TRUE(model->previewImage());
    EXPECT_EQ(model->previewImage()->width(), 2200);
    // The share is a fraction, so 0.005 asks for half a percent of the pixels to differ from the
    // corner. A blank chart of the right width would fail here.
    EXPECT_GT(renderTestVariedShare(*model->previewImage()), 0.005);

    ProjectState pinned = model->state();
    pinned.comparePinnedLegend = true;
    pinned.imageExport.colorBoxPreviewExpanded = true;
    model->setState(pinned);
    h.settle(*model);
    ASSERT_TRUE(model->compareLegendImage());
    EXPECT_GT(renderTestVariedShare(*model->compareLegendImage()), 0.01);
    ASSERT_TRUE(model->colorBoxPreviewImage());
    EXPECT_EQ(model->colorBoxPreviewImage()->width(), 640);
    EXPECT_GT(renderTestVariedShare(*model->colorBoxPreviewImage()), 0.01);

    // The application's options carry the same renderers.
    const auto standard = ProjectViewModel::Options::standard();
    EXPECT_TRUE(standard.renderers.compareChart && standard.renderers.compareLegend &&
                standard.renderers.colorBoxComposite);
}

TEST(TarsilAppRenderTest, ARenderPendingAtDestructionDoesNothing) {
    ViewModelHarness h;
    RenderRequests requests;
    auto model = renderTestModel(h, requests);
    model->scheduleRender();
    // The render is still waiting when the model goes. The scheduler belongs to the harness and
    // runs on past the due time, so a job that still used the model would touch freed memory.
    model.reset();
    h.scheduler->advance(1s);
    EXPECT_EQ(h.scheduler->timedJobsWaiting(), 0);
}

// WCAG contrast ratio of two sRGB colours.
double renderTestContrast(const QColor& a, const QColor& b) {
    // Each channel is made linear before weighting, and the weights add up to 1, so white has
    // luminance 1 and black 0. Their ratio is 1.05 / 0.05 = 21, and equal colours give 1. The
    // order of the two arguments does not matter.
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(TarsilAppRenderTest, AutomaticFrameLinesStandOutOnThePlainBackgrounds) {
    ViewModelHarness h;
    RenderRequests requests;
    // An 8.6K sensor: its 2-photosite lines are a third of a preview pixel.
    auto model = renderTestModel(h, requests);
    model->recomputeAllFrameSizes();
    // These checks guard the premise. An unsized line, a smaller sensor or a fixed guide colour
    // would let the test pass without trying the hard case.
    ASSERT_GT(model->state().frameLine(FrameLineID::a).frameW, 0);
    ASSERT_GT(CameraDatabase::imagerMode(model->state())->activePhotositesW, 8000);
    ASSERT_EQ(model->state().frameLine(FrameLineID::a).effectiveGuideColor(),
              FrameGuideColor::automatic);
    for (const auto background : {TestImage::gray, TestImage::black, TestImage::white}) {
        SCOPED_TRACE(std::string(toString(background)));
        model->setTestImage(background);
        model->renderNow();
        ASSERT_TRUE(model->previewImage());
        // As the panel shows it: about half the rendered width.
        const QImage shown = model->previewImage()->scaledToWidth(640, Qt::SmoothTransformation);
        const int x = shown.width() / 4; // clear of the centre mark
        // Row 1 is taken as plain background, just inside the top edge.
        const QColor ground = shown.pixelColor(x, 1);
        // Walks down one column, which crosses the horizontal frame lines, and keeps the strongest
        // contrast found. It starts at 1, the ratio of two equal colours.
        double best = 1;
        for (int y = 0; y < shown.height(); ++y)
            best = std::max(best, renderTestContrast(shown.pixelColor(x, y), ground));
        EXPECT_GE(best, 3.0) << "the frame line fades into the background";
    }
    // Exports keep the lines' true widths.
    EXPECT_EQ(model->renderOptions(true).lineWidthScale, 1.0);
}

} // namespace
} // namespace tarsil::app
