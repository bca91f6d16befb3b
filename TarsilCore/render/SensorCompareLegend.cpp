/*
 * Writes the legend's texts and paints its rows. legendRowText puts a row together from the
 * entry's name and size, its photosites or film facts, and its width relative to the baseline.
 * drawLegendRows typesets those texts, finds one shrink factor for the whole list and paints
 * swatches and texts downwards from a given top; renderLegend gives it a bitmap of its own, sized
 * from the number of entries. Nothing is kept between calls, so fittedLegendFont agrees with the
 * drawing when given the same entries, width, row height and font size.
 */
#include <cmath>

#include <QPainter>

#include <fmt/format.h>

#include "model/ComparisonSettings.h"
#include "model/ProjectState.h"
#include "render/RenderLimits.h"
#include "render/SensorCompareDrawing.h"
#include "render/SensorCompareRenderer.h"
#include "render/TextLine.h"

// Numbers go through fmt, never printf: the texts must read the same in
// every locale.

namespace tarsil::SensorCompareRenderer {
namespace detail {

// An empty result means there is nothing to say, and filmLegendDetail then leaves the part out
// instead of joining an empty one. The return after the switch covers values outside the
// enumerators.
std::string legendRoleNote(const FilmInfo& film) {
    switch (film.role) {
    case FilmApertureRole::cameraCapture: return {};
    case FilmApertureRole::telecineReference:
        return film.authorityTier == FilmAuthorityTier::historicalProposal
                   ? "Telecine proposal · pending ST 96 verification"
                   : "Telecine reference";
    case FilmApertureRole::scanReference: return "Scan reference";
    case FilmApertureRole::projectionReference: return "Projection reference — not a camera capture gate";
    case FilmApertureRole::manufacturerVariant: return "Manufacturer variant";
    }
    return {};
}

// Fixed double-edge stock gets no suffix. Selectable stock names its choice either way, so " 2R"
// appears just where the user could also have had " 1R".
std::string legendPerforationSuffix(const FilmInfo& film) {
    switch (film.perforationLayout) {
    case PerforationLayout::singleEdge: return " 1R";
    case PerforationLayout::doubleEdge: return {};
    case PerforationLayout::selectableSingleOrDoubleEdge: return film.renderAsDoubleEdge ? " 2R" : " 1R";
    }
    return {};
}

std::string legendJoined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string legendRatios(const std::vector<double>& ratios, const char* suffix, const std::string& separator) {
    std::vector<std::string> texts;
    texts.reserve(ratios.size());
    for (double ratio : ratios) texts.push_back(fmt::format("{:.2f}{}", ratio, suffix));
    return legendJoined(texts, separator);
}

// The pointer aims into `entries` and is valid as long as that vector lives unchanged.
const Entry* legendReference(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries)
        if (entry.isBaseline) return &entry;
    return nullptr;
}

// `widths` are measured at `desired`. The bracket is where drawLegendRows starts its text (left
// inset, swatch, gap), and 3% of the width stays free on the right. With width 1000 and rowH 20,
// 970 - 71 leaves 899, so a text 1000 wide at size 9 brings the size down to about 8.09.
double fittedFont(const std::vector<double>& widths, double width, double rowH, double desired) {
    const double available = 0.97 * width - (0.5 * rowH + 0.55 * rowH + 0.05 * width);
    // Very high rows can use up the whole width; the size then stays as it was, since no positive
    // size would fit. Written as a negation so that NaN ends here too.
    if (!(available > 0)) return desired;
    double size = desired;
    for (double atDesired : widths) {
        // Text width is taken as proportional to font size, so each width is first brought to the
        // size reached so far. The widest row therefore decides, whatever the order of the list.
        const double measured = atDesired * size / desired;
        if (measured > available) size *= available / measured;
    }
    return size;
}

void drawLegendRows(QPainter& painter, const std::vector<Entry>& entries, double width, double rowH, double top,
                    double desiredFont) {
    // Each row is laid out once, at the desired size, and drawn scaled to
    // the fitted one.
    const Entry* reference = legendReference(entries);
    std::vector<TextLine> rows;
    std::vector<double> widths;
    for (const Entry& entry : entries) {
        rows.push_back(typesetText(legendRowText(entry, reference), desiredFont));
        widths.push_back(rows.back().width());
    }
    // One factor, at most 1, serves all rows so that they share a size. `desiredFont` must be
    // above 0, because it is the divisor.
    const double factor = fittedFont(widths, width, rowH, desiredFont) / desiredFont;
    const double x0 = 0.05 * width;
    const double swatch = 0.55 * rowH;
    double y = top;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        painter.fillRect(QRectF(x0, y + 0.2 * rowH, swatch, swatch), palette(entries[i].paletteIndex, 1));
        drawTextLine(painter, rows[i], x0 + swatch + 0.5 * rowH, y + 0.72 * rowH,
                     grey(entries[i].isBaseline ? 0.95 : 0.75, 1), factor);
        y += rowH;
    }
}

} // namespace detail

