/*
 * Runs a separate top-level window around content that a subclass supplies, and tells the view
 * model when that window opens and closes. show() builds the window, installs the controller as
 * its event filter and then raises the open flag; the Close event reaches closed() through that
 * filter, which lowers the flag again and schedules a render. The weak pointers to window, model
 * and shortcut are the shared state, and a null window pointer means closed. The preview
 * controller at the end fills in the content and the flag.
 */
#include "TarsilApp/views/PreviewPopout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "TarsilApp/ProjectViewModel.h"
#include "design/DSKeyboard.h"
#include "TarsilApp/views/AppTheme.h"
#include "TarsilApp/views/PreviewPanel.h"
#include "design/DSStyle.h"

namespace tarsil::app {
namespace {

const QSizeF popoutFallbackScreen{1440, 900};

} // namespace

PopoutWindowController::PopoutWindowController(Kind kind, QObject* parent)
    : QObject(parent)
    , m_kind(std::move(kind))
    , m_screenArea([]() -> std::optional<QSizeF> {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) return QSizeF(screen->availableGeometry().size());
        return std::nullopt;
    }) {
    // Widgets must not outlive the application object.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // close() runs closed(), which clears m_window, so a local pointer is kept for the
            // delete. The delete is immediate because a deferred one needs an event loop that is
            // now ending.
            if (!m_window) return;
            QWidget* window = m_window;
            window->close();
            delete window;
        });
}

PopoutWindowController::~PopoutWindowController() {
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window;
    }
}

// Without a screen the fallback gives 1440 * 0.8 = 1152 by 900 * 0.85 = 765.
QSizeF PopoutWindowController::contentSize(std::optional<QSizeF> available) {
    const QSizeF area = available.value_or(popoutFallbackScreen);
    return {area.width() * 0.8, area.height() * 0.85};
}

void PopoutWindowController::show(ProjectViewModel& model) {
    // With a window already open, `model` is ignored and the window keeps the one it was built
    // with.
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    m_model = &model;
    auto* window = new QWidget(nullptr, Qt::Window);
    // The content shows the view model by reference: it goes with it.
    connect(&model, &QObject::destroyed, window, [this, window] {
        // QPointers to the model are already null when destroyed() is emitted, so closed() skips
        // its calls on the model here.
        window->close();
        delete window;
    });
    window->setWindowTitle(m_kind.title);
    reelkit::DS::keepLeastWithinScreen(window, m_kind.minimumSize);
    AppTheme::apply(window);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, AppTheme::canvas());
    window->setPalette(palette);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeContent(model));
    window->installEventFilter(this);

    // The function may have been set empty, and calling an empty std::function throws.
    const QSizeF size = contentSize(m_screenArea ? m_screenArea() : std::nullopt);
    window->resize(size.toSize());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres by the window's actual size, as resize() is bounded by the minimum size.
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    m_window = window;

    reelkit::DS::closeOnKeys(window, false);
    // Esc belongs to the window, and not while it fills the screen.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    m_escape->setContext(Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, this, [this] {
        if (m_window && !m_window->isFullScreen()) m_window->close();
    });

    window->show();
    window->raise();
    window->activateWindow();
    setOpenFlag(model, true);
    model.scheduleRender();
}

void PopoutWindowController::toggleFullScreen() {
    if (!m_window) return;
    if (m_window->isFullScreen())
        m_window->showNormal();
    else
        m_window->showFullScreen();
}

bool PopoutWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        // A disabled shortcut leaves Esc unclaimed while the window is full screen.
        if (event->type() == QEvent::WindowStateChange && m_escape)
            m_escape->setEnabled(!m_window->isFullScreen());
        // However it closes: close button, Esc, a menu command.
        if (event->type() == QEvent::Close) closed();
    }
    return QObject::eventFilter(watched, event);
}

void PopoutWindowController::closed() {
    // The pointers are cleared first, so the controller already counts as closed when the hooks
    // below run.
    QWidget* window = m_window;
    m_window = nullptr;
    m_escape = nullptr;
    if (window) {
        window->removeEventFilter(this);
        window->hide();
        // Deferred, because the window is still in the middle of handling its Close event.
        window->deleteLater();
    }
    if (m_model) {
        setOpenFlag(*m_model, false);
        didClose(*m_model);
        m_model->scheduleRender();
    }
    m_model = nullptr;
}

// --- PreviewPopoutController ------------------------------------------------

PreviewPopoutController& PreviewPopoutController::shared() {
    // The application owns the instance; the QPointer turns null when it is deleted, so a later
    // call makes a new one instead of returning a dangling reference.
    static QPointer<PreviewPopoutController> instance;
    if (!instance) instance = new PreviewPopoutController(QCoreApplication::instance());
    return *instance;
}

PreviewPopoutController::PreviewPopoutController(QObject* parent)
    : PopoutWindowController({QStringLiteral("Cadrio Preview"), QSize(720, 480)}, parent) {}

PreviewPanel* PreviewPopoutController::panel() const {
    // Searches the window's child tree, and gives null while the window is closed.
    return window() ? window()->findChild<PreviewPanel*>() : nullptr;
}

QWidget* PreviewPopoutController::makeContent(ProjectViewModel& model) {
    return new PreviewPanel(model, true);
}

void PreviewPopoutController::setOpenFlag(ProjectViewModel& model, bool open) {
    model.setPopoutPreviewOpen(open);
}

} // namespace tarsil::app
