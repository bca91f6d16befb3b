#include "cameras/DJIFrameRates.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace tarsil::detail {

namespace {

// strtod in the C locale, refusing a range error: the shared C-locale
// reader accepts leading blanks and does not report one.
std::optional<double> wholeNumber(std::string_view piece) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (piece.empty() || std::isspace(static_cast<unsigned char>(piece.front())))
        return std::nullopt;
    const std::string copy(piece);
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(copy.c_str(), &end, cLocale);
    if (end != copy.c_str() + copy.size() || errno == ERANGE) return std::nullopt;
    return value;
}

} // namespace

std::optional<double> maxRate(std::string_view text) {
    std::optional<double> highest;
    while (!text.empty()) {
        const auto slash = text.find('/');
        const auto piece = text.substr(0, slash);
        text = slash == std::string_view::npos ? std::string_view{} : text.substr(slash + 1);
        if (const auto rate = wholeNumber(piece); rate && (!highest || *rate > *highest))
            highest = rate;
    }
    return highest;
}

} // namespace tarsil::detail
