#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QImage>
#include <QWidget>

#include "rf/FreqSweepPlanner.h"
#include "rf/views/FreqPaint.h"

namespace reelkit {

/// The waterfall's bitmap: one pixel per grid point, one pixel row per
/// sweep, the newest on top, levels mapped onto a fixed colour ramp.
namespace FreqWaterfallImage {

struct RampStop {
    double position, red, green, blue;
};
/// Seven stops from dark blue through cyan and yellow to near white.
extern const std::array<RampStop, 7> ramp;

struct RGB {
    double red, green, blue;
};
/// The ramp's colour at `fraction` (clamped to 0…1; not a number counts as 1).
RGB color(double fraction);

/// The history as an RGBA8888 image; nothing without rows or when the image
/// cannot be made. Unmeasured cells are (24, 24, 30); levels scale by at
/// least a 1 dB range.
std::optional<QImage> make(const FreqWaterfallHistory& history, double floorDB, double ceilingDB);

} // namespace FreqWaterfallImage

/// The waterfall with frequency and age labels, the selected candidate's
/// window and marker lines, and a read-out of the cell under the pointer.
class FreqWaterfallCanvas : public FreqCanvas {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    struct Content {
        /// Borrowed; must outlive the canvas or the next setContent().
        const FreqWaterfallHistory* history = nullptr;
        double floorDB = -100;
        double ceilingDB = -30;
        std::optional<std::pair<double, double>> highlight;
        std::vector<double> markers;
    };

    /// `clock` gives the time ages are measured against.
    explicit FreqWaterfallCanvas(Clock clock, QWidget* parent = nullptr);

    const Content& content() const { return m_content; }
    /// Rebuilds the bitmap from the history as it is now.
    void setContent(Content content);
    void paintContent(QPainter& painter, QSizeF size) const override;

    /// "2437 MHz · -71 dB rel · 12s ago" for the cell at `point`; empty
    /// without rows or chart.
    QString readout(QPointF point, QSizeF size, double chartHeight) const;
    /// The pointer position while it is over the canvas.
    std::optional<QPointF> hover() const { return m_hover; }
    const QString& hoverInfo() const { return m_hoverInfo; }
    /// Where the read-out box goes for the pointer at `hover`.
    static QPointF readoutOrigin(QPointF hover, double width);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // What the bitmap was made from: the same rows, grid and levels give the same picture.
    struct ImageKey {
        const FreqWaterfallHistory* history = nullptr;
        std::size_t rows = 0;
        std::chrono::system_clock::time_point oldest, newest;
        double gridStartMHz = 0, gridStopMHz = 0, binWidthMHz = 0, floorDB = 0, ceilingDB = 0;
        bool operator==(const ImageKey&) const = default;
    };

    Clock m_clock;
    Content m_content;
    std::optional<ImageKey> m_imageKey;
    std::optional<QImage> m_image;
    std::optional<QPointF> m_hover;
    QString m_hoverInfo;
};

/// The colour ramp as a small bar between its floor and ceiling levels.
class FreqWaterfallLegend : public QWidget {
    Q_OBJECT

public:
    explicit FreqWaterfallLegend(QWidget* parent = nullptr);

    void setLevels(double floorDB, double ceilingDB);
    /// "-100" and "-30 dB rel": the two texts beside the bar.
    std::pair<QString, QString> texts() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_floor = -100;
    double m_ceiling = -30;
};

} // namespace reelkit
