#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace reelkit::DS {

/// Tells a screen reader `text` at once, wherever its focus is: an alert of
/// the window that holds `from` (also while `from`'s page is not the one
/// shown), as a message box is heard. For what ends or fails while the user
/// reads something else: a run's end, a failure, a page's changed state.
/// The reader learns it from an object of the alert role that shows with
/// the text as its name; nothing is drawn. Nothing happens for an empty
/// text or a window that is not shown.
void announce(QWidget* from, const QString& text);

/// Called with the window and the text of each announcement a shown window
/// makes (tests listen here); an empty function stops it.
using AnnouncementObserver = std::function<void(const QWidget* window, const QString& text)>;
void setAnnouncementObserver(AnnouncementObserver observer);

} // namespace reelkit::DS
