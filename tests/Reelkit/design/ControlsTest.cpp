#include <QImage>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QProgressBar>
#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <functional>

#include "DesignTest.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSInput.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "support/Wheel.h"

namespace reelkit {
namespace {

using ControlsTest = test::DesignTest;

TEST_F(ControlsTest, InputSignalsOnlyUserEditsAndSwitchesTextColour) {
    auto* input = show(new DSInput({.placeholder = "None selected"}));
    QSignalSpy edited(input, &DSInput::edited);
    EXPECT_EQ(input->palette().color(QPalette::Text), DS::Color::text3());

    input->setValue("/media/card");
    input->setValue("/media/card");
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(input->palette().color(QPalette::Text), DS::Color::text1());

    input->setValue("");
    input->setFocus();
    QTest::keyClicks(input, "a");
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toString(), "a");
    EXPECT_EQ(input->palette().color(QPalette::Text), DS::Color::text1());
}

// Moving into another window re-polishes a widget; a value set before
// must keep its colour.
TEST_F(ControlsTest, TextColoursSurviveRestyling) {
    auto* input = show(new DSInput({.placeholder = "Company name"}));
    auto* label = new QLabel("Preview");
    DS::setTextColor(label, DS::Color::text1());
    host->layout()->addWidget(label);
    layoutNow();
    input->setValue("Harbour Lights");
    DS::setTextColor(label, DS::Color::text3());

    QWidget other;
    auto* layout = new QVBoxLayout(&other);
    layout->addWidget(input);
    layout->addWidget(label);
    other.show();
    layoutNow();
    EXPECT_EQ(input->palette().color(QPalette::Text), DS::Color::text1());
    EXPECT_EQ(input->palette().color(QPalette::PlaceholderText), DS::Color::text3());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), DS::Color::text3());
}

TEST_F(ControlsTest, DisabledControlsAreDimmed) {
    auto* input = show(new DSInput);
    input->setValue("A001");
    input->setEnabled(false);
    EXPECT_EQ(input->palette().color(QPalette::Disabled, QPalette::Text),
              DS::Color::disabled(DS::Color::text1()));
    EXPECT_LT(DS::Color::disabled(DS::Color::text1()).alphaF(), DS::Color::text1().alphaF());

    // The same checked box drawn enabled and disabled.
    const auto boxPixel = [this](bool enabled) {
        auto* check = new DSCheck("Watch source & auto-sync");
        check->setOn(true);
        check->setEnabled(enabled);
        host->layout()->addWidget(check);
        layoutNow();
        const QImage image = check->grab().toImage();
        return image.pixelColor(2, image.height() / 2 - 4);
    };
    const QColor enabled = boxPixel(true);
    const QColor disabled = boxPixel(false);
    EXPECT_EQ(enabled.rgb(), DS::Color::accent().rgb());
    // Over whatever lies beneath: less of the accent shows.
    EXPECT_LT(disabled.lightnessF() * disabled.alphaF(), enabled.lightnessF() * enabled.alphaF());
}

TEST_F(ControlsTest, ProgressFillsWithTheAccent) {
    auto* bar = show(new QProgressBar);
    bar->setRange(0, 100);
    bar->setValue(50);
    bar->setTextVisible(false);
    layoutNow();
    const QImage image = bar->grab().toImage();
    EXPECT_EQ(image.pixelColor(image.width() / 4, image.height() / 2).rgb(), DS::Color::accent().rgb());
    EXPECT_NE(image.pixelColor(image.width() * 3 / 4, image.height() / 2).rgb(),
              DS::Color::accent().rgb());
}

TEST_F(ControlsTest, CheckShortensItsLabelWhenNarrow) {
    auto* check = show(new DSCheck("Date Mismatch Warning"));
    EXPECT_FALSE(check->isElided());
    EXPECT_LT(check->minimumSizeHint().width(), check->sizeHint().width());
    check->setFixedWidth(check->minimumSizeHint().width());
    layoutNow();
    EXPECT_TRUE(check->isElided());

    // The shortened label shows whole as the tool tip; help a page gave wins.
    const auto tipShown = [check] {
        QHelpEvent help(QEvent::ToolTip, QPoint(20, 5), check->mapToGlobal(QPoint(20, 5)));
        QApplication::sendEvent(check, &help);
        const QString text = QToolTip::text();
        QToolTip::hideText();
        return text;
    };
    EXPECT_EQ(tipShown(), "Date Mismatch Warning");
    check->setToolTip("Warn when destination dates differ");
    EXPECT_EQ(tipShown(), "Warn when destination dates differ");
}

