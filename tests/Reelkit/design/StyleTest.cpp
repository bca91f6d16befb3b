/*
 * Draws widgets and icons under the design style and checks the result in two ways: by reading
 * pixels from grabbed images, and by asking for size hints and sub-control rectangles. A grab is a
 * snapshot, so where a test changes a widget it settles the layout and then grabs again. Expected
 * colours come from the tokens and follow a change of palette. Paddings, groove sizes and frame
 * widths are written out as numbers and have to be changed together with the style.
 */
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QToolButton>

#include "DesignTest.h"
#include "design/DSButton.h"
#include "design/DSDesignStyle.h"
#include "design/DSTabBar.h"
#include "design/DSTokens.h"

namespace reelkit {
namespace {

using StyleTest = test::DesignTest;

// Renders the widget afresh on each call, so the colour is that of its present state. The point
// must lie inside the widget: outside it the colour is invalid, and an EXPECT_NE against a token
// would pass without testing anything.
QColor pixel(QWidget* widget, QPoint at) {
    return widget->grab().toImage().pixelColor(at);
}

TEST_F(StyleTest, ButtonsAreDrawnByVariantStateAndFocus) {
    auto* start = new DSButton("Start", DSButton::Variant::primary);
    auto* stop = new DSButton("Stop", DSButton::Variant::neutral);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->addWidget(start);
    layout->addWidget(stop);
    show(row);
    // Four pixels in at half height is past the border but still in the left padding, so the fill
    // is read and not a letter of the title.
    const QPoint inside(4, start->height() / 2);
    // Column 0 is the border itself, where the focus outline appears.
    const QPoint edge(0, stop->height() / 2);
    EXPECT_EQ(pixel(start, inside).rgb(), DS::Color::accent().rgb());
    // Read before the focus is set, so that the match further down can only come from the focus.
    EXPECT_NE(pixel(stop, edge).rgb(), DS::Color::accent().rgb());

    // The focus shows as an accent outline.
    stop->setFocus(Qt::TabFocusReason);
    layoutNow();
    EXPECT_EQ(pixel(stop, edge).rgb(), DS::Color::accent().rgb());

    start->setEnabled(false);
    layoutNow();
    EXPECT_NE(pixel(start, inside).rgb(), DS::Color::accent().rgb());
}

TEST_F(StyleTest, ButtonWidthsAreTheirTextAndPadding) {
    // Bordered buttons add their 1-pixel border to the padding; tabs and
    // segments have none.
    struct Case {
        const char* name;
        QPushButton* button;
        // Pixels beyond the text, both sides together: 2 * (12 + 1) = 26 for the button, 2 * (10 +
        // 1) = 22 for the compact one and 2 * 12 = 24 for the segment.
        int extra;
    };
    auto* segments = new DSSegmented({{1, "Grouped"}, {2, "Per camera"}});
    show(segments);
    const Case cases[] = {
        {"button", new DSButton("Add Directory", DSButton::Variant::neutral), 2 * (12 + 1)},
        {"compact", new DSButton("Browse", DSButton::Variant::ghost, {.compact = true}), 2 * (10 + 1)},
        {"segment", segments->buttons().front(), 2 * 12},
    };
    for (const Case& c : cases) {
        // QPushButton measures its own title with the same flag, so both widths come from the same
        // metrics and round alike.
        const int text = c.button->fontMetrics().size(Qt::TextShowMnemonic, c.button->text()).width();
        EXPECT_EQ(c.button->sizeHint().width(), text + c.extra) << c.name;
        // The two buttons made in the table never get a parent and are freed here. The segment
        // belongs to its control and must not be.
        if (!c.button->parent()) delete c.button;
    }
}

TEST_F(StyleTest, SelectedSegmentTakesTheAccent) {
    auto* segments = show(new DSSegmented({{1, "Grouped"}, {2, "Per camera"}}));
    // The selection goes by id, not position: the ids are 1 and 2, so 2 is the last button.
    segments->setSelection(2);
    layoutNow();
    QPushButton* first = segments->buttons().front();
    QPushButton* second = segments->buttons().back();
    // Row 3 is above the letters, so the fill is read. The point is worked out from the second
    // button but used on both, so it must fall within the first one too.
    const QPoint middle(second->width() / 2, 3);
    EXPECT_EQ(pixel(second, middle).rgb(), DS::Color::accent().rgb());
    EXPECT_NE(pixel(first, middle).rgb(), DS::Color::accent().rgb());
}

TEST_F(StyleTest, ScrollBarsAreASliderInAThinGroove) {
    auto* bar = show(new QScrollBar(Qt::Vertical), 100);
    bar->setFixedHeight(204);
    bar->setRange(0, 100);
    bar->setPageStep(100);
    layoutNow();
    EXPECT_EQ(bar->width(), 10);
    // The option is filled in by hand, since the bar's own initStyleOption is protected. This also
    // lets the test place the slider without moving the bar.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.sliderPosition = 100;
    QStyle* style = bar->style();
    const QRect groove = style->subControlRect(QStyle::CC_ScrollBar, &option,
                                               QStyle::SC_ScrollBarGroove, bar);
    // Two pixels are left free on each side: 10 - 4 = 6 wide and 204 - 4 = 200 high.
    EXPECT_EQ(groove, QRect(2, 2, 6, 200));
    // Half the content shows, so the slider is half the groove, at its end.
    const QRect slider = style->subControlRect(QStyle::CC_ScrollBar, &option,
                                               QStyle::SC_ScrollBarSlider, bar);
    // Groove times page over range plus page: 200 * 100 / (100 + 100) = 100. At the maximum
    // position the slider covers rows 102 to 201.
    EXPECT_EQ(slider.height(), 100);
    EXPECT_EQ(slider.bottom(), groove.bottom());
    EXPECT_TRUE(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar)
                    .isEmpty());
    // Row 20 is in the groove above the slider, which starts at row 102, so a press there pages
    // back.
    EXPECT_EQ(style->hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(5, 20), bar),
              QStyle::SC_ScrollBarSubPage);