std::optional<double> horizontalLensMultiplier(const Entry& entry, const Entry* reference) {
    if (!reference) return std::nullopt;
    const auto usable = [](double w) { return std::isfinite(w) && w > 0; };
    if (!usable(reference->widthMM) || !usable(entry.widthMM)) return std::nullopt;
    const double factor = entry.widthMM / reference->widthMM;
    // Two finite widths can still overflow to infinity when a huge one is divided by a tiny one.
    if (!std::isfinite(factor)) return std::nullopt;
    return factor;
}

// For a film entry the parts come in a fixed order: role note, gate and presentation ratios,
// stock, transport, authority.
std::optional<std::string> filmLegendDetail(const Entry& entry) {
    if (!entry.film) return std::nullopt;
    const FilmInfo& film = *entry.film;
    std::vector<std::string> parts;
    if (std::string note = detail::legendRoleNote(film); !note.empty()) parts.push_back(std::move(note));
    // A height not above 0 gives a ratio of 0 instead of a division by zero.
    const double gate = entry.heightMM > 0 ? entry.widthMM / entry.heightMM : 0;
    if (!film.squeezeFactor) {
        parts.push_back(fmt::format("gate {:.3f}:1", gate));
        if (!film.intendedPresentationRatios.empty())
            parts.push_back("intended " + detail::legendRatios(film.intendedPresentationRatios, "", " / "));
    } else {
        parts.push_back(fmt::format("{:g}x anamorphic · gate {:.2f}:1 · presents {}", *film.squeezeFactor, gate,
                                    detail::legendRatios(film.intendedPresentationRatios, ":1", ", ")));
    }
    parts.push_back(fmt::format("{:g}mm {}-perf {:.3f}mm{}", film.gaugeMM, film.perfsPerFrame,
                                film.perforationPitchMM, detail::legendPerforationSuffix(film)));
    parts.push_back(film.transportDirection == FilmTransportDirection::horizontal ? "horiz." : "vert.");
    parts.emplace_back(displayName(film.authorityTier));
    return detail::legendJoined(parts, "  ·  ");
}

std::string legendRowText(const Entry& entry, const Entry* reference) {
    const auto factor = horizontalLensMultiplier(entry, reference);
    // The dash keeps the lens column in place when there is no usable reference. An entry 18 mm
    // wide against a 36 mm baseline reads ×0.50, and the baseline against itself ×1.00.
    const std::string lens = factor ? fmt::format("Lens H ×{:.2f}", *factor) : std::string("Lens H —");
    const std::string name = entry.isBaseline ? "Base · " + entry.label : entry.label;
    if (const auto detail = filmLegendDetail(entry))
        return fmt::format("{}   {:.2f} x {:.2f} mm  ·  {}  ·  {}", name, entry.widthMM, entry.heightMM, *detail,
                           lens);
    const std::string pitch = entry.pitchMicrons ? fmt::format("  ·  {:.2f} µm", *entry.pitchMicrons) : "";
    return fmt::format("{}   {:.2f} x {:.2f} mm  ·  {} x {} px{}  ·  {}", name, entry.widthMM, entry.heightMM,
                       entry.photositesW, entry.photositesH, pitch, lens);
}

double fittedLegendFont(const std::vector<Entry>& entries, double width, double legendRowH, double desired) {
    const Entry* reference = detail::legendReference(entries);
    std::vector<double> widths;
    for (const Entry& entry : entries) widths.push_back(textWidth(legendRowText(entry, reference), desired));
    return detail::fittedFont(widths, width, legendRowH, desired);
}

std::optional<QImage> renderLegend(const ProjectState& state, std::int64_t outputWidth) {
    const std::vector<Entry> list = entries(state);
    if (list.empty()) return std::nullopt;
    const double W = static_cast<double>(std::max<std::int64_t>(outputWidth, 400));
    const double legendScale = multiplier(state.compareLegendTextSize);
    // At scale 1 and W = 1760 a row is 40 high and the padding 32, so three entries need 3 * 40 +
    // 64 = 184 pixels; the desired font is 16.
    const double rowH = W / 44 * legendScale;
    const double pad = 0.8 * rowH;
    const double height = static_cast<double>(list.size()) * rowH + 2 * pad;
    // Must come before the height is rounded and cast, as a value too large for the integer type
    // has no defined result. The negation also turns NaN away, and chartBitmap decides on the
    // exact limit.
    if (!(height < static_cast<double>(RenderLimits::maximumSide) + 1)) return std::nullopt;
    auto image = detail::chartBitmap(static_cast<std::int64_t>(W), static_cast<std::int64_t>(std::round(height)));
    if (!image) return std::nullopt;
    QPainter painter(&*image);
    detail::preparePainter(painter);
    // The rows sit where they would on the unrounded height.
    painter.translate(0, std::round(height) - height);
    detail::drawLegendRows(painter, list, W, rowH, pad, W / 110 * legendScale);
    // The painter has to let go of the image before finishBitmap converts its pixels.
    painter.end();
    detail::finishBitmap(*image);
    return image;
}

} // namespace tarsil::SensorCompareRenderer
