/*
 * Supplies fixed colours, three system fonts and a palette built from those colours. Colours come
 * back as references to function-local statics, so callers may hold them for as long as the
 * program runs, while fonts and palettes are built on each call. apply() puts the palette and body
 * font on a root widget, and Qt's inheritance carries them to its children.
 */
#include "TarsilApp/views/AppTheme.h"

#include <QWidget>

#include "design/DSTokens.h"

namespace tarsil::app::AppTheme {

const QColor& accent() {
    static const QColor color(232, 169, 58);
    return color;
}

const QColor& canvas() {
    static const QColor color(13, 14, 16);
    return color;
}

const QColor& sidebar() {
    static const QColor color(26, 28, 31);
    return color;
}

const QColor& surface() {
    static const QColor color(31, 33, 37);
    return color;
}

const QColor& surfaceRaised() {
    static const QColor color(37, 40, 45);
    return color;
}

const QColor& border() {
    // Alpha is 0.1 * 255 = 25.5, rounded to 26. The line blends with what lies under it: over
    // canvas() it comes out near (38, 39, 40).
    static const QColor color(255, 255, 255, qRound(0.1 * 255));
    return color;
}

const QColor& success() {
    static const QColor color(90, 207, 142);
    return color;
}

const QColor& primaryText() {
    static const QColor color(236, 237, 239);
    return color;
}

const QColor& secondaryText() {
    static const QColor color(236, 237, 239, qRound(0.6 * 255));
    return color;
}

QFont bodyFont() {
    return reelkit::DS::Font::system(13);
}

QFont captionFont(bool bold) {
    return reelkit::DS::Font::system(10, bold ? QFont::Bold : QFont::Normal);
}

QFont title3Font() {
    return reelkit::DS::Font::system(15, QFont::DemiBold);
}

QPalette darkPalette() {
    QPalette palette;
    const QColor input(20, 21, 24);
    const QColor button = surfaceRaised();
    const QColor text = primaryText();
    // The primary text colour at alpha 89 (0.35 * 255 = 89.25), fainter than secondaryText() at
    // 153.
    const QColor dimmed(236, 237, 239, qRound(0.35 * 255));
    // Active and Inactive get the same colours here, so controls don't change when the window
    // loses focus; only the highlight differs, below. Disabled is left out because it has its own
    // settings.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, canvas());
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, input);
        palette.setColor(group, QPalette::AlternateBase, surface());
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::PlaceholderText, secondaryText());
        palette.setColor(group, QPalette::ToolTipBase, surfaceRaised());
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Link, accent());
        palette.setColor(group, QPalette::LinkVisited, accent());
        // The bevel shades follow the button colour: lighter(140) scales its brightness by 1.4,
        // taking the strongest channel from 45 to 63, and lighter(120) takes it to 54.
        palette.setColor(group, QPalette::Light, button.lighter(140));
        palette.setColor(group, QPalette::Midlight, button.lighter(120));
        palette.setColor(group, QPalette::Mid, surface());
        palette.setColor(group, QPalette::Dark, canvas());
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    palette.setColor(QPalette::Active, QPalette::Highlight, accent());
    // A selection in an unfocused window stays amber but darker: dividing by 1.3 takes the red
    // channel from 232 to about 178.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, accent().darker(130));
    palette.setColor(QPalette::Active, QPalette::HighlightedText, canvas());
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, canvas());

    palette.setColor(QPalette::Disabled, QPalette::Window, canvas());
    palette.setColor(QPalette::Disabled, QPalette::Base, input);
    palette.setColor(QPalette::Disabled, QPalette::Button, button);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                            QPalette::PlaceholderText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, surfaceRaised());
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, dimmed);
    return palette;
}

void apply(QWidget* root) {
    // `root` must not be null. Children inherit both settings, except where a child has set its
    // own palette roles or font attributes.
    root->setPalette(darkPalette());
    root->setFont(bodyFont());
}

} // namespace tarsil::app::AppTheme
