/*
 * Turns UTF-8 text into a QString by its length, without needing a terminator.
 */
#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace reelkit::detail {

inline QString tagsmithText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace reelkit::detail
