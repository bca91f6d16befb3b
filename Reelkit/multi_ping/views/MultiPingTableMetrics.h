#pragma once

#include "multi_ping/model/MultiPingSettings.h"

#include <optional>
#include <string_view>
#include <vector>

namespace reelkit {

enum class MultiPingColumn { name, host, mac, status, latency, packetLoss, lastSeen };

/// One visible column of the device table.
struct MultiPingColumnSpec {
    struct Range {
        double lower;
        double upper;
    };
    MultiPingColumn column;
    std::string_view title;
    /// Points, without the padding on either side.
    double width;
    /// Present for the columns the user resizes by dragging.
    std::optional<Range> range;
    /// Absent for MAC, whose title does not sort.
    std::optional<MultiPingSortMode> sortMode;
};

/// The device table's sizes, in points.
struct MultiPingTableMetrics {
    static constexpr double cellPadding = 8;
    /// The least padding of a table too narrow for its columns, or for
    /// the words of its names and host names, at cellPadding.
    static constexpr double tightCellPadding = 3;
    static constexpr double headerHeight = 34;
    static constexpr double rowHeight = 39;
    static constexpr double compactRowHeight = 30;
    static constexpr double emptyHeight = 140;
    static constexpr double handleWidth = 6;
    static constexpr double latencyWidth = 112;
    static constexpr double lossWidth = 128;
    static constexpr double seenWidth = 132;
    static constexpr double macWidth = 156;
    static constexpr MultiPingColumnSpec::Range nameRange{120, 520};
    static constexpr MultiPingColumnSpec::Range hostRange{110, 360};
    static constexpr MultiPingColumnSpec::Range statusRange{82, 220};

    /// The visible columns, left to right (MAC sits between HOST and
    /// STATUS).
    static std::vector<MultiPingColumnSpec> columns(const MultiPingSettings& settings);
    /// The visible columns' widths plus 16 each.
    static double tableContentWidth(const MultiPingSettings& settings);
    static double rowHeightFor(const MultiPingSettings& settings) {
        return settings.compactModeEnabled ? compactRowHeight : rowHeight;
    }
    /// The widths (without padding) the columns are shown at in a table
    /// `available` wide, each column with `padding` on either side: the
    /// chosen widths when they fit; otherwise the fixed columns give up
    /// their room beyond `least`, then NAME and HOST together (each by
    /// what it has above the least a drag leaves it), then STATUS give
    /// way down to the least a drag leaves them, and then every
    /// column gives way in proportion to what it has above its `least`
    /// (what its title and usual values need). Wider than `available` only
    /// when even the least widths are.
    static std::vector<double> fittedWidths(const std::vector<MultiPingColumnSpec>& columns,
                                            double available, const std::vector<double>& least,
                                            double padding = cellPadding);
    /// `least` raised towards each of `tiers` in turn (each as long as
    /// `least`, none below it) as far as `room` goes beyond the sum of
    /// `least`: a tier is reached whole, or where the room runs short each
    /// column gains in proportion to what it lacks of it, and no later
    /// tier gains anything. Rounded down to whole points, so that the
    /// result never needs more than `room`.
    static std::vector<double> leastWithin(std::vector<double> least,
                                           const std::vector<std::vector<double>>& tiers,
                                           double room);
    /// A drag's width: always from the width at the drag's start, the lower
    /// bound applied before the upper.
    static double draggedWidth(double startWidth, double translation,
                               MultiPingColumnSpec::Range range);
};

} // namespace reelkit
