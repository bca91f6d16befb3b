#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>

#include "design/DSElidedLabel.h"
#include "design/DSStyle.h"
#include "design/DSText.h"
#include "labels/views/TagsmithControls.h"
#include "labels/views/TagsmithPreviewPanel.h"
#include "labels/views/TagsmithPreviewWindow.h"
#include "labels/views/TagsmithView.h"
#include "labels/views/TagsmithZoomablePreview.h"
#include "view_model/TagsmithViewModelFixture.h"

namespace reelkit::test {
namespace {

class TagsmithPreviews : public TagsmithViewModelFixture {
protected:
    static bool shown(const QWidget* widget) {
        return widget && widget->isVisibleTo(widget->window());
    }

    /// A picture of `widget` at `size`, also saved in the build folder for
    /// people to look at.
    static QImage picture(QWidget& widget, QSize size, const char* name) {
        DS::applyTheme(*qApp);
        widget.resize(size);
        widget.show();
        // Nested layouts settle one level per turn of the event loop, and
        // replaced children go only with deferred deletes: turn it until no
        // child moves any more.
        const auto geometries = [&] {
            std::vector<QRect> all;
            for (const QWidget* child : widget.findChildren<QWidget*>())
                all.push_back(child->geometry());
            return all;
        };
        auto before = geometries();
        for (int turn = 0, still = 0; turn < 100 && still < 3; ++turn) {
            QTest::qWait(5);
            auto after = geometries();
            still = after == before ? still + 1 : 0;
            before = std::move(after);
        }
        const QImage image = widget.grab().toImage();
        image.save(QStringLiteral(TAGSMITH_PICTURES_DIR "/%1.png").arg(name));
        return image;
    }

