#pragma once

#include <memory>

#include <optional>

#include <QString>

#include "core/ModuleID.h"

class QTextBrowser;
class QWidget;

class QMessageBox;
class QWidget;

namespace reelkit {

class DialogService;

/// The in-app help page: one window, reused, opened at the top of the page
/// or at one module's section. Main thread only.
namespace ModuleHelpWindow {

/// The help page with its version and build filled in; nothing when the
/// resource is missing or not UTF-8.
std::optional<QString> loadHTML(const QString& resourcePath = QStringLiteral(":/help/ReelkitHelp.html"));

/// Shows the help window, reusing an open one, and scrolls to `module`'s
/// section when one is given. Warns through `dialogs` when the page is missing.
/// Returns the window (nothing when the page is missing).
QWidget* present(std::optional<ModuleID> module, DialogService& dialogs,
                 const QString& resourcePath = QStringLiteral(":/help/ReelkitHelp.html"));

/// The open help window's page view, if any.
QTextBrowser* openBrowser();

} // namespace ModuleHelpWindow

/// The about panel: name, version with the build in brackets, and links.
namespace AboutPanel {
/// The credits text (rich text, centred).
QString creditsHTML();
/// The About box, shown with present(); a screen reader hears its texts
/// as words, not as their markup.
std::unique_ptr<QMessageBox> make(QWidget* parent);
void present();
} // namespace AboutPanel

} // namespace reelkit
