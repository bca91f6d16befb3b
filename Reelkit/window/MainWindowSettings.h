#pragma once

#include <optional>

#include <QRectF>

#include <nlohmann/json.hpp>

namespace reelkit {

/// The main window's client geometry as stored under "Reelkit.mainWindow":
/// {"frame":[[x,y],[width,height]]}, or {} when nothing was saved.
struct MainWindowSettings {
    std::optional<QRectF> frame;

    nlohmann::ordered_json toJson() const;
    /// A missing or null "frame" gives no frame; anything else undecodable
    /// throws JsonRecordError.
    static MainWindowSettings fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const MainWindowSettings&, const MainWindowSettings&) = default;
};

/// Frame checks and the fit of a frame onto the screens.
namespace MainWindowGeometry {

/// Finite origin and size, with width and height above zero.
bool isValid(const QRectF& frame);

/// `frame` moved (and shrunk where needed) onto the screen that holds most
/// of it, else onto the first screen; it grows to `minimumSize` unless the
/// screen is smaller still. Unchanged when there are no screens.
QRectF fit(const QRectF& frame, const std::vector<QRectF>& screens, const QSizeF& minimumSize);

} // namespace MainWindowGeometry

} // namespace reelkit
