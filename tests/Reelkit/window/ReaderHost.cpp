// The application's window for a screen-reader client that drives it
// through the accessibility bus: a real model over a home of its own and
// the platform's own dialogs, so that what the bridge sends is what a user's
// reader gets. Besides the bus the client speaks to it on stdin, one
// command a line, and reads one answer a line on stdout:
//   picture [lines]  what the current page and any other window show, as
//                    JSON {"digest", "windows", "lines"} (the lines when
//                    asked for), once events settle
//   click X Y        a left click at the screen point, made after the answer
//                    (a click that opens a modal window would otherwise hold it)
//   reveal           scrolls the control that has the focus into view
//   type TEXT        types TEXT, key by key, into the control that has the
//                    focus, as the user's keyboard does
//   retype TEXT      the same after Ctrl+A and Backspace, which clear a field
//   escape           closes any open menu or list
//   listen           starts a record of the names the window sends as new
//   names            the record since "listen", as JSON {"names": [[id,
//                    role, name, unchanged], ...]}: the bus says only that
//                    a name changed, and a client that reads it afterwards
//                    may read a later one; id is the object's number on
//                    the bus, unchanged whether it is the name sent before
//   dismiss          closes any window the client could not close
//   quit
// Where READER_HOST_HOME names a folder, its home and support folders are
// made there; READER_HOST_PORT names the control server's port.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaEnum>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "ReaderView.h"
#include "app/AppModel.h"
#include "control/HTTPControlSettings.h"
#include "design/DSStyle.h"
#include "design/LogView.h"
#include "platform/DialogService.h"
#include "platform/UserDefaults.h"
#include "support/LoopbackPort.h"
#include "support/TempDir.h"
#include "window/ContentView.h"
#include "window/MainWindow.h"

namespace {

using namespace reelkit;

// Each name the window tells the bridge of, with the one it told before.
struct SentName {
    QAccessible::Id id;
    QString role;
    QString name;
    bool unchanged;
};
bool recording = false;
std::vector<SentName> sentNames;
std::map<QAccessible::Id, QString> lastSent;

void heardUpdate(QAccessibleEvent* event) {
    if (event->type() == QAccessible::NameChanged)
        if (QAccessibleInterface* face = event->accessibleInterface(); face && face->isValid()) {
            const QAccessible::Id id = QAccessible::uniqueId(face);
            const QString name = face->text(QAccessible::Name);
            const auto last = lastSent.find(id);
            const bool unchanged = last != lastSent.end() && last->second == name;
            lastSent[id] = name;
            if (recording)
                sentNames.push_back({id, QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(face->role())),
                                     name, unchanged});
        }
    // On to the bridge, as without this handler. A table's change has been
    // given to the table before the handler, and the bridge sends nothing
    // for it: a second pass would tell the table twice.
    if (event->type() == QAccessible::TableModelChanged) return;
    const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}

void settle() {
    // Queued work (a reader's activation runs after its call returns, a
    // layout after a show) and what it queues in turn.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(2);
    QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QString windowLine(QWidget* window) {
    return QString::fromLatin1(window->metaObject()->className()) + QLatin1Char(' ') + window->windowTitle();
}

// The shown widgets under `widget`, in the order they were made, each at
// its place from `top`: the page, or the part of it that a scroll area of
// its own holds, which does not move as the reader's focus scrolls the
// page (`at` is `widget`'s place there; none where `top` does not hold
// it). A log's lines are what happened, not the page's state: its parts
// (a scroll bar that comes as it fills) are left out, the log itself kept.
// A status line that goes a few seconds after its message shows as long
// as the clock says, not as the page stands: left out. One pass over the
// page, as the walk asks for a picture after every action.
void shownLines(QWidget* page, QWidget* widget, QWidget* top, std::optional<QPoint> at, bool leftOut,
                QStringList& lines) {
    const auto* area = qobject_cast<QScrollArea*>(widget->parentWidget());
    const bool viewport = widget != page && area && area->viewport() == widget;
    QWidget* inner = viewport ? (area->widget() ? area->widget() : page) : top;
    const bool innerLeftOut = leftOut || (widget != page && (qobject_cast<LogView*>(widget) != nullptr ||
                                                             widget->inherits("tarsil::app::StatusOverlay")));
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isHidden()) continue;
        std::optional<QPoint> place;
        // A window of its own (an open list) is placed nowhere on the page.
        if (child->isWindow()) place = std::nullopt;
        else if (child == inner) place = QPoint();
        else if (inner == page && viewport && at) place = child->mapTo(page, QPoint());
        else if (inner == top && at) place = *at + child->pos();
        if (!innerLeftOut && !child->inherits("tarsil::app::StatusOverlay"))
            lines << test::widgetLine(child, place.value_or(QPoint()));
        shownLines(page, child, inner, place, innerLeftOut, lines);
    }
}

QJsonObject picture(MainWindow& main, bool withLines) {
    QWidget* page = main.content()->page(main.content()->selectedModule());
    QStringList lines;
    if (page) shownLines(page, page, page, QPoint(), false, lines);
    QJsonArray windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != &main && window->isVisible() && !window->inherits("QTipLabel"))
            windows.append(windowLine(window));
    // The order in which widgets were made is not what the page shows.
    QStringList sorted = lines;
    sorted.sort();
    QByteArray all = sorted.join(QLatin1Char('\n')).toUtf8();
    for (const auto& window : windows) all += '\n' + window.toString().toUtf8();
    return {{QStringLiteral("digest"),
             QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Sha1).toHex())},
            {QStringLiteral("windows"), windows},
            {QStringLiteral("lines"), withLines ? QJsonArray::fromStringList(lines) : QJsonArray()}};
}

