#include "design/DSInput.h"

#include <QEvent>
#include <QFocusEvent>
#include <QResizeEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>
#include <algorithm>
#include <cmath>

#include "design/DSStyle.h"
#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {

DSInput::DSInput(QWidget* parent)
    : DSInput(Options{}, parent) {}

DSInput::DSInput(const Options& options, QWidget* parent)
    : QLineEdit(parent) {
    setProperty("ds", "input");
    setFrame(false);
    setPlaceholderText(options.placeholder);
    setFont(options.monospaced ? DS::Font::mono() : DS::Font::small());
    setAlignment((options.numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    setFixedHeight(28);
    if (options.width) {
        setFixedWidth(*options.width);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    connect(this, &QLineEdit::textEdited, this, &DSInput::edited);
    connect(this, &QLineEdit::textChanged, this, &DSInput::updateTextColor);
    connect(this, &QLineEdit::textChanged, this, &DSInput::refit);
    connect(this, &QLineEdit::textChanged, this, &DSInput::updateFitTip);
    // A text set from code leaves the cursor at its end, and the field
    // scrolls there: a long name would show only its tail ("HUTTLE_01").
    // A field the user is not editing shows its text from the start. Only
    // a set text is unmodified; the user's own typing keeps its place.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!hasFocus() && !isModified()) setCursorPosition(0);
    });
    updateTextColor();
}

namespace {

/// Cuts a text to a number of code points; a surrogate pair counts once.
class CharacterLimit final : public QValidator {
public:
    CharacterLimit(int count, QObject* parent) : QValidator(parent), m_count(count) {}

    State validate(QString& input, int& position) const override {
        qsizetype at = 0;
        for (int characters = 0; at < input.size(); ++characters) {
            if (characters == m_count) {
                input.truncate(at);
                position = std::min(position, static_cast<int>(at));
                break;
            }
            at += at + 1 < input.size() && input.at(at).isHighSurrogate() && input.at(at + 1).isLowSurrogate() ? 2 : 1;
        }
        return Acceptable;
    }

private:
    int m_count;
};

} // namespace

void DSInput::setMaxCharacters(int count) { setValidator(new CharacterLimit(count, this)); }

void DSInput::setValue(const QString& text) {
    if (text == this->text()) return;
    setText(text);
}

int DSInput::widthFor(const QString& text) const {
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = QRect(0, 0, 1000, height());
    option.lineWidth = 0;
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    // The line edit keeps two pixels beside its text and one for the caret.
    constexpr int lineEditMargins = 2 * 2 + 1;
    return (option.rect.width() - contents.width()) + margins.left() + margins.right() + lineEditMargins +
           static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text)));
}

void DSInput::fitToText(int least, int most, const QString& help) {
    m_fit = Fit{least, std::max(least, most), help};
    refit();
}

int DSInput::fittedWidth() const {
    return std::clamp(widthFor(text().isEmpty() ? placeholderText() : text()), m_fit->least, m_fit->most);
}

void DSInput::refit() {
    if (!m_fit) return;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const int width = fittedWidth();
    if (minimumWidth() != m_fit->least || maximumWidth() != width) {
        setMinimumWidth(m_fit->least);
        setMaximumWidth(width);
        updateGeometry();
    }
    updateFitTip();
}

void DSInput::setShortenedInMiddle(bool on) {
    if (on == m_shortenedInMiddle) return;
    m_shortenedInMiddle = on;
    updateFitTip();
    update();
}

void DSInput::setShortenedApartFrom(const QList<DSInput*>& others) {
    for (const auto& watch : m_apartWatch) disconnect(watch);
    m_apartWatch.clear();
    m_apartFrom.clear();
    for (DSInput* other : others) {
        if (!other || other == this) continue;
        m_apartFrom << other;
        // What this field shows depends on the others' texts.
        m_apartWatch << connect(other, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
    }
    update();
}

void DSInput::shortenApart(const QList<DSInput*>& fields) {
    for (DSInput* field : fields) {
        field->setShortenedInMiddle(true);
        field->setShortenedApartFrom(fields);
    }
}

// The room a line edit leaves its text: its contents less the text
// margins and the two pixels it keeps on either side.
static QRect textRoom(const QLineEdit* field, const QStyleOptionFrame& option) {
    return field->style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, field)
        .marginsRemoved(field->textMargins())
        .adjusted(2, 0, -2, 0);
}

QString DSInput::shortenedText() const {
    if (!m_shortenedInMiddle || hasFocus() || text().isEmpty() || echoMode() != QLineEdit::Normal) return {};
    QStyleOptionFrame option;
    initStyleOption(&option);
    const int room = textRoom(this, option).width();
    if (fontMetrics().horizontalAdvance(text()) <= room) return {};
    QStringList others;
    for (const auto& other : m_apartFrom)
        if (other) others << other->text();
    return DS::elideApart(text(), others, fontMetrics(), std::max(room, 0));
}