TEST_F(ControlsTest, NumericInputRightAlignsButAcceptsLetters) {
    auto* input = show(new DSInput({.numeric = true, .width = 90}));
    EXPECT_TRUE(input->alignment() & Qt::AlignRight);
    EXPECT_EQ(input->width(), 90);
    input->setFocus();
    QTest::keyClicks(input, "12ab");
    EXPECT_EQ(input->text(), "12ab");
}

TEST_F(ControlsTest, ValueFieldShowsPlaceholderAndShortensLongPathsInTheMiddle) {
    auto* field =
        show(new DSValueField({}, {.placeholder = "None", .monospaced = true, .width = 320}));
    EXPECT_EQ(field->shownText(), "None");
    EXPECT_EQ(field->property("empty").toBool(), true);
    const QString path = "/media/reelkit/" + QString("A").repeated(200) + "/clip_end.mov";
    field->setValue(path);
    layoutNow();
    EXPECT_EQ(field->width(), 320);
    EXPECT_TRUE(field->shownText().startsWith("/media"));
    EXPECT_TRUE(field->shownText().endsWith("clip_end.mov"));
    EXPECT_TRUE(field->shownText().contains(QChar(0x2026)));
    EXPECT_EQ(field->value(), path);
}

TEST_F(ControlsTest, CheckTogglesOnLabelClicksAndSetterIsSilent) {
    auto* check = show(new DSCheck("Verify after copy"));
    QSignalSpy edited(check, &DSCheck::edited);
    check->setOn(true);
    check->setOn(true);
    EXPECT_EQ(edited.count(), 0);

    // Far right of the control is the label, not the box.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(check->width() - 3, check->height() / 2));
    ASSERT_EQ(edited.count(), 1);
    EXPECT_FALSE(edited.at(0).at(0).toBool());
    EXPECT_FALSE(check->isOn());
}

TEST_F(ControlsTest, RadioReportsClicksButLeavesItsStateToTheCaller) {
    auto* radio = show(new DSRadio("Copy"));
    QSignalSpy clicked(radio, &DSRadio::clicked);
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(5, radio->height() / 2));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(radio->isOn());
}

// A screen reader hears a check as a check box and a radio item as a radio
// button, named by its label (or the name its row gives it), with whether
// it is on; it can toggle it as the platform's own.
TEST_F(ControlsTest, ChecksAndRadiosTellAReaderWhatTheyAreAndWhetherTheyAreOn) {
    auto* host = show(new QWidget);
    auto* layout = new QVBoxLayout(host);
    auto* labelled = new DSCheck("Verify after copy");
    auto* bare = new DSCheck(QString());
    bare->setAccessibleName("Skip file types");
    auto* radio = new DSRadio("Copy");
    for (QWidget* widget : std::initializer_list<QWidget*>{labelled, bare, radio}) layout->addWidget(widget);
    layoutNow();
    struct Case {
        QAbstractButton* control;
        QAccessible::Role role;
        const char* name;
    };
    const Case cases[] = {{labelled, QAccessible::CheckBox, "Verify after copy"},
                          {bare, QAccessible::CheckBox, "Skip file types"},
                          {radio, QAccessible::RadioButton, "Copy"}};
    const auto isOn = [](QAbstractButton* control) {
        if (auto* check = qobject_cast<DSCheck*>(control)) return check->isOn();
        return static_cast<DSRadio*>(control)->isOn();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->role(), c.role);
        EXPECT_EQ(face->text(QAccessible::Name), c.name);
        for (const bool on : {true, false}) {
            if (auto* check = qobject_cast<DSCheck*>(c.control)) check->setOn(on);
            else static_cast<DSRadio*>(c.control)->setOn(on);
            EXPECT_TRUE(face->state().checkable);
            EXPECT_EQ(bool(face->state().checked), on);
        }
    }
    // A reader's toggle is a click: the check turns on and says so.
    QSignalSpy edited(labelled, &DSCheck::edited);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(labelled);
    ASSERT_TRUE(face->actionInterface());
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_EQ(edited.count(), 1);
    EXPECT_TRUE(isOn(labelled));
    EXPECT_TRUE(face->state().checked);
}

