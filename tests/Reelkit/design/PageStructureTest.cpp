/*
 * Each test builds a small tree of page widgets, shows it at a chosen width and compares the
 * resulting geometry, text or pixels with fixed numbers or with the widgets' own size hints. Tests
 * of adaptive layouts then resize the host and call layoutNow() before reading positions again,
 * often returning to the first width to show that the change is reversible. Since QRect::right()
 * and bottom() name the last pixel inside a rectangle, many of the sums carry an extra one.
 */
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <set>

#include "DesignTest.h"
#include "design/DSAdaptiveGrid.h"
#include "design/DSButton.h"
#include "design/DSCard.h"
#include "design/DSCheck.h"
#include "design/DSInput.h"
#include "design/DSKV.h"
#include "design/DSPage.h"
#include "design/DSRow.h"
#include "design/DSSection.h"
#include "design/DSSideBySide.h"
#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {
namespace {

using PageStructureTest = test::DesignTest;

TEST_F(PageStructureTest, PageHeadWithoutSubtitleShowsTheTitleAlone) {
    auto* head = show(new DSPageHead("Settings"));
    EXPECT_EQ(head->titleLabel()->text(), "Settings");
    // The subtitle label exists even without text, but stays hidden; setting a subtitle later
    // reveals it below the title.
    EXPECT_FALSE(head->subtitleLabel()->isVisible());
    head->setSubtitle(QString("Where things go"));
    layoutNow();
    EXPECT_TRUE(head->subtitleLabel()->isVisible());
    EXPECT_GT(head->subtitleLabel()->y(), head->titleLabel()->y());
    EXPECT_EQ(head->subtitleLabel()->textFormat(), Qt::PlainText);
}

TEST_F(PageStructureTest, SectionLabelIsAlwaysInCapitals) {
    auto* section = show(new DSSection("Activity Log"));
    EXPECT_EQ(section->labelWidget()->text(), "ACTIVITY LOG");
    // Capitals are applied only to what is displayed; label() returns the text as it was given.
    EXPECT_EQ(section->label(), "Activity Log");
    section->setLabel("<b>Drive</b> list");
    // Markup is capitalised like any other text and shown literally, which is why the format has
    // to be plain text.
    EXPECT_EQ(section->labelWidget()->text(), "<B>DRIVE</B> LIST");
    EXPECT_EQ(section->labelWidget()->textFormat(), Qt::PlainText);
}

TEST_F(PageStructureTest, FlushSectionPlacesContentAgainstTheCard) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto* padded = new DSSection("Padded");
    auto* flush = new DSSection("Flush", {.cardFlush = true});
    auto* paddedChild = new QLabel("content");
    auto* flushChild = new QLabel("content");
    padded->addWidget(paddedChild);
    flush->addWidget(flushChild);
    layout->addWidget(padded);
    layout->addWidget(flush);
    show(column);

