/*
 * Provides small input controls: a number field, a stepper and a pull-down button, plus helpers
 * that label them. They share one contract: the owner pushes values in through setters that emit
 * nothing, and a signal goes out when the user changes or picks something. The field and the
 * stepper store the new value before they emit, so an owner may answer from its slot with
 * setValue() and have a corrected value shown. The pull-down instead waits for its owner to call
 * setCurrent() and setLabel(), which are independent of each other.
 */
#include "rf/views/FreqControls.h"

#include <algorithm>

#include <QBoxLayout>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

#include "design/DSDesignStyle.h"
#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "rf/views/FreqFormat.h"

namespace reelkit {

namespace detail {

QString fieldText(double value) { return QString::fromStdString(FreqFormat::fieldText(value)); }

// Commits when focus leaves the field; Return is handled by the field itself.
class FreqFieldInput final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Called after the base class has handled the loss of focus; may be left empty.
    std::function<void()> onFocusOut;

    // As tall as its text: the style's room round a field's frame is not
    // wanted on a field without one.
    QSize sizeHint() const override { return QLineEdit::sizeHint() - styleRoom(); }
    QSize minimumSizeHint() const override { return QLineEdit::minimumSizeHint() - styleRoom(); }

protected:
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (onFocusOut) onFocusOut();
    }

private:
    // Asks the style for the size of a line edit with empty content, which leaves just the room
    // the style adds around the text.
    QSize styleRoom() const {
        QStyleOptionFrame option;
        initStyleOption(&option);
        return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(0, 0), this);
    }
};

} // namespace detail

QLabel* freqSmallCapsLabel(const QString& text) {
    QFont font = DS::Font::system(10.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return DS::makeLabel(text.toUpper(), font, DS::Color::text3());
}

// The group is returned without a parent, so the caller has to place it in a layout or own it. The
// control becomes the group's child through the row.
QWidget* freqLabelled(const QString& label, QWidget* control) {
    auto* group = new QWidget;
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(freqSmallCapsLabel(label));
    row->addWidget(control);
    // A stepper also takes the label as its accessible name; other kinds of control have to be
    // named by the caller.
    if (auto* stepper = qobject_cast<FreqStepper*>(control)) stepper->setValueName(label);
    return group;
}

FreqNumberField::FreqNumberField(double value, int width, const QString& suffix, QWidget* parent)
    : QWidget(parent), m_value(value) {
    setObjectName(QStringLiteral("freqNumberField"));
    setFixedSize(width, 28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    auto* input = new detail::FreqFieldInput;
    input->setFrame(false);
    input->setFont(DS::Font::mono());
    input->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // On the field's box: no panel of its own.
    DS::setBox(input, Qt::transparent, Qt::transparent, 0);
    DS::setFieldTextColor(input, DS::Color::text1());
    input->setText(detail::fieldText(value));
    // Return leaves the focus in the field, so the same text is often committed again when the
    // focus goes. commit() emits only if the parsed number differs from the stored one.
    input->onFocusOut = [this] { commit(); };
    m_input = input;
    row->addWidget(m_input, 1);
    if (!suffix.isEmpty()) row->addWidget(DS::makeLabel(suffix, DS::Font::xsmall(), DS::Color::text3()));
    connect(m_input, &QLineEdit::returnPressed, this, &FreqNumberField::commit);
}

void FreqNumberField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DS::paintBox(painter, rect(), DS::Color::input(), DS::Color::border1(), 6);
}

void FreqNumberField::setValue(double value) {
    if (value == m_value) return;
    m_value = value;
    // While the user is typing only the stored value changes. The next commit() compares the typed
    // number with this new value.
    if (!m_input->hasFocus()) m_input->setText(detail::fieldText(value));
}

void FreqNumberField::commit() {
    const auto parsed = FreqFormat::parseField(m_input->text().toStdString());
    // Has to be worked out before the next line overwrites m_value, or no edit would ever count as
    // a change.
    const bool changed = parsed && *parsed != m_value;
    if (parsed) m_value = *parsed;
    if (changed) {
        // The owner may store another value than typed (a width of at least
        // 0.1); it comes back through setValue() and is what the text shows.
        const QPointer<FreqNumberField> alive(this);
        Q_EMIT edited(m_value);
        // A slot may have deleted this field, and m_input with it, so nothing of the object may be
        // touched after that.
        if (!alive) return;
    }
    // Needed even when the owner has already called setValue(), which leaves the text alone while
    // the field has the focus. For text that does not parse, this brings back the last value.
    m_input->setText(detail::fieldText(m_value));
}

FreqStepper::FreqStepper(std::int64_t minimum, std::int64_t maximum, const QString& suffix, QWidget* parent)
    : QWidget(parent), m_minimum(minimum), m_maximum(maximum), m_suffix(suffix), m_value(minimum) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_text = DS::makeLabel({}, DS::Font::mono(), DS::Color::text1());
    m_text->setMinimumWidth(36);
    m_text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_text);
    auto* arrows = new QVBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    const auto arrow = [this](const QString& icon, int by, const QString& name) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setIcon(DS::icon(icon, 9, DS::Color::text2()));
        button->setIconSize(QSize(9, 9));
        button->setFixedSize(18, 12);
        // Reached by Tab and pressed by Space, so that a keyboard can set it.
        button->setFocusPolicy(Qt::TabFocus);
        DS::readAsStep(button, [this] { return shownText(); });
        connect(button, &QToolButton::clicked, this, [this, by] { step(by); });
        return button;
    };
    m_up = arrow(QStringLiteral("chevron.up"), 1, QStringLiteral("stepUp"));
    m_down = arrow(QStringLiteral("chevron.down"), -1, QStringLiteral("stepDown"));
    arrows->addWidget(m_up);
    arrows->addWidget(m_down);
    row->addLayout(arrows);
    // The value starts at the minimum, so this first call leaves the down button disabled.
    refresh();
}