// The keyboard's place on a check is seen at a glance: what focus changes
// spans the box's height, not a line under the label.
// Tabs are heard as tabs and segments as radio buttons, each saying
// whether it is the one selected.
TEST_F(ControlsTest, TabsAndSegmentsTellAReaderWhichIsSelected) {
    auto* host = show(new QWidget);
    auto* layout = new QVBoxLayout(host);
    auto* tabs = new DSTabBar({{1, "Tape"}, {2, "Drive"}});
    auto* segments = new DSSegmented({{1, "Relay"}, {2, "Simultaneous"}});
    layout->addWidget(tabs);
    layout->addWidget(segments);
    layoutNow();
    struct Case {
        DSChoiceRow* row;
        QAccessible::Role role;
    };
    for (const Case& c : {Case{tabs, QAccessible::PageTab}, Case{segments, QAccessible::RadioButton}}) {
        for (const int selected : {1, 2}) {
            c.row->setSelection(selected);
            for (std::size_t i = 0; i < c.row->buttons().size(); ++i) {
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c.row->buttons()[i]);
                ASSERT_TRUE(face);
                EXPECT_EQ(face->role(), c.role);
                const bool on = static_cast<int>(i) + 1 == selected;
                EXPECT_EQ(bool(face->state().selected || face->state().checked), on) << i;
            }
        }
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tabs->buttons()[0])->text(QAccessible::Name), "Tape");
}

TEST_F(ControlsTest, ACheckWithTheFocusShowsMoreThanAnUnderline) {
    for (const QString& label : {QStringLiteral("Verify after copy"), QString()}) {
        SCOPED_TRACE(label.toStdString());
        auto* check = show(new DSCheck(label));
        check->setOn(label.isEmpty());
        check->clearFocus();
        layoutNow();
        ASSERT_FALSE(check->hasFocus());
        const QImage without = check->grab().toImage();
        check->setFocus(Qt::TabFocusReason);
        layoutNow();
        ASSERT_TRUE(check->hasFocus());
        const QImage with = check->grab().toImage();
        QRect changed;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y)) changed |= QRect(x, y, 1, 1);
        EXPECT_GE(changed.height(), 12) << "changed " << changed.width() << "x" << changed.height();
        EXPECT_GE(changed.width(), 12);
    }
}

// A row of a list cut to its column keeps what tells it from the rows
// around it: for names from cameras of several makes, in folders and not,
// at widths from a phone's to a wide column, neighbouring rows never read
// alike while what differs fits, and every row fits its width.
TEST_F(ControlsTest, ListRowsAreShortenedApartFromTheirNeighbours) {
    const QFontMetrics metrics(DS::Font::system(12));
    const QStringList makes[] = {
        {"Clip/A001C001_R1AB.mxf", "Clip/A001C002_R1AB.mxf", "Clip/A001C003_R1AB.mxf",
         "Clip/A001C010_R1AB.mxf", "Clip/A002C001_R1AB.mxf"},
        {"A001_0301XY/A001_C001_0301XY_001.R3D", "A001_0301XY/A001_C001_0301XY_002.R3D",
         "A001_0301XY/A001_C002_0301XY_001.R3D", "A001_0301XY/A001_C002_0301XY_002.R3D"},
        {"PRIVATE/M4ROOT/CLIP/C0001.MP4", "PRIVATE/M4ROOT/CLIP/C0001M01.XML",
         "PRIVATE/M4ROOT/CLIP/C0002.MP4", "PRIVATE/M4ROOT/THMBNL/C0001T01.JPG"},
        {"DCIM/100CANON/IMG_0001.CR3", "DCIM/100CANON/IMG_0002.CR3", "DCIM/101CANON/IMG_0001.CR3"},
        {"short.mov", "a/very/long/folder/path/that/goes/on/and/on/short.mov", "b.mov"},
        {"Drehtag 03/Übersicht ä.mov", "Drehtag 03/Übersicht ö.mov", "Drehtag 03/🎬 take 1.mov",
         "Drehtag 03/🎬 take 2.mov"},
    };
    for (const QStringList& rows : makes) {
        for (int width = 40; width <= 420; width += 20) {
            QStringList shown;
            for (int i = 0; i < rows.size(); ++i)
                shown << DS::elideApart(rows[i], i > 0 ? rows[i - 1] : QString(),
                                        i + 1 < rows.size() ? rows[i + 1] : QString(), metrics, width);
            for (int i = 0; i < rows.size(); ++i) {
                SCOPED_TRACE((rows[i] + " at " + QString::number(width)).toStdString());
                EXPECT_LE(metrics.horizontalAdvance(shown[i]), width) << shown[i].toStdString();
                if (metrics.horizontalAdvance(rows[i]) <= width) EXPECT_EQ(shown[i], rows[i]);
                if (i == 0) continue;
                // What differs between the two, and what each must show to tell them apart.
                const int room = metrics.horizontalAdvance(QChar(0x2026)) * 2;
                qsizetype start = 0;
                while (start < rows[i].size() && start < rows[i - 1].size() && rows[i][start] == rows[i - 1][start])
                    ++start;
                qsizetype end = 0;
                while (end < rows[i].size() - start && end < rows[i - 1].size() - start &&
                       rows[i][rows[i].size() - 1 - end] == rows[i - 1][rows[i - 1].size() - 1 - end])
                    ++end;
                const QString differs = rows[i].mid(start, rows[i].size() - start - end);
                const QString differsBefore = rows[i - 1].mid(start, rows[i - 1].size() - start - end);
                if (metrics.horizontalAdvance(differs) + room > width ||
                    metrics.horizontalAdvance(differsBefore) + room > width)
                    continue;
                EXPECT_NE(shown[i], shown[i - 1]) << shown[i].toStdString();
            }
        }
    }
    // Without neighbours a row is cut in its middle, as before.
    const QString alone = "Clip/A001C001_R1AB.mxf";
    EXPECT_EQ(DS::elideApart(alone, {}, {}, metrics, 80), metrics.elidedText(alone, Qt::ElideMiddle, 80));
    // The case that read alike: each row keeps its clip number.
    const int narrow = metrics.horizontalAdvance("Clip/A001C00\u2026_R1AB.mxf");
    const QString first = DS::elideApart("Clip/A001C001_R1AB.mxf", {}, "Clip/A001C002_R1AB.mxf", metrics, narrow);
    EXPECT_TRUE(first.contains("1_R1AB")) << first.toStdString();
}

