#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace tarsil::app {

/// The frame-line tool's own colours and fonts, independent of the
/// application's design system and chosen for a dark appearance. Each
/// colour is made once, on first use (thread-safe), and never changes.
namespace AppTheme {
/// The highlight and tint of the tool's controls: a ticked checkbox,
/// section chevrons and "Reset" links, selections.
const QColor& accent();
/// The darkest background: behind both columns, the tick of a checkbox.
const QColor& canvas();
/// The editing column's background.
const QColor& sidebar();
/// Section cards, the preview and sensor panels.
const QColor& surface();
/// The status-message capsule.
const QColor& surfaceRaised();
/// Hairline outlines: white at 10 %.
const QColor& border();
/// The export panel's success indications.
const QColor& success();

/// Primary and secondary (dimmed) text on the tool's dark backgrounds.
const QColor& primaryText();
const QColor& secondaryText();

/// The tool's text styles, in device-independent pixels.
QFont bodyFont();
QFont captionFont(bool bold = false);
QFont title3Font();

/// A dark palette on the tool's colours with `accent` as highlight: it
/// stands in for asking the platform for a dark colour scheme, so stock
/// controls (fields, pop-ups, sliders) inside the tool look dark too.
QPalette darkPalette();
/// Gives `root` and everything inside it the dark palette and body font.
void apply(QWidget* root);
} // namespace AppTheme

} // namespace tarsil::app
