#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <string_view>

namespace reelkit {

// Engines speak UTF-8 std::string; views and view models speak QString.
// One conversion for all of them, so that no file grows its own.
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A fixed table of texts (presets, menu entries) as a list for a widget.
template <std::size_t N> QStringList qsList(const std::array<std::string_view, N>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(N));
    for (const auto text : texts) list << qs(text);
    return list;
}

} // namespace reelkit
