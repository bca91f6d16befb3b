#include "design/DSStyle.h"

#include <QApplication>
#include <QGuiApplication>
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

} // namespace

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

} // namespace reelkit::DS
