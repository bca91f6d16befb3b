#include "design/DSStyle.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "design/DSTokens.h"

namespace reelkit::DS {
namespace {

QString generateStyleSheet() {
    using namespace Color;
    const auto c = [](const QColor& color) { return css(color); };
    QString sheet;
    const auto rule = [&sheet](const QString& selector, const QString& body) {
        sheet += selector + QStringLiteral(" { ") + body + QStringLiteral(" }\n");
    };

    // Text inputs and value boxes share one box.
    // No text colour here: the controls switch between text1 and text3
    // through their palettes, which a style-sheet colour would override.
    const QString box = QStringLiteral("background: %1; border: 1px solid %2; border-radius: 6px; "
                                       "padding: 0px 10px;")
                            .arg(c(input()), c(border1()));
    rule(QStringLiteral("QLineEdit[ds=\"input\"], QLabel[ds=\"value\"]"),
         box + QStringLiteral(" selection-background-color: %1;").arg(c(accentSoft())));
    // A disabled field is dimmed like a disabled button (its text through
    // the palette's disabled group).
    rule(QStringLiteral("QLineEdit[ds=\"input\"]:disabled"),
         QStringLiteral("background: %1; border: 1px solid %2;")
             .arg(c(withOpacity(input(), 0.4)), c(withOpacity(border1(), 0.4))));

    // Progress: the accent fill on an input-coloured track.
    rule(QStringLiteral("QProgressBar"),
         QStringLiteral("background: %1; border: 1px solid %2; border-radius: 4px; "
                        "min-height: 8px; max-height: 8px;")
             .arg(c(input()), c(border1())));
    rule(QStringLiteral("QProgressBar::chunk"),
         QStringLiteral("background: %1; border-radius: 3px;").arg(c(accent())));

    // Buttons by variant; a disabled button is its variant at 40 % opacity.
    struct Variant {
        const char* name;
        QColor title;
        QColor background;
        QColor border;
    };
    const Variant variants[] = {
        {"primary", accentText(), accent(), border1()},
        {"ghost", text2(), QColor(0, 0, 0, 0), border1()},
        {"danger", err(), card2(), border2()},
        {"neutral", text1(), card2(), border2()},
    };
    for (const auto& v : variants) {
        const QString selector =
            QStringLiteral("QPushButton[ds=\"button\"][variant=\"%1\"]").arg(QLatin1String(v.name));
        rule(selector, QStringLiteral("color: %1; background: %2; border: 1px solid %3; "
                                      "border-radius: 6px; padding: 0px 12px;")
                           .arg(c(v.title), c(v.background), c(v.border)));
        rule(selector + QStringLiteral("[compact=\"true\"]"), QStringLiteral("padding: 0px 10px;"));
        rule(selector + QStringLiteral(":pressed"),
             QStringLiteral("color: %1;").arg(c(withOpacity(v.title, 0.7))));
        rule(selector + QStringLiteral(":disabled"),
             QStringLiteral("color: %1; background: %2; border: 1px solid %3;")
                 .arg(c(withOpacity(v.title, 0.4)), c(withOpacity(v.background, 0.4)),
                      c(withOpacity(v.border, 0.4))));
    }

    // Tab bar: a padded panel of separate rounded tiles.
    rule(QStringLiteral("QFrame[ds=\"tabbar\"]"),
         QStringLiteral("background: %1; border: 1px solid %2; border-radius: 9px;")
             .arg(c(panel()), c(border1())));
    rule(QStringLiteral("QPushButton[ds=\"tab\"]"),
         QStringLiteral("color: %1; background: transparent; border: none; border-radius: 6px; "
                        "padding: 0px 12px;")
             .arg(c(text2())));
    rule(QStringLiteral("QPushButton[ds=\"tab\"][selected=\"true\"]"),
         QStringLiteral("color: %1; background: %2;").arg(c(text1()), c(card2())));

    // Segmented choice: a flush strip whose selected segment is accent.
    rule(QStringLiteral("QFrame[ds=\"segmented\"]"),
         QStringLiteral("background: %1; border: 1px solid %2; border-radius: 6px;")
             .arg(c(input()), c(border1())));
    rule(QStringLiteral("QPushButton[ds=\"segment\"]"),
         QStringLiteral("color: %1; background: transparent; border: none; border-radius: 0px; "
                        "padding: 0px 12px;")
             .arg(c(text2())));
    rule(QStringLiteral("QPushButton[ds=\"segment\"][selected=\"true\"]"),
         QStringLiteral("color: %1; background: %2;").arg(c(accentText()), c(accent())));
    rule(QStringLiteral("QPushButton[ds=\"segment\"][edge=\"first\"]"),
         QStringLiteral("border-top-left-radius: 5px; border-bottom-left-radius: 5px;"));
    rule(QStringLiteral("QPushButton[ds=\"segment\"][edge=\"last\"]"),
         QStringLiteral("border-top-right-radius: 5px; border-bottom-right-radius: 5px;"));
    rule(QStringLiteral("QPushButton[ds=\"segment\"][edge=\"only\"]"),
         QStringLiteral("border-radius: 5px;"));

    // Chips: input-coloured capsules.
    rule(QStringLiteral("QPushButton[ds=\"chip\"]"),
         QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 11px; "
                        "padding: 0px 10px;")
             .arg(c(text2()), c(input()), c(border1())));

