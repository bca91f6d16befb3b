#include <QDir>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "TarsilApp/views/AppCheckbox.h"
#include "TarsilApp/views/ContentView.h"
#include "TarsilApp/views/LeaderDragOverlay.h"
#include "TarsilApp/views/PreviewPanel.h"
#include "TarsilApp/views/SegmentedPicker.h"
#include "TarsilApp/views/SensorInfoPanel.h"
#include "ViewModelHarness.h"
#include "ViewsTest.h"

namespace tarsil::app {
namespace {

using namespace std::chrono_literals;

// A view model whose comparison chart is a plain 1000 x 500 picture and
// whose legend is 1000 x 200, so the geometry is easy to follow.
class TarsilAppPreviewTest : public test::ViewsTest {
protected:
    test::ViewModelHarness h;
    std::unique_ptr<ProjectViewModel> model;

    void SetUp() override {
        auto options = h.options(false);
        options.renderers.compareChart = [](const ProjectState&, int, bool, double) {
            QImage chart(1000, 500, QImage::Format_RGB32);
            chart.fill(QColor(40, 60, 90));
            return std::optional<QImage>(chart);
        };
        options.renderers.compareLegend = [](const ProjectState&, int) {
            QImage legend(1000, 200, QImage::Format_RGB32);
            legend.fill(QColor(200, 120, 0));
            return std::optional<QImage>(legend);
        };
        model = std::make_unique<ProjectViewModel>(test::setupFor("venice-2-8k", 2.0), std::move(options));
        model->recomputeAllFrameSizes();
    }
    void TearDown() override {
        viewportHost.reset();
        host.reset();
    }

    void settle() {
        h.scheduler->advance(2s);
        layoutNow();
    }

    PreviewViewport* showViewport(QSize band) {
        viewportHost = std::make_unique<PreviewViewport>(*model);
        AppTheme::apply(viewportHost.get());
        viewportHost->resize(band);
        viewportHost->show();
        layoutNow();
        return viewportHost.get();
    }

    void comparing(double zoom = 1) {
        model->setPreviewMode(PreviewMode::compare);
        model->setCompareZoom(zoom);
        model->scheduleRender();
        settle();
    }

    std::unique_ptr<PreviewViewport> viewportHost;
};

void previewTestGesture(QWidget* target, Qt::NativeGestureType type, double value = 0) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, target->mapToGlobal(at),
                              value, QPointF(), 1);
    QApplication::sendEvent(target, &event);
}

// Pinches by `magnification` in total, in two steps as a touchpad reports it.
void previewTestPinch(QWidget* target, double magnification) {
    previewTestGesture(target, Qt::BeginNativeGesture);
    const double half = std::sqrt(magnification);
    previewTestGesture(target, Qt::ZoomNativeGesture, half - 1);
    previewTestGesture(target, Qt::ZoomNativeGesture, half - 1);
    previewTestGesture(target, Qt::EndNativeGesture);
}

void previewTestWheel(QWidget* target, int notches, Qt::KeyboardModifiers modifiers) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

TEST(TarsilAppPreviewGeometryTest, ThePictureFitsTenPointsInsideTheViewportAndCentres) {
    const QSizeF viewport = PreviewViewport::viewportSize({616, 416});
    EXPECT_EQ(viewport, QSizeF(600, 400));
    EXPECT_EQ(PreviewViewport::fitRect(viewport, {1000, 500}), QRectF(10, 55, 580, 290));
}

TEST(TarsilAppPreviewGeometryTest, TinyBandsStillGiveAPositiveFit) {
    const QSizeF bands[] = {{17, 17}, {16, 400}, {400, 3}, {0, 0}, {21, 21}};
    for (const QSizeF band : bands) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(band.width()).arg(band.height()).toStdString());
        const QSizeF viewport = PreviewViewport::viewportSize(band);
        EXPECT_GE(viewport.width(), 1);
        EXPECT_GE(viewport.height(), 1);
        const QRectF fit = PreviewViewport::fitRect(viewport, {1000, 500});
        EXPECT_GT(fit.width(), 0);
        EXPECT_GT(fit.height(), 0);
    }
}

