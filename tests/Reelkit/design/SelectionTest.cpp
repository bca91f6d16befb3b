#include <QAccessible>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <map>

#include "DesignTest.h"
#include "design/DSAnnouncer.h"
#include "design/DSBrowseEditable.h"
#include "design/DSButton.h"
#include "design/DSInput.h"
#include "design/DSSection.h"
#include "design/DSStatePill.h"
#include "design/DSTabBar.h"
#include "design/DSTokens.h"
#include "design/DirectoryDropTarget.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using SelectionTest = test::DesignTest;

const std::vector<DSChoice> threeChoices{{1, "Copy"}, {2, "Verify"}, {3, "Seal"}};

bool highlighted(QPushButton* button) {
    return button->property("selected").toBool();
}

template <class Row> void checkSelectionSignals(Row* row) {
    QSignalSpy edited(row, &DSChoiceRow::edited);
    // A selection equal to no value highlights nothing.
    row->setSelection(99);
    for (auto* button : row->buttons())
        EXPECT_FALSE(highlighted(button));

    QTest::mouseClick(row->buttons()[1], Qt::LeftButton);
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0), QVariant(2));
    EXPECT_TRUE(highlighted(row->buttons()[1]));

    // The selected item again: the value is written again, nothing changes.
    QTest::mouseClick(row->buttons()[1], Qt::LeftButton);
    EXPECT_EQ(edited.count(), 2);
    EXPECT_TRUE(highlighted(row->buttons()[1]));

    // Setters are silent and ignore the current value.
    row->setSelection(3);
    row->setSelection(3);
    EXPECT_EQ(edited.count(), 2);
    EXPECT_TRUE(highlighted(row->buttons()[2]));
    EXPECT_FALSE(highlighted(row->buttons()[1]));
}

TEST_F(SelectionTest, TabBarSelectionSignals) {
    checkSelectionSignals(show(new DSTabBar(threeChoices)));
}

TEST_F(SelectionTest, SegmentedSelectionSignals) {
    checkSelectionSignals(show(new DSSegmented(threeChoices)));
}

TEST_F(SelectionTest, FullWidthTabsShareTheBar) {
    auto* bar = show(new DSTabBar(threeChoices, true), 600);
    EXPECT_EQ(bar->width(), 600);
    EXPECT_EQ(bar->height(), 34);
    int total = 0;
    for (auto* tab : bar->buttons()) {
        EXPECT_NEAR(tab->width(), 586.0 / 3, 1.0);
        total += tab->width();
    }
    EXPECT_EQ(total, 586);
}

TEST_F(SelectionTest, NaturalWidthTabsKeepTheBarToItsContent) {
    auto* bar = show(new DSTabBar(threeChoices, false), 600);
    EXPECT_LT(bar->width(), 600);
    for (auto* tab : bar->buttons())
        EXPECT_NEAR(tab->width(), tab->fontMetrics().horizontalAdvance(tab->text()) + 24, 1);
}

TEST_F(SelectionTest, TabsThatNoLongerFitGoOntoFurtherLinesEvenly) {
    // Five profiles on one line need about 640; in a narrow page they take
    // two lines, three then two, each tab whole.
    const std::vector<DSChoice> profiles{{0, "2.4 GHz Lens Control"},
                                         {1, "900 MHz Camera Control"},
                                         {2, "5 GHz Video"},
                                         {3, "6 GHz Video"},
                                         {4, "Custom"}};
    struct Case {
        bool fullWidth;
        int width;
        std::vector<int> perLine;
    };
    const Case cases[] = {
        {true, 900, {5}},  {true, 560, {3, 2}},  {true, 380, {2, 2, 1}},
        {false, 900, {5}}, {false, 500, {3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fullWidth ? "full width " : "natural ") << c.width);
        auto* bar = show(new DSTabBar(profiles, c.fullWidth), c.width);
        std::map<int, int> lines;
        for (QPushButton* tab : bar->buttons()) {
            ++lines[tab->y()];
            EXPECT_GE(tab->width(), tab->sizeHint().width()) << tab->text().toStdString();
            EXPECT_LE(tab->geometry().right(), bar->contentsRect().right());
            EXPECT_LE(tab->geometry().bottom(), bar->contentsRect().bottom());
        }
        std::vector<int> perLine;
        for (const auto& [y, count] : lines)
            perLine.push_back(count);
        EXPECT_EQ(perLine, c.perLine);
        // One line of tabs is 34 high; each further line adds 28 and 4 apart.
        EXPECT_EQ(bar->height(), 34 + 32 * static_cast<int>(c.perLine.size() - 1));
    }
}

