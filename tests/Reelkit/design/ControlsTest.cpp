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
#include <QSet>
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

// A field's limit counts characters as stored texts do, not UTF-16 units:
// a text of emoji within it is edited whole, and a text past it is cut
// between characters.
TEST_F(ControlsTest, InputLimitCountsCharacters) {
    const QString emoji = QString::fromUtf8("\U0001F3AC");
    const QString han = QString::fromUtf8("\u6f22");
    struct Case {
        const char* name;
        QString stored;
        QString typed;
        QString expected;
    };
    const Case cases[] = {
        {"emoji within the limit", emoji.repeated(6), "x", emoji.repeated(6) + "x"},
        {"emoji at the limit", emoji.repeated(10), "x", emoji.repeated(10)},
        {"typed emoji past the limit", emoji.repeated(9), emoji + emoji, emoji.repeated(10)},
        {"characters of one unit", han.repeated(9), han + "ab", han.repeated(9) + han},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* input = show(new DSInput);
        input->setMaxCharacters(10);
        QSignalSpy edited(input, &DSInput::edited);
        input->setValue(c.stored);
        EXPECT_EQ(input->text(), c.stored);
        input->setFocus();
        QTest::keyClick(input, Qt::Key_End);
        // One key event a character, as a keyboard or an input method sends them.
        for (const char32_t character : c.typed.toUcs4())
            QTest::sendKeyEvent(QTest::Click, input, Qt::Key_unknown, QString::fromUcs4(&character, 1), Qt::NoModifier);
        EXPECT_EQ(input->text(), c.expected);
        if (!edited.isEmpty()) {
            EXPECT_EQ(edited.last().at(0).toString(), c.expected);
        }
        // Pasted text past the limit is cut, never inside a character.
        input->selectAll();
        input->insert(emoji.repeated(12));
        EXPECT_EQ(input->text(), emoji.repeated(10));
    }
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

// A text set from code leaves a line edit's cursor at its end, scrolled
// there: a narrow field would show "HUTTLE_01" for SHUTTLE_01.
TEST_F(ControlsTest, AFieldTheUserIsNotEditingShowsItsTextFromTheStart) {
    auto* input = show(new DSInput({.monospaced = true, .width = 60}));
    auto* other = new DSInput;
    host->layout()->addWidget(other);
    layoutNow();
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    other->setFocus();
    ASSERT_FALSE(input->hasFocus());

    input->setValue("SHUTTLE_01_RAID_40TB");
    EXPECT_EQ(input->cursorPosition(), 0);
    input->setText("LTO_STAGING_NEARLINE");
    EXPECT_EQ(input->cursorPosition(), 0);

    // While the user edits, the cursor stays where the typing left it,
    // whatever the binding writes back.
    input->setFocus();
    ASSERT_TRUE(input->hasFocus());
    QTest::keyClick(input, Qt::Key_End);
    QTest::keyClicks(input, "_B");
    input->setValue("LTO_STAGING_NEARLINE_B2");
    EXPECT_EQ(input->cursorPosition(), input->text().size());

    // Keys that reach it without the focus (a test's, an input method's)
    // are typed where the cursor stands too.
    other->setFocus();
    input->setValue({});
    QTest::keyClicks(input, "/w.json");
    EXPECT_EQ(input->text(), "/w.json");

    input->setFocus();
    input->setValue("LTO_STAGING_NEARLINE_B2");
    QTest::keyClick(input, Qt::Key_End);
    // Left for another control, it shows the start again.
    other->setFocus();
    ASSERT_FALSE(input->hasFocus());
    EXPECT_EQ(input->text(), "LTO_STAGING_NEARLINE_B2");
    EXPECT_EQ(input->cursorPosition(), 0);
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
    // A reader's toggle is a click, made once the reader's call has
    // returned: the check turns on and says so.
    QSignalSpy edited(labelled, &DSCheck::edited);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(labelled);
    ASSERT_TRUE(face->actionInterface());
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(edited.count(), 0);
    QCoreApplication::processEvents();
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

/// The first and the last run of characters in which `row` differs from
/// `other`: the first laid beside it from their starts, the last from their
/// ends (so that a row one character longer still lines up with its name).
std::pair<QString, QString> differingRuns(const QString& row, const QString& other) {
    qsizetype start = 0;
    while (start < row.size() && start < other.size() && row[start] == other[start]) ++start;
    qsizetype firstEnd = start;
    while (firstEnd < row.size() && (firstEnd >= other.size() || row[firstEnd] != other[firstEnd])) ++firstEnd;
    qsizetype end = 0;
    while (end < row.size() && end < other.size() && row[row.size() - 1 - end] == other[other.size() - 1 - end])
        ++end;
    qsizetype lastStart = row.size() - end;
    const qsizetype shift = other.size() - row.size();
    while (lastStart > 0 && (lastStart - 1 + shift < 0 || row[lastStart - 1] != other[lastStart - 1 + shift]))
        --lastStart;
    return {row.mid(start, firstEnd - start), row.mid(lastStart, row.size() - end - lastStart)};
}

/// A card's clips, numbered in their folder's name and again in their
/// file's, as cameras write them.
QStringList cardClips(const QString& pattern, int first, int count) {
    QStringList rows;
    for (int clip = first; clip < first + count; ++clip) {
        const QString number = QString::number(clip).rightJustified(3, '0');
        rows << QString(pattern).replace("###", number);
    }
    return rows;
}

// A row of a list cut to its column keeps what tells it from the rows
// around it: for names from cameras of several makes, in folders and not,
// differing once or in several places, at their start, their end or both,
// beside longer and shorter names, at widths from a few characters to a
// wide column, every row fits its width, and neighbouring rows never read
// alike while what differs between them fits with an ellipsis either side.
TEST_F(ControlsTest, ListRowsAreShortenedApartFromTheirNeighbours) {
    const QFontMetrics metrics(DS::Font::system(12));
    const int ellipsis = metrics.horizontalAdvance(QChar(0x2026));
    QStringList verifiedCard = cardClips("CLIPS/A003C###_260304_R2EC/A003C###_260304_R2EC.mxf", 1, 12);
    verifiedCard << "CLIPS/A003C013_260304_R2EC/A003C013_260304_R2EC_added_after_the_seal.mxf";
    const struct {
        const char* what;
        QStringList rows;
    } cases[] = {
        {"clips in one folder",
         {"Clip/A001C001_R1AB.mxf", "Clip/A001C002_R1AB.mxf", "Clip/A001C003_R1AB.mxf", "Clip/A001C010_R1AB.mxf",
          "Clip/A002C001_R1AB.mxf"}},
        {"clips of several takes",
         {"A001_0301XY/A001_C001_0301XY_001.R3D", "A001_0301XY/A001_C001_0301XY_002.R3D",
          "A001_0301XY/A001_C002_0301XY_001.R3D", "A001_0301XY/A001_C002_0301XY_002.R3D"}},
        {"clips beside their sidecars",
         {"PRIVATE/M4ROOT/CLIP/C0001.MP4", "PRIVATE/M4ROOT/CLIP/C0001M01.XML", "PRIVATE/M4ROOT/CLIP/C0002.MP4",
          "PRIVATE/M4ROOT/THMBNL/C0001T01.JPG"}},
        {"stills in two folders",
         {"DCIM/100CANON/IMG_0001.CR3", "DCIM/100CANON/IMG_0002.CR3", "DCIM/101CANON/IMG_0001.CR3"}},
        {"one name inside another",
         {"short.mov", "a/very/long/folder/path/that/goes/on/and/on/short.mov", "b.mov"}},
        {"accents and emoji",
         {"Drehtag 03/Übersicht ä.mov", "Drehtag 03/Übersicht ö.mov", "Drehtag 03/🎬 take 1.mov",
          "Drehtag 03/🎬 take 2.mov"}},
        {"a card verified with a file added", verifiedCard},
        {"clip folders at the top of the card",
         cardClips("A003C###_250611_R2EC/A003C###_250611_R2EC.mxf", 1, 12)},
        {"clips past a hundred", cardClips("B002C###_250611_K1QF/B002C###_250611_K1QF.mov", 95, 10)},
        {"a number at the start and the end", cardClips("###_Sound Roll 04 of Shooting Day 03/TAKE_###.wav", 7, 6)},
        {"a number at the end only", cardClips("Shooting Day 03/Second Unit/A_CAM/frames/clip_0000###", 1, 5)},
        {"three runs apart",
         {"A003C001/Reel A003 Clip C001 Take 1.mov", "A003C002/Reel A003 Clip C002 Take 2.mov",
          "A004C002/Reel A004 Clip C002 Take 2.mov"}},
        {"neighbours of different lengths",
         {"CLIPS/A003C009_260304_R2EC/A003C009_260304_R2EC.mxf",
          "CLIPS/A003C0010_260304_R2EC/A003C0010_260304_R2EC.mxf",
          "CLIPS/A003C11_260304_R2EC/A003C11_260304_R2EC.mxf"}},
    };
    for (const auto& [what, rows] : cases) {
        for (int width = 10; width <= 480; width += 6) {
            QStringList shown;
            for (int i = 0; i < rows.size(); ++i)
                shown << DS::elideApart(rows[i], i > 0 ? rows[i - 1] : QString(),
                                        i + 1 < rows.size() ? rows[i + 1] : QString(), metrics, width);
            for (int i = 0; i < rows.size(); ++i) {
                SCOPED_TRACE((QString(what) + ": " + rows[i] + " at " + QString::number(width)).toStdString());
                EXPECT_LE(metrics.horizontalAdvance(shown[i]), width) << shown[i].toStdString();
                if (metrics.horizontalAdvance(rows[i]) <= width) {
                    EXPECT_EQ(shown[i], rows[i]);
                }
                if (i == 0) continue;
                // Each row must show one run in which it differs from the
                // other, with the ellipses either side of it.
                bool fits = true;
                for (const auto& [row, other] : {std::pair(rows[i], rows[i - 1]), std::pair(rows[i - 1], rows[i])}) {
                    const auto [first, last] = differingRuns(row, other);
                    fits = fits && std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(last)) +
                                           2 * ellipsis <= width;
                }
                if (fits) {
                    EXPECT_NE(shown[i], shown[i - 1]) << shown[i].toStdString();
                }
            }
        }
    }
}

// The rows that all read "CLIPS/A00…_R2EC.mxf": each now keeps its clip's
// number from its file name, cut on either side of it; a row too narrow for
// even what differs, or one without neighbours, is cut in its middle.
TEST_F(ControlsTest, ListRowsKeepTheNumberThatTellsThemApart) {
    const QFontMetrics metrics(DS::Font::system(12));
    const QStringList rows = cardClips("CLIPS/A003C###_260304_R2EC/A003C###_260304_R2EC.mxf", 1, 12);
    // The column of the verify page at its narrowest, and one wide enough
    // for all between the two numbers but not for the name's end as well.
    const int column = metrics.horizontalAdvance("CLIPS/A00\u2026_R2EC.mxf");
    const int spanOnly = metrics.horizontalAdvance("\u20261_260304_R2EC/A003C001\u2026") + 4;
    for (const int width : {column, spanOnly}) {
        for (int i = 1; i + 1 < rows.size(); ++i) {
            const QString shown = DS::elideApart(rows[i], rows[i - 1], rows[i + 1], metrics, width);
            const QString clip = QString("C%1").arg(i + 1, 3, 10, QChar('0'));
            SCOPED_TRACE(shown.toStdString() + " at " + std::to_string(width));
            EXPECT_TRUE(shown.contains(clip));
            EXPECT_TRUE(shown.endsWith(".mxf"));
            EXPECT_LE(metrics.horizontalAdvance(shown), width);
        }
    }

    const QString alone = "Clip/A001C001_R1AB.mxf";
    EXPECT_EQ(DS::elideApart(alone, {}, {}, metrics, 80), metrics.elidedText(alone, Qt::ElideMiddle, 80));
    const int tooNarrow = metrics.horizontalAdvance("4") + metrics.horizontalAdvance(QChar(0x2026));
    EXPECT_EQ(DS::elideApart(rows[3], rows[2], rows[4], metrics, tooNarrow),
              metrics.elidedText(rows[3], Qt::ElideMiddle, tooNarrow));
    // Where the whole of what differs fits, it is kept whole as before.
    const int narrow = metrics.horizontalAdvance("Clip/A001C00\u2026_R1AB.mxf");
    const QString first = DS::elideApart("Clip/A001C001_R1AB.mxf", {}, "Clip/A001C002_R1AB.mxf", metrics, narrow);
    EXPECT_TRUE(first.contains("1_R1AB")) << first.toStdString();
}

/// Whether `shown` is `whole` with stretches left out, each where an
/// ellipsis stands: the pieces between the ellipses appear in `whole` in
/// order, the first at its start and the last at its end.
bool isShortenedFrom(const QString& shown, const QString& whole) {
    const QStringList pieces = shown.split(QChar(0x2026));
    if (pieces.size() == 1) return shown == whole;
    qsizetype at = 0;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        if (i == 0) {
            if (!whole.startsWith(piece)) return false;
            at = piece.size();
            continue;
        }
        if (i == pieces.size() - 1) return whole.size() - piece.size() >= at && whole.endsWith(piece);
        const qsizetype found = whole.indexOf(piece, at);
        if (found < 0) return false;
        at = found + piece.size();
    }
    return true;
}