void FreqStepper::setValue(std::int64_t value) {
    // The value is not clamped here: one outside the range is kept and shown as it is until the
    // user steps.
    if (value == m_value) return;
    m_value = value;
    refresh();
}

QString FreqStepper::shownText() const { return QString::number(m_value) + m_suffix; }

void FreqStepper::setValueName(const QString& name) {
    DS::nameGroup(this, name);
    DS::setAccessibleName(m_up, QStringLiteral("Increase ") + name);
    DS::setAccessibleName(m_down, QStringLiteral("Decrease ") + name);
}

// With a range of 1 to 10 and a stored 25, a step down gives 24, clamped to 10. The minimum must
// not exceed the maximum, as std::clamp requires.
void FreqStepper::step(int by) {
    // A stored value outside the range steps back into it.
    const std::int64_t next = std::clamp<std::int64_t>(m_value + by, m_minimum, m_maximum);
    if (next == m_value) return;
    m_value = next;
    refresh();
    // m_value is already the new one, so an owner that echoes it through setValue() causes no
    // further work.
    Q_EMIT edited(m_value);
}

void FreqStepper::refresh() {
    m_text->setText(shownText());
    // Each button is bound by its own limit alone. A value above the maximum therefore disables
    // "up" but leaves "down" as the way back.
    m_up->setEnabled(isEnabled() && m_value < m_maximum);
    m_down->setEnabled(isEnabled() && m_value > m_minimum);
    DS::setTextColor(m_text, isEnabled() ? DS::Color::text1() : DS::Color::text4());
}

void FreqStepper::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // refresh() disables the buttons explicitly while the stepper is disabled, and Qt does not
    // undo that by itself when the stepper is enabled again.
    if (event->type() == QEvent::EnabledChange) refresh();
}

