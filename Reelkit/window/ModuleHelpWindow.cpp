/*
 * Shows the bundled help page in one reusable window and builds the About box. present brings an
 * open help window forward; otherwise it loads the HTML, fills in version and build, and creates a
 * browser whose link clicks go to followLink. A module's name serves as the anchor to scroll to.
 * The About box is a message box filled from AppInfo, with an accessible interface of its own that
 * gives its rich text as plain words.
 */
#include "window/ModuleHelpWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QTextDocumentFragment>
#include <QPointer>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include "core/AppInfo.h"
#include "design/DSKeyboard.h"
#include "design/DSStyle.h"
#include "platform/DialogService.h"

// Resources compiled into a static library are only linked in when
// something asks for them.
static void initHelpResources() { Q_INIT_RESOURCE(help); }

namespace reelkit {
namespace {

const QString windowName = QString::fromStdString(AppInfo::bundleIdentifier()) + QStringLiteral(".Help");

QPointer<QWidget>& helpWindow() {
    // The help window deletes itself when closed, and the QPointer then turns null by itself, so
    // the next present builds a new window instead of using a dangling pointer.
    static QPointer<QWidget> window;
    return window;
}

void scrollTo(QTextBrowser* browser, const QString& anchor) {
    QString clean = anchor;
    // Apostrophes are dropped before the lookup: "day's" looks for the anchor "days".
    clean.remove(QLatin1Char('\''));
    browser->scrollToAnchor(clean);
}

/// Web links go to the desktop's browser; links inside the page stay here.
void followLink(QTextBrowser* browser, const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        QDesktopServices::openUrl(url);
        return;
    }
    // "#sync" has an empty path and scrolls to "sync"; a relative "page.html#sync" does the same
    // within this page. A link without a fragment, such as a mail address, does nothing.
    if (url.hasFragment() && (url.path().isEmpty() || url.isRelative()))
        scrollTo(browser, url.fragment());
}

} // namespace

std::optional<QString> ModuleHelpWindow::loadHTML(const QString& resourcePath) {
    // The wrapper stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
    initHelpResources();
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    // The decoder converts only when its result becomes a QString, so hasError() tells nothing
    // until this line has run. Invalid UTF-8 then gives nullopt, just as a file that cannot be
    // opened does.
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    text.replace(QStringLiteral("__VERSION__"), QString::fromStdString(AppInfo::version()));
    text.replace(QStringLiteral("__BUILD__"), QString::fromStdString(AppInfo::build()));
    return text;
}

QTextBrowser* ModuleHelpWindow::openBrowser() {
    QWidget* window = helpWindow();
    return window ? window->findChild<QTextBrowser*>() : nullptr;
}

QWidget* ModuleHelpWindow::present(std::optional<ModuleID> module, DialogService& dialogs,
                                   const QString& resourcePath) {
    const std::optional<QString> anchor =
        module ? std::optional<QString>(QString::fromUtf8(toString(*module).data(),
                                                          static_cast<qsizetype>(toString(*module).size())))
               : std::nullopt;
    // An open window is reused without loading the page again. Without a module it keeps its
    // scroll position.
    if (QWidget* window = helpWindow()) {
        window->show();
        window->raise();
        window->activateWindow();
        if (anchor) scrollTo(openBrowser(), *anchor);
        return window;
    }
    // Loaded before a widget is made, so a failure shows the warning and leaves no empty window
    // behind; the caller gets nullptr.
    const auto html = loadHTML(resourcePath);
    if (!html) {
        dialogs.showWarning("Help Unavailable", "ReelkitHelp.html is missing from the app bundle.");
        return nullptr;
    }
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(windowName);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Reelkit Help"));
    DS::closeOnKeys(window);
    DS::keepLeastWithinScreen(window, QSize(720, 480), true);
    window->resize(1080, 780);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(window);
    // Keeps the browser from navigating by itself. anchorClicked is still emitted, which leaves
    // each click to followLink.
    browser->setOpenLinks(false);
    browser->setFrameShape(QFrame::NoFrame);
    // The help's own near-black page, under the scroll bars as well.
    QPalette page = browser->palette();
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        page.setColor(role, QColor(9, 10, 12));
    browser->setPalette(page);
    browser->setAutoFillBackground(true);
    QObject::connect(browser, &QTextBrowser::anchorClicked, browser,
                     [browser](const QUrl& url) { followLink(browser, url); });
    browser->setHtml(*html);
    // The same breathing room as the control server's help window.
    browser->document()->setDocumentMargin(20);
    layout->addWidget(browser);
    helpWindow() = window;
    DS::centreOnScreen(window);
    window->show();
    window->raise();
    window->activateWindow();
    // Scrolling comes after the show, when the browser has its size: how far down an anchor lies
    // depends on the width the text wraps to.
    if (anchor) scrollTo(browser, *anchor);
    return window;
}