void DSInput::paintEvent(QPaintEvent* event) {
    const QString shortened = shortenedText();
    if (shortened.isNull()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textRoom(this, option), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shortened);
}

void DSInput::updateFitTip() {
    if (m_shortenedInMiddle && !m_fit) {
        const QString shortened = shortenedText();
        // Tool tips are rich text when they look like markup; the path is shown as typed.
        const QString tip = shortened.isNull() ? QString()
                            : Qt::mightBeRichText(text()) ? text().toHtmlEscaped()
                                                          : text();
        if (toolTip() == m_shortenedTip && toolTip() != tip) setToolTip(tip);
        m_shortenedTip = tip;
        return;
    }
    if (!m_fit) return;
    const QString shown = text();
    const bool whole = shown.isEmpty() || width() >= widthFor(shown);
    // Tool tips are rich text when they look like markup; the text is shown as typed.
    const QString tip = whole ? m_fit->help : Qt::mightBeRichText(shown) ? shown.toHtmlEscaped() : shown;
    if (toolTip() != tip) setToolTip(tip);
}

QSize DSInput::sizeHint() const {
    if (!m_fit) return QLineEdit::sizeHint();
    return {fittedWidth(), QLineEdit::sizeHint().height()};
}

void DSInput::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    updateFitTip();
}

void DSInput::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    updateFitTip();
    Q_EMIT focusChanged(true);
}

void DSInput::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Left for another control, the field shows its text from the start
    // again; a menu or another window over it keeps the place of an edit
    // under way.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        setCursorPosition(0);
    updateFitTip();
    Q_EMIT focusChanged(false);
}

void DSInput::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // A palette set from outside, or a change of style, may predate the
    // text; take the colours from the text again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateTextColor();
}

void DSInput::updateTextColor() {
    const QColor& text = this->text().isEmpty() ? DS::Color::text3() : DS::Color::text1();
    const QColor placeholder = DS::Color::text3();
    QPalette palette = this->palette();
    const auto set = [&palette](QPalette::ColorGroup group, QPalette::ColorRole role,
                                const QColor& color) {
        if (palette.color(group, role) == color) return false;
        palette.setColor(group, role, color);
        return true;
    };
    bool changed = false;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        changed |= set(group, QPalette::Text, text);
        changed |= set(group, QPalette::PlaceholderText, placeholder);
    }
    // A disabled field is dimmed like a disabled button, still readable.
    changed |= set(QPalette::Disabled, QPalette::Text, DS::Color::disabled(text));
    changed |= set(QPalette::Disabled, QPalette::PlaceholderText, DS::Color::disabled(placeholder));
    if (changed) setPalette(palette);
}

DSValueField::DSValueField(const QString& value, QWidget* parent)
    : DSValueField(value, Options{}, parent) {}

DSValueField::DSValueField(const QString& value, const Options& options, QWidget* parent)
    : QLabel(parent)
    , m_value(value)
    , m_placeholder(options.placeholder) {
    setProperty("ds", "value");
    // The style draws the box as the frame. These margins replace the
    // frame's own, so they hold its 1-pixel border and 10 of padding.
    setFrameShape(QFrame::StyledPanel);
    setContentsMargins(11, 1, 11, 1);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFont(options.monospaced ? DS::Font::mono() : DS::Font::small());
    setFixedHeight(28);
    if (options.width) {
        setFixedWidth(*options.width);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    refresh();
}

void DSValueField::setValue(const QString& value) {
    if (value == m_value) return;
    m_value = value;
    refresh();
}

QSize DSValueField::sizeHint() const {
    const QString& full = m_value.isEmpty() ? m_placeholder : m_value;
    return {fontMetrics().horizontalAdvance(full) + 22, 28};
}

QSize DSValueField::minimumSizeHint() const {
    return {40, 28};
}

void DSValueField::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh();
}

void DSValueField::refresh() {
    const bool empty = m_value.isEmpty();
    if (property("empty").toBool() != empty) {
        setProperty("empty", empty);
        DS::repolish(this);
    }
    DS::setTextColor(this, empty ? DS::Color::text3() : DS::Color::text1());
    // 10 of padding and the 1-point border on each side.
    const int room = width() - 22;
    const QString& full = empty ? m_placeholder : m_value;
    setText(fontMetrics().elidedText(full, Qt::ElideMiddle, std::max(room, 0)));
    setToolTip(empty ? QString() : m_value);
}

} // namespace reelkit
