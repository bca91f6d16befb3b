// What a screen reader reads of every page's controls as words, not as
// markup or mangled labels: no tags of a rich-text tool tip, no "&" eaten
// as a shortcut mark ("Wording  Color"), no word said twice in a row
// ("Upload Custom Logo Logo"), no field named by an example of what to
// type ("/path/to/directory").
#include <QAccessible>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>

#include "PageFit.h"
#include "design/DSTabBar.h"
#include "window/ModuleHelpWindow.h"

namespace reelkit {
namespace {

using namespace test;

/// What is wrong with `text`, read as `what` of `widget`; empty when nothing.
QStringList wordingFaults(const QString& text, const QString& what, const QWidget* widget) {
    static const QRegularExpression tag(QStringLiteral("</?(p|br|b|i|qt|div|span|html|body)\\b[^>]*>"),
                                        QRegularExpression::CaseInsensitiveOption);
    // Two spaces between words: the mark of a '&' taken for a shortcut
    // ("Wording  Color"); spaced separators ("mm  ·  1.4") are no fault.
    static const QRegularExpression eaten(QStringLiteral("\\w  \\w"));
    static const QRegularExpression twice(QStringLiteral("\\b(\\w{3,})\\s+\\1\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList faults;
    const auto fault = [&](const QString& why) {
        faults << QStringLiteral("%1's %2 \"%3\" %4").arg(nameOf(widget), what, text, why);
    };
    if (tag.match(text).hasMatch()) fault(QStringLiteral("holds markup"));
    if (eaten.match(text).hasMatch())
        fault(QStringLiteral("holds two spaces between words, where a '&' may have been taken for a shortcut"));
    if (const auto match = twice.match(text); match.hasMatch())
        fault(QStringLiteral("says \"%1\" twice").arg(match.captured(1)));
    if (what == QLatin1String("name") && qobject_cast<const QLineEdit*>(widget) && text.startsWith(QLatin1Char('/')))
        fault(QStringLiteral("is an example path, not what the field is"));
    return faults;
}

/// Every shown control's name and description as Qt's accessibility
/// layer hands them to the bridge.
QStringList readerWordingFaults(QWidget* page) {
    QStringList faults;
    QList<QWidget*> widgets{page};
    widgets += page->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(page)) continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        if (!face) continue;
        faults += wordingFaults(face->text(QAccessible::Name), QStringLiteral("name"), widget);
        faults += wordingFaults(face->text(QAccessible::Description), QStringLiteral("description"), widget);
        faults += wordingFaults(face->text(QAccessible::Value), QStringLiteral("value"), widget);
        faults += wordingFaults(face->text(QAccessible::Help), QStringLiteral("help"), widget);
    }
    return faults;
}

class ReaderWordingTest : public PageScreenshotFixture {};

TEST_F(ReaderWordingTest, EveryPageIsReadInWords) {
    auto window = showWindow(defaultWindowSize);
    for (const ModuleID module : allModuleIDs) {
        SCOPED_TRACE(pageName(module).toStdString());
        window->content()->setSelectedModule(module);
        layoutNow();
        QWidget* page = window->content()->page(module);
        // Every tab of a page whose tabs hide their contents: the reader
        // reaches them all.
        QStringList faults = readerWordingFaults(page);
        for (auto* bar : page->findChildren<DSTabBar*>()) {
            if (!bar->isVisibleTo(page)) continue;
            for (auto* tab : bar->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
                tab->click();
                layoutNow();
                faults += readerWordingFaults(page);
            }
        }
        faults.removeDuplicates();
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(ReaderWordingTest, TheAboutBoxIsReadInWords) {
    const auto box = AboutPanel::make(nullptr);
    box->show();
    layoutNow();
    const QStringList faults = readerWordingFaults(box.get());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box.get());
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("About Reelkit"));
    EXPECT_TRUE(face->text(QAccessible::Value).startsWith(QLatin1String("Reelkit ")));
    EXPECT_TRUE(face->text(QAccessible::Description).contains(QLatin1String("Support Reelkit")));
}

} // namespace
} // namespace reelkit
