/*
 * Draws a drop-down shaped like an input field and builds four menus on it: camera bodies,
 * countries, mains frequencies and arbitrary listed values. The base class holds the menu, the
 * face label and the current value. Each subclass fills the menu in its constructor and, except
 * for the list of arbitrary values, turns the generic `chosen` into typed signals. A choice only
 * travels outwards: the picker changes neither its face nor its check mark, so the owner has to
 * answer by calling the setter, which updates both through setFace and setCurrent.
 */
#include "calculators/CalculatorPicker.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>

#include "calculators/CalculatorBoxes.h"
#include "calculators/FlickerFreeCountries.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"

namespace reelkit {

CalculatorPicker::CalculatorPicker(const Options& options, QWidget* parent)
    : QPushButton(parent)
    , m_colors(options.colors)
    , m_menu(new QMenu(this))
    , m_face(new CalculatorElidedLabel(this)) {
    setFlat(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(28);
    if (options.width) setFixedWidth(*options.width);
    if (options.maximumWidth) setMaximumWidth(*options.maximumWidth);
    // A fixed width wins over a maximum one. Preferred lets a capped picker shrink in a tight row;
    // with neither width given it takes the room there is.
    setSizePolicy(options.width          ? QSizePolicy::Fixed
                  : options.maximumWidth ? QSizePolicy::Preferred
                                         : QSizePolicy::Expanding,
                  QSizePolicy::Fixed);
    // sizeHint returns the cap as the wanted width, so the picker opens out to it rather than
    // hugging its content.
    m_preferredWidth = options.maximumWidth;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    if (!options.iconName.isEmpty()) {
        auto* icon = new QLabel(this);
        icon->setPixmap(DS::iconPixmap(options.iconName, options.iconSize, DS::Color::text3(),
                                       devicePixelRatioF()));
        // The children let clicks through, so that the whole surface acts as the button.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
    }
    m_face->setFont(options.font);
    m_face->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_face->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(m_face, 1);
    auto* chevron = new QLabel(this);
    chevron->setPixmap(
        DS::iconPixmap(QStringLiteral("chevron.down"), 9, DS::Color::text3(), devicePixelRatioF()));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron);
    setMenu(m_menu);
    DS::readAsDropdown(this);
}

void CalculatorPicker::setItems(const std::vector<Item>& items, bool dividerAfterFirst) {
    // Clearing deletes the old actions and their connections with them. The current value
    // survives, so refreshChecks can mark the matching new item.
    m_menu->clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Titles are plain text, never mnemonics.
        QString title = items[i].title;
        title.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* action = m_menu->addAction(title);
        action->setData(items[i].value);
        // The lambda keeps its own copy, since `items` may be gone when the user chooses.
        const QVariant value = items[i].value;
        connect(action, &QAction::triggered, this, [this, value] { Q_EMIT chosen(value); });
        if (dividerAfterFirst && i == 0) m_menu->addSeparator();
    }
    refreshChecks();
}

void CalculatorPicker::setFace(const QString& text, const QColor& color) {
    if (m_face->text() != text) {
        m_face->setText(text);
        m_face->update();
    }
    if (faceColor() != color) DS::setTextColor(m_face, color);
}

void CalculatorPicker::setCurrent(const QVariant& value) {
    // An invalid value skips this shortcut and clears the marks.
    if (value == m_current && value.isValid()) return;
    m_current = value;
    refreshChecks();
}

QSize CalculatorPicker::sizeHint() const {
    QSize hint = QPushButton::sizeHint();
    if (m_preferredWidth) hint.setWidth(*m_preferredWidth);
    return hint;
}

QString CalculatorPicker::faceText() const {
    return m_face->text();
}

QColor CalculatorPicker::faceColor() const {
    return m_face->palette().color(QPalette::WindowText);
}

// The icon doubles as the checked state, as refreshChecks gives one only to a matching item. The
// ampersands doubled in setItems are folded back: "A && B" reads "A & B".
QString CalculatorPicker::checkedTitle() const {
    for (QAction* action : m_menu->actions())
        if (!action->isSeparator() && !action->icon().isNull())
            return action->text().replace(QLatin1String("&&"), QLatin1String("&"));
    return {};
}

