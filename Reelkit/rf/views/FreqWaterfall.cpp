#include "rf/views/FreqWaterfall.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "design/DSTokens.h"
#include "platform/QtText.h"
#include "platform/TextFormat.h"
#include "rf/views/FreqFormat.h"
#include "design/DSText.h"

namespace reelkit {

namespace {

// Bitmaps are refused past this many pixels a side or in all.
constexpr double waterfallMaxSide = 40000;
constexpr double waterfallMaxPixels = 400e6;

double waterfallSeconds(std::chrono::system_clock::duration age) {
    return std::chrono::duration<double>(age).count();
}

std::uint8_t waterfallByte(double channel) {
    return static_cast<std::uint8_t>(std::clamp(channel * 255, 0.0, 255.0));
}

} // namespace

const std::array<FreqWaterfallImage::RampStop, 7> FreqWaterfallImage::ramp = {{
    {0.00, 0.02, 0.02, 0.06},
    {0.20, 0.16, 0.05, 0.35},
    {0.40, 0.05, 0.25, 0.65},
    {0.55, 0.05, 0.65, 0.75},
    {0.72, 0.95, 0.85, 0.20},
    {0.88, 0.95, 0.25, 0.15},
    {1.00, 1.00, 0.95, 0.90},
}};

FreqWaterfallImage::RGB FreqWaterfallImage::color(double fraction) {
    const double t = std::isnan(fraction) ? 1.0 : std::clamp(fraction, 0.0, 1.0);
    std::size_t k = 1;
    while (k < ramp.size() - 1 && ramp[k].position < t)
        ++k;
    const RampStop& a = ramp[k - 1];
    const RampStop& b = ramp[k];
    const double u = (t - a.position) / std::max(0.0001, b.position - a.position);
    return {a.red + u * (b.red - a.red), a.green + u * (b.green - a.green),
            a.blue + u * (b.blue - a.blue)};
}

std::optional<QImage> FreqWaterfallImage::make(const FreqWaterfallHistory& history, double floorDB,
                                               double ceilingDB) {
    if (history.rows.empty()) return std::nullopt;
    const double n = std::round((history.gridStopMHz - history.gridStartMHz) / history.binWidthMHz);
    const double columnsReal = std::isnan(n) ? 1.0 : std::max(1.0, n + 1);
    const double rowsReal = static_cast<double>(history.rows.size());
    if (columnsReal > waterfallMaxSide || rowsReal > waterfallMaxSide ||
        columnsReal * rowsReal > waterfallMaxPixels) {
        return std::nullopt;
    }
    const auto columns = static_cast<int>(columnsReal);
    const auto rows = static_cast<int>(rowsReal);
    QImage image(columns, rows, QImage::Format_RGBA8888);
    if (image.isNull()) return std::nullopt;
    const double range = std::max(1.0, ceilingDB - floorDB);
    for (int y = 0; y < rows; ++y) {
        const auto& powers =
            history.rows[history.rows.size() - 1 - static_cast<std::size_t>(y)].powers;
        std::uint8_t* out = image.scanLine(y);
        for (int c = 0; c < columns; ++c, out += 4) {
            const auto index = static_cast<std::size_t>(c);
            const double value =
                index < powers.size() ? static_cast<double>(powers[index]) : std::nan("");
            if (std::isnan(value)) {
                out[0] = 24, out[1] = 24, out[2] = 30;
            } else {
                const RGB rgb = color((value - floorDB) / range);
                out[0] = waterfallByte(rgb.red), out[1] = waterfallByte(rgb.green),
                out[2] = waterfallByte(rgb.blue);
            }
            out[3] = 255;
        }
    }
    return image;
}

FreqWaterfallCanvas::FreqWaterfallCanvas(Clock clock, QWidget* parent)
    : FreqCanvas(parent)
    , m_clock(std::move(clock)) {
    setMouseTracking(true);
    DS::setAccessibleName(this, QStringLiteral("Waterfall"));
}

void FreqWaterfallCanvas::setContent(Content content) {
    m_content = std::move(content);
    std::optional<ImageKey> key;
    if (const FreqWaterfallHistory* h = m_content.history) {
        key = ImageKey{
            h,
            h->rows.size(),
            h->rows.empty() ? std::chrono::system_clock::time_point{} : h->rows.front().timestamp,
            h->rows.empty() ? std::chrono::system_clock::time_point{} : h->rows.back().timestamp,
            h->gridStartMHz,
            h->gridStopMHz,
            h->binWidthMHz,
            m_content.floorDB,
            m_content.ceilingDB};
    }
    // Every change of the page lands here; a stepper click elsewhere need
    // not repaint thousands of cells.
    if (key != m_imageKey) {
        m_image = m_content.history
                      ? FreqWaterfallImage::make(*m_content.history, m_content.floorDB,
                                                 m_content.ceilingDB)
                      : std::nullopt;
        m_imageKey = key;
    }
    update();
}

void FreqWaterfallCanvas::paintContent(QPainter& painter, QSizeF size) const {
    static const FreqWaterfallHistory none;
    const FreqWaterfallHistory& history = m_content.history ? *m_content.history : none;
    const double w = size.width();
    const double h = size.height() - 16;
    const double span = std::max(0.001, history.gridStopMHz - history.gridStartMHz);
    const auto x = [&](double f) { return w * (f - history.gridStartMHz) / span; };
    painter.save();
    if (m_image) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(0, 0, w, h), *m_image);
    } else {
        FreqPaint::text(painter, QStringLiteral("No waterfall history yet \u2014 run a scan."),
                        DS::Font::system(11), DS::Color::text3(), {w / 2, h / 2});
    }
    for (int i = 0; i <= 8; ++i) {
        const double f = history.gridStartMHz + i * span * 0.125;
        FreqPaint::text(painter, qs(FreqFormat::mhz(f)), DS::Font::monospaced(9),
                        DS::Color::text3(), {std::min(w - 14, std::max(14.0, x(f))), h + 8});
    }
    if (!history.rows.empty()) {
        const auto now = m_clock();
        const auto ageText = [&](const FreqWaterfallHistory::Row& row) {
            return qs(FreqFormat::age(waterfallSeconds(now - row.timestamp)));
        };
        const QFont font = DS::Font::monospaced(8.5);
        FreqPaint::text(painter, ageText(history.rows.back()), font, DS::Color::text3(), {w - 4, 8},
                        FreqPaint::Anchor::trailingCenter);
        FreqPaint::text(painter, ageText(history.rows.front()), font, DS::Color::text3(),
                        {w - 4, h - 8}, FreqPaint::Anchor::trailingCenter);
    }
    if (m_content.highlight) {
        const double x0 = x(m_content.highlight->first);
        const double x1 = x(m_content.highlight->second);
        painter.setPen(QPen(DS::Color::withOpacity(DS::Color::accent(), 0.9), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(x0, 0, std::max(2.0, x1 - x0), h));
    }
    QPen dashed(QColor(255, 255, 255, static_cast<int>(std::lround(0.35 * 255))), 1,
                Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dashed.setMiterLimit(10);
    dashed.setDashPattern({2, 3});
    painter.setPen(dashed);
    for (double marker : m_content.markers) {
        const double mx = x(marker);
        if (mx >= 0 && mx <= w) painter.drawLine(QPointF(mx, 0), QPointF(mx, h));
    }
    if (m_hover && !m_hoverInfo.isEmpty() && m_hover->y() < h) {
        const QFont font = DS::Font::monospaced(9.5);
        const QFontMetricsF metrics(font);
        const QPointF origin = readoutOrigin(*m_hover, w);
        const QRectF box(origin,
                         QSizeF(metrics.horizontalAdvance(m_hoverInfo) + 12, metrics.height() + 6));
        QPainterPath rounded;
        rounded.addRoundedRect(box, 4, 4);
        painter.fillPath(rounded, QColor(0, 0, 0, static_cast<int>(std::lround(0.75 * 255))));
        FreqPaint::text(painter, m_hoverInfo, font, DS::Color::text1(),
                        {box.left() + 6, box.center().y()}, FreqPaint::Anchor::leadingCenter);
    }
    painter.restore();
}

QPointF FreqWaterfallCanvas::readoutOrigin(QPointF hover, double width) {
    return {std::min(hover.x() + 10, width - 170), std::max(hover.y() - 24, 2.0)};
}

QString FreqWaterfallCanvas::readout(QPointF point, QSizeF size, double chartHeight) const {
    if (!m_content.history || m_content.history->rows.empty() || !(chartHeight > 0)) return {};
    const FreqWaterfallHistory& history = *m_content.history;
    const auto n = static_cast<std::int64_t>(history.rows.size());
    const double band = std::clamp(std::trunc(static_cast<double>(n) * point.y() / chartHeight),
                                   -1.0, static_cast<double>(n));
    const std::int64_t k =
        std::min<std::int64_t>(n - 1, std::isnan(band) ? 0 : static_cast<std::int64_t>(band));
    const auto& row = history.rows[static_cast<std::size_t>(n - 1 - std::max<std::int64_t>(0, k))];
    const double f =
        point.x() / size.width() * std::max(0.001, history.gridStopMHz - history.gridStartMHz) +
        history.gridStartMHz;
    const double bin = std::round((f - history.gridStartMHz) / history.binWidthMHz);
    std::string level = "unmeasured";
    if (bin >= 0 && bin < static_cast<double>(row.powers.size())) {
        const float power = row.powers[static_cast<std::size_t>(bin)];
        if (!std::isnan(power)) level = fixedDecimal(power, 0) + " dB rel";
    }
    // Under a second (or with no usable clock) "now ago" would read oddly.
    const std::string age = FreqFormat::age(waterfallSeconds(m_clock() - row.timestamp));
    const std::string when = age == "now"      ? "just now"
                             : age == "\u2014" ? "age unknown"
                                               : age + " ago";
    return qs(FreqFormat::mhz(f) + " MHz \u00b7 " + level + " \u00b7 " + when);
}

void FreqWaterfallCanvas::mouseMoveEvent(QMouseEvent* event) {
    m_hover = event->position();
    m_hoverInfo = readout(*m_hover, size(), height() - 16);
    update();
    FreqCanvas::mouseMoveEvent(event);
}

void FreqWaterfallCanvas::leaveEvent(QEvent* event) {
    m_hover.reset(); // the text stays for the next hover
    update();
    FreqCanvas::leaveEvent(event);
}

FreqWaterfallLegend::FreqWaterfallLegend(QWidget* parent)
    : QWidget(parent) {
    setFont(DS::Font::monospaced(9));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FreqWaterfallLegend::setLevels(double floorDB, double ceilingDB) {
    if (floorDB == m_floor && ceilingDB == m_ceiling) return;
    m_floor = floorDB;
    m_ceiling = ceilingDB;
    updateGeometry();
    update();
}

std::pair<QString, QString> FreqWaterfallLegend::texts() const {
    return {qs(fixedDecimal(m_floor, 0)), qs(fixedDecimal(m_ceiling, 0) + " dB rel")};
}

QSize FreqWaterfallLegend::sizeHint() const {
    const QFontMetricsF metrics(font());
    const auto [floor, ceiling] = texts();
    const double width =
        metrics.horizontalAdvance(floor) + 6 + 110 + 6 + metrics.horizontalAdvance(ceiling);
    return {static_cast<int>(std::ceil(width)) + 1,
            static_cast<int>(std::ceil(std::max(8.0, metrics.height())))};
}

void FreqWaterfallLegend::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    const auto [floor, ceiling] = texts();
    const double mid = height() / 2.0;
    FreqPaint::text(painter, floor, font(), DS::Color::text3(), {0, mid},
                    FreqPaint::Anchor::leadingCenter);
    const double barLeft = metrics.horizontalAdvance(floor) + 6;
    const QRectF bar(barLeft, mid - 4, 110, 8);
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    for (const auto& stop : FreqWaterfallImage::ramp) {
        gradient.setColorAt(stop.position, QColor::fromRgbF(static_cast<float>(stop.red),
                                                            static_cast<float>(stop.green),
                                                            static_cast<float>(stop.blue)));
    }
    QPainterPath capsule;
    capsule.addRoundedRect(bar, 4, 4);
    painter.fillPath(capsule, gradient);
    FreqPaint::text(painter, ceiling, font(), DS::Color::text3(), {bar.right() + 6, mid},
                    FreqPaint::Anchor::leadingCenter);
}

} // namespace reelkit
