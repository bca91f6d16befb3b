#include "design/DSText.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QList>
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

void DS::setAccessibleName(QWidget* widget, const QString& name) {
    if (widget->accessibleName() != name) widget->setAccessibleName(name);
}

void DS::setAccessibleDescription(QWidget* widget, const QString& description) {
    if (widget->accessibleDescription() != description) widget->setAccessibleDescription(description);
}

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

DSWrappedText::DSWrappedText(const QFont& font, int least, QWidget* parent)
    : QLabel(parent)
    , m_least(least) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int DSWrappedText::oneLine() const {
    return static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
}

QSize DSWrappedText::sizeHint() const {
    const QMargins margins = contentsMargins();
    return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1 + margins.left() +
                margins.right(),
            oneLine() + margins.top() + margins.bottom()};
}

QSize DSWrappedText::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {std::min(sizeHint().width(), m_least + margins.left() + margins.right()),
            oneLine() + margins.top() + margins.bottom()};
}

int DSWrappedText::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    QTextLayout layout(text(), font(), this);
    const int lines = static_cast<int>(std::ceil(DS::wrapLines(layout, width - margins.left() - margins.right())));
    return std::max(oneLine(), lines) + margins.top() + margins.bottom();
}

void DSWrappedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect room = contentsRect();
    QTextLayout layout(text(), font(), this);
    DS::wrapLines(layout, room.width());
    layout.draw(&painter, room.topLeft());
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

/// A stretch of a text, from `from` up to (not including) `to`.
struct Run {
    qsizetype from = 0;
    qsizetype to = 0;

    bool isEmpty() const { return to <= from; }
    bool operator==(const Run&) const = default;
    Run joined(const Run& other) const { return {std::min(from, other.from), std::max(to, other.to)}; }
};

/// `run` grown to whole characters: never starting or ending between a
/// character's code units or before one of its marks.
Run wholeCharacters(const QString& text, Run run) {
    while (run.from > 0 && run.from < text.size() && (text[run.from].isLowSurrogate() || text[run.from].isMark()))
        --run.from;
    while (run.to < text.size() && (text[run.to].isLowSurrogate() || text[run.to].isMark())) ++run.to;
    return run;
}

/// The first characters of `text` that differ from `other`, laid beside it
/// from their starts: from the end of what they share at their start to the
/// next character that matches again (or where `other` runs out).
Run firstDifference(const QString& text, const QString& other) {
    const qsizetype from = sharedStart(text, other);
    qsizetype to = from;
    while (to < text.size() && (to >= other.size() || text[to] != other[to])) ++to;
    return wholeCharacters(text, {from, to});
}

/// The last such characters, laid beside `other` from their ends.
Run lastDifference(const QString& text, const QString& other) {
    const qsizetype to = text.size() - sharedEnd(text, other);
    const qsizetype shift = other.size() - text.size();
    qsizetype from = to;
    while (from > 0 && (from - 1 + shift < 0 || text[from - 1] != other[from - 1 + shift])) --from;
    return wholeCharacters(text, {from, to});
}

/// `text` with `kept` shown whole and what lies before and after it cut in
/// its middle, each side given an even share of what is left of `width`
/// (a side that needs less leaves the rest to the other); empty when that
/// cannot fit.
QString keepWhole(const QString& text, const Run& kept, const QFontMetrics& metrics, int width) {
    const QString ellipsis(QChar(0x2026));
    const QString before = text.left(kept.from);
    const QString middle = text.mid(kept.from, kept.to - kept.from);
    const QString after = text.mid(kept.to);
    const int least = metrics.horizontalAdvance(middle) +
                      (before.isEmpty() ? 0 : metrics.horizontalAdvance(ellipsis)) +
                      (after.isEmpty() ? 0 : metrics.horizontalAdvance(ellipsis));
    if (least > width) return {};
    // What a side is cut to can come out a pixel or two wider once joined
    // to the rest (kerning across the seams): give up a little room and try
    // again, rather than draw past the column.
    for (int slack : {0, 2, 4, 8}) {
        const int room = width - metrics.horizontalAdvance(middle) - slack;
        if (room < least - metrics.horizontalAdvance(middle)) break;
        const int beforeWidth = metrics.horizontalAdvance(before);
        const int afterWidth = metrics.horizontalAdvance(after);
        int beforeRoom = room / 2;
        if (afterWidth <= room - beforeRoom) beforeRoom = room - afterWidth;
        else if (beforeWidth <= beforeRoom) beforeRoom = beforeWidth;
        QString shownBefore = metrics.elidedText(before, Qt::ElideMiddle, beforeRoom);
        if (shownBefore.isEmpty() && !before.isEmpty()) shownBefore = ellipsis;
        const int afterRoom = room - metrics.horizontalAdvance(shownBefore);
        QString shownAfter = metrics.elidedText(after, Qt::ElideMiddle, std::max(afterRoom, 0));
        if (shownAfter.isEmpty() && !after.isEmpty()) shownAfter = ellipsis;
        const QString shown = shownBefore + middle + shownAfter;
        if (metrics.horizontalAdvance(shown) <= width) return shown;
    }
    return {};
}

} // namespace

