/*
 * Checks the basic controls by clicking them and by reading the pixels they paint. Each test shows
 * a control in the fixture's window, changes its state, then looks at its sizes, its signals or a
 * picture of it painted over black. Black thus stands for "nothing drawn here" in the colour
 * checks. Hovering depends on where the pointer is, so tests about it move the pointer explicitly
 * and leave it in a neutral corner at the end.
 */
#include <QHBoxLayout>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "TarsilApp/views/AppCheckbox.h"
#include "TarsilApp/views/LabeledRow.h"
#include "TarsilApp/views/PanelParts.h"
#include "TarsilApp/views/Section.h"
#include "TarsilApp/views/SegmentedPicker.h"
#include "ViewsTest.h"

namespace tarsil::app {
namespace {

using TarsilAppControlsTest = test::ViewsTest;

// Renders with DrawChildren alone, without the window background, so areas the control leaves
// unpainted keep the black fill. The corner and empty-box checks depend on this.
QImage controlsTestGrab(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    widget->render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// A point inside the box but clear of the tick: the box's fill shows there.
QPoint controlsTestBoxFillPoint(const AppCheckbox* box) {
    // The offset of 2.5 pixels from the corner clears the box's edge. A larger one could run into
    // the tick, a smaller one into the border.
    return (box->boxRect().topLeft() + QPointF(2.5, 2.5)).toPoint();
}

// Compares red, green and blue one by one and ignores alpha. The default of 6 absorbs rounding and
// smoothing; a tolerance of 0 asks for the exact colour.
bool controlsTestNear(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The brightest pixel of `image`: the colour of text drawn on black.
QColor controlsTestBrightest(const QImage& image) {
    // Smoothed letter edges mix with the black and come out darker, so the pixel with the highest
    // HSV value is one fully covered by the text. An image with nothing drawn gives black.
    QColor brightest(Qt::black);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).valueF() > brightest.valueF())
                brightest = image.pixelColor(x, y);
    return brightest;
}

TEST_F(TarsilAppControlsTest, CheckboxFlipsOnBoxAndLabelOnlyWhileEnabled) {
    struct Case {
        const char* name;
        bool enabled;
        bool clickLabel;
        bool checkedAfter;
    };
    const Case cases[] = {
        {"box, enabled", true, false, true},
        {"label, enabled", true, true, true},
        {"box, disabled", false, false, false},
        {"label, disabled", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new checkbox for each case, so every one starts unchecked and a single click is enough
        // to tell the outcome.
        auto* box = show(new AppCheckbox("Show centre marker"));
        box->setEnabled(c.enabled);
        QSignalSpy clicked(box, &QAbstractButton::clicked);
        // Four pixels from the right edge is over the label, well away from the box, which shows
        // that the whole control takes the click.
        const QPoint at = c.clickLabel ? QPoint(box->width() - 4, box->height() / 2)
                                       : box->boxRect().center().toPoint();
        QTest::mouseClick(box, Qt::LeftButton, {}, at);
        EXPECT_EQ(box->isChecked(), c.checkedAfter);
        // A disabled box must not only stay unchecked but also send no clicked signal.
        EXPECT_EQ(clicked.count(), c.checkedAfter ? 1 : 0);
    }
}

TEST_F(TarsilAppControlsTest, CheckboxDrawsAccentBoxWithCanvasTickOrEmptyOutline) {
    auto* box = show(new AppCheckbox("Centre marker"));
    box->setChecked(true);
    const QImage on = controlsTestGrab(box);
    EXPECT_TRUE(controlsTestNear(on.pixelColor(controlsTestBoxFillPoint(box)), AppTheme::accent()));
    // The tick is drawn in the canvas colour somewhere in the box.
    bool tickSeen = false;
    // Shrunk by 3 pixels on each side so that the border cannot be taken for the tick. The tick's
    // exact place is left open: one matching pixel is enough, with a wider tolerance because its
    // thin line is smoothed.
    const QRect inner = box->boxRect().toRect().adjusted(3, 3, -3, -3);
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            tickSeen = tickSeen || controlsTestNear(on.pixelColor(x, y), AppTheme::canvas(), 10);
    EXPECT_TRUE(tickSeen);

    box->setChecked(false);
    const QImage off = controlsTestGrab(box);
    // Unchecked, the inside stays black, so only an outline is drawn and no fill.
    EXPECT_TRUE(controlsTestNear(off.pixelColor(controlsTestBoxFillPoint(box)), Qt::black));

    box->setChecked(true);
    box->setEnabled(false);
    const QImage dimmed = controlsTestGrab(box);
    const QColor accent = AppTheme::accent();
    // A disabled box is painted at 45% opacity. Over black that simply scales each channel: a
    // value of 200 becomes 90.
    EXPECT_TRUE(controlsTestNear(dimmed.pixelColor(controlsTestBoxFillPoint(box)),
                                 QColor::fromRgbF(accent.redF() * 0.45, accent.greenF() * 0.45,
                                                  accent.blueF() * 0.45)));
}

// Without an action there is no reset button at all, and the getter gives null. With one, each
// click runs it once, whether the section is open or collapsed, and leaves that state alone.
TEST_F(TarsilAppControlsTest, SectionResetLinkOnlyWithAnActionAndItKeepsTheExpansion) {
    auto* plain = show(new Section("Export"));
    EXPECT_EQ(plain->resetButton(), nullptr);

    int resets = 0;
    auto* section = show(new Section("Camera", [&resets] { ++resets; }));
    ASSERT_NE(section->resetButton(), nullptr);
    EXPECT_EQ(section->resetButton()->text(), "Reset");
    QTest::mouseClick(section->resetButton(), Qt::LeftButton);
    QTest::mouseClick(section->resetButton(), Qt::LeftButton);
    EXPECT_EQ(resets, 2);
    EXPECT_TRUE(section->isExpanded());

    section->setExpanded(false);
    QTest::mouseClick(section->resetButton(), Qt::LeftButton);
    EXPECT_EQ(resets, 3);
    EXPECT_FALSE(section->isExpanded());
}

TEST_F(TarsilAppControlsTest, SectionResetLinkIsItsTextAloneInTheAccentDarkerWhilePressed) {
    auto* section = show(new Section("Camera", [] {}));
    auto* reset = section->resetButton();
    // No button face around it: exactly as large as its text.
    EXPECT_EQ(reset->size(), reset->fontMetrics().size(Qt::TextShowMnemonic, "Reset"));

    struct Case {
        const char* name;
        bool down;
        bool enabled;
        QColor text;
    };
    // darker(130) divides the brightness by 1.3. The disabled link keeps the plain accent, so it
    // is not dimmed as a disabled checkbox is.
    const Case cases[] = {
        {"idle", false, true, AppTheme::accent()},
        {"pressed", true, true, AppTheme::accent().darker(130)},
        {"disabled", false, false, AppTheme::accent()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset->setDown(c.down);
        reset->setEnabled(c.enabled);
        const QImage image = controlsTestGrab(reset);
        // The tolerance is tight because the brightest pixel should be pure text colour, and the
        // pressed shade has to be told from the idle one.
        EXPECT_TRUE(controlsTestNear(controlsTestBrightest(image), c.text, 2));
        // Nothing but the letters: the corners keep what lies behind.
        EXPECT_TRUE(controlsTestNear(image.pixelColor(0, 0), Qt::black, 0));
    }
}

TEST_F(TarsilAppControlsTest, BorderedButtonFaceFollowsItsState) {
    auto* row = show(new QWidget);
    auto* layout = new QHBoxLayout(row);
    auto* plain = new BorderedButton("Open Project…", false, row);
    auto* prominent = new BorderedButton("Export Image…", true, row);
    layout->addWidget(plain);
    layout->addWidget(prominent);
    layoutNow();
    for (auto* button : {plain, prominent}) {
        // 4 px of padding and the border round a line of at least 18.
        EXPECT_EQ(button->height(), 28);
        // The extra 26 pixels are the space to both sides of the text, 13 on each. In height, 18
        // for the line plus twice 4 of padding leaves 2 of the 28 for the border.
        EXPECT_EQ(button->width(),
                  button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width() + 26);
    }

    enum class State { idle, hovered, pressed, disabled };
    struct Case {
        const char* name;
        BorderedButton* button;
        State state;
        QColor face;
    };
    const QColor raised = AppTheme::surfaceRaised();
    const QColor accent = AppTheme::accent();
    // lighter(112) and darker(112) multiply and divide the brightness by 1.12. A disabled
    // prominent button falls back to the raised colour and so looks like a plain one.
    const Case cases[] = {
        {"idle", plain, State::idle, raised},
        {"hovered", plain, State::hovered, raised.lighter(112)},
        {"pressed", plain, State::pressed, raised.darker(112)},
        {"disabled", plain, State::disabled, raised},
        {"prominent idle", prominent, State::idle, accent},
        {"prominent hovered", prominent, State::hovered, accent.lighter(112)},
        {"prominent pressed", prominent, State::pressed, accent.darker(112)},
        {"prominent disabled", prominent, State::disabled, raised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.button->setEnabled(c.state != State::disabled);
        c.button->setDown(c.state == State::pressed);
        // For the other states the pointer goes to the row's corner, or a button would keep the
        // hover colour of the case before it.
        QTest::mouseMove(c.state == State::hovered ? static_cast<QWidget*>(c.button) : row,
                         c.state == State::hovered ? c.button->rect().center() : QPoint(0, 0));
        layoutNow();
        // Inside the border, left of the centred text.
        const QImage image = controlsTestGrab(c.button);
        EXPECT_TRUE(controlsTestNear(image.pixelColor(4, c.button->height() / 2), c.face, 1));
        // Released again, as the same two buttons serve all eight cases.
        c.button->setDown(false);
    }
    QTest::mouseMove(row, QPoint(0, 0));
}

TEST_F(TarsilAppControlsTest, CollapsingASectionHidesItsBodyAndFlipsChevronAndTooltip) {
    auto* section = show(new Section("Frame Leader"));
    auto* body = new QWidget;
    body->setFixedHeight(120);
    section->addWidget(body);
    layoutNow();
    auto* header = static_cast<SectionHeaderButton*>(section->headerButton());
    EXPECT_EQ(header->chevronName(), "chevron.down");
    EXPECT_EQ(header->toolTip(), "Collapse Frame Leader");
    // Taken while the section is open, as the reference for how much height the collapse gives
    // back.
    const int expandedHeight = section->sizeHint().height();

    QTest::mouseClick(header, Qt::LeftButton);
    layoutNow();
    EXPECT_FALSE(section->isExpanded());
    EXPECT_FALSE(body->isVisible());
    EXPECT_EQ(header->chevronName(), "chevron.right");
    EXPECT_EQ(header->toolTip(), "Expand Frame Leader");
    // Only the margins and the header remain: no gap or spacing below it.
    EXPECT_EQ(section->sizeHint().height(), 2 * Section::margin + header->sizeHint().height());
    // The section must shrink by more than the body's 120 pixels, because the spacing between
    // header and body has to go too.
    EXPECT_LT(section->sizeHint().height(), expandedHeight - 120);

    // A new section with the same title starts open, so the collapse is not remembered by title.
    auto* again = show(new Section("Frame Leader"));
    EXPECT_TRUE(again->isExpanded());
}

// A label that fits keeps its font untouched. One that does not fit first gets tighter letter
// spacing, and only if that is not enough a smaller size, never below 85% of the original: 10
// points may shrink to 8.5. The 0.01 allows for floating-point rounding.
TEST_F(TarsilAppControlsTest, LabeledRowLabelFitsOnOneLineByTighteningThenShrinking) {
    const QFont font = AppTheme::bodyFont();
    EXPECT_EQ(LabeledRow::fittedFont(font, "Codec", LabeledRow::labelWidth), font);

    const QString longLabel = "Sensor area used for the frame-line document";
    const QFont fitted = LabeledRow::fittedFont(font, longLabel, LabeledRow::labelWidth);
    EXPECT_LT(fitted.letterSpacing(), 0);
    EXPECT_GE(fitted.pointSizeF(), font.pointSizeF() * 0.85 - 0.01);
    EXPECT_LT(fitted.pointSizeF(), font.pointSizeF());

    // Slightly too long: tightening alone is enough and the size stays.
    QString nearly = "Resolution";
    // Grows the word until one more "x" would no longer fit, then adds two. The result is too wide
    // by roughly one to two letters with any font, little enough for tightening to make up.
    while (QFontMetricsF(font).horizontalAdvance(nearly + "x") <= LabeledRow::labelWidth)
        nearly += "x";
    nearly += "xx";
    const QFont tightened = LabeledRow::fittedFont(font, nearly, LabeledRow::labelWidth);
    EXPECT_LT(tightened.letterSpacing(), 0);
    EXPECT_EQ(tightened.pointSizeF(), font.pointSizeF());

    auto* row = show(new LabeledRow(longLabel, new QWidget));
    EXPECT_EQ(row->labelWidget()->width(), LabeledRow::labelWidth);
    EXPECT_GE(row->height(), LabeledRow::rowMinimumHeight);
}

// Left to itself the strip is as wide as its segments together, with no gaps. A width of 200 does
// not divide evenly by three, yet the strip must come out at exactly 200.
TEST_F(TarsilAppControlsTest, SegmentedPickerIsExactly28HighAndTheGivenWidth) {
    auto* natural = show(new SegmentedPicker({"A", "B", "C"}));
    EXPECT_EQ(natural->height(), SegmentedPicker::segmentHeight);
    int segments = 0;
    for (int i = 0; i < natural->count(); ++i) segments += natural->segment(i)->sizeHint().width();
    EXPECT_EQ(natural->width(), segments);

    auto* sized = show(new SegmentedPicker({"A", "B", "C"}));
    sized->setFixedPickerWidth(200);
    layoutNow();
    EXPECT_EQ(sized->size(), QSize(200, 28));
    for (int i = 0; i < sized->count(); ++i) EXPECT_EQ(sized->segment(i)->height(), 28);
}

TEST_F(TarsilAppControlsTest,
       SegmentedPickerShowsTheChosenSegmentInTheAccentAndTheOneUnderThePointerLighter) {
    auto* picker = show(new SegmentedPicker({"Digital", "Film", "All"}));
    // Over each segment in turn, ending on the first, so that none keeps the
    // hover of wherever the pointer was when the window opened.
    for (int i = picker->count() - 1; i >= 0; --i)
        QTest::mouseMove(picker->segment(i), picker->segment(i)->rect().center());
    picker->setCurrentIndex(1);
    picker->setSegmentEnabled(2, false);
    layoutNow();
    const QImage image = controlsTestGrab(picker);
    const QColor raised = AppTheme::surfaceRaised();
    // One face per segment in order: the first is under the pointer and lighter, the second is
    // chosen and in the accent, the third is disabled and plain.
    const QColor faces[] = {raised.lighter(118), AppTheme::accent(), raised};
    for (int i = 0; i < picker->count(); ++i) {
        SCOPED_TRACE(i);
        // Above the title, clear of the hairline.
        const QPoint inside = picker->segment(i)->geometry().center() - QPoint(0, 10);
        EXPECT_TRUE(controlsTestNear(image.pixelColor(inside), faces[i], 1));
    }
    // Only the strip's ends are rounded: its corners let the black through,
    // the joins between segments do not.
    EXPECT_TRUE(controlsTestNear(image.pixelColor(0, 0), Qt::black, 0));
    EXPECT_TRUE(controlsTestNear(image.pixelColor(picker->width() - 1, 0), Qt::black, 0));
    EXPECT_FALSE(controlsTestNear(image.pixelColor(picker->segment(1)->x(), 0), Qt::black, 10));
    QTest::mouseMove(host.get(), QPoint(0, 0));
}

// The expected differences count both sides of a title. Going from the standard padding to 6 takes
// 4 pixels off a segment, which puts the standard at 8; going to 10 adds 4 to each segment and so
// 8 to the strip of two.
TEST_F(TarsilAppControlsTest, SegmentPaddingSetsTheSpaceBesideEachTitle) {
    auto* box = show(new QWidget);
    auto* column = new QVBoxLayout(box);
    auto* standard = new SegmentedPicker({"Frame Lines", "Leader"}, box);
    auto* tight = new SegmentedPicker(box);
    // Set before any segment exists, so it has to apply to those added later. The second half of
    // the test covers the opposite order.
    tight->setSegmentPadding(6);
    tight->addSegment("Frame Lines");
    tight->addSegment("Leader");
    column->addWidget(standard, 0, Qt::AlignLeft);
    column->addWidget(tight, 0, Qt::AlignLeft);
    layoutNow();
    QList<int> widths;
    for (int i = 0; i < standard->count(); ++i)
        widths << standard->segment(i)->sizeHint().width();
    for (int i = 0; i < tight->count(); ++i)
        EXPECT_EQ(tight->segment(i)->sizeHint().width(), widths[i] - 4);

    // Set afterwards, it reaches the segments already there.
    standard->setSegmentPadding(10);
    layoutNow();
    for (int i = 0; i < standard->count(); ++i)
        EXPECT_EQ(standard->segment(i)->sizeHint().width(), widths[i] + 4);
    EXPECT_EQ(standard->width(), widths[0] + widths[1] + 8);
}

// The signal means that the user chose something else. Setting the tag or index from code stays
// silent, and so do clicks on a disabled segment or on the one already chosen.
TEST_F(TarsilAppControlsTest, SegmentedPickerReportsOnlyUserChoicesOfEnabledOtherSegments) {
    auto* picker = show(new SegmentedPicker);
    picker->addSegment("Top", QString("top"));
    picker->addSegment("Bottom", QString("bottom"));
    picker->addSegment("Both", QString("both"));
    QSignalSpy activated(picker, &SegmentedPicker::activated);

    picker->setCurrentTag(QString("bottom"));
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(activated.count(), 0);

    picker->setSegmentEnabled(2, false);
    QTest::mouseClick(picker->segment(2), Qt::LeftButton);
    QTest::mouseClick(picker->segment(1), Qt::LeftButton);
    EXPECT_EQ(activated.count(), 0);
    EXPECT_EQ(picker->currentIndex(), 1);

    QTest::mouseClick(picker->segment(0), Qt::LeftButton);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 0);
    EXPECT_EQ(picker->currentTag().toString(), "top");

    // Clearing the choice makes segment 0 a new choice again. Clicking it therefore reports a
    // second time, although it was also the last one reported.
    picker->setCurrentIndex(-1);
    EXPECT_EQ(picker->currentIndex(), -1);
    QTest::mouseClick(picker->segment(0), Qt::LeftButton);
    EXPECT_EQ(activated.count(), 2);
}

} // namespace
} // namespace tarsil::app
