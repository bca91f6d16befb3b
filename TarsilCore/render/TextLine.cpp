/*
 * Shapes a text once with Qt at a fixed reference size, then returns its glyph runs moved onto a
 * baseline origin, with the factor and width that bring them to the asked size.
 */
#include "render/TextLine.h"

#include <cmath>

#include <QFont>
#include <QString>
#include <QTextLayout>

namespace tarsil {

TextLine TextLine::layout(const QString& text, const QFont& font, double pixelSize,
                          std::optional<QColor> foreground) {
    TextLine line;
    if (text.isEmpty() || !std::isfinite(pixelSize) || pixelSize <= 0) return line;

    QFont shaped(font);
    shaped.setPixelSize(static_cast<int>(referencePixelSize));
    shaped.setHintingPreference(QFont::PreferNoHinting);
    shaped.setKerning(true);

    QTextLayout layout(text, shaped);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (!textLine.isValid()) {
        layout.endLayout();
        return line;
    }
    textLine.setLineWidth(1e9);
    layout.endLayout();

    // Only the factor and the width depend on the asked size: at 64 pixels the factor is 0.25, so
    // a natural width of 1000 becomes 250.
    line.m_scale = pixelSize / referencePixelSize;
    line.m_width = textLine.naturalTextWidth() * line.m_scale;
    // Qt places glyphs from the layout's top left; taking off the line's y plus its ascent puts
    // the baseline at zero.
    const QPointF toBaseline(-textLine.x(), -(textLine.y() + textLine.ascent()));
    for (QGlyphRun run : textLine.glyphRuns()) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions) position += toBaseline;
        run.setPositions(positions);
        line.m_runs.push_back({std::move(run), foreground});
    }
    return line;
}

} // namespace tarsil
