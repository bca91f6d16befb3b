#include "design/DSIcon.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <cmath>
#include <optional>

#include "design/DSTokens.h"

namespace reelkit::DS {
namespace {

QString pathOf(const QString& name) {
    return QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
}

} // namespace

namespace {

QSet<QString>& unknownNames() {
    static QSet<QString> names;
    return names;
}

} // namespace

bool hasIcon(const QString& name) {
    const bool found = !name.isEmpty() && QFile::exists(pathOf(name));
    if (!found) unknownNames().insert(name);
    return found;
}

QStringList unknownIconNames() {
    QStringList names(unknownNames().begin(), unknownNames().end());
    names.sort();
    return names;
}

namespace {

/// The drawing's coverage at `pixels` square, white: parsing an SVG is the
/// costly part, and one drawing is asked for in several colours, states and
/// pixel ratios. `parsed` keeps the parsed drawing for the caller's next size.
QImage coverage(const QString& name, int pixels, std::optional<QSvgRenderer>& parsed) {
    static QHash<QString, QImage> cache;
    const QString key = name + QLatin1Char('|') + QString::number(pixels);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    if (!parsed) parsed.emplace(pathOf(name));
    if (!parsed->isValid()) return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        parsed->render(&painter, QRectF(0, 0, pixels, pixels));
    }
    cache.insert(key, image);
    return image;
}

QPixmap tinted(const QString& name, double size, const QColor& color, qreal devicePixelRatio,
               std::optional<QSvgRenderer>& parsed) {
    static QHash<QString, QPixmap> cache;
    const QString key = name + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') +
                        QString::number(color.rgba64(), 16) + QLatin1Char('|') +
                        QString::number(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;

    if (!hasIcon(name)) return {};
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    QImage image = coverage(name, pixels, parsed);
    if (image.isNull()) return {};
    {
        // The drawings are single-colour shapes: keep their coverage, take the tint.
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, pixmap);
    return pixmap;
}

} // namespace

QPixmap iconPixmap(const QString& name, double size, const QColor& color, qreal devicePixelRatio) {
    std::optional<QSvgRenderer> parsed;
    return tinted(name, size, color, devicePixelRatio, parsed);
}

QIcon icon(const QString& name, double size, const QColor& color) {
    QIcon result;
    std::optional<QSvgRenderer> parsed;
    for (qreal ratio : {1.0, 2.0}) {
        result.addPixmap(tinted(name, size, color, ratio, parsed), QIcon::Normal);
        result.addPixmap(tinted(name, size, Color::withOpacity(color, 0.4), ratio, parsed),
                         QIcon::Disabled);
    }
    return result;
}

} // namespace reelkit::DS