void answer(const QByteArray& line) {
    std::cout << line.toStdString() << std::endl;
}

void click(const QPoint& at) {
    QWidget* target = QApplication::widgetAt(at);
    if (!target) return;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFromGlobal(at));
}

// Scrolls every area that holds `widget` so that it shows.
void reveal(QWidget* widget) {
    for (QWidget* parent = widget ? widget->parentWidget() : nullptr; parent; parent = parent->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(parent)) area->ensureWidgetVisible(widget, 0, 20);
}

void run(MainWindow& window, const QString& command) {
    const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) return;
    if (words[0] == QLatin1String("picture")) {
        settle();
        const bool withLines = words.size() > 1 && words[1] == QLatin1String("lines");
        answer(QJsonDocument(picture(window, withLines)).toJson(QJsonDocument::Compact));
    } else if (words[0] == QLatin1String("click") && words.size() == 3) {
        const QPoint at(words[1].toInt(), words[2].toInt());
        const QWidget* target = QApplication::widgetAt(at);
        answer(target ? QByteArray("ok ") + target->metaObject()->className() : QByteArray("none"));
        QTimer::singleShot(0, [at] { click(at); });
    } else if ((words[0] == QLatin1String("type") || words[0] == QLatin1String("retype")) && words.size() >= 2) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && words[0] == QLatin1String("retype")) {
            QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(focus, Qt::Key_Backspace);
        }
        if (focus) QTest::keyClicks(focus, command.section(QLatin1Char(' '), 1));
        settle();
        answer(focus ? "ok" : "none");
    } else if (words[0] == QLatin1String("reveal")) {
        // The main window's own: without a window manager the window may
        // not be the active one, and the application's may be a list that
        // has since closed.
        reveal(window.focusWidget());
        settle();
        answer("ok");
    } else if (words[0] == QLatin1String("escape")) {
        for (int i = 0; i < 5 && QApplication::activePopupWidget(); ++i)
            QApplication::activePopupWidget()->close();
        settle();
        answer("ok");
    } else if (words[0] == QLatin1String("dismiss")) {
        // Modal windows first, innermost first; then any other window
        // (a preview in its own window), which would cover the page.
        for (int i = 0; i < 5 && QApplication::activeModalWidget(); ++i) {
            QApplication::activeModalWidget()->close();
            settle();
        }
        for (QWidget* other : QApplication::topLevelWidgets())
            if (other != &window && other->isVisible() && !other->inherits("QTipLabel")) other->close();
        settle();
        answer("ok");
    } else if (words[0] == QLatin1String("listen")) {
        settle();
        sentNames.clear();
        recording = true;
        answer("ok");
    } else if (words[0] == QLatin1String("names")) {
        settle();
        QJsonArray names;
        for (const SentName& sent : sentNames)
            names.append(QJsonArray{qint64(sent.id), sent.role, sent.name, sent.unchanged});
        sentNames.clear();
        recording = false;
        answer(QJsonDocument(QJsonObject{{QStringLiteral("names"), names}}).toJson(QJsonDocument::Compact));
    } else if (words[0] == QLatin1String("quit")) {
        answer("ok");
        QCoreApplication::exit(0);
    } else {
        answer("unknown");
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("reader-host"));
    // A home the client names, where it starts the window twice over the
    // same paths and compares what the two show; else one of its own.
    test::TempDir own;
    const QByteArray named = qgetenv("READER_HOST_HOME");
    const std::filesystem::path dir = named.isEmpty() ? own.path() : std::filesystem::path(named.toStdString());
    MemoryUserDefaults defaults;
    // A port of its own: the default one may be another test's, and a
    // server that cannot start shows an error the walk would take for the
    // page's answer.
    auto control = HTTPControlSettings::defaults();
    const int port = qEnvironmentVariableIntValue("READER_HOST_PORT");
    control.port = port > 0 ? port : test::freeLoopbackPort();
    control.save(defaults);
    QtDialogService dialogs;
    AppModel app(defaults, SettingsStore::Locations{dir / "support", dir / "home"}, dialogs);
    // As the application starts: the control server runs where the
    // settings enable it.
    app.startControlSurfaces();
    DS::applyTheme(application);
    QAccessible::installUpdateHandler(heardUpdate);
    MainWindow window(app, dialogs);
    window.resize(1600, 1150);
    window.move(0, 0);
    window.show();

    // A reader moves to a control before working it; where the control is
    // scrolled out of view the client's click would miss it.
    QObject::connect(&application, &QApplication::focusChanged, [](QWidget*, QWidget* now) { reveal(now); });
    window.activateWindow();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string buffer;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        buffer.append(chunk, std::size_t(got));
        for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
            const QString command = QString::fromStdString(buffer.substr(0, end)).trimmed();
            buffer.erase(0, end + 1);
            // Each command runs on its own turn of the event loop, so that
            // one held by a modal window leaves the next (that closes it) free.
            QTimer::singleShot(0, [&window, command] { run(window, command); });
        }
    });
    QTimer::singleShot(0, [] { answer("ready"); });
    return application.exec();
}
