#pragma once

#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "labels/model/TagsmithEnums.h"
#include "labels/model/TagsmithRenderedLabel.h"
#include "labels/model/TagsmithSet.h"

namespace reelkit {

/// The type of a label text line. Each belongs to the text class (the set's
/// text font, else DejaVu Sans) or the code class (the set's code font, else
/// DejaVu Sans Mono). Sizes are in dots at type scale 1.
enum class TagsmithTextStyle {
    header,
    code,
    codeSmall,
    detail,
    detailBold,
    smallMono,
    list,
    listCompact,
    warningReversed,
    warningBody,
    warningBodyLarge,
};

/// How a line of one style is set.
struct TagsmithTextAttributes {
    QFont font;
    QColor color;
};

struct TagsmithTextStyles {
    static bool isCode(TagsmithTextStyle style) noexcept;
    static double baseSize(TagsmithTextStyle style) noexcept;
    /// QFont::Normal, QFont::DemiBold or QFont::Bold.
    static QFont::Weight weight(TagsmithTextStyle style) noexcept;
    /// Warning lines are centred in their box; all others start at its left.
    static bool isCentred(TagsmithTextStyle style) noexcept;
    /// Font of the style at base size times `scale` (in dots, for a device
    /// of 72 dots per inch), kerning off; a family that is not installed
    /// falls back to the registered DejaVu family of the style's class.
    static TagsmithTextAttributes attributes(TagsmithTextStyle style, const QColor& textColor,
                                             double scale, const TagsmithFonts& fonts);
};

/// A filled rectangle in dots.
struct TagsmithFill {
    QRectF rect;
    TagsmithInk ink = TagsmithInk::black;
};

/// An image drawn scaled to fill `rect` exactly.
struct TagsmithImage {
    QRectF rect;
    QImage image;
};

struct TagsmithTextLine {
    /// As typed; upper-cased only when measured and drawn, if `fonts` says so.
    std::string text;
    TagsmithTextStyle style = TagsmithTextStyle::header;
    /// The box the line is placed in; nothing is clipped to it.
    QRectF rect;
    TagsmithInk ink = TagsmithInk::black;
    TagsmithFonts fonts;
    /// Horizontal compression towards the box's left edge; 1 is natural width.
    double xScale = 1.0;

    /// A line of `set`'s fonts, red when the set prints `element` in red.
    static TagsmithTextLine of(std::string text, TagsmithTextStyle style, QRectF rect,
                               const TagsmithSet& set, TagsmithElement element);
};

/// One label to draw: a canvas in dots and what is painted on it, fills
/// first, then images, then texts.
struct TagsmithRenderPlan {
    TagsmithLabelDescriptor descriptor;
    QSizeF size;
    std::vector<TagsmithFill> fills;
    std::vector<TagsmithTextLine> texts;
    std::vector<TagsmithImage> images;
    TagsmithFitReport fit;
    /// Type scale of every text line.
    double scale = 1.0;

    /// True when a text line or a fill (never an image) is in red ink.
    bool hasRedInk() const noexcept;
};

/// Which ink a drawing shows: everything in colour, or one ink's plane.
enum class TagsmithRenderPass { color, black, red };

} // namespace reelkit
