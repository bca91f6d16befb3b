#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace reelkit::DS {

/// The application's icons, drawn from its own SVG files and named after the
/// symbol names pages use ("checkmark", "chevron.down", "folder").

/// True when an icon of that name is built in.
bool hasIcon(const QString& name);
/// Names asked for since start that have no drawing, sorted; for tests that
/// walk the pages.
QStringList unknownIconNames();
/// The icon `name`, `size` device-independent pixels square, every opaque
/// part painted in `color`; a null pixmap for an unknown name.
QPixmap iconPixmap(const QString& name, double size, const QColor& color,
                   qreal devicePixelRatio = 1.0);
/// The same as an icon, with a disabled form at 40 % opacity.
QIcon icon(const QString& name, double size, const QColor& color);

} // namespace reelkit::DS
