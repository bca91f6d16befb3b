/*
 * Works out which columns the table shows and how wide they are, in plain numbers without touching
 * a widget. The column list built from the settings gives the natural widths; fitting shrinks them
 * in stages when the space is too small, while a separate step raises minimum widths as far as the
 * room allows. Widths exclude cell padding, which is added on both sides when totals are formed.
 */
#include "multi_ping/views/MultiPingTableMetrics.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace reelkit {

// Name, host and status are always present, in this fixed order. A column with a range takes its
// width from the settings; the others have constant widths, and fittedWidths uses that difference
// to decide what shrinks first.
std::vector<MultiPingColumnSpec> MultiPingTableMetrics::columns(const MultiPingSettings& s) {
    using C = MultiPingColumn;
    using M = MultiPingSortMode;
    std::vector<MultiPingColumnSpec> out;
    out.push_back({C::name, "NAME", s.nameColumnWidth, nameRange, M::name});
    out.push_back({C::host, "HOST", s.hostColumnWidth, hostRange, M::host});
    if (s.showMACColumn) out.push_back({C::mac, "MAC", macWidth, std::nullopt, std::nullopt});
    out.push_back({C::status, "STATUS", s.statusColumnWidth, statusRange, M::status});
    if (s.showLatencyColumn)
        out.push_back({C::latency, "LATENCY", latencyWidth, std::nullopt, M::latency});
    if (s.showPacketLossColumn)
        out.push_back({C::packetLoss, "PACKET LOSS", lossWidth, std::nullopt, M::packetLoss});
    if (s.showLastSeenColumn)
        out.push_back({C::lastSeen, "LAST SEEN", seenWidth, std::nullopt, M::lastSeen});
    return out;
}

double MultiPingTableMetrics::tableContentWidth(const MultiPingSettings& settings) {
    double total = 0;
    for (const auto& column : columns(settings))
        total += column.width + 2 * cellPadding;
    return total;
}

// Returns the widths unchanged if they fit. If every column reaches its floor first, the result is
// still wider than the available space.
std::vector<double> MultiPingTableMetrics::fittedWidths(const std::vector<MultiPingColumnSpec>& columns,
                                                       double available,
                                                       const std::vector<double>& least,
                                                       double padding) {
    std::vector<double> widths;
    double total = 0;
    for (const auto& column : columns) {
        widths.push_back(column.width);
        total += column.width + 2 * padding;
    }
    // A column without an entry in least may shrink to 0.
    const auto floorOf = [&](std::size_t i) { return i < least.size() ? least[i] : 0.0; };
    // The fixed columns are far wider than their titles and values: that
    // blank room goes first, shared by what each has to spare.
    double blank = 0;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (!columns[i].range) blank += std::max(0.0, widths[i] - floorOf(i));
    if (total > available && blank > 0) {
        // With 900 needed, 800 available and 200 blank the share is 0.5, so a column with 60 to
        // spare gives 30.
        const double share = std::min(1.0, (total - available) / blank);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].range) continue;
            const double give = std::max(0.0, widths[i] - floorOf(i)) * share;
            widths[i] -= give;
            total -= give;
        }
    }
    // Then the user's own wide columns down to their drag minimum: the
    // name and the host together, each by what it holds above it, as a
    // long name or host name takes more lines in either; then the status,
    // which does not.
    const auto giveWay = [&](std::initializer_list<MultiPingColumn> wanted) {
        const auto above = [&](std::size_t i) {
            if (!columns[i].range ||
                std::find(wanted.begin(), wanted.end(), columns[i].column) == wanted.end())
                return 0.0;
            // A column stops at its drag minimum or its least width, whichever is larger.
            return std::max(0.0, widths[i] - std::max(columns[i].range->lower, floorOf(i)));
        };
        double spare = 0;
        for (std::size_t i = 0; i < columns.size(); ++i) spare += above(i);
        if (total <= available || spare <= 0) return;
        // If the name has 200 above its limit, the host 100, and 90 must go, the share is 0.3 and
        // they give 60 and 30.
        const double share = std::min(1.0, (total - available) / spare);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const double give = above(i) * share;
            widths[i] -= give;
            total -= give;
        }
    };
    giveWay({MultiPingColumn::name, MultiPingColumn::host});
    giveWay({MultiPingColumn::status});
    if (total <= available) return widths;
    // As a last resort all columns shrink towards least, now below their drag minimum too.
    double spare = 0;
    for (std::size_t i = 0; i < widths.size(); ++i)
        spare += std::max(0.0, widths[i] - floorOf(i));
    if (spare <= 0) return widths;
    const double share = std::min(1.0, (total - available) / spare);
    for (std::size_t i = 0; i < widths.size(); ++i)
        widths[i] -= std::max(0.0, widths[i] - floorOf(i)) * share;
    return widths;
}

std::vector<double> MultiPingTableMetrics::leastWithin(std::vector<double> least,
                                                      const std::vector<std::vector<double>>& tiers,
                                                      double room) {
    // From here on, room is what remains after the minimums; if that is zero or less, they are
    // returned as they are.
    for (const double width : least) room -= width;
    for (const auto& tier : tiers) {
        if (room <= 0) break;
        double lacking = 0;
        for (std::size_t i = 0; i < least.size() && i < tier.size(); ++i)
            lacking += std::max(0.0, tier[i] - least[i]);
        if (lacking <= 0) continue;
        const double share = std::min(1.0, room / lacking);
        for (std::size_t i = 0; i < least.size() && i < tier.size(); ++i) {
            // Rounding down keeps the gains within the room: lacks of 30 and 60 with 40 left give
            // 13 and 26.
            const double gain = std::floor(std::max(0.0, tier[i] - least[i]) * share);
            least[i] += gain;
            room -= gain;
        }
        // A tier met only in part ends the process, so later tiers cannot take the rounding
        // remainder.
        if (share < 1) break;
    }
    return least;
}

double MultiPingTableMetrics::draggedWidth(double startWidth, double translation,
                                           MultiPingColumnSpec::Range range) {
    // With a range of 80 to 400, a start of 200 dragged by -150 gives 80, not 50.
    return std::min(std::max(startWidth + translation, range.lower), range.upper);
}

} // namespace reelkit
