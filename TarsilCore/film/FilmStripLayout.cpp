/*
 * Lays out a two-frame piece of film stock around an aperture and hashes the result. Compute picks
 * hole dimensions from the gauge, places the stock across the film, walks the pitch to find hole
 * centres, and then builds one or two rows of rectangles from them. PerforationCentersInOneFrame
 * works backwards from those rectangles, so it needs the same format that compute was given.
 */
#include "film/FilmStripLayout.h"

#include <algorithm>
#include <cmath>

#include "film/Hashing.h"

namespace tarsil {
namespace {

/// Perforation hole and edge distances of a stock class, mm: W across the
/// film, H along it, E from the film edge to the hole's edge nearer the
/// image, R the corner radius.
struct Perforation {
    double w, h, e, r;
    // Sets the phase of the holes in compute: one centre falls on the origin when true, half a
    // frame away from it when false.
    bool super8;
};

Perforation perforationOf(const FilmFormatStandard& format) {
    const double gauge = format.filmGaugeMM;
    if (gauge < 9) {
        // Both stocks in this branch share the small gauge, so only an exact match with the named
        // pitch constant tells them apart.
        if (format.perforationPitchMM == FilmPerforationPitch::super8MM)
            return {0.81, 1.14, 1.65, 0.12, true};
        return {1.83, 1.27, 1.9, 0.15, false};
    }
    if (gauge < 20) return {1.83, 1.27, 1.9, 0.15, false};
    // The image span is taken as centred, so the hole's inner edge lies at half of what remains.
    // With a 35 mm gauge and the fallback span this is 0.5 * (35 - 25.4) = 4.8 mm.
    const double span = format.maxImageSpanAcrossFilmMM.value_or(25.4);
    return {2.79, 1.98, 0.5 * (gauge - span), 0.4, false};
}

bool isDoubleEdge(PerforationLayout layout, std::optional<bool> renderAsDoubleEdge) {
    switch (layout) {
    case PerforationLayout::doubleEdge: return true;
    case PerforationLayout::singleEdge: return false;
    case PerforationLayout::selectableSingleOrDoubleEdge: return renderAsDoubleEdge.value_or(false);
    }
    return false;
}

} // namespace

// The arithmetic keeps the order in which the chart's figures were first
// worked out, so that the same doubles come out everywhere.
FilmStripLayout FilmStripLayout::compute(const FilmFormatStandard& format,
                                         const FilmApertureReference& aperture,
                                         std::optional<bool> renderAsDoubleEdge) {
    const double pitch = format.perforationPitchMM;
    // Without a frame or a pitch the perforation walk below would never end.
    if (format.perfsPerFrame < 1 || !std::isfinite(pitch) || !(pitch > 0)) return {};

    const auto perforation = perforationOf(format);
    const double gauge = format.filmGaugeMM;
    const bool vertical = format.transportDirection == FilmTransportDirection::vertical;
    const bool doubleEdge = isDoubleEdge(format.perforationLayout, renderAsDoubleEdge);

    const double crossSize = vertical ? aperture.widthMM : aperture.heightMM;
    // Single-edge stock ends 0.35 mm past the aperture on the positive side. For a 16 mm gauge and
    // a 10 mm aperture, offset is 5.35 - 8 = -2.65, so the film runs from a = -10.65 to b = 5.35.
    const double offset = doubleEdge ? 0.0 : (crossSize * 0.5 + 0.35) - 0.5 * gauge;
    const double a = offset - 0.5 * gauge;
    const double b = 0.5 * gauge + offset;

    const double frame = static_cast<double>(format.perfsPerFrame) * pitch;
    const double s0 = -0.5 * (frame + frame);
    const double s1 = 0.5 * (frame + frame);
    const double p0 = perforation.super8 ? 0.0 : frame * -0.5;

    std::vector<double> centres;
    // Truncation rounds toward zero, so starting two steps earlier ensures that no centre at the
    // near end is missed. With four perforations at 4.75 mm, s0 is -19 and p0 is -9.5: i starts at
    // -4, two centres are skipped, and nine from -19 to 19 are kept.
    for (auto i = static_cast<long long>(std::trunc((s0 - p0) / pitch)) - 2;; ++i) {
        const double c = static_cast<double>(i) * pitch + p0;
        if (c > s1) break;
        if (c < s0) continue;
        centres.push_back(c);
    }

    struct Row { double start, end; };
    std::vector<Row> rows{{(perforation.e + a) - perforation.w, perforation.e + a}};
    if (doubleEdge) rows.push_back({b - perforation.e, perforation.w + (b - perforation.e)});

    FilmStripLayout layout;
    for (const auto& row : rows) {
        for (double c : centres) {
            if (vertical)
                layout.perforations.push_back(
                    {row.start, c - 0.5 * perforation.h, row.end - row.start, perforation.h});
            else
                layout.perforations.push_back(
                    {c - 0.5 * perforation.h, row.start, perforation.h, row.end - row.start});
        }
    }
    // The small tolerance keeps the last boundary when repeated addition lands slightly above s1.
    for (double boundary = s0; boundary <= s1 + 1e-9; boundary += frame)
        layout.frameBoundaries.push_back(boundary);
    layout.stockRect = vertical ? FilmRect{a, s0, gauge, frame + frame}
                                : FilmRect{s0, a, frame + frame, gauge};
    layout.perforationCornerRadiusMM = perforation.r;
    return layout;
}

std::vector<double> FilmStripLayout::perforationCentersInOneFrame(const FilmFormatStandard& format) const {
    const bool horizontal = format.transportDirection == FilmTransportDirection::horizontal;
    std::vector<double> centres;
    for (const auto& hole : perforations) {
        const double c = horizontal ? hole.x + hole.width / 2 : hole.y + hole.height / 2;
        // Rounding comes before the sort and unique, so the two rows of double-edge stock collapse
        // into one set of centres despite tiny differences.
        centres.push_back(std::round(c * 1000) / 1000);
    }
    std::sort(centres.begin(), centres.end());
    centres.erase(std::unique(centres.begin(), centres.end()), centres.end());
    const double frame = static_cast<double>(format.perfsPerFrame) * format.perforationPitchMM;
    // The range is half open so that a hole shared by two frames counts once. For a 19 mm frame,
    // -9.5, -4.75, 0 and 4.75 stay and 9.5 goes, leaving four.
    std::erase_if(centres, [&](double c) {
        return !(-(frame * 0.5) - 1e-6 <= c && c < frame * 0.5 - 1e-6);
    });
    return centres;
}

std::size_t hashValue(const FilmRect& v) noexcept {
    std::size_t seed = 0;
    hashCombineDouble(seed, v.x);
    hashCombineDouble(seed, v.y);
    hashCombineDouble(seed, v.width);
    hashCombineDouble(seed, v.height);
    return seed;
}

std::size_t hashValue(const FilmStripLayout& v) noexcept {
    std::size_t seed = hashValue(v.stockRect);
    hashCombine(seed, v.perforations.size());
    for (const auto& hole : v.perforations) hashCombine(seed, hashValue(hole));
    hashCombineDouble(seed, v.perforationCornerRadiusMM);
    hashCombineDoubles(seed, v.frameBoundaries);
    return seed;
}

} // namespace tarsil