    /// What a label preview shows inside the picture of its window.
    struct Drawn {
        bool inside = false;
        bool ink = false;
        bool stock = false;
        bool red = false;
    };
    static Drawn drawnIn(const QImage& picture, const QWidget& preview) {
        Drawn drawn;
        const QRect area(preview.mapTo(preview.window(), QPoint(0, 0)), preview.size());
        drawn.inside = QRect(QPoint(0, 0), picture.size()).contains(area);
        const QRect seen = area.intersected(QRect(QPoint(0, 0), picture.size()));
        for (int y = seen.top(); y <= seen.bottom(); ++y)
            for (int x = seen.left(); x <= seen.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                drawn.ink |= c.red() < 60 && c.green() < 60 && c.blue() < 60;
                drawn.stock |= c.red() > 235 && c.green() > 235 && c.blue() > 235;
                drawn.red |= c.red() > 160 && c.green() < 90 && c.blue() < 90;
            }
        return drawn;
    }
};

TEST_F(TagsmithPreviews, NavigationRowOfOneGroup) {
    TagsmithPreviewPanel panel(model());
    EXPECT_FALSE(shown(panel.content()));
    EXPECT_EQ(panel.emptyNote()->text(), "No labels to preview. Add a drive with a copy role.");
    EXPECT_FALSE(panel.windowButton()->isEnabled());

    model().setPrintBoxLabels(false);
    addNamed("A001");
    EXPECT_TRUE(shown(panel.content()));
    EXPECT_FALSE(panel.previousButton()->isEnabled());
    EXPECT_FALSE(panel.nextButton()->isEnabled());
    EXPECT_EQ(panel.positionLabel()->text(), "1 of 1");
    EXPECT_FALSE(shown(panel.copiesLabel()));
    model().setDriveLabelCopies(2);
    EXPECT_TRUE(shown(panel.copiesLabel()));
    EXPECT_EQ(panel.copiesLabel()->text(), "\u00d72");
    EXPECT_EQ(panel.copiesLabel()->toolTip(), "2 copies per set");
}

TEST_F(TagsmithPreviews, HeightsCaptionsAndHint) {
    TagsmithPreviewPanel panel(model());
    model().setPrintBoxLabels(false);
    addNamed("A001");
    const auto& label = model().renderedLabels().front();
    EXPECT_EQ(panel.preview()->height(), 250);
    EXPECT_EQ(panel.captionLabel()->text(),
              QStringLiteral("Screen preview \u00b7 %1 \u00d7 %2 dots \u00b7 TZe 24 mm")
                  .arg(label.widthDots)
                  .arg(label.heightDots));

    model().updateTapeSize(TagsmithTapeSize::dk62mm);
    model().setRedElement(TagsmithElement::driveName, true);
    model().setPreviewMode(TagsmithPreviewMode::print);
    EXPECT_EQ(panel.preview()->images().size(), 2u);
    EXPECT_EQ(panel.preview()->height(), 400);
    EXPECT_TRUE(panel.captionLabel()->text().startsWith("1-bit @ 300 dpi \u00b7 "));
    EXPECT_TRUE(panel.captionLabel()->text().endsWith(" \u00b7 black plane above red plane"));
    model().setRedElement(TagsmithElement::driveName, false);
    EXPECT_EQ(panel.preview()->height(), 250);

    EXPECT_FALSE(shown(panel.scrollHint()));
    panel.zoom().setValue(1.0015);
    EXPECT_TRUE(shown(panel.scrollHint()));
    panel.zoom().fit();
    EXPECT_FALSE(shown(panel.scrollHint()));
}

TEST_F(TagsmithPreviews, DeselectedTilesAreDimmed) {
    TagsmithPreviewPanel panel(model());
    model().setPrintBoxLabels(false);
    addNamed("A001");
    addNamed("A002");
    model().setGroupSelected(model().labelGroups()[1], false);
    const auto tiles = panel.tiles();
    ASSERT_EQ(tiles.size(), 2u);
    const auto opacity = [](QWidget* tile) {
        return static_cast<QGraphicsOpacityEffect*>(tile->graphicsEffect())->opacity();
    };
    EXPECT_DOUBLE_EQ(opacity(tiles[0]), 1.0);
    EXPECT_DOUBLE_EQ(opacity(tiles[1]), 0.45);
}

TEST_F(TagsmithPreviews, ZoomStepsPinchAndFitFloor) {
    TagsmithZoom zoom;
    TagsmithZoomControls controls(zoom);
    QStringList up;
    for (int i = 0; i < 10; ++i) {
        zoom.zoomIn();
        up << controls.percentLabel()->text();
    }
    EXPECT_EQ(up.join(' '), "125% 156% 195% 244% 305% 381% 477% 596% 745% 800%");
    EXPECT_FALSE(zoom.canZoomIn());
    QStringList down;
    for (int i = 0; i < 10; ++i) {
        zoom.zoomOut();
        down << controls.percentLabel()->text();
    }
    EXPECT_EQ(down.join(' '), "640% 512% 410% 328% 262% 210% 168% 134% 107% 100%");
    EXPECT_FALSE(zoom.canZoomOut());

    TagsmithZoomablePreview preview(zoom, 8);
    for (const auto& [magnification, expected] : {std::pair{0.3, 1.0}, std::pair{5.0, 8.0}}) {
        zoom.setValue(2.0);
        preview.pinch(magnification);
        EXPECT_EQ(preview.pinchBase(), std::optional(2.0));
        EXPECT_DOUBLE_EQ(zoom.value(), expected);
        preview.endPinch();
        EXPECT_FALSE(preview.pinchBase());
    }
    EXPECT_DOUBLE_EQ(TagsmithZoomablePreview::fitScale({QImage(100, 50, QImage::Format_RGB32)},
                                                       QSizeF(10, 10), 8),
                     0.0001);
    const std::vector<QImage> two(2, QImage(200, 100, QImage::Format_RGB32));
    EXPECT_DOUBLE_EQ(TagsmithZoomablePreview::fitScale(two, QSizeF(416, 224), 8), 1.0);
}

TEST_F(TagsmithPreviews, PreviewWindowIsOneAndRemembersNothingButItsFrame) {
    model().setPrintBoxLabels(false);
    addNamed("A001");
    addNamed("A002");
    auto* window = TagsmithPreviewWindow::open(model());
    EXPECT_EQ(TagsmithPreviewWindow::open(model()), window);
    EXPECT_EQ(window->positionLabel()->text(), "1 of 2");
    EXPECT_FALSE(window->previousButton()->isEnabled());
    window->labelMenu()->activated(1);
    EXPECT_EQ(model().focusedLabelID(), model().renderedLabels()[1].id());
    EXPECT_FALSE(window->nextButton()->isEnabled());
    window->zoom().setValue(3.0);

    QPointer<TagsmithPreviewWindow> closing(window);
    QTest::keyClick(window, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closing);
    EXPECT_FALSE(TagsmithPreviewWindow::current());
    EXPECT_TRUE(defaults.contains(TagsmithPreviewWindow::frameKey));

    window = TagsmithPreviewWindow::open(model());
    EXPECT_DOUBLE_EQ(window->zoom().value(), 1.0);
    window->showFullScreen();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(TagsmithPreviewWindow::current(), window);
    // Ctrl+W closes it as the desktop's viewers close, full screen or not.
    closing = window;
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_W));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closing);
    if (closing) closing->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(TagsmithPreviewWindow::defaultContentSize({1000, 600}), QSize(800, 300));
    EXPECT_EQ(TagsmithPreviewWindow::defaultContentSize({3000, 2000}), QSize(2400, 560));
}

