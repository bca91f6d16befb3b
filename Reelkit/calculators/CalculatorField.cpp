/*
 * Draws the calculators' rounded input fields and brings typing and preset choices together in one
 * signal, edited(). Text set by the owner through setText() does not raise that signal, so a
 * redraw done in answer to it does not loop back. The frame paints fill and border, and the line
 * edit, separator and menu button sit on top of it. The field types at the end only choose font,
 * colours, help text and width for the shared base.
 */
#include "calculators/CalculatorField.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSTokens.h"

namespace reelkit {

namespace {

constexpr int fieldHeight = 28;

CalculatorFieldColors tinted(const QColor& color) {
    return {DS::Color::withOpacity(color, 0.06), DS::Color::withOpacity(color, 0.28)};
}

} // namespace

CalculatorFieldColors fieldColors(ExposureFieldTint tint) {
    return tinted(tint == ExposureFieldTint::current ? DS::Color::info() : DS::Color::ok());
}

CalculatorFieldColors flickerFieldColors() {
    return {FlickerFreeField::background(), FlickerFreeField::borderColor()};
}

CalculatorFieldColors neutralFieldColors() {
    return {DS::Color::input(), DS::Color::border1()};
}

CalculatorFieldFrame::CalculatorFieldFrame(const CalculatorFieldColors& colors, QWidget* parent)
    : QFrame(parent)
    , m_colors(colors) {
    setFixedHeight(fieldHeight);
}

void CalculatorFieldFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_colors.border, 1));
    painter.setBrush(m_colors.fill);
    // A 1-wide pen is centred on its path, so the half-pixel inset keeps the whole stroke inside:
    // at height 28 the path runs from 0.5 to 27.5 and the stroke covers 0 to 28.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

CalculatorTextField::CalculatorTextField(const Options& options, QWidget* parent)
    : CalculatorFieldFrame(options.colors, parent)
    , m_edit(new QLineEdit(this))
    , m_separator(new QWidget(this))
    , m_button(new QToolButton(this))
    , m_menu(new QMenu(this)) {
    if (options.width) setFixedWidth(*options.width);
    if (options.maximumWidth) setMaximumWidth(*options.maximumWidth);
    // A capped control asks for its cap and yields when the row is narrower,
    // so a form row keeps it at the leading side.
    setSizePolicy(options.width          ? QSizePolicy::Fixed
                  : options.maximumWidth ? QSizePolicy::Preferred
                                         : QSizePolicy::Expanding,
                  QSizePolicy::Fixed);
    // sizeHint() reports this cap as the wished width: with a cap of 260 the field asks for 260
    // but may be squeezed below it.
    m_preferredWidth = options.maximumWidth;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_edit->setFont(options.font);
    m_edit->setPlaceholderText(options.placeholder);
    m_edit->setFrame(false);
    m_edit->setFixedHeight(fieldHeight);
    // The frame paints the surface; the edit is only the text.
    DS::setBox(m_edit, QColor(Qt::transparent), QColor(Qt::transparent), 0);
    m_edit->setTextMargins(10, 0, 10, 0);
    row->addWidget(m_edit, 1);
    // textEdited fires for the user's changes, not for QLineEdit::setText(), which is what keeps
    // setText() silent.
    connect(m_edit, &QLineEdit::textEdited, this, &CalculatorTextField::edited);

    m_separator->setFixedSize(1, 20);
    // A plain QWidget paints no background by default; this makes it fill itself with the Window
    // colour set below.
    m_separator->setAutoFillBackground(true);
    QPalette separatorPalette = m_separator->palette();
    separatorPalette.setColor(QPalette::Window, options.colors.border);
    m_separator->setPalette(separatorPalette);
    row->addWidget(m_separator, 0, Qt::AlignVCenter);

    m_button->setFixedSize(fieldHeight, fieldHeight);
    m_button->setIcon(DS::icon(QStringLiteral("chevron.down"), 9, DS::Color::text3()));
    m_button->setIconSize(QSize(9, 9));
    m_button->setToolTip(options.presetsHelp);
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setCursor(Qt::PointingHandCursor);
    DS::makeBare(m_button);
    m_button->setMenu(m_menu);
    row->addWidget(m_button);

    // Hidden here because setPresets() returns early when a new field, whose m_presets is still
    // empty, is given an empty list.
    m_separator->hide();
    m_button->hide();
}

QSize CalculatorTextField::sizeHint() const {
    QSize hint = CalculatorFieldFrame::sizeHint();
    if (m_preferredWidth) hint.setWidth(*m_preferredWidth);
    return hint;
}

QString CalculatorTextField::text() const {
    return m_edit->text();
}

void CalculatorTextField::setText(const QString& text) {
    // QLineEdit::setText() puts the caret at the end, so equal text is not written again.
    if (m_edit->text() != text) m_edit->setText(text);
}

void CalculatorTextField::setPlaceholder(const QString& placeholder) {
    if (m_edit->placeholderText() != placeholder) m_edit->setPlaceholderText(placeholder);
}

void CalculatorTextField::setPresets(const QStringList& presets) {
    if (presets == m_presets) return;
    m_presets = presets;
    // clear() deletes the actions the menu owns and their connections with them, so an old preset
    // cannot fire.
    m_menu->clear();
    for (const QString& preset : presets) {
        QAction* action = m_menu->addAction(preset);
        // A preset equal to the text is written again: the view model
        // decides whether that changes anything.
        connect(action, &QAction::triggered, this, [this, preset] {
            // Text first, signal second, so a receiver that calls text() already gets the preset.
            // setText() emits nothing, so edited goes out once per choice.
            setText(preset);
            Q_EMIT edited(preset);
        });
    }
    m_separator->setVisible(!presets.isEmpty());
    m_button->setVisible(!presets.isEmpty());
}

ExposureField::ExposureField(ExposureFieldTint tint, const QString& placeholder, QWidget* parent)
    : CalculatorTextField(Options{DS::Font::mono(), placeholder, QStringLiteral("Quick presets"),
                                  fieldColors(tint), std::nullopt, std::nullopt},
                          parent) {}

FlickerFreeField::FlickerFreeField(const QFont& font, const QString& placeholder, QWidget* parent)
    : CalculatorTextField(Options{font, placeholder, QStringLiteral("Common frame rates"),
                                  flickerFieldColors(), std::nullopt, maximumFieldWidth},
                          parent) {}

// Worked out on the first call and kept for the rest of the run, so the returned reference stays
// valid.
const QColor& FlickerFreeField::background() {
    static const QColor color = DS::Color::withOpacity(DS::Color::info(), 0.06);
    return color;
}

const QColor& FlickerFreeField::borderColor() {
    static const QColor color = DS::Color::withOpacity(DS::Color::info(), 0.28);
    return color;
}

// Given a width, the field is fixed at it; without one it expands into the space offered.
ScreenNitsField::ScreenNitsField(const QString& placeholder, std::optional<int> width,
                                 QWidget* parent)
    : CalculatorTextField(Options{DS::Font::mono(), placeholder, QStringLiteral("Quick presets"),
                                  neutralFieldColors(), width, std::nullopt},
                          parent) {}

} // namespace reelkit
