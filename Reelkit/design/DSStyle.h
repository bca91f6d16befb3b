#pragma once

#include <QString>

class QApplication;
class QWidget;

namespace reelkit::DS {

/// The application style sheet, generated from the tokens on first use and
/// kept. Components mark themselves with the dynamic property "ds" (and a
/// few state properties) and the sheet styles them by those.
const QString& styleSheet();

/// Registers the fonts and installs the dark palette, the UI font and the
/// style sheet on `application`. Main thread; idempotent.
void applyTheme(QApplication& application);

/// Re-applies the style sheet after one of `widget`'s style properties changed.
void repolish(QWidget* widget);

/// Moves the top-level `window` so that it is centred on the screen it is
/// on (the primary screen before it is shown). Call before showing it.
void centreOnScreen(QWidget* window);

/// `text` for a button label: '&' is shown as itself, never as a shortcut mark.
QString buttonText(const QString& text);

} // namespace reelkit::DS
