#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QSizeF>

#include <cstddef>
#include <optional>

#include "multi_ping/model/MultiPingSettings.h"

namespace reelkit {

/// Where the floating monitor goes: sized to the table, or held between
/// its minimum and the screen for the tiles. Pure functions; frames are
/// window frames in screen coordinates (y down).
struct MultiPingFloatingGeometry {
    /// The table layout's content: the table's width plus 14, and 34 for
    /// the header plus the rows (or the 140-point empty message) plus 14.
    static QSizeF tableContentSize(const MultiPingSettings& settings, std::size_t deviceCount);

    /// The window frame for the table layout. `frame` is the current frame,
    /// `decorations` what the frame adds around the content, `extraHeight`
    /// what the window shows above the table (its control strip). Without a
    /// screen the size changes and the window is not moved. The top edge
    /// stays put unless the window would leave the screen. A content too
    /// tall for the screen gets a vertical scroll bar, so the width grows by
    /// `scrollBarWidth`.
    static QRect tableFrame(const QRect& frame, const QMargins& decorations, QSizeF content,
                            int extraHeight, const std::optional<QRect>& visible,
                            int scrollBarWidth);

    /// The window frame for the tiles: the user's size, at least `minimum`
    /// and at most the screen, kept on screen with its top edge in place.
    static QRect tilesFrame(const QRect& frame, const QSize& minimum, const QRect& visible);

    /// `frame` moved into `visible` without changing its size: bottom,
    /// then top, then right, then left; so one taller than the area ends
    /// at its top and one wider at its left edge.
    static QRect keepOnScreen(QRect frame, const QRect& visible);
};

} // namespace reelkit