FreqMenuButton::FreqMenuButton(const Options& options, QWidget* parent)
    : QPushButton(parent), m_options(options), m_menu(new QMenu(this)) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(options.fullWidth ? 10 : 0, 0, options.fullWidth ? 10 : 0, 0);
    row->setSpacing(options.fullWidth ? 6 : 4);
    if (!options.iconName.isEmpty()) {
        auto* icon = new QLabel;
        icon->setPixmap(DS::iconPixmap(options.iconName, 10, options.color, devicePixelRatioF()));
        row->addWidget(icon);
    }
    if (options.fullWidth) {
        // A narrow card shortens the channel's name rather than cutting it.
        m_elided = new DSElidedLabel;
        m_elided->setFont(options.font);
        // Both pointers name the same label here. Without fullWidth m_elided stays null, and
        // setLabel() and label() use that to tell the two kinds apart.
        m_label = m_elided;
    } else {
        m_label = DS::makeLabel({}, options.font, options.color);
    }
    row->addWidget(m_label, options.fullWidth ? 1 : 0);
    if (options.chevron) {
        auto* chevron = new QLabel;
        chevron->setPixmap(DS::iconPixmap(QStringLiteral("chevron.down"), 9, DS::Color::text3(), devicePixelRatioF()));
        row->addWidget(chevron);
    }
    if (options.fullWidth) {
        setObjectName(QStringLiteral("freqMenuField"));
        setFixedHeight(28);
        setMinimumWidth(60);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The box alone, without the menu's arrow: the chevron is a label.
        DS::setBox(this, DS::Color::input(), DS::Color::border1(), 6);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        DS::makeBare(this);
    }
    setMenu(m_menu);
    DS::readAsDropdown(this);
}

QSize FreqMenuButton::sizeHint() const {
    QSize hint = QPushButton::sizeHint();
    // The face is a layout of child labels that QPushButton's own hint knows nothing of, so the
    // wider of the two is taken.
    if (layout()) hint.setWidth(std::max(hint.width(), layout()->sizeHint().width()));
    return hint;
}

void FreqMenuButton::setChoices(const std::vector<std::pair<QVariant, QString>>& choices) {
    m_choices = choices;
    rebuildMenu();
}

void FreqMenuButton::setCurrent(const QVariant& value) {
    // The menu is rebuilt to move the checkmark; the face keeps its text until setLabel() is
    // called.
    if (value == m_current) return;
    m_current = value;
    rebuildMenu();
}

void FreqMenuButton::setLabel(const QString& label, const QColor& color) {
    if (m_elided) {
        m_elided->setFullText(label);
    } else {
        m_label->setText(label);
    }
    DS::setTextColor(m_label, color);
    if (!m_options.fullWidth) {
        const QSize text = m_label->sizeHint();
        // The compact form has a fixed size, so it must be measured again for each text. The 14 is
        // the icon's 10 plus the row's spacing of 4: a label 40 wide with an icon gives 54.
        setFixedSize(text.width() + (m_options.iconName.isEmpty() ? 0 : 14), std::max(20, text.height() + 4));
    }
}

QString FreqMenuButton::label() const { return m_elided ? m_elided->fullText() : m_label->text(); }

QStringList FreqMenuButton::checkedTitles() const {
    QStringList titles;
    for (QAction* action : m_menu->actions()) {
        if (action->isChecked()) titles << action->text();
    }
    return titles;
}

void FreqMenuButton::rebuildMenu() {
    m_menu->clear();
    for (const auto& [value, title] : m_choices) {
        QAction* action = m_menu->addAction(title);
        action->setCheckable(true);
        action->setChecked(value == m_current);
        // `triggered` comes from the user's pick and not from setChecked() above, so building the
        // menu emits nothing. The value is copied into the lambda because the loop's reference
        // ends with the loop.
        connect(action, &QAction::triggered, this, [this, value = value] { Q_EMIT chosen(value); });
    }
}

} // namespace reelkit
