/*
 * Works out crop rectangles and output sizes in whole pixels, and turns aspect text into numbers
 * and back. A target aspect becomes an ideal size, which `snap` makes whole and `place` positions
 * in the source; fixed bar trims take their own path, because their origin is given rather than
 * aligned. Both paths fill the same kind of result, while `resize` needs a kept size alone.
 * Nothing is held between calls, so they may come in any order.
 */
#include "stills/engine/FrameExtractCalculator.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/TextFormat.h"

namespace reelkit {

namespace {

// Takes the total removed per axis, both sides together. The test for both axes has to come first,
// since each later one looks at a single axis.
CropClassification classify(std::int64_t removedColumns, std::int64_t removedRows) {
    if (removedColumns > 0 && removedRows > 0) return CropClassification::both;
    if (removedColumns > 0) return CropClassification::horizontal;
    if (removedRows > 0) return CropClassification::vertical;
    return CropClassification::none;
}

constexpr const char* oddDimension = "Crop has an odd pixel dimension";

// Nearest integer, halves away from zero; nothing when it does not fit.
std::optional<std::int64_t> roundedInteger(double value) {
    // std::round passes NaN and infinity through, so the range is checked before the cast, which
    // is undefined for a value that does not fit. The upper test is >= because 2^63 is one past
    // the largest integer, while -2^63 itself fits.
    const double r = std::round(value);
    // 2^63 is exact as a double; every double below it converts in range.
    if (!std::isfinite(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// A plain decimal number: digits, an optional sign, point and exponent.
// strtod alone would also take hexadecimal, "inf" and "nan".
std::optional<double> decimalNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Checks characters, not their order: "1-2" gets through here and is left to the parser.
    for (const char ch : text) {
        const bool allowed = (ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.' || ch == 'e' || ch == 'E';
        if (!allowed) return std::nullopt;
    }
    return parseWholeDoubleC(text);
}

// Returns a view into `text`, not a copy, so it lives no longer than the caller's string. Text
// made of blanks alone gives an empty view.
std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace

// Cuts the wanted size down to the source, then shares out what is left over. For 1920x801 in
// 1920x1080, 279 rows are free: centred, 139 go above and 140 below, as the halving drops the
// fraction.
CropRectResult FrameExtractCalculator::place(PixelSize crop, PixelSize source, CropAlignment alignment) {
    const std::int64_t W = source.width;
    const std::int64_t H = source.height;
    // min(max(…)) rather than clamp: a negative source side must not make
    // an inverted range. With W < 0 the width becomes W and nothing is free.
    const std::int64_t w = std::min(std::max<std::int64_t>(crop.width, 0), W);
    const std::int64_t h = std::min(std::max<std::int64_t>(crop.height, 0), H);
    const std::int64_t freeW = W - w;
    const std::int64_t freeH = H - h;
    std::int64_t left = freeW / 2;
    std::int64_t top = freeH / 2;
    // An alignment moves one axis only; the other keeps its centred value from above.
    switch (alignment) {
    case CropAlignment::center: break;
    case CropAlignment::top: top = 0; break;
    case CropAlignment::bottom: top = freeH; break;
    case CropAlignment::left: left = 0; break;
    case CropAlignment::right: left = freeW; break;
    }
    // Taken as the remainder rather than halved again, so that removed plus kept adds up to the
    // source even when the free count is odd.
    const std::int64_t right = freeW - left;
    const std::int64_t bottom = freeH - top;

    CropRectResult r;
    r.crop = {w, h};
    r.originX = r.removedLeft = left;
    r.originY = r.removedTop = top;
    r.removedRight = right;
    r.removedBottom = bottom;
    r.classification = classify(freeW, freeH);
    if (w % 2 != 0 || h % 2 != 0) r.warnings.emplace_back(oddDimension);
    if (freeW % 2 != 0)
        r.warnings.push_back(fmt::format("Horizontal crop is asymmetric ({} left / {} right)", left, right));
    if (freeH % 2 != 0)
        r.warnings.push_back(fmt::format("Vertical crop is asymmetric ({} top / {} bottom)", top, bottom));
    return r;
}

// Keeps one side whole and shortens the other. 1920x1080 is about 1.78, so a target of 2.39 is
// wider: the width stays and the ideal height is 1920 / 2.39, about 803.35, which sets `inexact`.
// When the target equals the source aspect neither branch runs and both sides stay whole.
CropRectResult FrameExtractCalculator::aspectCrop(PixelSize source, double a, RoundingPolicy rounding,
                                                  CropAlignment alignment) {
    const std::int64_t W = source.width;
    const std::int64_t H = source.height;
    if (W < 1 || H < 1 || !std::isfinite(a) || a <= 0) return CropRectResult::zero();
    const double s = static_cast<double>(W) / static_cast<double>(H);
    double iw = static_cast<double>(W);
    double ih = static_cast<double>(H);
    bool inexact = false;
    if (a < s) {
        iw = static_cast<double>(H) * a;
        inexact = iw != std::floor(iw) || iw > static_cast<double>(W);
    } else if (a > s) {
        ih = static_cast<double>(W) / a;
        inexact = ih != std::floor(ih);
    }
    const std::int64_t w = snap(rounding, iw, W);
    const std::int64_t h = snap(rounding, ih, H);
    CropRectResult r = place({w, h}, source, alignment);
    if (inexact) r.warnings.emplace_back("Aspect crop rounded to a whole-pixel size");
    // Measured on the crop as placed, after rounding, so it shows the real deviation. A height of
    // 0 counts as quotient 0, which avoids the division and makes the error the target itself.
    const double quotient =
        r.crop.height == 0 ? 0.0 : static_cast<double>(r.crop.width) / static_cast<double>(r.crop.height);
    r.aspectError = std::fabs(quotient - a);
    return r;
}

// Trims on an axis that `mode` leaves out are ignored, and negative ones count as 0. The origin
// stays at the left and top trims, so pixels lost to even rounding come off the right and bottom.
CropRectResult FrameExtractCalculator::lockedBarCrop(PixelSize source, const BarTrims& trims, BarRemovalMode mode,
                                                     RoundingPolicy rounding) {
    const std::int64_t W = source.width;
    const std::int64_t H = source.height;
    if (W < 1 || H < 1) return CropRectResult::zero();
    const std::int64_t L = trimsHorizontal(mode) ? std::max<std::int64_t>(trims.left, 0) : 0;
    const std::int64_t R = trimsHorizontal(mode) ? std::max<std::int64_t>(trims.right, 0) : 0;
    const std::int64_t T = trimsVertical(mode) ? std::max<std::int64_t>(trims.top, 0) : 0;
    const std::int64_t B = trimsVertical(mode) ? std::max<std::int64_t>(trims.bottom, 0) : 0;
    // W - L cannot wrap, because W is at least 1 and L at least 0; only taking off the second trim
    // needs the checked subtraction.
    std::int64_t w = 0;
    std::int64_t h = 0;
    // Trims typed as huge numbers would wrap the subtraction; such a crop is
    // out of range and yields no crop rather than a wrapped size.
    if (__builtin_sub_overflow(W - L, R, &w) || __builtin_sub_overflow(H - T, B, &h)) return CropRectResult::zero();
    // Clearing the lowest bit rounds down to even: 799 becomes 798. A size of 1 becomes 0 and so
    // ends in the no-crop branch below.
    if (rounding == RoundingPolicy::evenDown) {
        w &= ~std::int64_t{1};
        h &= ~std::int64_t{1};
    }
    CropRectResult r;
    // Unlike the zero crop, this result is the full source with nothing removed, so it stays
    // usable and the warning tells why.
    if (w < 1 || h < 1) {
        r.crop = source;
        if (W % 2 != 0 || H % 2 != 0) r.warnings.emplace_back(oddDimension);
        r.warnings.emplace_back("Locked bar trims exceed the source size \u2014 no crop applied");
        return r;
    }
    const std::int64_t left = std::min(L, W);
    const std::int64_t cropW = std::min(W - left, w);
    const std::int64_t top = std::min(T, H);
    const std::int64_t cropH = std::min(H - top, h);
    r.crop = {cropW, cropH};
    r.originX = r.removedLeft = left;
    r.originY = r.removedTop = top;
    // Includes the rounding loss: 1080 rows with trims of 140 and 141 leave 799, evened to 798,
    // and 142 rows are removed at the bottom.
    r.removedRight = W - left - cropW;
    r.removedBottom = H - top - cropH;
    r.classification = classify(r.removedLeft + r.removedRight, r.removedTop + r.removedBottom);
    if (cropW % 2 != 0 || cropH % 2 != 0) r.warnings.emplace_back(oddDimension);
    return r;
}

// A box side that is missing or not positive leaves the size as it is, and enlarging is allowed. A
// very thin crop can round to a side of 0, so callers must check the output before using it.
ResizeResult FrameExtractCalculator::resize(PixelSize crop, ResizeMode mode, std::optional<std::int64_t> bw,
                                            std::optional<std::int64_t> bh) {
    const std::int64_t w = crop.width;
    const std::int64_t h = crop.height;
    const ResizeResult unchanged{crop, 100};
    if (w <= 0 || h <= 0) return unchanged;
    const double r = static_cast<double>(w) / static_cast<double>(h);
    const bool hasW = bw && *bw > 0;
    const bool hasH = bh && *bh > 0;
    std::optional<std::int64_t> outW = w;
    std::optional<std::int64_t> outH = h;
    switch (mode) {
    case ResizeMode::none: break;
    case ResizeMode::exactWidth:
        if (hasW) {
            outW = *bw;
            outH = roundedInteger(static_cast<double>(*bw) / r);
        }
        break;
    case ResizeMode::exactHeight:
        if (hasH) {
            outW = roundedInteger(r * static_cast<double>(*bh));
            outH = *bh;
        }
        break;
    // Fitting takes the smaller factor, filling the larger. For 1920x800 in a 1280x1280 box the
    // factors are about 0.667 and 1.6: fitting gives 1280x533, filling 3072x1280, which overlaps
    // the box.
    case ResizeMode::fitWithin:
    case ResizeMode::fillBox:
        if (hasW && hasH) {
            const double kw = static_cast<double>(*bw) / static_cast<double>(w);
            const double kh = static_cast<double>(*bh) / static_cast<double>(h);
            const double k = mode == ResizeMode::fitWithin ? std::min(kw, kh) : std::max(kw, kh);
            outW = roundedInteger(k * static_cast<double>(w));
            outH = roundedInteger(k * static_cast<double>(h));
        }
        break;
    }
    // A result beyond the 64-bit range leaves the size as it was.
    if (!outW || !outH) return unchanged;
    // The percentage comes from the rounded width alone, so the height's own ratio can differ
    // slightly.
    return ResizeResult{{*outW, *outH}, static_cast<double>(*outW) / static_cast<double>(w) * 100};
}

std::optional<double> FrameExtractCalculator::parseAspect(std::string_view text) {
    const std::string_view whole = trimmed(text, " \t\n\r\v\f");
    if (whole.empty()) return std::nullopt;
    std::optional<double> value;
    // Splits at the first colon. In "16:9:1" the second piece keeps a colon, which the character
    // check in `decimalNumber` refuses.
    if (const auto colon = whole.find(':'); colon != std::string_view::npos) {
        const std::string_view first = whole.substr(0, colon);
        const std::string_view second = whole.substr(colon + 1);
        if (first.empty() || second.empty()) return std::nullopt;
        const auto a = decimalNumber(trimmed(first, " \t"));
        const auto b = decimalNumber(trimmed(second, " \t"));
        // Written as !(x > 0) so that NaN would fail too; it also keeps a zero divisor out of the
        // quotient.
        if (!a || !b || !(*a > 0) || !(*b > 0)) return std::nullopt;
        value = *a / *b;
    } else {
        value = decimalNumber(whole);
    }
    // A quotient can overflow to infinity or underflow to 0 even when both
    // pieces are positive; neither is an aspect any crop can use.
    if (!value || !std::isfinite(*value) || !(*value > 0)) return std::nullopt;
    return value;
}

std::string FrameExtractCalculator::formatAspect(double aspect, int places) {
    std::string text = fmt::format("{:.{}f}", aspect, std::max(places, 0));
    // Zeros are dropped only behind a decimal point; without this test "10" with 0 places would
    // become "1". With 3 places, 2.39 goes from "2.390" to "2.39" and 2 from "2.000" to "2".
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

} // namespace reelkit
