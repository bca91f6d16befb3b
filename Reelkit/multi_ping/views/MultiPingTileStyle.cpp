/*
 * Chooses a tile's fill, text and border colours from its status, the tile look and the theme.
 * forDevice handles the two cases that need more than the status, an alerted up device and a
 * device that answered before but now misses replies, and passes the rest to forStatus. The
 * results are plain values built afresh on each call.
 */
#include "multi_ping/views/MultiPingTileStyle.h"

#include "design/DSTokens.h"

namespace reelkit {

namespace {

QColor tileStyleFaded(const QColor& color, double opacity) {
    return DS::Color::withOpacity(color, opacity);
}

QColor tileStyleInk() {
    return QColor::fromRgbF(0, 0, 0, 0.85f);
}

MultiPingTileStyle tileStyleLightWaiting(MultiPingTheme theme) {
    using R = MultiPingTheme::ColorRole;
    return {theme.color(R::sectionBackground), theme.color(R::valueText),
            theme.color(R::labelText), theme.color(R::outline), 1};
}

} // namespace

QColor MultiPingTileStyle::darkFill() {
    return QColor::fromRgbF(0.06f, 0.06f, 0.06f);
}

MultiPingTileStyle MultiPingTileStyle::forStatus(MultiPingStatus status, bool dark,
                                                 MultiPingTheme theme) {
    const auto outline = theme.color(MultiPingTheme::ColorRole::outline);
    const auto statusColor = theme.color(status);
    if (!dark) {
        if (status == MultiPingStatus::waiting) return tileStyleLightWaiting(theme);
        return {statusColor, tileStyleInk(), tileStyleInk(), outline, 1};
    }
    // In the dark look the status shows in text and border, as the fill is fixed. Up keeps the 1.5
    // border in its own colour, down and error widen it to 2.5, and other statuses keep the
    // outline colour.
    MultiPingTileStyle style{darkFill(), statusColor, tileStyleFaded(statusColor, 0.8), outline,
                             1.5};
    if (status == MultiPingStatus::up) style.borderColor = statusColor;
    if (status == MultiPingStatus::down || status == MultiPingStatus::error) {
        style.borderColor = statusColor;
        style.borderWidth = 2.5;
    }
    return style;
}

MultiPingTileStyle MultiPingTileStyle::forDevice(const MultiPingDevice& device, bool dark,
                                                 MultiPingTheme theme,
                                                 const std::optional<QColor>& alertColor) {
    const auto outline = theme.color(MultiPingTheme::ColorRole::outline);
    // Tested before the rest, and for up only: a down device keeps its status colours even when an
    // alert colour is passed.
    if (device.status == MultiPingStatus::up && alertColor) {
        const auto a = *alertColor;
        if (!dark) return {a, tileStyleInk(), tileStyleInk(), outline, 1};
        return {darkFill(), a, tileStyleFaded(a, 0.8), a, 1.5};
    }
    // Both conditions matter: with one failure and a lastSeenDate the tile turns pale up, while a
    // device that has never answered keeps the plain waiting look.
    if (device.status == MultiPingStatus::waiting && device.consecutiveFailures > 0 &&
        device.lastSeenDate) {
        const auto up = theme.color(MultiPingStatus::up);
        if (!dark) {
            auto style = tileStyleLightWaiting(theme);
            style.fill = tileStyleFaded(up, 0.35);
            return style;
        }
        const auto pale = tileStyleFaded(up, 0.55);
        return {darkFill(), pale, tileStyleFaded(pale, 0.8), pale, 1.5};
    }
    return forStatus(device.status, dark, theme);
}

} // namespace reelkit
