#include "design/DSAnnouncer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>
#include <algorithm>

#include "design/DSText.h"

namespace reelkit::DS {
namespace {

constexpr const char* announcerName = "dsAnnouncer";

/// A pixel in its window's corner behind everything else, named by one
/// message and shown once: showing is what the reader hears. Each message
/// has its own, so that a reader that reads the name after the next
/// message has come still reads its own words.
class Announcer final : public QWidget {
public:
    Announcer(QWidget* window, quint64 serial) : QWidget(window), serial(serial) {
        setObjectName(QString::fromLatin1(announcerName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
    }

    // Its place among the window's messages: lowered behind everything,
    // the newest stands first among the window's children.
    const quint64 serial;
};

class AnnouncerAccessible final : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::AlertMessage) {}
};

QAccessibleInterface* announcerAccessibleFactory(const QString&, QObject* object) {
    if (auto* announcer = dynamic_cast<Announcer*>(object)) return new AnnouncerAccessible(announcer);
    return nullptr;
}

AnnouncementObserver& observer() {
    static AnnouncementObserver shared;
    return shared;
}

// The messages a reader may still be reading, newest last; older ones go.
constexpr int keptMessages = 4;

} // namespace

void announce(QWidget* from, const QString& text) {
    QWidget* window = from ? from->window() : nullptr;
    if (!window || text.isEmpty()) return;
    static const bool installed = [] {
        QAccessible::installFactory(announcerAccessibleFactory);
        return true;
    }();
    (void)installed;
    if (!window->isVisible()) return;
    if (observer()) observer()(window, text);
    QList<Announcer*> earlier =
        window->findChildren<Announcer*>(QString::fromLatin1(announcerName), Qt::FindDirectChildrenOnly);
    std::sort(earlier.begin(), earlier.end(), [](const Announcer* a, const Announcer* b) { return a->serial < b->serial; });
    for (qsizetype i = 0; i < earlier.size(); ++i) {
        earlier[i]->hide();
        if (i + keptMessages <= earlier.size()) delete earlier[i];
    }
    static quint64 made = 0;
    auto* announcer = new Announcer(window, ++made);
    DS::setAccessibleName(announcer, text);
    announcer->lower();
    announcer->show();
    QAccessibleEvent alert(announcer, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void setAnnouncementObserver(AnnouncementObserver given) {
    observer() = std::move(given);
}

} // namespace reelkit::DS