// Path fields shown together (a copy's destinations, originals beside
// their transcodes) are each shortened apart from all the others: every
// shown text fits its width and is its path with stretches left out, a
// path that fits is shown whole, equal paths read alike, and paths that
// differ never read alike while what tells each from all the others fits
// with an ellipsis either side; at any width, however narrow.
TEST_F(ControlsTest, PathSetsAreShortenedApartFromEachOther) {
    const QFontMetrics metrics(DS::Font::mono());
    const QString show = "2026-058_HARBOUR_LIGHTS_LANTERN_PICTURES";
    const struct {
        const char* what;
        QStringList paths;
    } cases[] = {
        {"drives that differ at the start",
         {"/Volumes/SHUTTLE_01/" + show + "/DAY_03/A_CAM", "/Volumes/RAID_NORTH/" + show + "/DAY_03/A_CAM",
          "/media/dit/BACKUP_LTO/" + show + "/DAY_03/A_CAM"}},
        {"drives that differ by one character in the middle",
         {"/Volumes/SHUTTLE_01/" + show + "/DAY_03/A_CAM", "/Volumes/SHUTTLE_02/" + show + "/DAY_03/A_CAM",
          "/Volumes/SHUTTLE_03/" + show + "/DAY_03/A_CAM"}},
        {"folders that differ at the end",
         {"/Volumes/RAID/" + show + "/DAY_03/A_CAM", "/Volumes/RAID/" + show + "/DAY_03/B_CAM",
          "/Volumes/RAID/" + show + "/DAY_03/C_CAM_SECOND_UNIT"}},
        {"paths that differ at the start and the end",
         {"/Volumes/SHUTTLE_01/" + show + "/DAY_03/A_CAM", "/Volumes/SHUTTLE_02/" + show + "/DAY_03/B_CAM"}},
        {"equal paths", {"/Volumes/RAID/" + show + "/DAY_03", "/Volumes/RAID/" + show + "/DAY_03"}},
        {"one path inside another",
         {"/Volumes/RAID/" + show, "/Volumes/RAID/" + show + "/DAY_03", "/Volumes/RAID/" + show + "/DAY_03/A_CAM"}},
        {"a blank beside two paths", {"", "/Volumes/SHUTTLE_01/" + show, "/Volumes/SHUTTLE_02/" + show}},
        {"eight destinations",
         [&] {
             QStringList paths;
             for (int drive = 1; drive <= 8; ++drive)
                 paths << QString("/Volumes/SHUTTLE_0%1/").arg(drive) + show + "/DAY_03";
             return paths;
         }()},
        {"accents and emoji", {"/Volumes/Überspiel 1/Drehtag 03/🎬", "/Volumes/Überspiel 2/Drehtag 03/🎬"}},
    };
    const int ellipsis = metrics.horizontalAdvance(QChar(0x2026));
    for (const auto& [what, paths] : cases) {
        // How wide each path's part that differs from all the others is.
        int readable = 0;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            qsizetype start = paths[i].size();
            qsizetype end = paths[i].size();
            for (qsizetype j = 0; j < paths.size(); ++j) {
                if (i == j || paths[j].isEmpty() || paths[j] == paths[i]) continue;
                const auto [first, last] = differingRuns(paths[i], paths[j]);
                start = std::min(start, paths[i].indexOf(first));
                end = std::min(end, paths[i].size() - paths[i].lastIndexOf(last) - last.size());
            }
            // Joined, the pieces can come out a few pixels wider than
            // measured apart.
            if (start < paths[i].size())
                readable = std::max(readable, metrics.horizontalAdvance(
                                                  paths[i].mid(start, paths[i].size() - start - end)) +
                                                  2 * ellipsis + 4);
        }
        for (int width = 0; width <= 640; width += 7) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(what).arg(width).toStdString());
            const QStringList shown = DS::elideApart(paths, metrics, width);
            ASSERT_EQ(shown.size(), paths.size());
            for (qsizetype i = 0; i < paths.size(); ++i) {
                EXPECT_LE(metrics.horizontalAdvance(shown[i]), width) << shown[i].toStdString();
                // Narrower than an ellipsis, nothing can be shown.
                EXPECT_TRUE(isShortenedFrom(shown[i], paths[i]) || (shown[i].isEmpty() && width <= ellipsis))
                    << '"' << shown[i].toStdString() << "\" from " << paths[i].toStdString();
                if (metrics.horizontalAdvance(paths[i]) <= width) {
                    EXPECT_EQ(shown[i], paths[i]);
                }
                for (qsizetype j = 0; j < i; ++j) {
                    if (paths[i] == paths[j]) {
                        EXPECT_EQ(shown[i], shown[j]);
                    } else if (width >= readable) {
                        EXPECT_NE(shown[i], shown[j]) << shown[i].toStdString();
                    }
                }
            }
        }
    }
}

