#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QRectF>

#include "film/FilmFormat.h"

namespace tarsil {

struct ProjectState;

/// The sensor and film-format comparison chart: the state's own sensor (the
/// baseline) beside the camera modes and film apertures of its comparison
/// list, all at one millimetre scale around one centre, with film strips,
/// frame lines, extraction boxes, image circles, rulers and a legend.
/// Stateless: every operation is a pure function of its arguments and of
/// the read-only camera and film catalogues. The drawing needs a
/// QGuiApplication (fonts).
///
/// Drawing coordinates are pixels, origin top left, y down; lengths are
/// millimetres.
namespace SensorCompareRenderer {

/// The film facts of one film entry.
struct FilmInfo {
    FilmFormatID formatID;
    FilmApertureID apertureID;
    double gaugeMM = 0;
    FilmApertureRole role = FilmApertureRole::cameraCapture;
    std::int64_t perfsPerFrame = 0;
    double perforationPitchMM = 0;
    PerforationLayout perforationLayout = PerforationLayout::doubleEdge;
    FilmTransportDirection transportDirection = FilmTransportDirection::vertical;
    std::optional<double> squeezeFactor;
    std::vector<double> intendedPresentationRatios;
    FilmAuthorityTier authorityTier = FilmAuthorityTier::publishedStandard;
    bool hasSourceConflict = false;
    bool showExtractionRatios = false;
    bool renderAsDoubleEdge = false;

    /// Copies the facts of `format` and `aperture`; no lookup, and no check
    /// that the aperture belongs to the format.
    FilmInfo(const FilmFormatStandard& format, const FilmApertureReference& aperture,
             bool showExtractionRatios, bool renderAsDoubleEdge);

    friend bool operator==(const FilmInfo&, const FilmInfo&) = default;
};

/// One drawn item: a sensor (camera mode) or a film aperture.
struct Entry {
    std::string label;
    double widthMM = 0;
    double heightMM = 0;
    /// 0 for a film entry.
    std::int64_t photositesW = 0;
    std::int64_t photositesH = 0;
    /// Only the state's own camera mode.
    bool isBaseline = false;
    std::optional<double> pitchMicrons;
    /// 0 for the baseline, list position + 1 for a compared row.
    std::size_t paletteIndex = 0;
    bool showImageCircle = false;
    /// Present exactly for film entries.
    std::optional<FilmInfo> film;

    Entry(std::string label, double widthMM, double heightMM, std::int64_t photositesW,
          std::int64_t photositesH, bool isBaseline, std::size_t paletteIndex,
          std::optional<double> pitchMicrons, bool showImageCircle, std::optional<FilmInfo> film);

    double diagonalMM() const noexcept;

    friend bool operator==(const Entry&, const Entry&) = default;
};

/// Colour components, 0 to 1.
struct RGB {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const RGB&, const RGB&) = default;
};

/// The six palette colours, repeating: slot `index` modulo 6.
RGB paletteRGB(std::size_t index) noexcept;

/// The baseline (when the state's mode has a published physical size)
/// followed by every resolvable row of the comparison list, in list order.
/// Rows naming unknown cameras, modes, formats or apertures, disabled
/// formats, unpublished geometry or sizes not above 0 are left out; the
/// following rows keep their own palette slots.
std::vector<Entry> entries(const ProjectState& state);

struct Layout {
    /// Pixels per millimetre.
    double scale = 1;
    /// One per entry, same order, all centred on the region's centre.
    std::vector<QRectF> rects;
};

/// The common scale that fits every entry (an entry with its image circle
/// by its diagonal both ways) into the region less `margin` on each side.
/// No entries, or extents not above 0: scale 1 and no rectangles.
Layout layout(const std::vector<Entry>& entries, double regionW, double regionH, double margin);

/// Indices of `entries`, largest diagonal first; equal diagonals keep their
/// list order. Smaller items are drawn later, on top.
std::vector<std::size_t> drawingOrder(const std::vector<Entry>& entries);

struct SizeMM {
    double width = 0;
    double height = 0;
    friend bool operator==(const SizeMM&, const SizeMM&) = default;
};

/// The largest box of picture ratio `ratio` (width ÷ height after
/// de-squeezing) that fits in the entry as it lies on the film; (0, 0) for
/// a ratio, squeeze or side not above 0.
SizeMM extractionSizeMM(double ratio, const Entry& entry);

/// The chart, `outputWidth` (at least 400) pixels wide and 0.62 times as
/// high, with the legend below when asked: an 8-bit RGBA image,
/// premultiplied, sRGB. A state with nothing to compare gives a message
/// image. Nothing when the bitmap cannot be made or would exceed
/// `RenderLimits`. `textScale` (1 for a picture shown at its own size)
/// enlarges the texts, the legend's rows and the room kept for the rulers'
/// labels, for a picture shown much smaller than it is drawn, where texts
/// in proportion to its width would be too small to read.
std::optional<QImage> render(const ProjectState& state, std::int64_t outputWidth, bool includeLegend,
                             double textScale = 1);

/// The legend alone, for a legend pinned apart from the chart; nothing
/// when there are no entries, the bitmap cannot be made or would exceed
/// `RenderLimits`.
std::optional<QImage> renderLegend(const ProjectState& state, std::int64_t outputWidth);

/// A legend row: name, size, photosites and pitch or film facts, and the
/// width relative to `reference` (nullptr: none).
std::string legendRowText(const Entry& entry, const Entry* reference);

/// The film facts of a film entry (role note, gate and presentation
/// ratios, stock, transport, authority); nothing without film. Reads only
/// the entry's size and film.
std::optional<std::string> filmLegendDetail(const Entry& entry);

/// entry width ÷ reference width; nothing without a reference or for a
/// width that is not a finite number above 0.
std::optional<double> horizontalLensMultiplier(const Entry& entry, const Entry* reference);

/// `desired`, shrunk until every row text fits the legend's text column
/// of an image `width` wide with rows `legendRowH` high.
double fittedLegendFont(const std::vector<Entry>& entries, double width, double legendRowH, double desired);

/// Width of `text` set in the chart's font at `fontPx` pixels; 0 when it
/// cannot be laid out.
double textWidth(const std::string& text, double fontPx);

} // namespace SensorCompareRenderer
} // namespace tarsil
