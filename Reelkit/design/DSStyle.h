#pragma once

#include <QString>

class QApplication;
class QWidget;

namespace reelkit::DS {

/// Registers the fonts and installs the dark palette, the UI font and the
/// design's style (DesignStyle) on `application`. Main thread; idempotent.
void applyTheme(QApplication& application);

/// Restyles `widget` after one of its style properties changed.
void repolish(QWidget* widget);

/// Moves the top-level `window` so that it is centred on the screen it is
/// on (the primary screen before it is shown). Call before showing it.
void centreOnScreen(QWidget* window);

/// `text` for a button label: '&' is shown as itself, never as a shortcut mark.
QString buttonText(const QString& text);

} // namespace reelkit::DS