TEST_F(TagsmithPreviews, ThePageDrawsItsLabelsInsideTheWindowAtEverySize) {
    {
        TagsmithView page(model());
        picture(page, {1280, 850}, "tagsmith-empty");
        EXPECT_TRUE(shown(page.previewPanel()->emptyNote()));
        EXPECT_FALSE(shown(page.previewPanel()->content()));
    }
    {
        auto settings = TagsmithSettings::defaults(project);
        settings.set.roleLabels = {};
        ASSERT_TRUE(model().applyData(settings.toJson().dump()));
        volumes->volumes = {volumeNamed("A001", "/media/u/A001", 2'000'000'000'000)};
        model().refreshMountedVolumes(false);
        addNamed("A001");
        addNamed("A002", Copy::clone);
        model().setDriveLabelCopies(2);
        TagsmithView page(model());
        const auto drawn =
            drawnIn(picture(page, {1280, 850}, "tagsmith-tze"), *page.previewPanel()->preview());
        EXPECT_TRUE(drawn.inside) << "the preview reaches past the window";
        EXPECT_TRUE(drawn.ink && drawn.stock) << "no label drawn in the preview";
        EXPECT_FALSE(drawn.red) << "red on a black-only tape";
        const auto narrow = drawnIn(picture(page, {800, 621}, "tagsmith-tze-minimum"),
                                    *page.previewPanel()->preview());
        EXPECT_TRUE(narrow.ink && narrow.stock) << "no label drawn in the preview";
    }
    {
        // A two-colour label shows its red on screen; the print preview shows
        // the two 1-bit planes the printer gets, both in black.
        model().updateTapeSize(TagsmithTapeSize::dk62mm);
        model().setRedElement(TagsmithElement::driveName, true);
        TagsmithView page(model());
        const auto screen = drawnIn(picture(page, {1280, 850}, "tagsmith-dk-red-screen"),
                                    *page.previewPanel()->preview());
        EXPECT_TRUE(screen.inside);
        EXPECT_TRUE(screen.ink && screen.stock);
        EXPECT_TRUE(screen.red) << "the red of a two-colour label is not drawn";

        model().setPreviewMode(TagsmithPreviewMode::print);
        const auto planes = drawnIn(picture(page, {1280, 850}, "tagsmith-dk-red-1bit"),
                                    *page.previewPanel()->preview());
        EXPECT_TRUE(planes.inside);
        EXPECT_TRUE(planes.ink && planes.stock);
        EXPECT_FALSE(planes.red) << "a 1-bit plane drawn in colour";

        auto* window = TagsmithPreviewWindow::open(model());
        auto* preview = window->findChild<TagsmithZoomablePreview*>();
        ASSERT_NE(preview, nullptr);
        const auto inWindow =
            drawnIn(picture(*window, {1100, 560}, "tagsmith-preview-window"), *preview);
        EXPECT_TRUE(inWindow.inside);
        EXPECT_TRUE(inWindow.ink && inWindow.stock);
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace reelkit::test
