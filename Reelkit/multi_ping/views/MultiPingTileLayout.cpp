/*
 * Picks the grid of tiles for an area in two stages, keeping no state between calls. The first
 * tries column counts from one up, scores each by how large its tiles come out and keeps the best.
 * When that score stays under smallTileHeight, the second lays out tiles of fixed height by width
 * alone and reports whether they scroll.
 */
#include "multi_ping/views/MultiPingTileLayout.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace reelkit {

MultiPingTileLayout::Fit MultiPingTileLayout::fit(int count, double width, double height,
                                                  double s) {
    Fit out;
    if (count < 1) return out;
    const double W = std::max(1.0, width);
    const double H = std::max(1.0, height);
    struct Best {
        int columns;
        int rows;
        double w;
        double h;
        double score;
    };
    std::optional<Best> best;
    for (int c = 1; c <= count; ++c) {
        const int r = (count + c - 1) / c;
        const double w = (W - (c - 1) * s) / c;
        if (w <= 0) break;
        const double h = (H - (r - 1) * s) / r;
        if (h <= 0) continue;
        // The tighter side decides: 4 tiles in 400 × 300 with spacing 6 score 70.5 in one column,
        // 75.8 in two and 49.7 in three, so two win. On a tie the fewer columns stay.
        const double t = std::min(h, w / 2.6);
        if ((!best && t > 0) || (best && t > best->score)) best = Best{c, r, w, h, t};
    }
    if (best && best->score >= smallTileHeight) {
        out.columns = best->columns;
        out.rows = best->rows;
        out.tileWidth = best->w;
        out.tileHeight = std::min(best->w / 1.6, best->h);
        out.nameFontSize = std::clamp(0.3 * best->score, 9.0, 64.0);
        out.hostFontSize = std::clamp(0.24 * best->score, 9.0, 52.0);
        out.scrolls = false;
        return out;
    }
    // 88.4 is 34 × 2.6, the width matching smallTileHeight. Adding s to W cancels the gap that the
    // last column lacks.
    int columns = static_cast<int>(std::floor((W + s) / (88.4 + s)));
    columns = std::max(1, std::min(columns, count));
    out.columns = columns;
    out.rows = (count + columns - 1) / columns;
    out.tileWidth = std::max(1.0, (W - (columns - 1) * s) / columns);
    out.tileHeight = smallTileHeight;
    out.nameFontSize = 10.2;
    out.hostFontSize = 9;
    out.scrolls = out.rows >= 2 && smallTileHeight * out.rows + s * (out.rows - 1) > H;
    return out;
}

} // namespace reelkit
