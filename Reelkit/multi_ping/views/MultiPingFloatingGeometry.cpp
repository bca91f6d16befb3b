/*
 * Computes where the floating window goes, without touching any window. A caller measures the
 * table with tableContentSize, then passes that size with the current frame to tableFrame, or uses
 * tilesFrame when the tiles are shown. Both finish in keepOnScreen, so growing a window near a
 * screen edge moves it instead of letting it spill over.
 */
#include "multi_ping/views/MultiPingFloatingGeometry.h"

#include <algorithm>
#include <cmath>

#include "multi_ping/views/MultiPingTableMetrics.h"

namespace reelkit {

QSizeF MultiPingFloatingGeometry::tableContentSize(const MultiPingSettings& settings,
                                                   std::size_t deviceCount) {
    const double width = MultiPingTableMetrics::tableContentWidth(settings) + 14;
    const double rows = deviceCount > 0
                            ? static_cast<double>(deviceCount) *
                                  MultiPingTableMetrics::rowHeightFor(settings)
                            : MultiPingTableMetrics::emptyHeight;
    return {width, rows + MultiPingTableMetrics::headerHeight + 14};
}

// The later move wins when both edges cannot fit, so the top and left edges, tested last, stay
// reachable in a frame larger than the area.
QRect MultiPingFloatingGeometry::keepOnScreen(QRect frame, const QRect& visible) {
    if (frame.bottom() > visible.bottom()) frame.moveBottom(visible.bottom());
    if (frame.top() < visible.top()) frame.moveTop(visible.top());
    if (frame.right() > visible.right()) frame.moveRight(visible.right());
    if (frame.left() < visible.left()) frame.moveLeft(visible.left());
    return frame;
}

QRect MultiPingFloatingGeometry::tableFrame(const QRect& frame, const QMargins& decorations,
                                            QSizeF content, int extraHeight,
                                            const std::optional<QRect>& visible,
                                            int scrollBarWidth) {
    double width = content.width();
    double height = content.height() + extraHeight;
    if (visible) {
        const double limitWidth = visible->width() - 40.0;
        const double limitHeight = visible->height() - 40.0;
        // Tested before the height is cut: with 1000 visible the limit is 960, so 1200 of content
        // adds the bar's width and then becomes 960.
        if (height > limitHeight) width += scrollBarWidth;
        width = std::min(width, limitWidth);
        height = std::min(height, limitHeight);
    }
    // Rounded up so a fraction of a point never cuts the content; decorations are added after the
    // limits.
    const QSize size(static_cast<int>(std::ceil(width)) + decorations.left() + decorations.right(),
                     static_cast<int>(std::ceil(height)) + decorations.top() +
                         decorations.bottom());
    QRect next(frame.topLeft(), size);
    return visible ? keepOnScreen(next, *visible) : next;
}

QRect MultiPingFloatingGeometry::tilesFrame(const QRect& frame, const QSize& minimum,
                                            const QRect& visible) {
    // The screen bound is applied last, so it beats the minimum on a small screen.
    const int width = std::min(visible.width(), std::max(frame.width(), minimum.width()));
    const int height = std::min(visible.height(), std::max(frame.height(), minimum.height()));
    return keepOnScreen(QRect(frame.left(), frame.top(), width, height), visible);
}

} // namespace reelkit