    // Command picker face (the chevron is its own label).
    rule(QStringLiteral("QPushButton[ds=\"picker\"]"),
         QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                        "padding: 0px 10px; text-align: left;")
             .arg(c(text1()), c(input()), c(border1())));
    rule(QStringLiteral("QPushButton[ds=\"picker\"]::menu-indicator"),
         QStringLiteral("image: none; width: 0px;"));

    // Page body and logs.
    rule(QStringLiteral("QScrollArea[ds=\"pagebody\"]"),
         QStringLiteral("background: %1; border: none;").arg(c(appBg())));
    rule(QStringLiteral("QWidget[ds=\"pagecontent\"]"),
         QStringLiteral("background: %1;").arg(c(appBg())));
    rule(QStringLiteral("QWidget[ds=\"pagehead\"]"),
         QStringLiteral("background: %1;").arg(c(appBg())));
    rule(QStringLiteral("QListView[ds=\"logpanel\"]"),
         QStringLiteral("background: %1; border: 1px solid %2; border-radius: 6px; color: %3; "
                        "selection-background-color: %4; selection-color: %5;")
             .arg(c(log()), c(border1()), c(text2()), c(accentSoft()), c(text1())));

    rule(QStringLiteral("QListView[ds=\"logview\"]"),
         QStringLiteral("background: palette(base); border: 1px solid palette(mid); "
                        "border-radius: 4px;"));

    // Menus and scroll bars in the dark theme.
    rule(QStringLiteral("QMenu"),
         QStringLiteral("background: %1; color: %2; border: 1px solid %3; padding: 4px;")
             .arg(c(card2()), c(text1()), c(border2())));
    rule(QStringLiteral("QMenu::item"), QStringLiteral("padding: 4px 20px 4px 24px;"));
    rule(QStringLiteral("QMenu::item:selected"),
         QStringLiteral("background: %1;").arg(c(accentSoft())));
    rule(QStringLiteral("QScrollBar:vertical"),
         QStringLiteral("background: transparent; width: 10px; margin: 2px;"));
    rule(QStringLiteral("QScrollBar:horizontal"),
         QStringLiteral("background: transparent; height: 10px; margin: 2px;"));
    rule(QStringLiteral("QScrollBar::handle"),
         QStringLiteral("background: %1; border-radius: 3px; min-height: 24px; min-width: 24px;")
             .arg(c(border3())));
    rule(QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line"),
         QStringLiteral("width: 0px; height: 0px;"));
    rule(QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page"),
         QStringLiteral("background: transparent;"));
    rule(QStringLiteral("QToolTip"),
         QStringLiteral("background: %1; color: %2; border: 1px solid %3;")
             .arg(c(card2()), c(text1()), c(border2())));

    // The keyboard's place: these controls take the focus only from Tab,
    // so the accent outline shows where the keys act. Last, so that it
    // outweighs each variant's own border.
    rule(QStringLiteral("QPushButton[ds=\"button\"]:focus, QPushButton[ds=\"tab\"]:focus, "
                        "QPushButton[ds=\"segment\"]:focus, QPushButton[ds=\"chip\"]:focus, "
                        "QPushButton[ds=\"picker\"]:focus"),
         QStringLiteral("border: 1px solid %1; outline: none;").arg(c(accent())));
    return sheet;
}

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

const QString& styleSheet() {
    static const QString sheet = generateStyleSheet();
    return sheet;
}

void applyTheme(QApplication& application) {
    Font::registerFonts();
    application.setPalette(darkPalette());
    application.setFont(Font::body());
    if (application.styleSheet() != styleSheet()) application.setStyleSheet(styleSheet());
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