// Destination fields shortened apart: three paths alike at both ends read
// apart in the fields, though each alone shortened in its middle reads
// alike; a field being edited shows its whole path, and the others follow
// a path typed into one of them.
TEST_F(ControlsTest, PathFieldsShownTogetherReadApart) {
    const QString tail = "/2026-058_HARBOUR_LIGHTS_LANTERN_PICTURES/DAY_03/A_CAM";
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    QList<DSInput*> fields;
    for (const char* drive : {"SHUTTLE_01", "SHUTTLE_02", "SHUTTLE_03"}) {
        auto* field = new DSInput({.monospaced = true, .width = 260});
        field->setValue(QStringLiteral("/Volumes/") + drive + tail);
        layout->addWidget(field);
        fields << field;
    }
    show(column);
    // A field being edited shows its whole path; none is.
    for (DSInput* field : fields) field->clearFocus();
    const auto shownTexts = [&] {
        QStringList shown;
        for (const DSInput* field : fields) shown << field->shortenedText();
        return shown;
    };
    for (DSInput* field : fields) field->setShortenedInMiddle(true);
    const QStringList alone = shownTexts();
    ASSERT_FALSE(alone[0].isNull());
    EXPECT_EQ(alone[0], alone[1]) << "the fields read apart even alone; the case shows nothing";

    DSInput::shortenApart(fields);
    QStringList together = shownTexts();
    EXPECT_EQ(QSet<QString>(together.begin(), together.end()).size(), 3) << together.join(" | ").toStdString();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(together[i].contains(QStringLiteral("0%1").arg(i + 1))) << together[i].toStdString();
        EXPECT_EQ(fields[i]->toolTip(), fields[i]->text());
    }

    fields[2]->setValue(QStringLiteral("/Volumes/RAID") + tail);
    together = shownTexts();
    EXPECT_NE(together[0], together[1]);
    EXPECT_TRUE(together[2].contains(QStringLiteral("RAID"))) << together[2].toStdString();
    delete fields.takeLast();
    EXPECT_NE(shownTexts()[0], shownTexts()[1]);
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