double DS::wrapLines(QTextLayout& layout, double width, double lineStep) {
    QTextOption option = layout.textOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1.0));
        line.setPosition(QPointF(0, y));
        y += lineStep > 0 ? lineStep : line.height();
    }
    layout.endLayout();
    return y;
}

QString DS::elideApart(const QString& text, const QString& before, const QString& after,
                       const QFontMetrics& metrics, int width) {
    return elideApart(text, QStringList{before, after}, metrics, width);
}

QString DS::elideApart(const QString& text, const QStringList& others, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString ellipsis(QChar(0x2026));
    // The part that differs from every other text: after the shortest
    // shared start, before the shortest shared end.
    qsizetype start = text.size();
    qsizetype end = text.size();
    QList<const QString*> neighbours;
    for (const QString& other : others) {
        const QString* neighbour = &other;
        if (neighbour->isEmpty() || *neighbour == text) continue;
        neighbours << neighbour;
        start = std::min(start, sharedStart(text, *neighbour));
        end = std::min(end, sharedEnd(text, *neighbour));
    }
    if (start == text.size()) return metrics.elidedText(text, Qt::ElideMiddle, width);
    end = std::min(end, text.size() - start);
    const QString head = text.left(start);
    const QString differs = text.mid(start, text.size() - start - end);
    const QString tail = text.right(end);
    const int differsWidth = metrics.horizontalAdvance(differs);
    if (differs.isEmpty()) return metrics.elidedText(text, Qt::ElideMiddle, width);

    QString spanShown;
    if (differsWidth + metrics.horizontalAdvance(ellipsis) <= width) {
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
        if (metrics.horizontalAdvance(shown) <= width) {
            if (shownTail == tail) return shown;
            // With its shared end cut too, a long span leaves little of the
            // name around it ("…4_260304_R2EC/A003C004…"): a run that differs,
            // with some of the start and the end on either side, reads better.
            spanShown = shown;
        }
    }

    // Rows can differ early and late at once (a clip's number in its folder
    // and again in its file name), and then all between is kept or nothing
    // is. A plain cut in the middle would take away just what differs, so
    // one run of differing characters against each neighbour is kept
    // instead: the last ones (in the file name, which matters most), else
    // the first ones, else a mix. Where no pair fits, the run against the
    // row before is kept, so that of two neighbouring rows the lower one at
    // least still reads apart from the one above it.
    QList<Run> candidates;
    const auto add = [&candidates](const Run& run) {
        if (!run.isEmpty() && !candidates.contains(run)) candidates << run;
    };
    const auto join = [](const Run& a, const Run& b) { return a.isEmpty() ? b : b.isEmpty() ? a : a.joined(b); };
    QList<Run> last;
    QList<Run> first;
    for (const QString* neighbour : neighbours) {
        last << lastDifference(text, *neighbour);
        first << firstDifference(text, *neighbour);
    }
    // One run against each other text, all of them the last, all the
    // first, then (for a few others) every mix of the two.
    const qsizetype count = neighbours.size();
    if (count >= 2) {
        const unsigned all = count <= 4 ? (1u << count) - 1 : 0;
        QList<unsigned> mixes{0u, ~0u};
        for (unsigned mix = all; mix > 0; --mix)
            if (mix != all) mixes << mix;
        for (const unsigned mix : mixes) {
            Run run;
            for (qsizetype i = 0; i < count; ++i)
                run = join(run, (mix >> std::min<qsizetype>(i, 31)) & 1u ? first[i] : last[i]);
            add(run);
        }
    }
    for (qsizetype i = 0; i < neighbours.size(); ++i) {
        add(last[i]);
        add(first[i]);
    }
    for (const Run& run : candidates) {
        const QString shown = keepWhole(text, run, metrics, width);
        if (!shown.isEmpty()) return shown;
    }
    if (!spanShown.isEmpty()) return spanShown;
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

QStringList DS::elideApart(const QStringList& texts, const QFontMetrics& metrics, int width) {
    QStringList shown;
    shown.reserve(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QStringList others = texts;
        others.removeAt(i);
        shown << elideApart(texts[i], others, metrics, width);
    }
    return shown;
}

} // namespace reelkit
