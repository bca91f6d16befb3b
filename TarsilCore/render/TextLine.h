#pragma once

#include <optional>
#include <vector>

#include <QColor>
#include <QGlyphRun>

class QFont;
class QString;

namespace tarsil {

/// One line of laid-out text, ready to draw on any target: glyph runs with
/// their fonts, glyph ids and positions, each with an optional foreground
/// colour. The origin is the start of the baseline; y grows downwards, so
/// ascenders lie at negative y.
///
/// The glyphs are shaped at a fixed reference size and scaled to the asked
/// pixel size when drawn. Font engines round a requested size to whole or
/// 1/64 pixels, which would make widths drift from the size the layout
/// computed; scaling one unhinted layout keeps widths exactly proportional.
class TextLine {
public:
    struct Run {
        /// Glyph positions are at the reference size, relative to the origin.
        QGlyphRun glyphs;
        std::optional<QColor> foreground;
    };

    /// The size glyphs are shaped at, in pixels.
    static constexpr double referencePixelSize = 256;

    TextLine() = default;

    /// `text` as one unwrapped line in `font` (family and style; its size is
    /// ignored) at `pixelSize` pixels, unhinted. Empty for an empty text or a
    /// size that is not finite and above 0.
    static TextLine layout(const QString& text, const QFont& font, double pixelSize,
                           std::optional<QColor> foreground = std::nullopt);

    const std::vector<Run>& runs() const noexcept { return m_runs; }
    /// Factor from the reference size to the asked size.
    double scale() const noexcept { return m_scale; }
    /// The line's natural advance width at the asked size.
    double width() const noexcept { return m_width; }
    bool isEmpty() const noexcept { return m_runs.empty(); }

private:
    std::vector<Run> m_runs;
    double m_scale = 1;
    double m_width = 0;
};

} // namespace tarsil
