/*
 * Configures a push button from a variant and options, and records the variant and compactness in
 * dynamic properties. The title's colour is not set here; titleColor() only tints the icon. Both
 * constructors end in the one that takes Options, and the title passes through setTitle().
 */
#include "design/DSButton.h"

#include "design/DSIcon.h"
#include "design/DSStyle.h"
#include "design/DSTokens.h"

namespace reelkit {
namespace {

// These strings become the `variant` property, so whatever matches on it depends on their
// spelling.
const char* nameOf(DSButton::Variant variant) {
    switch (variant) {
    case DSButton::Variant::primary:
        return "primary";
    case DSButton::Variant::ghost:
        return "ghost";
    case DSButton::Variant::danger:
        return "danger";
    case DSButton::Variant::neutral:
        break;
    }
    return "neutral";
}

const QColor& titleColor(DSButton::Variant variant) {
    switch (variant) {
    case DSButton::Variant::primary:
        return DS::Color::accentText();
    case DSButton::Variant::ghost:
        return DS::Color::text2();
    case DSButton::Variant::danger:
        return DS::Color::err();
    case DSButton::Variant::neutral:
        break;
    }
    return DS::Color::text1();
}

} // namespace

DSButton::DSButton(const QString& title, Variant variant, QWidget* parent)
    : DSButton(title, variant, Options{}, parent) {}

DSButton::DSButton(const QString& title, Variant variant, const Options& options, QWidget* parent)
    : QPushButton(parent)
    , m_variant(variant) {
    setProperty("ds", "button");
    setProperty("variant", nameOf(variant));
    setProperty("compact", options.compact);
    setFlat(true);
    // Stops a dialog from making this its default button for Return by itself.
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(options.compact ? DS::Font::xsmall() : DS::Font::system(12.5, QFont::Medium));
    setFixedHeight(options.compact ? 24 : 28);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An unknown icon name leaves the button with its title alone.
    if (!options.iconName.isEmpty() && DS::hasIcon(options.iconName)) {
        setIcon(DS::icon(options.iconName, 11, titleColor(variant)));
        setIconSize(QSize(11, 11));
    }
    setTitle(title);
}

void DSButton::setTitle(const QString& title) {
    // Goes through DS::buttonText; a direct setText() would skip that step.
    setText(DS::buttonText(title));
}

} // namespace reelkit
