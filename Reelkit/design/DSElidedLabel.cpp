#include "design/DSElidedLabel.h"

#include <QTextDocument>

#include "design/DSText.h"

namespace reelkit {

DSElidedLabel::DSElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void DSElidedLabel::setFullText(const QString& text) {
    if (text == m_full && !m_hint && !this->text().isNull()) return;
    m_full = text;
    m_hint = false;
    setWordWrap(false);
    updateGeometry();
    elide();
}

void DSElidedLabel::setShortenedApartFrom(const QStringList& others) {
    if (others == m_others) return;
    m_others = others;
    if (!m_hint) elide();
}

void DSElidedLabel::setHint(const QString& text) {
    if (text == m_full && m_hint) return;
    m_full = text;
    m_hint = true;
    setWordWrap(true);
    setText(text);
    setToolTip(QString());
    updateGeometry();
}

QSize DSElidedLabel::sizeHint() const {
    if (m_hint) return QLabel::sizeHint();
    return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()};
}

QSize DSElidedLabel::minimumSizeHint() const {
    if (m_hint) return QLabel::minimumSizeHint();
    return {0, QLabel::minimumSizeHint().height()};
}

void DSElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (!m_hint) elide();
}

void DSElidedLabel::elide() {
    const bool fits = fontMetrics().horizontalAdvance(m_full) <= width();
    setText(fits ? m_full : DS::elideApart(m_full, m_others, fontMetrics(), width()));
    // Names and paths come from outside: the tip shows them as they are,
    // never as markup.
    setToolTip(fits ? QString() : Qt::convertFromPlainText(m_full, Qt::WhiteSpaceNormal));
}

} // namespace reelkit
