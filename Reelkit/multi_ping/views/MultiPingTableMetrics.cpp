#include "multi_ping/views/MultiPingTableMetrics.h"

#include <algorithm>

namespace reelkit {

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

double MultiPingTableMetrics::draggedWidth(double startWidth, double translation,
                                           MultiPingColumnSpec::Range range) {
    return std::min(std::max(startWidth + translation, range.lower), range.upper);
}

} // namespace reelkit
