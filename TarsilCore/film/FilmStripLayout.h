#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "film/FilmFormat.h"

namespace tarsil {

/// A rectangle in millimetres.
struct FilmRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const FilmRect&, const FilmRect&) = default;
};

/// The geometry of a short piece of film stock around one aperture, in
/// millimetres with the origin at the aperture's centre. With vertical
/// transport x runs across the film and y along it; with horizontal transport
/// the other way round. The piece reaches one frame pitch either side of the
/// origin; single-edge stock is shifted toward negative coordinates, where
/// its one perforation row lies.
struct FilmStripLayout {
    FilmRect stockRect;
    /// Row 1 (toward negative cross-film coordinates) first, then row 2;
    /// within a row ascending along the film.
    std::vector<FilmRect> perforations;
    double perforationCornerRadiusMM = 0;
    /// Positions along the transport axis of the lines between frames.
    std::vector<double> frameBoundaries;

    friend bool operator==(const FilmStripLayout&, const FilmStripLayout&) = default;

    /// The layout of `aperture` on `format`'s stock. `renderAsDoubleEdge`
    /// matters only for stock made either way; absent means single-edge.
    /// A format with fewer than one perforation per frame or a pitch that is
    /// not a positive finite number has no stock to lay out: the result is
    /// an empty layout.
    static FilmStripLayout compute(const FilmFormatStandard& format,
                                   const FilmApertureReference& aperture,
                                   std::optional<bool> renderAsDoubleEdge = std::nullopt);

    /// Perforation centres along the transport axis within one frame,
    /// rounded to 0.001 mm, ascending, in [-F/2, F/2) with F the frame pitch.
    std::vector<double> perforationCentersInOneFrame(const FilmFormatStandard& format) const;
};

std::size_t hashValue(const FilmRect& value) noexcept;
std::size_t hashValue(const FilmStripLayout& value) noexcept;

} // namespace tarsil