TEST(TarsilAppPreviewGeometryTest, TheLegendFollowsTheFittedWidthAndVanishesWhenThereIsNoRoom) {
    struct Case {
        QSizeF viewport;
        double width;
    };
    const Case cases[] = {
        {{600, 400}, 580},   // as wide as the 2200-px chart shown 580 wide
        {{300, 400}, 280},   // never wider than the viewport less the margins
        {{20, 400}, 0},      // no room: nothing, rather than a mirrored legend
        {{12, 400}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewport.width());
        const QSizeF legend = PreviewViewport::legendSize(c.viewport, {2200, 1100}, {2200, 440});
        EXPECT_NEAR(legend.width(), c.width, 1e-9);
        if (c.width > 0)
            EXPECT_NEAR(legend.height(), c.width * 0.2, 1e-9);
        else
            EXPECT_TRUE(legend.isEmpty());
    }
}

TEST_F(TarsilAppPreviewTest, BeforeTheFirstRenderOnlyTheSpinnerShows) {
    PreviewViewport* viewport = showViewport({616, 416});
    model->setPreviewMode(PreviewMode::leader);
    layoutNow();
    EXPECT_TRUE(viewport->isBusy());
    EXPECT_EQ(viewport->overlay(), nullptr);
    EXPECT_FALSE(viewport->legend()->isVisible());
    // A pinch in compare mode still changes the zoom.
    model->setPreviewMode(PreviewMode::compare);
    previewTestPinch(viewport, 2);
    EXPECT_DOUBLE_EQ(model->compareZoom(), 2);
}

TEST_F(TarsilAppPreviewTest, TheLeaderOverlayLiesExactlyOverTheFittedPicture) {
    model->setPreviewMode(PreviewMode::leader);
    model->scheduleRender();
    settle();
    PreviewViewport* viewport = showViewport({616, 416});
    ASSERT_NE(viewport->overlay(), nullptr);
    const QImage& image = *model->previewImage();
    const QRectF fit = PreviewViewport::fitRect({600, 400}, QSizeF(image.width(), image.height()));
    EXPECT_EQ(viewport->overlay()->fitRect(), fit);
    EXPECT_EQ(viewport->overlay()->geometry(), fit.translated(8, 8).toRect());

    model->setPreviewMode(PreviewMode::frameLines);
    settle();
    EXPECT_EQ(viewport->overlay(), nullptr);
}

TEST_F(TarsilAppPreviewTest, TheScrollViewAppearsJustAboveZoomOnePointZeroZeroOne) {
    comparing(1.001);
    PreviewViewport* viewport = showViewport({616, 416});
    EXPECT_EQ(viewport->scrollView(), nullptr);
    EXPECT_EQ(viewport->overlay(), nullptr);

    model->setCompareZoom(1.0011);
    settle();
    QScrollArea* scroll = viewport->scrollView();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->geometry(), QRect(8, 8, 600, 400));

    // Deep enough to scroll both ways: it starts at the centre.
    model->setCompareZoom(4);
    settle();
    scroll = viewport->scrollView();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->widget()->size(), QSize(2320, 1160));
    for (const QScrollBar* bar : {scroll->horizontalScrollBar(), scroll->verticalScrollBar()}) {
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_NEAR(bar->value(), bar->maximum() / 2.0, 2);
    }
}

