/*
 * Lays out a caption column beside a row's controls and keeps the caption readable when it is too
 * long. The label widget fits its font at paint time through LabeledRow::fittedFont and elides
 * what still does not fit. Controls take their accessible name from the label as they are added,
 * and again whenever setLabel changes it.
 */
#include "TarsilApp/views/LabeledRow.h"

#include <QHBoxLayout>
#include <QPainter>

#include "TarsilApp/views/AppTheme.h"
#include "design/DSKeyboard.h"

namespace tarsil::app {
namespace {

constexpr double labeledRowLeastScale = 0.85;
// How far letters may move together before the text shrinks, in px per
// letter; about what a tightened system label gives up.
constexpr double labeledRowTightening = 0.5;

double labeledRowTextWidth(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

// The label column: paints its text in the fitted font, one line.
class LabeledRowLabel : public QWidget {
public:
    explicit LabeledRowLabel(const QString& text, QWidget* parent)
        : QWidget(parent)
        , m_text(text) {
        setFixedWidth(LabeledRow::labelWidth);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }

    QString text() const { return m_text; }
    void setText(const QString& text) {
        // An unchanged text costs neither a new layout nor a repaint.
        if (text == m_text) return;
        m_text = text;
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        // The height comes from the unfitted font, so the row does not change height when a long
        // text is shrunk.
        return {LabeledRow::labelWidth, QFontMetrics(font()).height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFont fitted = LabeledRow::fittedFont(font(), m_text, width());
        painter.setFont(fitted);
        painter.setPen(AppTheme::secondaryText());
        // Shrinking stops at a least scale, so a very long text can still be too wide; it then
        // ends in an ellipsis.
        const QString shown =
            QFontMetrics(fitted).elidedText(m_text, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

private:
    QString m_text;
};

} // namespace

LabeledRow::LabeledRow(const QString& label, QWidget* content, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    // The label and m_content must both exist before addWidget runs at the end, as it reads the
    // one and fills the other.
    m_label = new LabeledRowLabel(label, this);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    m_content = new QHBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(spacing);
    row->addLayout(m_content, 1);
    row->addStretch(0);
    setMinimumHeight(rowMinimumHeight);
    if (content) addWidget(content);
}

void LabeledRow::addWidget(QWidget* control, int stretch) {
    m_content->addWidget(control, stretch, Qt::AlignVCenter);
    reelkit::DS::nameAfterLabel(control, label());
}

QString LabeledRow::label() const {
    return static_cast<LabeledRowLabel*>(m_label)->text();
}

void LabeledRow::setLabel(const QString& label) {
    static_cast<LabeledRowLabel*>(m_label)->setText(label);
    // The controls are named after the label they now stand by (a row made
    // without one, named when the camera says what it holds).
    for (int i = 0; i < m_content->count(); ++i)
        if (QWidget* control = m_content->itemAt(i)->widget()) reelkit::DS::nameAfterLabel(control, label);
}

QFont LabeledRow::fittedFont(const QFont& font, const QString& text, int width) {
    const double natural = labeledRowTextWidth(font, text);
    if (natural <= width || text.isEmpty()) return font;

    QFont tightened = font;
    tightened.setLetterSpacing(QFont::AbsoluteSpacing, -labeledRowTightening);
    const double tight = labeledRowTextWidth(tightened, text);
    if (tight <= width) return tightened;

    // Say 20 letters measure 200 px for a 160 px column. Tightening gives 190 px, and 160 / 190 is
    // about 0.84, so the scale is held at 0.85; a 13 px font then becomes 11 px, rounded down so
    // that it does not come out wider than planned.
    const double scale = std::max(labeledRowLeastScale, width / tight);
    QFont shrunk = tightened;
    // A QFont sized in points reports a pixel size of -1, so it has to be scaled through its point
    // size.
    if (font.pixelSize() > 0)
        shrunk.setPixelSize(std::max(1, int(std::floor(font.pixelSize() * scale))));
    else
        shrunk.setPointSizeF(font.pointSizeF() * scale);
    return shrunk;
}

Caption::Caption(const QString& text, QWidget* parent)
    : QLabel(text, parent) {
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // as such.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(AppTheme::captionFont());
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, AppTheme::secondaryText());
    setPalette(palette);
    setContentsMargins(indent, 0, 0, 0);
}

} // namespace tarsil::app
