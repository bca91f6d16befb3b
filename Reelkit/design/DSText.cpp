#include "design/DSText.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QEvent>
#include <QPointer>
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

namespace {

constexpr const char* textColorProperty = "dsTextColor";

void applyTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    bool changed = false;
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            if (palette.color(group, role) == color) continue;
            palette.setColor(group, role, color);
            changed = true;
        }
    }
    if (changed) widget->setPalette(palette);
}

// A widget's palette can be replaced as a whole after its text colour was
// chosen: by a page that restyles it for a new look, or by a change of
// style. The chosen colour is laid on again after each such change, so a
// value never turns back to the colour it had before (a restored value
// drawn in the placeholder grey).
class TextColorKeeper final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
            auto* widget = static_cast<QWidget*>(watched);
            const QVariant wanted = widget->property(textColorProperty);
            if (wanted.isValid()) applyTextColor(widget, wanted.value<QColor>());
        }
        return false;
    }
};

QObject* textColorKeeper() {
    // Owned by the application, so it never outlives the widgets' event loop.
    static QPointer<TextColorKeeper> keeper;
    if (!keeper) keeper = new TextColorKeeper(QCoreApplication::instance());
    return keeper;
}

} // namespace

void DS::setTextColor(QWidget* widget, const QColor& color) {
    if (!widget->property(textColorProperty).isValid())
        widget->installEventFilter(textColorKeeper());
    widget->setProperty(textColorProperty, color);
    applyTextColor(widget, color);
}

void DS::setFieldTextColor(QLineEdit* field, const QColor& color) {
    setTextColor(field, color);
    QColor placeholder = color;
    placeholder.setAlpha((color.alpha() + 1) / 2);
    QPalette palette = field->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::PlaceholderText, placeholder);
    field->setPalette(palette);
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
    // As tall as its lines at the width it gets, not at its preferred width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

} // namespace reelkit

namespace reelkit {

namespace {

/// How many characters `a` and `b` share at their start, never ending
/// inside a character made of several code units or marks.
qsizetype sharedStart(const QString& a, const QString& b) {
    qsizetype n = 0;
    const qsizetype most = std::min(a.size(), b.size());
    while (n < most && a[n] == b[n]) ++n;
    while (n > 0 && n < a.size() && (a[n].isLowSurrogate() || a[n].isMark())) --n;
    return n;
}

/// The same at their end.
qsizetype sharedEnd(const QString& a, const QString& b) {
    qsizetype n = 0;
    const qsizetype most = std::min(a.size(), b.size());
    while (n < most && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    while (n > 0 && n < a.size() && (a[a.size() - n].isLowSurrogate() || a[a.size() - n].isMark())) --n;
    return n;
}

} // namespace

QString DS::elideApart(const QString& text, const QString& before, const QString& after,
                       const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString ellipsis(QChar(0x2026));
    // The part that differs from either neighbour: after the shortest
    // shared start, before the shortest shared end.
    qsizetype start = text.size();
    qsizetype end = text.size();
    for (const QString* neighbour : {&before, &after}) {
        if (neighbour->isEmpty() || *neighbour == text) continue;
        start = std::min(start, sharedStart(text, *neighbour));
        end = std::min(end, sharedEnd(text, *neighbour));
    }
    if (start == text.size()) return metrics.elidedText(text, Qt::ElideMiddle, width);
    end = std::min(end, text.size() - start);
    const QString head = text.left(start);
    const QString differs = text.mid(start, text.size() - start - end);
    const QString tail = text.right(end);
    const int differsWidth = metrics.horizontalAdvance(differs);
    if (differs.isEmpty() || differsWidth + metrics.horizontalAdvance(ellipsis) > width)
        return metrics.elidedText(text, Qt::ElideMiddle, width);

    // The shared end stays whole while the shared start can still show
    // at least an ellipsis; the shared start gives way first.
    QString shownTail = tail;
    const int ellipsisWidth = head.isEmpty() ? 0 : metrics.horizontalAdvance(ellipsis);
    if (differsWidth + ellipsisWidth + metrics.horizontalAdvance(tail) > width)
        shownTail = metrics.elidedText(tail, Qt::ElideMiddle, width - differsWidth - ellipsisWidth);
    if (shownTail.isEmpty() && !tail.isEmpty()) shownTail = ellipsis;
    const int headRoom = width - differsWidth - metrics.horizontalAdvance(shownTail);
    QString shownHead = metrics.elidedText(head, Qt::ElideMiddle, headRoom);
    if (shownHead.isEmpty() && !head.isEmpty()) shownHead = ellipsis;
    const QString shown = shownHead + differs + shownTail;
    if (metrics.horizontalAdvance(shown) > width) return metrics.elidedText(text, Qt::ElideMiddle, width);
    return shown;
}

} // namespace reelkit
