/*
 * Remembers one window's geometry in the settings store and puts it back within the screens
 * present now. attach binds the window and queues restoreIfNeeded, which show, activate and expose
 * events queue again until it finds the window visible. Two flags guard the order: m_didRestore
 * holds back saving and refitting until the restore, and m_applyingFrame keeps the events that
 * applyFrame causes from being saved. Screen changes lead to refit, which fits the current
 * geometry again.
 */
#include "window/MainWindowFramePersistence.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "core/SettingsStore.h"
#include "window/MainWindowSettings.h"

namespace reelkit {
namespace {

std::vector<QRectF> screenAreas() {
    std::vector<QRectF> areas;
    QScreen* primary = QGuiApplication::primaryScreen();
    // The primary screen has to be first: fit falls back to the first area, and the default frame
    // is centred on it. The loop then leaves it out so that it is not listed twice.
    if (primary) areas.push_back(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary) areas.push_back(screen->availableGeometry());
    return areas;
}

bool onWayland() {
    // The prefix test covers variants such as "wayland-egl" as well as plain "wayland".
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

MainWindowFramePersistence::MainWindowFramePersistence(SettingsStore& store, QObject* parent)
    : QObject(parent), visibleScreens(screenAreas), m_store(store) {
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindowFramePersistence::saveFrame);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const auto watchScreen = [this](QScreen* screen) {
            connect(screen, &QScreen::availableGeometryChanged, this,
                    &MainWindowFramePersistence::refit);
        };
        for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
        connect(gui, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
            watchScreen(screen);
            refit();
        });
        connect(gui, &QGuiApplication::screenRemoved, this, [this] {
            // The window is moved off the removed screen only after Qt has
            // dropped it from the list.
            QTimer::singleShot(0, this, &MainWindowFramePersistence::refit);
        });
    }
}

void MainWindowFramePersistence::attach(QWidget* window) {
    if (window == m_window) return;
    if (m_window) m_window->removeEventFilter(this);
    m_window = window;
    // A newly bound window must be restored before its geometry may be saved, or its initial size
    // would overwrite the stored frame. A null window just detaches the old one.
    m_didRestore = false;
    if (!m_window) return;
    m_window->installEventFilter(this);
    QTimer::singleShot(0, this, &MainWindowFramePersistence::restoreIfNeeded);
}

bool MainWindowFramePersistence::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::WindowActivate:
        case QEvent::Expose:
            // Queued so that the geometry does not change while the event is still being
            // delivered. Surplus calls end at the m_didRestore test.
            QTimer::singleShot(0, this, &MainWindowFramePersistence::restoreIfNeeded);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            saveFrame();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

QSizeF MainWindowFramePersistence::minimumSize() const {
    return m_window ? QSizeF(m_window->minimumSize()) : QSizeF();
}

void MainWindowFramePersistence::applyFrame(const QRectF& frame) {
    m_applyingFrame = true;
    // Rounds outwards to whole pixels: x 10.5 with width 100 spans 10.5 to 110.5 and becomes 10 to
    // 111, a width of 101. Callers have already checked that m_window is set.
    const QRect rect = frame.toAlignedRect();
    if (onWayland())
        m_window->resize(rect.size());
    else
        m_window->setGeometry(rect);
    m_applyingFrame = false;
}

void MainWindowFramePersistence::restoreIfNeeded() {
    if (m_didRestore || !m_window || !m_window->isVisible()) return;
    // Set before the full-screen test, so a window first seen in full screen counts as restored
    // and keeps its own geometry.
    m_didRestore = true;
    if (m_window->isFullScreen()) return;

    const auto screens = visibleScreens();
    std::optional<QRectF> candidate;
    const auto stored = SettingsStore::read<MainWindowSettings>(m_store.defaults(), defaultsKey);
    // The older stored frame is consulted only when no frame is stored here. A stored frame that
    // fails isValid leads straight to the default below.
    if (stored && stored->frame) {
        if (MainWindowGeometry::isValid(*stored->frame)) candidate = stored->frame;
    } else if (const auto legacy = m_store.legacyMainWindowFrame()) {
        const QRectF frame(legacy->x, legacy->y, legacy->width, legacy->height);
        if (MainWindowGeometry::isValid(frame)) candidate = frame;
    }
    if (!candidate) {
        // On a first screen of 1920 by 1040 at the origin, centring puts this frame at x 320, y
        // 95.
        QRectF frame(0, 0, 1280, 850);
        if (!screens.empty()) frame.moveCenter(screens.front().center());
        candidate = frame;
    }
    applyFrame(MainWindowGeometry::fit(*candidate, screens, minimumSize()));
    // Saved explicitly, because saveFrame ignores the move and resize events that arrive while
    // applyFrame runs.
    saveFrame();
}

void MainWindowFramePersistence::refit() {
    if (!m_didRestore || !m_window || m_window->isFullScreen()) return;
    applyFrame(MainWindowGeometry::fit(QRectF(m_window->geometry()), visibleScreens(),
                                       minimumSize()));
    saveFrame();
}

void MainWindowFramePersistence::saveFrame() {
    if (!m_didRestore || m_applyingFrame || !m_window || m_window->isFullScreen()) return;
    const QRectF frame(m_window->geometry());
    if (!MainWindowGeometry::isValid(frame)) return;
    const auto stored = SettingsStore::read<MainWindowSettings>(m_store.defaults(), defaultsKey);
    // A drag sends many Move events; an unchanged frame is not written again.
    if (stored && stored->frame == frame) return;
    SettingsStore::write(MainWindowSettings{frame}, m_store.defaults(), defaultsKey);
}

} // namespace reelkit