    // Nothing to scroll: the slider fills the groove.
    option.maximum = 0;
    option.sliderPosition = 0;
    EXPECT_EQ(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar),
              groove);
}

TEST_F(StyleTest, BoxedLabelsKeepTheirTextInsideTheBorder) {
    auto* label = show(new QLabel("Preston"), 200);
    DS::setBox(label, DS::Color::accent(), DS::Color::border1(), 4);
    layoutNow();
    EXPECT_EQ(label->frameWidth(), 1);
    EXPECT_EQ(label->contentsRect(), label->rect().adjusted(1, 1, -1, -1));
    // The text starts at the left, so three pixels from the right edge there is only fill, just
    // inside the border.
    EXPECT_EQ(pixel(label, QPoint(label->width() - 3, label->height() / 2)).rgb(),
              DS::Color::accent().rgb());

    // Without a border there is no frame to make room for.
    DS::setBox(label, DS::Color::accent(), QColor(0, 0, 0, 0), 4);
    layoutNow();
    // A border colour with alpha 0 counts as no border, and the frame left by the first call has
    // to go.
    EXPECT_EQ(label->frameWidth(), 0);
}

TEST_F(StyleTest, BareToolButtonsDrawNoPanel) {
    auto* plain = new QToolButton;
    plain->setText("x");
    auto* bare = new QToolButton;
    bare->setText("x");
    DS::makeBare(bare);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->addWidget(plain);
    layout->addWidget(bare);
    show(row);
    const QImage image = bare->grab().toImage();
    // The row's corner lies in the layout's margin, which no button covers, so it gives the colour
    // both buttons stand on.
    const QImage background = row->grab(QRect(0, 0, 2, 2)).toImage();
    // Its corner shows what lies beneath; the plain one draws its panel there.
    EXPECT_EQ(image.pixelColor(1, 1).rgb(), background.pixelColor(1, 1).rgb());
    // Without this comparison the check above would also pass under a style that draws no panel
    // for any tool button.
    EXPECT_NE(plain->grab().toImage().pixelColor(1, 1).rgb(), background.pixelColor(1, 1).rgb());
}

// The menu bar's overflow button is drawn from the theme's own drawings,
// in the secondary text colour.
TEST_F(StyleTest, ToolBarExtensionIconsAreTheThemesChevrons) {
    for (const auto which : {QStyle::SP_ToolBarHorizontalExtensionButton,
                             QStyle::SP_ToolBarVerticalExtensionButton}) {
        const QIcon icon = QApplication::style()->standardIcon(which);
        ASSERT_FALSE(icon.isNull());
        const QImage image = icon.pixmap(QSize(10, 10)).toImage();
        QColor strongest(Qt::transparent);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > strongest.alpha()) strongest = image.pixelColor(x, y);
        const QColor text = DS::Color::text2();
        // Thin strokes cover no pixel whole: at most the colour's own alpha.
        EXPECT_GT(strongest.alpha(), 0) << which;
        // The extra 1 allows for rounding in the alpha.
        EXPECT_LE(strongest.alpha(), text.alpha() + 1) << which;
        // Colours read back from premultiplied, translucent pixels are slightly off, hence the
        // tolerance.
        EXPECT_NEAR(strongest.red(), text.red(), 2) << which;
        EXPECT_NEAR(strongest.blue(), text.blue(), 2) << which;
    }
}

} // namespace
} // namespace reelkit