QString AboutPanel::creditsHTML() {
    const QString site = QString::fromStdString(AppInfo::websiteURL());
    const QString support = QString::fromStdString(AppInfo::supportURL());
    return QStringLiteral(
               "<div align=\"center\"><p style=\"font-size:11pt; color:#8a8f98;\">Offload, "
               "verify and plan the camera department's day.</p>"
               "<p><a href=\"%1\">%1</a></p><p><a href=\"%2\">Support Reelkit</a></p></div>")
        .arg(site.toHtmlEscaped(), support.toHtmlEscaped());
}

namespace {

constexpr const char* aboutBoxName = "aboutReelkit";

QString plainFromRich(const QString& text) {
    // simplified() turns the line breaks between paragraphs into single spaces, so the text reads
    // as one run.
    return QTextDocumentFragment::fromHtml(text).toPlainText().simplified();
}

/// The About box as a reader hears it: Qt's own hands on its rich texts
/// as set, tags and all.
class AboutBoxAccessible final : public QAccessibleWidget {
public:
    explicit AboutBoxAccessible(QMessageBox* box)
        : QAccessibleWidget(box, QAccessible::AlertMessage) {}

    QString text(QAccessible::Text kind) const override {
        const auto* box = static_cast<const QMessageBox*>(widget());
        switch (kind) {
        case QAccessible::Name: return box->windowTitle();
        case QAccessible::Value: return plainFromRich(box->text());
        case QAccessible::Description:
        case QAccessible::Help: return plainFromRich(box->informativeText());
        default: return QAccessibleWidget::text(kind);
        }
    }
};

QAccessibleInterface* aboutBoxAccessibleFactory(const QString& className, QObject* object) {
    // Returning nullptr lets Qt go on to its other factories. The object name limits this to the
    // About box; other message boxes keep Qt's own reading.
    if (className != QLatin1String("QMessageBox") || object->objectName() != QLatin1String(aboutBoxName))
        return nullptr;
    return new AboutBoxAccessible(static_cast<QMessageBox*>(object));
}

} // namespace

std::unique_ptr<QMessageBox> AboutPanel::make(QWidget* parent) {
    // A function-local static runs its initialiser once, so the factory is installed a single time
    // however many boxes are made.
    static const bool installed = [] {
        QAccessible::installFactory(aboutBoxAccessibleFactory);
        return true;
    }();
    (void)installed;
    const QString title = QStringLiteral("Reelkit %1 (%2)")
                              .arg(QString::fromStdString(AppInfo::version()),
                                   QString::fromStdString(AppInfo::build()));
    auto box = std::make_unique<QMessageBox>(parent);
    box->setObjectName(QString::fromLatin1(aboutBoxName));
    // Made before it was named, Qt's own reading goes.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(box.get());
        made && !dynamic_cast<AboutBoxAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    box->setWindowTitle(QStringLiteral("About Reelkit"));
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()));
    const QString credits = creditsHTML() + QStringLiteral("<p align=\"center\" style=\"font-size:10pt;\">"
                                                           "\u00a9 The Reelkit developers.</p>");
    box->setInformativeText(credits);
    // Makes the links usable by mouse and keyboard and the text selectable.
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    return box;
}

void AboutPanel::present() {
    // exec() blocks until the box is closed, and the temporary unique_ptr lives until the end of
    // this statement, so the box is destroyed just afterwards. With no active window, the box
    // simply has no parent.
    make(QApplication::activeWindow())->exec();
}

} // namespace reelkit
