// Every page where the user types or picks a name or a path, filled with
// names of 40 characters that have no space to break at and with deep paths
// alike but for their drive, at the window's least size and the default:
// nothing scrolls sideways, no control is cut or pushed out of view, and
// what is shortened is a path or a name shortened around an ellipsis. The
// PNGs land beside the other page screenshots (pages/<platform>/).
#include <QSet>

#include "UnbrokenNames.h"
#include "design/DSBrowseEditable.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "disk_speed/page/DiskSpeedComponents.h"
#include "file_tools/file_comparator/FileComparatorView.h"
#include "sync/SyncDestinationRow.h"

namespace reelkit {
namespace {

using namespace test;

class UnbrokenNamesScreenshotTest : public UnbrokenNamesFixture {
protected:
    /// Texts shown for paths alike at both ends, each shortened, read apart
    /// where they are shown together.
    static void expectReadApart(const QStringList& shown, const QString& where) {
        EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), shown.size())
            << where.toStdString() << " read alike: " << shown.join(QStringLiteral(" | ")).toStdString();
    }

    /// The destination fields of Twinnel's first slot, TreeGen's and
    /// DiskSpeed's directories, DiskSpeed's result cards and FileCompare's
    /// drive list, as drawn.
    static void expectPathsReadApart(MainWindow& window, ModuleID module) {
        QWidget* page = window.content()->page(module);
        QStringList shown;
        if (module == ModuleID::sync) {
            for (const auto* row : page->findChildren<SyncDestinationRow*>())
                if (row->isVisible() && !row->field()->text().isEmpty()) {
                    const DSInput* field = row->field()->input();
                    shown << (field->shortenedText().isNull() ? field->text() : field->shortenedText());
                }
        } else if (module == ModuleID::treeGenerator) {
            for (const auto* path : page->findChildren<DSBrowseEditable*>(QStringLiteral("path")))
                if (path->isVisible()) {
                    const DSInput* field = path->input();
                    shown << (field->shortenedText().isNull() ? field->text() : field->shortenedText());
                }
        } else if (module == ModuleID::diskSpeed) {
            for (const auto* path : page->findChildren<DiskSpeedPathField*>(QStringLiteral("pathField")))
                if (path->isVisible()) {
                    const DSInput* field = path->input();
                    shown << (field->shortenedText().isNull() ? field->text() : field->shortenedText());
                }
            ASSERT_GE(shown.size(), 2);
            expectReadApart(shown, QStringLiteral("DiskSpeed's directories"));
            shown.clear();
            for (const auto* card : page->findChildren<DiskSpeedResultCard*>())
                if (card->isVisible())
                    for (const QLabel* label : card->findChildren<QLabel*>())
                        // DSElidedLabel has no meta-object of its own.
                        if (const auto* line = dynamic_cast<const DSElidedLabel*>(label);
                            line && line->fullText() == QString::fromStdString(card->target().directoryURL.string()))
                            shown << line->text();
        } else if (module == ModuleID::fileComparator) {
            auto* view = qobject_cast<FileComparatorView*>(page);
            if (!view) view = page->findChild<FileComparatorView*>();
            ASSERT_NE(view, nullptr);
            for (QWidget* row : view->driveRows()) {
                QString drawn;
                for (const auto& text : drawnTexts(row)) drawn += text.text;
                shown << drawn;
            }
        } else {
            return;
        }
        ASSERT_GE(shown.size(), 2) << pageName(module).toStdString();
        expectReadApart(shown, pageName(module));
    }
};

TEST_F(UnbrokenNamesScreenshotTest, EveryPageFitsTheLongestNamesUsersType) {
    sizes = {windowSizes[0], defaultWindowSize};
    for (const Case& c : unbrokenNameCases()) {
        SCOPED_TRACE(c.tag);
        c.fill();
        layoutNow();
        expectFitsAtEverySize(c.module, QStringLiteral("unbroken-") + QString::fromLatin1(c.tag),
                              [&](MainWindow& window) { expectPathsReadApart(window, c.module); });
    }
}

} // namespace
} // namespace reelkit
