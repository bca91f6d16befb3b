/*
 * Judges a URL by its text alone: nothing is opened, and percent escapes are not decoded.
 */
#include "model/FileURL.h"

#include <algorithm>
#include <cctype>

namespace tarsil {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

bool isLocalFileURL(std::string_view url) noexcept {
    constexpr std::string_view prefix = "file://";
    if (url.size() <= prefix.size() || !equalsIgnoringCase(url.substr(0, prefix.size()), prefix))
        return false;
    const auto rest = url.substr(prefix.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    const auto host = rest.substr(0, slash);
    if (!host.empty() && !equalsIgnoringCase(host, "localhost")) return false;
    // Control characters and blanks have no place in a URL's text.
    return std::none_of(url.begin(), url.end(), [](char c) {
        // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and they
        // would count as control characters.
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

} // namespace tarsil