TEST_F(ControlsTest, ButtonHeightsVariantsAndDisabledClicks) {
    auto* regular = new DSButton("Start", DSButton::Variant::primary);
    auto* compact = new DSButton("Browse", DSButton::Variant::ghost, {.compact = true});
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->addWidget(regular);
    layout->addWidget(compact);
    show(row);
    EXPECT_EQ(regular->height(), 28);
    EXPECT_EQ(compact->height(), 24);

    QSignalSpy clicked(regular, &DSButton::clicked);
    regular->setEnabled(false);
    QTest::mouseClick(regular, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);
    regular->setEnabled(true);
    QTest::mouseClick(regular, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(ControlsTest, ButtonTitlesShowAmpersandsLiterally) {
    auto* button = show(new DSButton("Save & Seal", DSButton::Variant::ghost));
    EXPECT_EQ(button->text(), "Save && Seal");
}

// A wheel turned to scroll the page passes over the value controls in its
// way; only the control the user has focused takes it.
TEST_F(ControlsTest, ValueControlsTakeTheWheelOnlyWithTheFocus) {
    auto* combo = new QComboBox;
    combo->addItems({"Full (xxh64)", "Quick", "None"});
    auto* spin = new QSpinBox;
    spin->setRange(0, 10);
    spin->setValue(5);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 10);
    slider->setValue(5);
    struct Case {
        const char* name;
        QWidget* control;
        std::function<int()> value;
    };
    const Case cases[] = {
        {"dropdown", combo, [combo] { return combo->currentIndex(); }},
        {"spin box", spin, [spin] { return spin->value(); }},
        {"slider", slider, [slider] { return slider->value(); }},
    };

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    for (const Case& c : cases) layout->addWidget(c.control);
    layout->addSpacing(2000);
    auto* page = new QScrollArea;
    page->setWidgetResizable(true);
    page->setWidget(column);
    page->setFixedHeight(300);
    auto* elsewhere = new QPushButton("Elsewhere");
    auto* window = new QWidget;
    auto* outer = new QVBoxLayout(window);
    outer->addWidget(elsewhere);
    outer->addWidget(page);
    show(window);
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    QScrollBar* scroll = page->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->focusPolicy(), Qt::StrongFocus) << "the wheel gives no focus";
        elsewhere->setFocus();
        scroll->setValue(0);
        const int before = c.value();
        test::turnWheelOver(c.control, -1);
        EXPECT_EQ(c.value(), before) << "unfocused: nothing changes";
        EXPECT_GT(scroll->value(), 0) << "the page scrolls instead";
        EXPECT_FALSE(c.control->hasFocus());

        c.control->setFocus(Qt::TabFocusReason);
        scroll->setValue(0);
        test::turnWheelOver(c.control, -1);
        EXPECT_NE(c.value(), before) << "focused: the control takes the wheel";
        EXPECT_EQ(scroll->value(), 0);
    }
}

} // namespace
} // namespace reelkit
