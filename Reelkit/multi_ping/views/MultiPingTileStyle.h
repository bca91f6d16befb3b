#pragma once

#include <QColor>

#include <optional>

#include "multi_ping/model/MultiPingDevice.h"
#include "multi_ping/views/MultiPingTheme.h"

namespace reelkit {

/// The colours of one tile of the tile wall, in the light or the dark tile
/// look and either theme.
struct MultiPingTileStyle {
    QColor fill;
    QColor nameColor;
    QColor hostColor;
    QColor borderColor;
    double borderWidth = 1;

    /// The fill of every tile in the dark tile look.
    static QColor darkFill();

    static MultiPingTileStyle forStatus(MultiPingStatus status, bool dark, MultiPingTheme theme);
    /// An alerted up device takes the alert colour; a device that missed
    /// replies after answering before shows a pale up colour.
    static MultiPingTileStyle forDevice(const MultiPingDevice& device, bool dark,
                                        MultiPingTheme theme,
                                        const std::optional<QColor>& alertColor);
};

} // namespace reelkit
