#include "design/DSAnnouncer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include "design/DSText.h"

namespace reelkit::DS {
namespace {

constexpr const char* announcerName = "dsAnnouncer";

/// One per window, a pixel in its corner behind everything else; hidden and
/// shown again for each message, which is what the reader hears.
class Announcer final : public QWidget {
public:
    explicit Announcer(QWidget* window) : QWidget(window) {
        setObjectName(QString::fromLatin1(announcerName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
    }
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

Announcer* announcerOf(const QWidget* window) {
    return window ? window->findChild<Announcer*>(QString::fromLatin1(announcerName), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

} // namespace

void announce(QWidget* from, const QString& text) {
    QWidget* window = from ? from->window() : nullptr;
    if (!window || text.isEmpty()) return;
    static const bool installed = [] {
        QAccessible::installFactory(announcerAccessibleFactory);
        return true;
    }();
    (void)installed;
    Announcer* announcer = announcerOf(window);
    if (!announcer) announcer = new Announcer(window);
    announcer->hide();
    DS::setAccessibleName(announcer, text);
    if (!window->isVisible()) return;
    if (observer()) observer()(window, text);
    announcer->lower();
    announcer->show();
    QAccessibleEvent alert(announcer, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void setAnnouncementObserver(AnnouncementObserver given) {
    observer() = std::move(given);
}

} // namespace reelkit::DS
