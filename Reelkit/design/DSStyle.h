#pragma once

#include <QSize>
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

/// Keeps the least size of `widget` (a window, or the part of one that
/// decides its least size) at `least` where the screen its window is on has
/// room for it, and at that room where it has less (a laptop screen at
/// 200 %, where a window of the usual least size would run off the
/// screen). With `fitWindow`, the window is also made to fit the screen
/// when it shows larger than that (a dialog of a set size; the main
/// window's frame is fitted where it is restored). It follows the window
/// to another screen and the screen's changes.
void keepLeastWithinScreen(QWidget* widget, QSize least, bool fitWindow = false);

/// `text` for a button label: '&' is shown as itself, never as a shortcut mark.
QString buttonText(const QString& text);
/// What a button whose label is `text` shows: buttonText() undone, a
/// shortcut mark dropped and "&&" read as "&". For a reader's name and a
/// tool tip built from a label.
QString shownText(const QString& text);

} // namespace reelkit::DS
