#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>

class QMimeData;

namespace reelkit {

/// Folder paths from a drag-and-drop onto a folder field or a drive list.
namespace DroppedPath {

/// The local-file URLs the drop carries, in drop order; other items are skipped.
QList<QUrl> fileURLs(const QMimeData& data);

/// The distinct folders the URLs stand for, in order of first occurrence: a
/// folder stands for itself, a file for the folder that holds it, and a path
/// that no longer exists is left out. Paths are cleaned lexically (no "."
/// or "..", no trailing slash); links are not resolved.
QStringList dedupedDirectories(const QList<QUrl>& urls);

/// Whether the drop is taken: false when no item is a local file, and then
/// `completion` is never called. Otherwise calls `completion` with
/// dedupedDirectories() of the drop's files (possibly empty) and returns
/// true. Main thread.
bool directories(const QMimeData& data, const std::function<void(const QStringList&)>& completion);

} // namespace DroppedPath
} // namespace reelkit