    EXPECT_EQ(padded->cardPadding(), QMargins(20, 18, 20, 18));
    // QMargins lists left, top, right, bottom, so the padded child starts at x 20 and y 18, while
    // the flush child starts at the origin and spans the card.
    EXPECT_EQ(paddedChild->geometry().topLeft(), QPoint(20, 18));
    EXPECT_EQ(flush->cardPadding(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(flushChild->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(flushChild->width(), flush->card()->width());
}

TEST_F(PageStructureTest, FlushCardCornersAreClippedOverItsContent) {
    auto* flush = new DSSection("Log", {.cardFlush = true});
    auto* content = new QWidget;
    // A plain QWidget does not paint its palette's window colour unless this is on; without it the
    // centre pixel below would not be red.
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Qt::red);
    content->setPalette(palette);
    content->setMinimumHeight(60);
    flush->addWidget(content);
    show(flush);
    // Grabbing the card renders its children too, so the image shows the corners as drawn over the
    // content.
    const QImage image = flush->card()->grab().toImage();
    // The very corner shows the page behind the card, not the red content.
    EXPECT_NE(image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
}

TEST_F(PageStructureTest, RowLabelsWrapInsideTheirColumnAndControlsLineUp) {
    auto* section = new DSSection("Rows");
    DSRow* shortRow = section->addRow("Port");
    DSRow* longRow = section->addRow("A very long label that cannot fit in one line of the column");
    auto* shortInput = new DSInput;
    auto* longInput = new DSInput;
    shortRow->addWidget(shortInput);
    longRow->addWidget(longInput);
    show(section);

    EXPECT_EQ(shortRow->labelWidget()->width(), 132);
    EXPECT_EQ(longRow->labelWidget()->width(), 132);
    EXPECT_GT(longRow->labelWidget()->height(), shortRow->labelWidget()->height());
    // Each input sits in its own row, so x() alone would be relative to different parents; mapping
    // both to the section makes them comparable.
    EXPECT_EQ(shortInput->mapTo(section, QPoint()).x(), longInput->mapTo(section, QPoint()).x());
    EXPECT_EQ(shortRow->labelWidget()->alignment() & Qt::AlignRight, Qt::AlignRight);
}

TEST_F(PageStructureTest, RowControlsStayLeadingUnlessOneExpands) {
    auto* section = new DSSection("Rows");
    DSRow* fixed = section->addRow("Fixed");
    // A given width keeps this input at 80, while the one below, with no width, takes the space
    // its row has left. Both must still start at the same x.
    auto* small = new DSInput({.width = 80});
    fixed->addWidget(small);
    DSRow* wide = section->addRow("Wide");
    auto* stretchy = new DSInput;
    wide->addWidget(stretchy);
    show(section);
    EXPECT_EQ(small->width(), 80);
    EXPECT_GT(stretchy->width(), 300);
    EXPECT_EQ(small->mapTo(section, QPoint()).x(), stretchy->mapTo(section, QPoint()).x());
}

TEST_F(PageStructureTest, EmptyKeyValueListTakesNoHeight) {
    auto* kv = new DSKV;
    EXPECT_EQ(kv->sizeHint().height(), 0);
    kv->setItems({{"Files", "12"}, {"Files", "12", DSKVItem::Emphasis::ok}});
    EXPECT_GT(kv->sizeHint().height(), 0);
    // Labels and values match in both rows, so only the id can tell them apart.
    EXPECT_NE(kv->items()[0].id, kv->items()[1].id) << "equal rows are still distinct";
    kv->setItems({});
    EXPECT_EQ(kv->sizeHint().height(), 0);
    // This widget is never shown or given a parent, so the test has to delete it.
    delete kv;
}

TEST_F(PageStructureTest, MutedNoteWrapsInsteadOfCuttingOff) {
    auto* note = new DSMutedNote(QString("word ").repeated(80));
    show(note, 300);
    EXPECT_LE(note->width(), 300);
    // More than three line heights at a width of 300 proves that the text wrapped, not merely that
    // the flag is set.
    EXPECT_GT(note->height(), 3 * note->fontMetrics().height());
    EXPECT_TRUE(note->wordWrap());
}

TEST_F(PageStructureTest, DividerIsTwentyOnePointsTall) {
    auto* divider = show(new DSDivider);
    EXPECT_EQ(divider->height(), 21);
    EXPECT_EQ(divider->width(), 600);
}

TEST_F(PageStructureTest, PageBodyScrollsSidewaysRatherThanCuttingContent) {
    auto* body = new DSPageBody;
    auto* wide = new QWidget;
    // Wider than the 500 the body is shown at, so the excess has to turn into horizontal scroll
    // range; at 1200 it fits and the range must return to zero.
    wide->setMinimumWidth(900);
    body->addWidget(wide);
    show(body, 500);
    EXPECT_GE(wide->width(), 900);
    EXPECT_GT(body->horizontalScrollBar()->maximum(), 0);

    host->resize(1200, 400);
    layoutNow();
    EXPECT_EQ(body->horizontalScrollBar()->maximum(), 0);
}

TEST_F(PageStructureTest, PageHeadSubtitleWrapsSoActionsKeepTheirWidth) {
    auto* head = new DSPageHead("Twinnel", QString("Mirror one source to multiple destinations "
                                                   "across three independent slots."));
    auto* action = new DSButton("Log Directory\u2026", DSButton::Variant::ghost, {.compact = true});
    head->addAction(action);
    show(head, 380);
    // A long subtitle must give way by wrapping; the button may not be squeezed below its hint or
    // pushed into the 28 pixels kept free at the right edge.
    EXPECT_GE(action->width(), action->sizeHint().width());
    EXPECT_LE(action->geometry().right(), head->width() - 28);
}

TEST_F(PageStructureTest, SideBySideStacksWhenItsColumnsNoLongerFit) {
    auto* columns = new DSSideBySide(24);
    auto* left = new QWidget;
    left->setFixedSize(280, 120);
    auto* right = new DSSubcard;
    right->addWidget(new DSCheck("Use DAYXX_OF_DAYXX format"));
    columns->addWidget(left);
    columns->addWidget(right, 1);
    show(columns, 900);
    EXPECT_FALSE(columns->isStacked());
    EXPECT_EQ(left->y(), right->y());
    // The left column is fixed at 280, so with the gap of 24 the right one starts at 304 and,
    // having the stretch, runs to the last pixel.
    EXPECT_EQ(right->x(), left->width() + 24);
    EXPECT_EQ(right->geometry().right(), columns->width() - 1);

    // At 420 only 420 - 280 - 24 = 116 pixels would be left for the subcard, too few for its
    // check, so the columns stack.
    host->resize(420, 400);
    layoutNow();
    EXPECT_TRUE(columns->isStacked());
    EXPECT_GE(right->y(), left->height() + 24);
    // The minimum is the widest single column, not the sum of both; otherwise the host could not
    // become narrow enough for stacking.
    EXPECT_EQ(columns->minimumSizeHint().width(), 280);

    host->resize(900, 400);
    layoutNow();
    EXPECT_FALSE(columns->isStacked());
}

TEST_F(PageStructureTest, PageHeadActionsGoUnderTheTitleRatherThanCrowdIt) {
    // Beside the actions the subtitle may take two lines at most and the
    // title one; past that the actions go under the title block and wrap.
    auto* head =
        new DSPageHead("Cardwise", QString("Footage, cards and offload for a multi-camera show."));
    std::vector<DSButton*> actions;
    for (const char* title : {"Untitled show", "Grouped", "Per camera", "CSV", "PDF", "Defaults"}) {
        actions.push_back(new DSButton(title, DSButton::Variant::neutral, {.compact = true}));
        head->addAction(actions.back());
    }
    const auto subtitleLines = [head] {
        const QLabel* subtitle = head->subtitleLabel();
        // Label height divided by line spacing, rounded so that a few spare pixels do not count as
        // a line.
        return std::lround(double(subtitle->height()) / subtitle->fontMetrics().lineSpacing());
    };
    struct Case {
        int width;
        bool below;
    };
    // The first width comes back at the end to check that the actions return beside the title.
    for (const Case c : {Case{1100, false}, Case{580, true}, Case{360, true}, Case{1100, false}}) {
        SCOPED_TRACE(c.width);
        // The host does not exist until the first case shows the head; later cases only resize it.
        if (!host) show(head, c.width);
        host->resize(c.width, 400);
        layoutNow();
        EXPECT_EQ(head->actionsBelow(), c.below);
        EXPECT_LE(subtitleLines(), 2);
        for (DSButton* action : actions) {
            // Whole and inside the head, under the title when below.
            const QRect inHead(action->mapTo(head, QPoint(0, 0)), action->size());
            EXPECT_EQ(action->width(), action->sizeHint().width()) << action->text().toStdString();
            EXPECT_LE(inHead.right(), head->width() - 28);
            if (c.below) {
                EXPECT_GT(inHead.top(), head->subtitleLabel()->geometry().bottom());
            }
        }
    }
}

TEST_F(PageStructureTest, SectionHeadControlsGoUnderALabelTheyNoLongerFitBeside) {
    auto* section = new DSSection("Frequency Spectrum (2400 \u2013 2480 MHz)");
    auto* control =
        new DSButton("Waterfall and Trace", DSButton::Variant::ghost, {.compact = true});
    section->addHeadRight(control);
    const auto inSection = [section](const QWidget* widget) {
        return QRect(widget->mapTo(section, QPoint(0, 0)), widget->size());
    };
    show(section, 700);
    EXPECT_FALSE(section->headRightBelow());
    // The control ends 4 pixels short of the section's edge: at 700 wide its last pixel is 700 - 4
    // - 1 = 695.
    EXPECT_EQ(inSection(control).right(), section->width() - 4 - 1);

    host->resize(330, 400);
    layoutNow();
    EXPECT_EQ(section->width(), 330);
    EXPECT_TRUE(section->headRightBelow());
    EXPECT_EQ(control->width(), control->sizeHint().width());
    EXPECT_EQ(inSection(control).left(), 4);
    EXPECT_GT(inSection(control).top(), inSection(section->labelWidget()).bottom());
    // Once moved below the label, the control must still end above the card, so the head has to
    // grow and push the card down.
    EXPECT_LT(inSection(control).bottom(), section->card()->y());
}

TEST_F(PageStructureTest, SideBySideStacksBelowTheWidthThePageChooses) {
    auto* columns = new DSSideBySide(0);
    // The limit itself still counts as wide enough: 500 stays side by side and 499 stacks, which
    // is why both widths are tried.
    columns->setStackBelow(500);
    columns->setRules(true);
    auto* list = new QWidget;
    list->setMinimumHeight(60);
    auto* rest = new QWidget;
    rest->setMinimumHeight(60);
    columns->addWidget(list, 0, 200);
    columns->addWidget(rest, 1);
    QList<bool> changes;
    QObject::connect(columns, &DSSideBySide::stackedChanged,
                     [&changes](bool stacked) { changes << stacked; });
    show(columns, 500);
    // Side by side the column keeps its width, with a one-point rule after it.
    EXPECT_FALSE(columns->isStacked());
    EXPECT_EQ(list->width(), 200);
    // With no gap, the list covers x 0 to 199, the rule takes 200 and the rest begins at 201.
    EXPECT_EQ(rest->x(), 201);
    const QImage sideBySide = columns->grab().toImage();
    // Column 200 is the rule and column 100 lies inside the list, so differing colours show that
    // the rule is painted.
    EXPECT_NE(sideBySide.pixelColor(200, 30), sideBySide.pixelColor(100, 30));

    host->resize(499, 400);
    layoutNow();
    EXPECT_TRUE(columns->isStacked());
    // Stacked, both take the whole width; the width it held side by side no
    // longer binds it.
    EXPECT_EQ(list->width(), 499);
    EXPECT_EQ(rest->width(), 499);
    // bottom() is the list's last pixel row, + 1 is the rule and + 2 the first row of the next
    // column.
    EXPECT_EQ(rest->y(), list->geometry().bottom() + 2);
    // The rule now runs across, between the two.
    const QImage stacked = columns->grab().toImage();
    EXPECT_NE(stacked.pixelColor(100, list->geometry().bottom() + 1), stacked.pixelColor(100, 30));
    // The 200 held side by side must not remain as a minimum, or the host could not shrink below
    // it while stacked.
    EXPECT_LT(columns->minimumSizeHint().width(), 200);

    host->resize(800, 400);
    layoutNow();
    EXPECT_FALSE(columns->isStacked());
    EXPECT_EQ(list->width(), 200);
    // One signal for each switch and none for the first layout, which was already side by side.
    EXPECT_EQ(changes, (QList<bool>{true, false}));
}

TEST_F(PageStructureTest, AdaptiveGridTakesAsManyColumnsAsKeepItsCellsWhole) {
    auto* grid = new QWidget;
    // The minimum of 10 is far below what any label needs, so the column count has to follow from
    // the cells' contents and not from this number.
    auto* cells = new DSAdaptiveGrid(
        {.minimum = 10, .maximum = QWIDGETSIZE_MAX, .spacing = 16, .rowSpacing = 10, .maxCount = 3},
        grid);
    std::vector<DSCheck*> checks;
    for (const char* label :
         {"Enable logging", "Log to destinations", "Sync destinations simultaneously",
          "ASC MHL seal after copy", "Date Mismatch Warning"}) {
        checks.push_back(new DSCheck(label));
        cells->addWidget(checks.back());
    }
    int widest = 0;
    for (DSCheck* check : checks)
        widest = std::max(widest, check->sizeHint().width());
    struct Case {
        int width;
        int columns;
    };
    // Three columns need 3 * widest + 2 * 16. If the widest check were 200, that is 632: the first
    // case offers 672, the second 631, one pixel short and so two columns, and the third 210, room
    // for one only.
    for (const Case c : {Case{3 * widest + 2 * 16 + 40, 3}, Case{3 * widest + 2 * 16 - 1, 2},
                         Case{widest + 10, 1}}) {
        SCOPED_TRACE(c.width);
        if (!host) show(grid, c.width);
        host->resize(c.width, 400);
        layoutNow();
        // Checks in the same column share an x, so the number of distinct values is the number of
        // columns.
        std::set<int> lefts;
        for (DSCheck* check : checks) {
            lefts.insert(check->x());
            EXPECT_FALSE(check->isElided()) << check->text().toStdString();
        }
        EXPECT_EQ(static_cast<int>(lefts.size()), c.columns);
        // Row by row, in the order added.
        EXPECT_EQ(checks[1]->y() == checks[0]->y(), c.columns > 1);
    }
}

TEST_F(PageStructureTest, AdaptiveGridGivesAWideItemAllTheColumnsItNeeds) {
    const DSAdaptiveGrid::Columns spec{.minimum = 150, .maximum = 400, .spacing = 12, .rowSpacing = 10};
    auto* grid = new QWidget;
    auto* cells = new DSAdaptiveGrid(spec, grid);
    auto* wide = new QLabel;
    wide->setProperty("growsAcrossColumns", true);
    cells->addWidget(wide);
    show(grid, 600);
    const auto [count, column] = DSAdaptiveGrid::fit(spec, grid->width());
    // Three columns of at least 150 with two gaps of 12 need 474, while four would need 636, more
    // than 600. The test stops here otherwise, since the spans below go up to three.
    ASSERT_EQ(count, 3);
    // Distance from one column's left edge to the next. A span of n columns is n steps less the
    // final gap.
    const int step = column + spec.spacing;
    struct Case {
        int needs;
        int span;
    };
    // One pixel more than a span holds takes the next column too.
    for (const Case c : {Case{column, 1}, Case{column + 1, 2}, Case{2 * column + spec.spacing, 2},
                         Case{2 * column + spec.spacing + 1, 3}}) {
        SCOPED_TRACE(c.needs);
        wide->setMinimumWidth(c.needs);
        layoutNow();
        EXPECT_EQ(wide->width(), c.span * step - spec.spacing);
    }
}

TEST_F(PageStructureTest, PageBodyKeepsItsColumnAtTheTop) {
    auto* body = new DSPageBody;
    auto* first = new DSSection("One");
    auto* second = new DSSection("Two");
    body->addWidget(first);
    body->addWidget(second);
    show(body);
    EXPECT_EQ(first->geometry().topLeft(), QPoint(28, 22));
    // bottom() + 1 is the first free pixel under the first section, and 18 is the gap. Spare
    // height must collect below the last section instead of spreading the two apart.
    EXPECT_EQ(second->y(), first->geometry().bottom() + 1 + 18);
}

} // namespace
} // namespace reelkit