TEST_F(TarsilAppPreviewTest, PinchAndCtrlWheelZoomWithinOneToEightAndRenderOnceAtTheEnd) {
    comparing();
    PreviewViewport* viewport = showViewport({616, 416});
    // Shown, the chart is drawn again with texts for the width it shows at.
    h.scheduler->advance(1s);
    QSignalSpy renders(model.get(), &ProjectViewModel::previewImageChanged);

    previewTestGesture(viewport, Qt::BeginNativeGesture);
    previewTestGesture(viewport, Qt::ZoomNativeGesture, 1);   // x2
    previewTestGesture(viewport, Qt::ZoomNativeGesture, 4);   // x10 in all
    EXPECT_DOUBLE_EQ(model->compareZoom(), 8);
    h.scheduler->advance(1s);
    EXPECT_EQ(renders.count(), 0) << "no render while the fingers move";
    previewTestGesture(viewport, Qt::EndNativeGesture);
    h.scheduler->advance(1s);
    EXPECT_EQ(renders.count(), 1);

    previewTestPinch(viewportHost->scrollView()->viewport(), 0.5);
    EXPECT_DOUBLE_EQ(model->compareZoom(), 4) << "a pinch starts from the zoom the last one left";
    previewTestPinch(viewport, 0.1);
    EXPECT_DOUBLE_EQ(model->compareZoom(), 1);

    renders.clear();
    previewTestWheel(viewport, 1, Qt::ControlModifier);
    previewTestWheel(viewport, 2, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(model->compareZoom(), 1.953125);
    h.scheduler->advance(1s);
    EXPECT_EQ(renders.count(), 1);
    previewTestWheel(viewportHost->scrollView()->viewport(), 20, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(model->compareZoom(), 8);
    previewTestWheel(viewportHost->scrollView()->viewport(), -30, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(model->compareZoom(), 1);
    // A plain wheel scrolls; it does not zoom.
    previewTestWheel(viewport, 1, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(model->compareZoom(), 1);
}

TEST_F(TarsilAppPreviewTest, OutsideCompareModePinchAndCtrlWheelDoNothing) {
    for (const auto mode : {PreviewMode::frameLines, PreviewMode::leader}) {
        SCOPED_TRACE(std::string(toString(mode)));
        model->setPreviewMode(mode);
        model->setCompareZoom(2);
        settle();
        PreviewViewport* viewport = showViewport({616, 416});
        QSignalSpy renders(model.get(), &ProjectViewModel::previewImageChanged);
        previewTestPinch(viewport, 3);
        previewTestWheel(viewport, 2, Qt::ControlModifier);
        h.scheduler->advance(1s);
        EXPECT_DOUBLE_EQ(model->compareZoom(), 2);
        EXPECT_EQ(viewport->pinchBaseZoom(), std::nullopt);
        EXPECT_EQ(renders.count(), 0);
    }
}

TEST_F(TarsilAppPreviewTest, ThePinnedLegendStaysPutTakesNoClicksAndVanishesInATinyViewport) {
    ProjectState state = model->state();
    state.comparePinnedLegend = true;
    model->setState(state);
    comparing(2);
    PreviewViewport* viewport = showViewport({616, 416});
    QWidget* legend = viewport->legend();
    ASSERT_TRUE(legend->isVisible());
    EXPECT_TRUE(legend->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The fitted (zoom 1) width, 10 in from the viewport's bottom-left.
    EXPECT_EQ(legend->geometry(), QRect(18, 408 - 10 - 116, 580, 116));
    legend->raise();
    EXPECT_NE(viewport->childAt(legend->geometry().center()), legend);

    viewport->resize(26, 300);
    layoutNow();
    EXPECT_FALSE(legend->isVisible());
    // Painting at that size must not fail either.
    EXPECT_FALSE(viewport->grab().isNull());
}

TEST_F(TarsilAppPreviewTest, AHiddenPageLetsThePictureGoAndComesBackAsTheUserLeftIt) {
    ProjectState state = model->state();
    state.comparePinnedLegend = true;
    model->setState(state);
    comparing(2);
    QWidget page;
    auto* viewport = new PreviewViewport(*model, &page);
    viewport->resize(616, 416);
    AppTheme::apply(&page);
    page.resize(616, 416);
    page.show();
    layoutNow();
    QScrollArea* scroll = viewport->scrollView();
    ASSERT_NE(scroll, nullptr);
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum() / 3);
    const int scrolledTo = scroll->horizontalScrollBar()->value();
    ASSERT_GT(scrolledTo, 0);

    page.hide();
    EXPECT_FALSE(model->previewImage());
    EXPECT_FALSE(model->compareLegendImage());
    EXPECT_EQ(viewport->scrollView(), scroll) << "the zoomed view waits for the page";
    model->setCompareZoom(3);
    h.scheduler->advance(2s);
    EXPECT_FALSE(model->previewImage());

    page.show();
    layoutNow();
    ASSERT_TRUE(model->previewImage());
    EXPECT_FALSE(viewport->isBusy());
    EXPECT_EQ(viewport->scrollView(), scroll);
    EXPECT_TRUE(viewport->legend()->isVisible());
    // The zoom changed while hidden, so the bar moved to keep the same point
    // in the middle: at a third of the chart, not back at its start.
    EXPECT_GT(scroll->horizontalScrollBar()->value(), scrolledTo);

    // Gone while shown: no view shows the picture any more, and the next
    // one to come and go is the only one counted.
    delete viewport;
    EXPECT_FALSE(model->previewImage());
    model->previewViewShown();
    EXPECT_TRUE(model->previewImage());
    model->previewViewHidden();
    EXPECT_FALSE(model->previewImage());
}

class TarsilAppPreviewPanelTest : public TarsilAppPreviewTest {
protected:
    PreviewPanel* showPanel() {
        panelHost = std::make_unique<PreviewPanel>(*model, false);
        AppTheme::apply(panelHost.get());
        panelHost->resize(820, 620);
        panelHost->show();
        layoutNow();
        return panelHost.get();
    }
    void TearDown() override {
        panelHost.reset();
        TarsilAppPreviewTest::TearDown();
    }
    std::unique_ptr<PreviewPanel> panelHost;
};

TEST_F(TarsilAppPreviewPanelTest, ZoomControlsFollowTheZoomAndOnlyShowWhileComparing) {
    settle();
    PreviewPanel* panel = showPanel();
    EXPECT_FALSE(panel->zoomControls()->isVisible());
    EXPECT_TRUE(panel->desqueezeToggle()->isVisible());

    QTest::mouseClick(panel->modePicker()->segment(2), Qt::LeftButton);
    EXPECT_EQ(model->previewMode(), PreviewMode::compare);
    settle();
    EXPECT_TRUE(panel->zoomControls()->isVisible());
    EXPECT_FALSE(panel->desqueezeToggle()->isVisible());

    struct Case {
        double zoom;
        const char* readout;
        bool outAndFit;
        bool in;
    };
    const Case cases[] = {
        {1.0, "100%", false, false}, {1.001, "100%", false, true}, {1.25, "125%", true, true},
        {1.5625, "156%", true, true}, {7.999, "800%", true, false}, {8.0, "800%", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        model->setCompareZoom(c.zoom);
        EXPECT_EQ(panel->zoomReadout()->text(), QString::fromLatin1(c.readout));
        EXPECT_EQ(panel->zoomOutButton()->isEnabled(), c.outAndFit);
        EXPECT_EQ(panel->fitButton()->isEnabled(), c.outAndFit);
        EXPECT_EQ(panel->zoomInButton()->isEnabled(), c.zoom < 7.999);
    }
    model->setCompareZoom(7.5);
    QTest::mouseClick(panel->zoomInButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(model->compareZoom(), 8);
    QTest::mouseClick(panel->zoomOutButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(model->compareZoom(), 6.4);
    QTest::mouseClick(panel->fitButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(model->compareZoom(), 1);
}

// Whatever the column's width and the tab, the bar's controls never lie over
// the mode picker: beside it where there is room, else below it.
TEST_F(TarsilAppPreviewPanelTest, TheBarsControlsNeverCoverTheModePicker) {
    settle();
    PreviewPanel* panel = showPanel();
    for (const PreviewMode mode : {PreviewMode::frameLines, PreviewMode::leader, PreviewMode::compare}) {
        model->setPreviewMode(mode);
        settle();
        QWidget* controls = mode == PreviewMode::compare ? panel->zoomControls()
                                                         : static_cast<QWidget*>(panel->desqueezeToggle());
        for (int width = 320; width <= 760; width += 20) {
            SCOPED_TRACE(testing::Message() << toString(mode) << " at " << width << " px");
            panel->resize(width, 620);
            layoutNow();
            const auto rectOf = [panel](const QWidget* widget) {
                return QRect(widget->mapTo(panel, QPoint(0, 0)), widget->size());
            };
            const QRect picker = rectOf(panel->modePicker());
            const QRect shown = rectOf(controls);
            const QRect window = rectOf(panel->windowButton());
            for (const QRect& rect : {picker, shown, window})
                EXPECT_TRUE(panel->rect().contains(rect)) << rect.x() << "," << rect.y();
            EXPECT_FALSE(picker.intersects(shown));
            EXPECT_FALSE(picker.intersects(window));
            EXPECT_FALSE(shown.intersects(window));
            // From the width the page gives it for one line, one line in every tab.
            if (width >= panel->oneLineWidth()) EXPECT_LT(shown.top(), picker.bottom());
            EXPECT_LT(rectOf(panel->viewport()).top(), panel->height());
        }
    }
}

TEST_F(TarsilAppPreviewPanelTest, ModeDesqueezeAndTestImageChangesRender) {
    settle();
    PreviewPanel* panel = showPanel();
    QSignalSpy renders(model.get(), &ProjectViewModel::previewImageChanged);

    QTest::mouseClick(panel->desqueezeToggle(), Qt::LeftButton);
    EXPECT_TRUE(model->desqueezePreview());
    h.scheduler->advance(1s);
    EXPECT_EQ(renders.count(), 1);

    QTest::mouseClick(panel->testImageButton(TestImage::colorBars), Qt::LeftButton);
    EXPECT_EQ(model->testImage(), TestImage::colorBars);
    h.scheduler->advance(1s);
    EXPECT_EQ(renders.count(), 2);

    QTest::mouseClick(panel->modePicker()->segment(1), Qt::LeftButton);
    h.scheduler->advance(1s);
    EXPECT_EQ(renders.count(), 3);

    // No squeeze: the toggle is unavailable but keeps what it stored.
    model->selectLensSqueeze(1.0);
    EXPECT_FALSE(panel->desqueezeToggle()->isEnabled());
    EXPECT_TRUE(model->desqueezePreview());
}

TEST_F(TarsilAppPreviewPanelTest, TheThreeModesAreSavedAsPicturesInTheBuildFolder) {
    // The real chart here, with one compared entry.
    auto options = h.options(false);
    options.renderers = ProjectViewModel::Renderers::standard();
    model = std::make_unique<ProjectViewModel>(test::setupFor("venice-2-8k", 2.0), std::move(options));
    model->recomputeAllFrameSizes();
    model->addComparisonFormat();
    ProjectState state = model->state();
    state.comparePinnedLegend = true;
    state.frameLeader.title.text = "DAY 3";
    model->setState(state);
    settle();
    PreviewPanel* panel = showPanel();
    const QString dir = QStringLiteral(TARSIL_VIEWS_TEST_OUTPUT_DIR "/pages");
    QDir().mkpath(dir);
    const std::pair<PreviewMode, const char*> modes[] = {{PreviewMode::frameLines, "preview-frame-lines.png"},
                                                         {PreviewMode::leader, "preview-leader.png"},
                                                         {PreviewMode::compare, "preview-compare.png"}};
    for (const auto& [mode, name] : modes) {
        model->setPreviewMode(mode);
        settle();
        const QImage picture = panel->grab().toImage();
        ASSERT_TRUE(picture.save(dir + "/" + name));
        // The picture is drawn inside the viewport, not just the canvas.
        const QPoint centre = panel->viewport()->mapTo(panel, panel->viewport()->rect().center());
        EXPECT_NE(picture.pixelColor(centre), AppTheme::canvas()) << name;
    }
    // Zoomed in, scrolled to the middle, with the legend pinned over it.
    model->setCompareZoom(2.5);
    settle();
    ASSERT_NE(panel->viewport()->scrollView(), nullptr);
    ASSERT_TRUE(panel->grab().save(dir + "/preview-compare-zoomed.png"));
    // The zoomed chart draws the rendered chart, not just its background.
    const QImage chart = panel->viewport()->scrollView()->widget()->grab().toImage();
    const QImage expected = model->previewImage()->scaled(chart.size());
    int brightest = 0;
    for (int y = 0; y < chart.height(); y += 7) {
        for (int x = 0; x < chart.width(); x += 7) {
            const int lightness = expected.pixelColor(x, y).lightness();
            brightest = std::max(brightest, lightness);
            // Smooth scaling may shift a hairline by a pixel; a sampled
            // pixel stays close to the chart's own.
            if (std::abs(chart.pixelColor(x, y).lightness() - lightness) > 96) {
                ADD_FAILURE() << "differs at " << x << ", " << y;
                return;
            }
        }
    }
    EXPECT_GT(brightest, 100) << "the sampled chart has lines and text";
}

TEST_F(TarsilAppPreviewPanelTest, ThePageShowsThePreviewOverTheSensorFactsAcrossTheOutputColumn) {
    settle();
    auto page = std::make_unique<ContentView>(*model, std::make_shared<reelkit::test::ManualScheduler>());
    page->resize(1280, 850);
    page->show();
    layoutNow();
    QWidget* column = page->outputColumn();
    auto* preview = column->findChild<PreviewPanel*>();
    auto* sensor = column->findChild<SensorInfoPanel*>();
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(sensor, nullptr);
    EXPECT_FALSE(preview->isPopout());
    const int inner = column->width() - 2 * ContentView::columnInset;
    EXPECT_EQ(preview->width(), inner);
    EXPECT_EQ(sensor->width(), inner);
    EXPECT_LT(preview->geometry().bottom(), sensor->geometry().top());
    // The preview takes the height the sensor facts leave.
    EXPECT_GT(preview->height(), 400);
    EXPECT_EQ(sensor->geometry().bottom() + 1, column->height() - ContentView::columnInset);
}

} // namespace
} // namespace tarsil::app
