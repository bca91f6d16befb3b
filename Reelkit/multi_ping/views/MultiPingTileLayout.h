#pragma once

namespace reelkit {

/// How the tile wall fills an area: big tiles that grow with the area while
/// they stay readable, otherwise small fixed tiles in a scrolling grid.
struct MultiPingTileLayout {
    struct Fit {
        int columns = 1;
        int rows = 0;
        double tileWidth = 0;
        double tileHeight = 0;
        double nameFontSize = 9;
        double hostFontSize = 9;
        bool scrolls = false;
    };
    static constexpr double defaultSpacing = 6;
    /// A filling layout needs a score (tile height, or width / 2.6) of at
    /// least this; below it the tiles are this high and scroll.
    static constexpr double smallTileHeight = 34;

    /// `count` tiles in `width` × `height` points; sizes below 1 count as 1.
    static Fit fit(int count, double width, double height, double spacing = defaultSpacing);
};

} // namespace reelkit