TEST_F(SelectionTest, EmptyTabBarIsJustItsPanel) {
    auto* bar = show(new DSTabBar({}));
    EXPECT_TRUE(bar->buttons().empty());
    EXPECT_GT(bar->height(), 0);
}

TEST_F(SelectionTest, StatePillColours) {
    using State = DSStatePill::State;
    EXPECT_EQ(DSStatePill::colorOf(State::warn), DS::Color::accent());
    EXPECT_EQ(DSStatePill::colorOf(State::idle), DS::Color::text3());
    EXPECT_NEAR(DSStatePill::backgroundOf(State::idle).alphaF(), 0.04, 0.001);
    EXPECT_EQ(DSStatePill::backgroundOf(State::idle).rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(DSStatePill::backgroundOf(State::err).alphaF(), 0.10, 0.001);
    EXPECT_EQ(DSStatePill::backgroundOf(State::ok).rgb(), DS::Color::ok().rgb());

    auto* pill = show(new DSStatePill("READY", State::ok));
    const QImage image = pill->grab().toImage();
    const QColor dot = image.pixelColor(13, pill->height() / 2);
    EXPECT_EQ(dot.rgb(), DS::Color::ok().rgb());
}

// A pill's new text is told to a screen reader as an alert, after its
// section's label, while the pill shows; the same text again, or a change
// on a part out of view, tells nothing.
TEST_F(SelectionTest, AStatePillTellsAReaderOfItsChange) {
    std::vector<QString> heard;
    DS::setAnnouncementObserver([&](const QWidget*, const QString& text) { heard.push_back(text); });
    auto* section = show(new DSSection(QStringLiteral("Sync 2")));
    auto* pill = new DSStatePill(QStringLiteral("Idle"), DSStatePill::State::idle, section);
    section->addWidget(pill);
    QApplication::processEvents();
    pill->setText(QStringLiteral("Running"));
    pill->setText(QStringLiteral("Running"));
    pill->setText(QStringLiteral("Failed"), QStringLiteral("Sync 2 failed: disk full"));
    section->hide();
    pill->setText(QStringLiteral("Idle"));
    DS::setAnnouncementObserver({});
    EXPECT_EQ(heard, (std::vector<QString>{"Sync 2: Running", "Sync 2 failed: disk full"}));

    // The reader finds each as an alert of the window that shows, named
    // by its text: the last one shows; an earlier one, read late, still
    // says its own words.
    QStringList shown;
    QStringList all;
    for (auto* child : section->window()->findChildren<QWidget*>())
        if (auto* face = QAccessible::queryAccessibleInterface(child); face && face->role() == QAccessible::AlertMessage) {
            all << face->text(QAccessible::Name);
            if (!face->state().invisible) shown << face->text(QAccessible::Name);
        }
    EXPECT_EQ(shown, QStringList{"Sync 2 failed: disk full"});
    EXPECT_TRUE(all.contains("Sync 2: Running")) << all.join(" | ").toStdString();
}

// A drag or drop of these URLs, sent straight to `target`.
bool dropOn(QWidget* target, const QList<QUrl>& urls, const QString& plainText = {}) {
    QMimeData data;
    if (!urls.isEmpty()) data.setUrls(urls);
    if (!plainText.isEmpty()) data.setText(plainText);
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QUrl fileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

TEST_F(SelectionTest, FolderDropGivesFoldersInDropOrderWithoutDuplicates) {
    test::TempDir dir;
    const auto a = dir.makeDir("A");
    const auto b = dir.makeDir("B");
    const auto fileInB = dir.write("B/clip.mov", "x");
    const auto fileInA = dir.write("A/clip.mov", "x");

    auto* zone = show(new QWidget);
    zone->setMinimumSize(100, 40);
    std::vector<QStringList> received;
    auto* target = directoryDropTarget(
        zone, 10, [&](const QStringList& folders) { received.push_back(folders); });

    EXPECT_TRUE(dropOn(zone, {fileUrl(fileInB), fileUrl(a), fileUrl(b), fileUrl(fileInA),
                              fileUrl(dir / "gone"), fileUrl(b / "")}));
    ASSERT_EQ(received.size(), 1u);
    const QStringList expected{QString::fromStdString(b.string()),
                               QString::fromStdString(a.string())};
    EXPECT_EQ(received[0], expected);
    EXPECT_FALSE(target->isTargeted()) << "the highlight goes when the drop lands";

    // Only vanished items: taken, but nothing to report.
    EXPECT_TRUE(dropOn(zone, {fileUrl(dir / "gone")}));
    EXPECT_EQ(received.size(), 1u);

    // Plain text is refused and never highlights.
    QSignalSpy targeted(target, &DirectoryDropTarget::targetedChanged);
    EXPECT_FALSE(dropOn(zone, {}, "just text"));
    EXPECT_FALSE(dropOn(zone, {QUrl("https://example.com/a")}));
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(targeted.count(), 0);
}

TEST_F(SelectionTest, DragOverShowsTheHighlightUntilItLeaves) {
    test::TempDir dir;
    auto* zone = show(new QWidget);
    auto* target = directoryDropTarget(zone, 6, [](const QStringList&) {});
    QMimeData data;
    data.setUrls({fileUrl(dir.path())});
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(zone, &enter);
    EXPECT_TRUE(target->isTargeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(zone, &leave);
    EXPECT_FALSE(target->isTargeted());
}

TEST_F(SelectionTest, BrowseEditableTakesTheFirstDroppedFolderOrAFilesFolder) {
    test::TempDir dir;
    const auto a = dir.makeDir("A");
    const auto b = dir.makeDir("B");
    const auto file = dir.write("B/still.tif", "x");
    auto* field =
        show(new DSBrowseEditable({.placeholder = "None selected", .acceptsDrops = true}));
    QSignalSpy dropped(field, &DSBrowseEditable::directoryDropped);

    EXPECT_TRUE(dropOn(field, {fileUrl(a), fileUrl(b)}));
    EXPECT_TRUE(dropOn(field, {fileUrl(file)}));
    ASSERT_EQ(dropped.count(), 2);
    EXPECT_EQ(dropped.at(0).at(0).toString(), QString::fromStdString(a.string()));
    EXPECT_EQ(dropped.at(1).at(0).toString(), QString::fromStdString(b.string()));
    EXPECT_TRUE(field->text().isEmpty()) << "the row reports the drop; the page sets the path";
    EXPECT_FALSE(field->input()->acceptDrops());
}

TEST_F(SelectionTest, BrowseEditableClearFollowsThePath) {
    auto* plain = new DSBrowseEditable({});
    EXPECT_EQ(plain->clearButton(), nullptr);
    EXPECT_EQ(plain->dropTarget(), nullptr);
    EXPECT_FALSE(plain->acceptDrops());
    delete plain;

    auto* field = show(new DSBrowseEditable({.clearable = true}));
    QSignalSpy cleared(field, &DSBrowseEditable::clearClicked);
    QSignalSpy browse(field, &DSBrowseEditable::browseClicked);
    EXPECT_FALSE(field->clearButton()->isEnabled());
    field->setText("   ");
    EXPECT_TRUE(field->clearButton()->isEnabled()) << "blanks are not empty";
    QTest::mouseClick(field->clearButton(), Qt::LeftButton);
    QTest::mouseClick(field->browseButton(), Qt::LeftButton);
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(browse.count(), 1);
    EXPECT_EQ(field->text(), "   ");
}

TEST_F(SelectionTest, ChipClickRunsItsAction) {
    auto* chip = show(new DSChip("GET /health"));
    QSignalSpy clicked(chip, &DSChip::clicked);
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(chip->height(), 22);
}

} // namespace
} // namespace reelkit
