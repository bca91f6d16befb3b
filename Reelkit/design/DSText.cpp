#include "design/DSText.h"

#include <QPainter>

#include "design/DSTokens.h"

namespace reelkit {

QLabel* DS::makeLabel(const QString& text, const QFont& font, const QColor& color,
                      QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

void DS::setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, color);
    widget->setPalette(palette);
}

DSDivider::DSDivider(QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(21);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DSDivider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(QRect(0, 10, width(), 1), DS::Color::border1());
}

DSMutedNote::DSMutedNote(const QString& text, QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    setFont(DS::Font::system(11.5, QFont::Normal, true));
    DS::setTextColor(this, DS::Color::text3());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

} // namespace reelkit
