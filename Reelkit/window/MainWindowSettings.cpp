/*
 * Converts the stored window frame to and from JSON, and works out where a frame belongs on a set
 * of screens. Reading is strict: a frame of the wrong shape throws JsonRecordError, while an
 * absent one is a normal result. The geometry functions work on plain rectangles and touch no
 * window.
 */
#include "window/MainWindowSettings.h"

#include <algorithm>
#include <cmath>

#include "platform/JsonRecord.h"

namespace reelkit {
namespace {

double area(const QRectF& rect) {
    return rect.isEmpty() ? 0.0 : rect.width() * rect.height();
}

std::pair<double, double> pairOf(const nlohmann::ordered_json& value) {
    // The size is tested before the elements are read, so a short array throws JsonRecordError and
    // is never indexed past its end.
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
        throw JsonRecordError("frame is not [[x,y],[width,height]]");
    return {value[0].get<double>(), value[1].get<double>()};
}

} // namespace

nlohmann::ordered_json MainWindowSettings::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (frame) {
        json["frame"] = {
            {finiteForJson(frame->x(), "x"), finiteForJson(frame->y(), "y")},
            {finiteForJson(frame->width(), "width"), finiteForJson(frame->height(), "height")},
        };
    }
    return json;
}

MainWindowSettings MainWindowSettings::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw JsonRecordError("main window settings are not an object");
    MainWindowSettings settings;
    auto it = json.find("frame");
    if (it == json.end() || it->is_null()) return settings;
    if (!it->is_array() || it->size() != 2) throw JsonRecordError("frame is not two pairs");
    const auto [x, y] = pairOf((*it)[0]);
    const auto [width, height] = pairOf((*it)[1]);
    settings.frame = QRectF(x, y, width, height);
    return settings;
}

bool MainWindowGeometry::isValid(const QRectF& frame) {
    const QRectF normal = frame.normalized();
    return std::isfinite(normal.x()) && std::isfinite(normal.y()) &&
           std::isfinite(normal.width()) && std::isfinite(normal.height()) &&
           normal.width() > 0 && normal.height() > 0;
}

QRectF MainWindowGeometry::fit(const QRectF& frame, const std::vector<QRectF>& screens,
                               const QSizeF& minimumSize) {
    if (screens.empty()) return frame;
    const QRectF* best = &screens.front();
    double bestArea = area(frame.intersected(*best));
    for (const auto& screen : screens) {
        const double overlap = area(frame.intersected(screen));
        // Strictly greater, so on a tie the earlier screen wins; with the primary screen listed
        // first, that favours it.
        if (overlap > bestArea) {
            best = &screen;
            bestArea = overlap;
        }
    }
    const QRectF& target = bestArea > 0 ? *best : screens.front();
    // The screen's limit is applied last and beats the minimum. On a screen 1920 wide with a
    // minimum of 900, a width of 600 becomes 900 and 2000 becomes 1920.
    const double width =
        std::min(target.width(), std::max(frame.width(), minimumSize.width()));
    const double height =
        std::min(target.height(), std::max(frame.height(), minimumSize.height()));
    // The width never exceeds the screen's, so the right-hand limit cannot fall left of the
    // screen's edge. On a screen from 0 to 1920, a frame 900 wide at x 1500 moves to 1020.
    const double x = std::min(std::max(frame.left(), target.left()), target.left() + target.width() - width);
    const double y = std::min(std::max(frame.top(), target.top()), target.top() + target.height() - height);
    return QRectF(x, y, width, height);
}

} // namespace reelkit