// The base class is not called, so the style's button look and menu arrow stay away; the child
// labels paint themselves on top. The half-unit inset keeps the 1-wide outline inside: on a 100 by
// 28 picker it runs from 0.5 to 99.5 and from 0.5 to 27.5.
void CalculatorPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_colors.border, 1));
    painter.setBrush(m_colors.fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void CalculatorPicker::refreshChecks() {
    const QIcon check = DS::icon(QStringLiteral("checkmark"), 12, DS::Color::text1());
    for (QAction* action : m_menu->actions()) {
        if (action->isSeparator()) continue;
        // Without the validity test, an invalid current value would match an action whose data is
        // invalid too.
        action->setIcon(m_current.isValid() && action->data() == m_current ? check : QIcon());
        // Some platforms hide menu icons by default, which would hide the mark.
        action->setIconVisibleInMenu(true);
    }
}

ExposureCameraPresetMenu::ExposureCameraPresetMenu(ExposureFieldTint tint, QWidget* parent)
    : CalculatorPicker(Options{QStringLiteral("camera.aperture"), 11, DS::Font::system(12.5),
                               fieldColors(tint), std::nullopt, std::nullopt},
                       parent) {
    std::vector<Item> items;
    // Presets travel as ints inside the QVariant; the handler below casts them back.
    for (const auto preset : allExposureCameraPresets)
        items.push_back({static_cast<int>(preset), qs(displayName(preset))});
    setItems(items);
    connect(this, &CalculatorPicker::chosen, this, [this](const QVariant& value) {
        Q_EMIT selected(static_cast<ExposureCameraPreset>(value.toInt()));
    });
}

void ExposureCameraPresetMenu::setPreset(ExposureCameraPreset preset) {
    setFace(qs(displayName(preset)), DS::Color::text1());
    setCurrent(static_cast<int>(preset));
}

CountryMenu::CountryMenu(std::span<const CountryPowerStandard> countries, QWidget* parent)
    : CalculatorPicker(Options{QStringLiteral("globe"), 12, DS::Font::system(13),
                               flickerFieldColors(), std::nullopt,
                               FlickerFreeField::maximumFieldWidth},
                       parent) {
    // A null string stands for no country. As a QVariant it is still valid and equals an empty
    // string, so setSelected with an empty name marks this item.
    std::vector<Item> items{{QString(), QStringLiteral("None")}};
    // The value is the bare country name, which setSelected compares against; the frequency shows
    // only in the title.
    for (const auto& row : countries)
        items.push_back({qs(row.country), qs(row.country) + QStringLiteral("  (") +
                                              qs(row.frequency) + QLatin1Char(')')});
    setItems(items, true);
    connect(this, &CalculatorPicker::chosen, this, [this](const QVariant& value) {
        const QString name = value.toString();
        if (name.isEmpty()) {
            Q_EMIT cleared();
        } else {
            Q_EMIT selected(name);
        }
    });
}

void CountryMenu::setSelected(const QString& name) {
    if (name.isEmpty()) {
        setFace(QStringLiteral("Select country (optional)"), DS::Color::text3());
    } else {
        setFace(name, DS::Color::text1());
    }
    setCurrent(name);
}

FlickerSourceMenu::FlickerSourceMenu(QWidget* parent)
    : CalculatorPicker(Options{QStringLiteral("lightbulb"), 12, DS::Font::system(13),
                               flickerFieldColors(), std::nullopt,
                               FlickerFreeField::maximumFieldWidth},
                       parent) {
    std::vector<Item> items;
    for (const auto source : allFlickerSources)
        items.push_back({static_cast<int>(source), label(source)});
    setItems(items);
    connect(this, &CalculatorPicker::chosen, this, [this](const QVariant& value) {
        Q_EMIT selected(static_cast<FlickerSource>(value.toInt()));
    });
}

void FlickerSourceMenu::setSelection(FlickerSource source) {
    setFace(label(source), DS::Color::text1());
    setCurrent(static_cast<int>(source));
}

// Any source other than hz50 gets the 60 Hz text, so a further enumerator would need its own case.
QString FlickerSourceMenu::label(FlickerSource source) {
    return source == FlickerSource::hz50 ? QStringLiteral("50 Hz (Europe)")
                                         : QStringLiteral("60 Hz (Americas)");
}

ScreenNitsMenuPicker::ScreenNitsMenuPicker(const std::vector<QVariant>& options,
                                           std::function<QString(const QVariant&)> label,
                                           std::optional<int> width, QWidget* parent)
    : CalculatorPicker(
          Options{QString(), 12, DS::Font::mono(), neutralFieldColors(), width, std::nullopt},
          parent)
    , m_label(std::move(label)) {
    // `label` has been moved from by now, so the titles have to come from m_label.
    std::vector<Item> items;
    for (const auto& option : options)
        items.push_back({option, m_label(option)});
    setItems(items);
}

void ScreenNitsMenuPicker::setSelection(const QVariant& value) {
    setFace(m_label(value), DS::Color::text1());
    setCurrent(value);
}

} // namespace reelkit
