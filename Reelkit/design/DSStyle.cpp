#include "design/DSStyle.h"

#include <QApplication>
#include <algorithm>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QToolTip>
#include <QWidget>

#include "design/DSDesignStyle.h"
#include "design/DSKeyboard.h"
#include "design/DSTokens.h"

namespace reelkit::DS {
namespace {

QPalette darkPalette() {
    using namespace Color;
    QPalette palette;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, appBg());
        palette.setColor(group, QPalette::Base, input());
        palette.setColor(group, QPalette::AlternateBase, panel());
        palette.setColor(group, QPalette::Button, card2());
        palette.setColor(group, QPalette::WindowText, text1());
        palette.setColor(group, QPalette::Text, text1());
        palette.setColor(group, QPalette::ButtonText, text1());
        palette.setColor(group, QPalette::PlaceholderText, text3());
        palette.setColor(group, QPalette::Highlight, accentSoft());
        palette.setColor(group, QPalette::HighlightedText, text1());
        palette.setColor(group, QPalette::ToolTipBase, card2());
        palette.setColor(group, QPalette::ToolTipText, text1());
        palette.setColor(group, QPalette::Link, accent());
    }
    return palette;
}

class LeastWithinScreen final : public QObject {
public:
    static constexpr const char* objectNameText = "dsLeastWithinScreen";

    LeastWithinScreen(QWidget* widget, QSize least, bool fitWindow)
        : QObject(widget)
        , m_widget(widget)
        , m_least(least)
        , m_fitWindow(fitWindow) {
        setObjectName(QString::fromLatin1(objectNameText));
        m_window = widget->window();
        m_window->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window) return false;
        switch (event->type()) {
        case QEvent::Show:
            apply();
            // Once the window manager has framed it.
            QTimer::singleShot(0, this, [this] { apply(); });
            break;
        case QEvent::ScreenChangeInternal:
            apply();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void apply() {
        // Made into a part of another window since.
        if (m_widget->window() != m_window) {
            m_window->removeEventFilter(this);
            m_window = m_widget->window();
            m_window->installEventFilter(this);
        }
        QScreen* screen = m_window->screen();
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        if (screen != m_screen) {
            if (m_screen) disconnect(m_screen, nullptr, this, nullptr);
            m_screen = screen;
            connect(screen, &QScreen::availableGeometryChanged, this, [this] { apply(); });
        }
        if (QLayout* layout = m_window->layout()) layout->activate();
        const QSize frame = m_window->isVisible()
                                ? (m_window->frameGeometry().size() - m_window->size()).expandedTo(QSize(0, 0))
                                : QSize(0, 0);
        // What the window holds beside the widget: a menu bar, a dialog's buttons.
        const QSize around = m_widget == m_window
                                 ? QSize(0, 0)
                                 : (m_window->size() - m_widget->size()).expandedTo(QSize(0, 0));
        const QSize screenRoom = screen->availableGeometry().size() - frame;
        const QSize least = m_least.boundedTo((screenRoom - around).expandedTo(QSize(1, 1)));
        if (m_widget->minimumSize() != least) m_widget->setMinimumSize(least);
        if (m_fitWindow && m_window->isVisible() && !(m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
            (m_window->width() > screenRoom.width() || m_window->height() > screenRoom.height())) {
            m_window->resize(m_window->size().boundedTo(screenRoom));
            const QRect area = screen->availableGeometry();
            QPoint at = m_window->pos();
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - m_window->frameGeometry().width())));
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - m_window->frameGeometry().height())));
            m_window->move(at);
        }
    }

    QWidget* m_widget;
    QWidget* m_window = nullptr;
    QPointer<QScreen> m_screen;
    QSize m_least;
    bool m_fitWindow;
};

} // namespace

void keepLeastWithinScreen(QWidget* widget, QSize least, bool fitWindow) {
    const QString name = QString::fromLatin1(LeastWithinScreen::objectNameText);
    for (QObject* earlier : widget->findChildren<QObject*>(name, Qt::FindDirectChildrenOnly)) delete earlier;
    new LeastWithinScreen(widget, least, fitWindow);
}

void applyTheme(QApplication& application) {
    Font::registerFonts();
    if (!qobject_cast<DesignStyle*>(QApplication::style())) QApplication::setStyle(new DesignStyle);
    // After the style, which would otherwise bring its own palette.
    application.setPalette(darkPalette());
    QToolTip::setPalette(darkPalette());
    application.setFont(Font::body());
    keepFocusVisible();
    installReaderSupport();
}

void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void centreOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame(QPoint(0, 0), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

QString buttonText(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

QString shownText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && ++i == text.size()) break;
        shown += text[i];
    }
    return shown;
}

} // namespace reelkit::DS
