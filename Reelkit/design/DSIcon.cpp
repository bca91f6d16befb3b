#include "design/DSIcon.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <algorithm>
#include <cmath>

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

/// The drawing's coverage at `pixels` square, white: drawing an SVG is the
/// costly part, and one drawing is asked for in several colours and states.
/// Drawn through the image reader's SVG plugin, which the toolkit loads on
/// the first icon painted rather than with the program: the window then
/// comes up without it.
QImage coverage(const QString& name, int pixels) {
    static QHash<QString, QImage> cache;
    const QString key = name + QLatin1Char('|') + QString::number(pixels);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QImageReader reader(pathOf(name), "svg");
    reader.setScaledSize(QSize(pixels, pixels));
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // An image keeps the paint engine that drew it, with the stroker's
    // buffers, for as long as it lives: several times the pixels of a small
    // icon. The cache holds a copy without one.
    cache.insert(key, image.copy());
    return image;
}

QPixmap tinted(const QString& name, double size, const QColor& color, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    const QString key = name + QLatin1Char('|') + QString::number(size) + QLatin1Char('|') +
                        QString::number(color.rgba64(), 16) + QLatin1Char('|') +
                        QString::number(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;

    if (!hasIcon(name)) return {};
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    QImage image = coverage(name, pixels);
    if (image.isNull()) return {};
    {
        // The drawings are single-colour shapes: keep their coverage, take the tint.
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    // Made from a copy for the reason coverage() caches one: a pixmap
    // shares its image's data, and with it the engine that painted the tint.
    QPixmap pixmap = QPixmap::fromImage(image.copy());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, pixmap);
    return pixmap;
}

} // namespace

QPixmap iconPixmap(const QString& name, double size, const QColor& color, qreal devicePixelRatio) {
    return tinted(name, size, color, devicePixelRatio);
}

namespace {

/// Draws an icon only in the form and size it is painted in, when it is
/// first painted: a window builds many icons (the sidebar's, every button's)
/// and shows few of their forms, so drawing each in both pixel ratios and
/// both states up front kept the window waiting. Sizes are those a set of a
/// 1x and a 2x drawing gives: what is asked for, up to twice the icon's size.
class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(QString name, double size, QColor color)
        : m_name(std::move(name)), m_size(size), m_color(color) {}

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int largest = static_cast<int>(std::ceil(m_size * 2.0));
        return QSize(largest, largest).boundedTo(size);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QSize pixels = actualSize(size, mode, state);
        if (pixels.isEmpty()) return {};
        const QColor color = mode == QIcon::Disabled ? Color::withOpacity(m_color, 0.4) : m_color;
        // Square drawings: the smaller side decides, as a kept pixmap would
        // have been scaled to fit.
        return tinted(m_name, std::min(pixels.width(), pixels.height()), color, 1.0);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        if (!drawn.isNull()) painter->drawPixmap(rect, drawn);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        const int pixels = static_cast<int>(std::ceil(m_size));
        const int twice = static_cast<int>(std::ceil(m_size * 2.0));
        return {QSize(pixels, pixels), QSize(twice, twice)};
    }

    bool isNull() override { return !hasIcon(m_name); }
    QString key() const override { return QStringLiteral("reelkit-tinted"); }
    QIconEngine* clone() const override { return new TintedIconEngine(*this); }

private:
    QString m_name;
    double m_size;
    QColor m_color;
};

} // namespace

QIcon icon(const QString& name, double size, const QColor& color) {
    if (!hasIcon(name)) return {};
    return QIcon(new TintedIconEngine(name, size, color));
}

} // namespace reelkit::DS
