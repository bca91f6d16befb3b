/*
 * Builds the settings panel and the small controls it is made of, and keeps them in step with the
 * view model's settings record. Controls hold no setting of their own: a click or a typed number
 * becomes a signal, and the block applies it to a copy of the record and hands the whole copy
 * back. The stored values then return through refresh(), which fills every control by calls that
 * raise no edit signals, so the path does not loop. Colours and fonts come from a theme source
 * that is asked again at each paint or restyle, so a settings change can alter the look without
 * rebuilding widgets.
 */
#include "multi_ping/views/MultiPingSettingsBlock.h"

#include <QColorDialog>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "design/DSAdaptiveGrid.h"
#include "design/DSKeyboard.h"
#include "design/DSTokens.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "multi_ping/views/MultiPingControls.h"
#include "design/DSText.h"

namespace reelkit {

namespace {

using SettingsColor = MultiPingTheme::ColorRole;
using SettingsFont = MultiPingTheme::FontRole;

/// The minus or plus of a stepper: a small outlined face with the sign.
class SettingsStepButton final : public QAbstractButton {
public:
    // The theme source is kept, not a theme, so a later update() is enough to pick up changed
    // colours. The size is fixed and does not depend on the font.
    SettingsStepButton(MultiPingThemeSource theme, const QString& sign, QWidget* parent)
        : QAbstractButton(parent), m_theme(std::move(theme)) {
        setText(sign);
        setFixedSize(22, 20);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto theme = m_theme();
        QPainter painter(this);
        // Opacity is set before anything is drawn, so face, outline and sign fade together at the
        // end of the range.
        if (!isEnabled()) painter.setOpacity(0.45);
        painter.fillRect(rect(), theme.color(SettingsColor::buttonFace));
        painter.setPen(theme.color(SettingsColor::outline));
        // A one-pixel line is centred on its path, so the rectangle is pulled in by half a pixel.
        // On the 22 by 20 face it runs from 0.5 to 21.5 across, and the whole line stays inside
        // the widget.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(theme.color(SettingsColor::valueText));
        painter.setFont(theme.font(SettingsFont::button));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    MultiPingThemeSource m_theme;
};

// The bounds and step of one stepper, in the unit of the setting it changes. Both ends of the
// range are allowed values.
struct SettingsStepperSpec {
    const char* title;
    double minimum;
    double maximum;
    double step;
};

// Indexed by the Stepper enum cast to a number, so the rows must stay in the enum's order:
// refreshInterval, timeout, pingCount, offlineThreshold, maxPings. The constructor also makes one
// stepper per row, so a new row needs an enum value and a case in step() and refresh().
constexpr SettingsStepperSpec settingsStepperSpecs[] = {
    {"Refresh interval", 0.25, 60, 0.25},
    {"Ping timeout", 0.1, 30, 0.1},
    {"Ping count", 1, 20, 1},
    {"Offline threshold", 1, 20, 1},
    {"Max pings in flight", 8, 1024, 8},
};

QString settingsText(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// ------------------------------------------------------------ stepper

MultiPingStepper::MultiPingStepper(MultiPingThemeSource theme, const QString& title, QWidget* parent)
    : QWidget(parent) {
    m_title = new MultiPingLabel(theme, SettingsFont::settings, SettingsColor::labelText, this);
    m_title->setText(title);
    m_value = new MultiPingLabel(theme, SettingsFont::settings, SettingsColor::valueText, this);
    m_minus = new SettingsStepButton(theme, QStringLiteral("\u2212"), this);
    m_plus = new SettingsStepButton(theme, QStringLiteral("+"), this);
    // The faces show a bare sign, so the accessible names carry the title to tell one stepper's
    // buttons from another's.
    DS::setAccessibleName(m_minus, QStringLiteral("Decrease ") + title);
    DS::setAccessibleName(m_plus, QStringLiteral("Increase ") + title);
    // The callback reads the label when called, so it gives the value as displayed then, not the
    // one at construction.
    for (QAbstractButton* button : {m_minus, m_plus}) DS::readAsStep(button, [this] { return valueText(); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_title);
    row->addWidget(m_value);
    row->addStretch(1);
    row->addSpacing(4);
    row->addWidget(m_minus);
    // Negative spacing takes back most of the row's spacing of 6, so minus and plus sit together
    // as a pair.
    row->addSpacing(-5);
    row->addWidget(m_plus);
    // A direction is sent, never a value: the stepper knows neither range nor step size. The block
    // works out the new number and returns it through display().
    connect(m_minus, &QAbstractButton::clicked, this, [this] { emit stepped(-1); });
    connect(m_plus, &QAbstractButton::clicked, this, [this] { emit stepped(1); });
}

// Disabling a button is what stops the user at an end, since a disabled button sends no clicks.
// Nothing is emitted here, so the block can call it on every refresh.
void MultiPingStepper::display(const QString& valueText, bool canDecrement, bool canIncrement) {
    m_value->setText(valueText);
    m_minus->setEnabled(canDecrement);
    m_plus->setEnabled(canIncrement);
}

QString MultiPingStepper::valueText() const {
    return m_value->text();
}

// The labels restyle themselves; the buttons need just a repaint, as they fetch the theme while
// painting and never change size.
void MultiPingStepper::restyle() {
    m_title->restyle();
    m_value->restyle();
    m_minus->update();
    m_plus->update();
}

// ------------------------------------------------------------ colour well

MultiPingColorWell::MultiPingColorWell(MultiPingThemeSource theme, QWidget* parent)
    : QAbstractButton(parent), m_theme(std::move(theme)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The default chooser runs a modal dialog and returns once the user is done. Cancelling gives
    // an invalid colour, which choose() takes as no change.
    m_chooser = [](const QColor& initial, QWidget* owner) {
        return QColorDialog::getColor(initial, owner, QStringLiteral("Colors"));
    };
    connect(this, &QAbstractButton::clicked, this, &MultiPingColorWell::choose);
}

// Sends no signal, so showing a stored colour cannot start an edit. An equal colour skips the
// repaint.
void MultiPingColorWell::setColor(const QColor& color) {
    if (m_color == color) return;
    m_color = color;
    update();
}

// The picked colour is announced but not stored here. The swatch changes when the owner accepts it
// and calls setColor(), so it keeps showing the settings' colour. An empty chooser counts as
// cancelled.
void MultiPingColorWell::choose() {
    const QColor chosen = m_chooser ? m_chooser(m_color, window()) : QColor();
    if (!chosen.isValid()) return;
    emit colorChosen(chosen);
}

void MultiPingColorWell::paintEvent(QPaintEvent*) {
    const auto theme = m_theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outer;
    outer.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(outer, theme.color(SettingsColor::buttonFace));
    painter.setPen(theme.color(SettingsColor::outline));
    painter.drawPath(outer);
    // The swatch is inset by 4 on every side: at the hinted size of 38 by 22 it measures 30 by 14,
    // leaving a border of button face around it.
    QPainterPath swatch;
    swatch.addRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 2, 2);
    painter.fillPath(swatch, m_color);
}

// ------------------------------------------------------------ threshold

MultiPingThresholdField::MultiPingThresholdField(MultiPingThemeSource theme, QWidget* parent)
    : QLineEdit(parent), m_theme(std::move(theme)) {
    // The line edit's own frame is turned off because paintEvent() draws a rounded outline
    // instead.
    setFrame(false);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFixedWidth(58);
    setToolTip(QStringLiteral("Threshold in milliseconds (1\u201310,000)"));
    // Qt sends editingFinished on Return and also when focus leaves the field, so clicking
    // elsewhere commits the typed text too.
    connect(this, &QLineEdit::editingFinished, this, &MultiPingThresholdField::commit);
    restyle();
}

// Rounds to tenths first and then picks the number of digits. 150.04 becomes 150.0 and shows as
// "150"; 12.34 becomes 12.3 and keeps its digit. The locale supplies the decimal sign, and
// commit() reads the text back with the same locale.
QString MultiPingThresholdField::format(double milliseconds, const QLocale& locale) {
    // At most one fraction digit, none when it would be zero.
    const double tenths = std::round(milliseconds * 10) / 10;
    if (tenths == std::trunc(tenths)) return locale.toString(tenths, 'f', 0);
    return locale.toString(tenths, 'f', 1);
}

// Sets the stored number and the text without sending valueEntered. Text that already matches is
// left alone, because setText() would move the cursor and clear the undo history.
void MultiPingThresholdField::setValue(double milliseconds) {
    m_value = milliseconds;
    const auto shown = format(milliseconds, locale());
    if (text() != shown) setText(shown);
}

// Reads the text in the field's locale and offers a new, finite number to the owner. The owner's
// handlers run inside the emit and may call setValue(), so m_value can already be the accepted
// number afterwards. With 25000 typed, the alert row clamps to 10000 and the field ends on that;
// "abc" fails to parse and the old number returns.
void MultiPingThresholdField::commit() {
    bool ok = false;
    const double typed = locale().toDouble(text().trimmed(), &ok);
    if (ok && std::isfinite(typed) && typed != m_value) emit valueEntered(typed);
    // Whatever was typed, the field shows the stored number again.
    setValue(m_value);
}

// The decimal sign and digit grouping depend on the locale, so the stored number is formatted
// again. The base class handles the event first.
void MultiPingThresholdField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) setValue(m_value);
}

void MultiPingThresholdField::restyle() {
    const auto theme = m_theme();
    setFont(theme.font(SettingsFont::field));
    multiPingFlatField(this, theme.color(SettingsColor::fieldBackground), theme.color(SettingsColor::valueText),
                       QMargins(6, 3, 6, 3));
}

// As tall as its text and padding: the style's room round a field's frame
// is not wanted on a field that draws its own outline.
QSize MultiPingThresholdField::sizeHint() const {
    return QLineEdit::sizeHint() - styleRoom();
}

QSize MultiPingThresholdField::minimumSizeHint() const {
    return QLineEdit::minimumSizeHint() - styleRoom();
}

// Asks the style how large a line edit would be around empty contents. With a content size of 0 by
// 0, the answer is just the room the style adds.
QSize MultiPingThresholdField::styleRoom() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(0, 0), this);
}

// The base class draws background, text and cursor first; the outline goes on top so the
// background cannot cover it.
void MultiPingThresholdField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_theme().color(SettingsColor::outline), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

// ------------------------------------------------------------ alert row

MultiPingLatencyAlertRow::MultiPingLatencyAlertRow(MultiPingThemeSource theme, QWidget* parent)
    : QWidget(parent) {
    // This toggle belongs to the row and not to the detail widget, so it stays at full opacity
    // while the rest is dimmed.
    m_enabled = new MultiPingCheckToggle(theme, QStringLiteral("Slower than"), this);
    m_enabled->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_detail = new QWidget(this);
    m_threshold = new MultiPingThresholdField(theme, m_detail);
    m_ms = new MultiPingLabel(theme, SettingsFont::settings, SettingsColor::labelText, m_detail);
    m_ms->setText(QStringLiteral("ms"));
    m_color = new MultiPingColorWell(theme, m_detail);
    m_color->setToolTip(QStringLiteral("Colour for devices slower than this threshold"));
    m_blink = new MultiPingCheckToggle(theme, QStringLiteral("Blink"), m_detail);
    m_blink->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* detailRow = new QHBoxLayout(m_detail);
    detailRow->setContentsMargins(0, 0, 0, 0);
    detailRow->setSpacing(10);
    for (QWidget* w : std::initializer_list<QWidget*>{m_threshold, m_ms, m_color, m_blink})
        detailRow->addWidget(w);
    // Dimmed, not disabled: the threshold can be set before the alert is on.
    m_detail->setGraphicsEffect(new QGraphicsOpacityEffect(m_detail));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(m_enabled);
    row->addWidget(m_detail);
    row->addStretch(1);

    // The edit handlers take the alert last displayed, change one field and send the whole alert,
    // so the other fields are kept. They listen to clicked, which setChecked() does not send, so
    // display() cannot trigger them.
    connect(m_enabled, &QAbstractButton::clicked, this, [this](bool on) {
        auto alert = m_current();
        alert.enabled = on;
        emit edited(alert);
    });
    connect(m_blink, &QAbstractButton::clicked, this, [this](bool on) {
        auto alert = m_current();
        alert.blink = on;
        emit edited(alert);
    });
    connect(m_threshold, &MultiPingThresholdField::valueEntered, this, [this](double typed) {
        auto alert = m_current();
        // The field reports the number as typed; the range is enforced here. 0.4 becomes 1 and
        // 25000 becomes 10000.
        alert.thresholdMs = std::clamp(typed, 1.0, 10000.0);
        emit edited(alert);
    });
    connect(m_color, &MultiPingColorWell::colorChosen, this, [this](const QColor& chosen) {
        auto alert = m_current();
        // The chooser may return a colour in another model such as HSV, so it is converted before
        // the channels are read. Alpha is not passed on.
        const auto rgb = chosen.toRgb();
        alert.colorHex = MultiPingColorHex::hex(rgb.redF(), rgb.greenF(), rgb.blueF());
        emit edited(alert);
    });
    // Until display() is called, the handlers work from a default alert. An empty std::function
    // would throw when called.
    m_current = [] { return MultiPingLatencyAlert{}; };
}

// Shows the alert and keeps a copy as the base for the next edit. It must be called after every
// settings change, or a later edit would send back old values for the fields it does not touch.
void MultiPingLatencyAlertRow::display(const MultiPingLatencyAlert& alert) {
    m_current = [alert] { return alert; };
    m_enabled->setChecked(alert.enabled);
    m_blink->setChecked(alert.blink);
    // While the user is typing, a refresh with an unchanged threshold must not overwrite the
    // half-typed text. A threshold that really changed is shown even in a focused field.
    if (!m_threshold->hasFocus() || m_threshold->value() != alert.thresholdMs)
        m_threshold->setValue(alert.thresholdMs);
    m_color->setColor(MultiPingTheme::alertColor(alert));
    // The cast relies on the opacity effect the constructor installs on the detail widget;
    // replacing it with another kind of effect would break this and detailOpacity().
    static_cast<QGraphicsOpacityEffect*>(m_detail->graphicsEffect())
        ->setOpacity(alert.enabled ? 1.0 : 0.45);
}

double MultiPingLatencyAlertRow::detailOpacity() const {
    return static_cast<QGraphicsOpacityEffect*>(m_detail->graphicsEffect())->opacity();
}

void MultiPingLatencyAlertRow::restyle() {
    m_ms->restyle();
    m_threshold->restyle();
    // These controls can need a different size under a new theme, so the layout is told to ask for
    // their hints again before they repaint.
    for (QWidget* w : std::initializer_list<QWidget*>{m_enabled, m_blink, m_color}) {
        w->updateGeometry();
        w->update();
    }
}

// ------------------------------------------------------------ block

QString MultiPingSettingsBlock::refreshText(double seconds) {
    // Two significant digits without trailing zeros: 0.25 gives "0.25 s", 1.5 gives "1.5 s" and 60
    // gives "60 s". The text is for display; stepping works from the stored number.
    return settingsText(fmt::format("{:.2g} s", seconds));
}

QString MultiPingSettingsBlock::timeoutText(double seconds) {
    // One fixed decimal matches the step of 0.1, so a whole second shows as "1.0 s".
    return settingsText(fmt::format("{:.1f} s", seconds));
}

// The usable count is the stored one held to 8 to 1024 and then to the cap. A stored 512 with a
// cap of 256 gives "512 (safe limit 256)"; a stored 64 gives plain "64", as the cap does not bind.
// The stored value itself is not changed.
QString MultiPingSettingsBlock::maxPingsLabel(std::int64_t value, std::int64_t safeCap) {
    const auto effective = std::min(safeCap, std::clamp<std::int64_t>(value, 8, 1024));
    if (effective >= value) return settingsText(fmt::format("{}", value));
    return settingsText(fmt::format("{} (safe limit {})", value, effective));
}

MultiPingSettingsBlock::MultiPingSettingsBlock(MultiPingViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel) {
    // Holds a reference to the view model and reads its settings on every call, so the view model
    // must outlive the block and its controls.
    const MultiPingThemeSource theme = [&viewModel] { return MultiPingTheme::of(viewModel.settings()); };
    // Labels made here are remembered in m_labels so that restyle() reaches them.
    const auto label = [&](const QString& text) {
        auto* made = new MultiPingLabel(theme, SettingsFont::settings, SettingsColor::labelText, this);
        made->setText(text);
        m_labels.push_back(made);
        return made;
    };
    // Ties a check box to one bool of the settings through a pointer to member. The same pair
    // serves both ways: the click handler writes the field, and refresh() reads it. A null help
    // text leaves the tool tip unset.
    const auto toggle = [&](const QString& text, bool MultiPingSettings::*field, const char* help) {
        auto* made = new MultiPingCheckToggle(theme, text, this);
        if (help) made->setToolTip(QString::fromUtf8(help));
        m_toggles.emplace_back(made, field);
        connect(made, &QAbstractButton::clicked, this,
                [this, field](bool on) { edit([&](MultiPingSettings& s) { s.*field = on; }); });
        return made;
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // Timing.
    auto* timing = new DSAdaptiveGrid({220, 360, 18, 12});
    for (std::size_t i = 0; i < std::size(settingsStepperSpecs); ++i) {
        auto* stepper = new MultiPingStepper(theme, QString::fromUtf8(settingsStepperSpecs[i].title), this);
        m_steppers.push_back(stepper);
        timing->addWidget(stepper);
        // The index is captured by value, since the loop variable is gone by the time a button is
        // clicked. It turns back into a Stepper because specs and enum share one order.
        connect(stepper, &MultiPingStepper::stepped, this,
                [this, i](int direction) { step(static_cast<Stepper>(i), direction); });
    }
    // The last stepper is the one for maximum pings, so this line depends on that row staying last
    // in the specs.
    m_steppers.back()->setToolTip(QStringLiteral(
        "How many hosts are pinged at once each cycle. Hosts that don't answer hold a slot for "
        "the full timeout, so a large list of dark hosts refreshes in rounds. Capped at what the "
        "app's open-file limit allows."));
    column->addLayout(timing);

    // Columns.
    auto* columnsRow = new QHBoxLayout;
    columnsRow->setSpacing(12);
    columnsRow->addWidget(label(QStringLiteral("Columns:")), 0, Qt::AlignTop);
    auto* columnsGrid = new DSAdaptiveGrid({120, 180, 12, 10});
    columnsGrid->addWidget(toggle(QStringLiteral("Latency"), &MultiPingSettings::showLatencyColumn, nullptr));
    columnsGrid->addWidget(
        toggle(QStringLiteral("Packet loss"), &MultiPingSettings::showPacketLossColumn, nullptr));
    columnsGrid->addWidget(toggle(QStringLiteral("Last seen"), &MultiPingSettings::showLastSeenColumn, nullptr));
    columnsGrid->addWidget(toggle(QStringLiteral("MAC"), &MultiPingSettings::showMACColumn,
                                  "Hardware address from the ARP table \u2014 on-link IPv4 hosts "
                                  "only, refreshed each cycle"));
    columnsRow->addLayout(columnsGrid, 1);
    column->addLayout(columnsRow);

    // Alerts.
    auto* alerts = new QWidget(this);
    // Qt passes a tool tip request up to the parent when a widget has no tip of its own, so this
    // text also appears over the label and the toggles. The threshold and colour controls show
    // theirs.
    alerts->setToolTip(QStringLiteral(
        "An UP device answering slower than the set ms takes that colour in the STATUS and "
        "LATENCY columns and the Floating Monitor tiles, and blinks if Blink is on. When both "
        "are exceeded, the higher threshold wins."));
    auto* alertsRow = new QHBoxLayout(alerts);
    alertsRow->setContentsMargins(0, 0, 0, 0);
    alertsRow->setSpacing(12);
    auto* alertsLabel = label(QStringLiteral("Latency alerts:"));
    // The helper makes labels children of the block; this one moves under the alerts widget so it
    // shares that group's tool tip.
    alertsLabel->setParent(alerts);
    alertsRow->addWidget(alertsLabel, 0, Qt::AlignTop);
    auto* alertColumn = new QVBoxLayout;
    alertColumn->setSpacing(8);
    for (int i = 0; i < 2; ++i) {
        m_alerts[i] = new MultiPingLatencyAlertRow(theme, alerts);
        // The two rows hold alike controls: a reader says which alert.
        DS::nameGroup(m_alerts[i], QStringLiteral("Latency alert %1").arg(i + 1));
        alertColumn->addWidget(m_alerts[i]);
        connect(m_alerts[i], &MultiPingLatencyAlertRow::edited, this,
                [this, i](const MultiPingLatencyAlert& alert) {
                    // The row sends a complete alert, so the whole stored alert is replaced. The
                    // index picks the first or second one.
                    edit([&](MultiPingSettings& s) { (i == 0 ? s.latencyAlert1 : s.latencyAlert2) = alert; });
                });
    }
    alertsRow->addLayout(alertColumn, 1);
    column->addWidget(alerts);

    // Options.
    auto* options = new DSAdaptiveGrid({190, 260, 12, 10});
    options->addWidget(toggle(QStringLiteral("Terminal Style"), &MultiPingSettings::terminalStyleEnabled, nullptr));
    options->addWidget(toggle(QStringLiteral("Compact mode"), &MultiPingSettings::compactModeEnabled, nullptr));
    options->addWidget(toggle(QStringLiteral("Save last loaded file"), &MultiPingSettings::saveLastLoadedFile,
                              "Load List only: remember the last TXT/CSV file, reopen it at launch, "
                              "and start the Load List panel in its folder. Presets and spreadsheet "
                              "imports are unaffected."));
    options->addWidget(toggle(QStringLiteral("Auto-load last preset"), &MultiPingSettings::autoLoadLastPreset,
                              "At launch, load the preset shown in the Preset picker into the device "
                              "list \u2014 only when no loaded preset, saved file, or hand-built list "
                              "is being restored. Needs \"Remember selected preset\"."));
    options->addWidget(toggle(QStringLiteral("Prompt before replacing list"),
                              &MultiPingSettings::promptBeforeReplacingDeviceList,
                              "Ask before Load Preset replaces the current device list."));
    options->addWidget(toggle(QStringLiteral("Remember selected preset"),
                              &MultiPingSettings::rememberLastSelectedPreset,
                              "Keep the Preset picker on the preset you last chose across launches. "
                              "Selecting a preset does not load it; this only decides what Load "
                              "Preset and Auto-load act on."));
    column->addLayout(options);

    // Covers changes from anywhere, not just from this block. The theme is derived from the
    // settings, so fonts and colours are renewed before the values are filled in.
    connect(&viewModel, &MultiPingViewModel::settingsChanged, this, [this] {
        restyle();
        refresh();
    });
    // The controls are still blank here and no change has been announced yet, so the first fill is
    // done by hand.
    refresh();
}

MultiPingSettingsBlock::~MultiPingSettingsBlock() {
    // A focused threshold field ends its edit as it goes; nothing of a
    // block being torn down may be written.
    for (auto* row : m_alerts)
        row->thresholdField()->blockSignals(true);
    // The child widgets are deleted by the QWidget base after this class's own members are gone. A
    // settingsChanged arriving then would run refresh() over destroyed vectors, so the connection
    // is cut first.
    disconnect(&m_viewModel, nullptr, this, nullptr);
}

MultiPingStepper* MultiPingSettingsBlock::stepper(Stepper which) const {
    return m_steppers[static_cast<std::size_t>(which)];
}

// Compares the full label, including case, and returns null when nothing matches. Renaming a
// toggle's text therefore changes the key it is found by.
MultiPingCheckToggle* MultiPingSettingsBlock::toggle(const QString& label) const {
    for (const auto& [made, field] : m_toggles)
        if (made->text() == label) return made;
    return nullptr;
}

// 0 gives the first row and any other index the second, so no index reads outside the array.
MultiPingLatencyAlertRow* MultiPingSettingsBlock::alertRow(int index) const {
    return m_alerts[index == 0 ? 0 : 1];
}

// The single route by which this block writes settings. The change is made on a copy, so fields it
// does not touch keep their current values. When the view model announces the change, refresh()
// runs twice, which does no harm because it sends no edits.
void MultiPingSettingsBlock::edit(const std::function<void(MultiPingSettings&)>& change) {
    auto settings = m_viewModel.settings();
    change(settings);
    m_viewModel.setSettings(settings);
    // An equal record announces nothing; the controls still show it.
    refresh();
}

void MultiPingSettingsBlock::step(Stepper which, int direction) {
    const auto& spec = settingsStepperSpecs[static_cast<std::size_t>(which)];
    // Moves one step and holds the result to the range: 0.25 minus 0.25 is 0, which goes back to
    // 0.25. Stepping does not snap to multiples, so 12 pings in flight becomes 20, and 1020 plus 8
    // stops at 1024.
    const auto next = [&](double value) {
        return std::clamp(value + direction * spec.step, spec.minimum, spec.maximum);
    };
    // Whole-number settings share the same arithmetic through double and are rounded to the
    // nearest integer, so a result just under a whole number is not cut down.
    const auto nextInteger = [&](std::int64_t value) {
        return static_cast<std::int64_t>(std::llround(next(static_cast<double>(value))));
    };
    edit([&](MultiPingSettings& s) {
        switch (which) {
        case Stepper::refreshInterval: s.refreshIntervalSeconds = next(s.refreshIntervalSeconds); break;
        case Stepper::timeout:
            // Tenths kept exact: ten steps of 0.1 land on 1.0, not 0.9999.
            s.timeoutSeconds = std::round(next(s.timeoutSeconds) * 10) / 10;
            break;
        case Stepper::pingCount: s.pingCount = nextInteger(s.pingCount); break;
        case Stepper::offlineThreshold: s.offlineThreshold = nextInteger(s.offlineThreshold); break;
        case Stepper::maxPings: s.maxConcurrentPings = nextInteger(s.maxConcurrentPings); break;
        }
    });
}

// Fills every control from the current settings. It writes nothing back, so it can be called at
// any time after construction.
void MultiPingSettingsBlock::refresh() {
    const auto& s = m_viewModel.settings();
    const auto show = [&](Stepper which, double value, const QString& text) {
        const auto& spec = settingsStepperSpecs[static_cast<std::size_t>(which)];
        // Strict comparisons switch a button off exactly at its end: at 0.25 the refresh interval
        // cannot go down, at 60 it cannot go up. A stored value beyond an end also disables that
        // side, while the other button leads back into the range.
        stepper(which)->display(text, value > spec.minimum, value < spec.maximum);
    };
    show(Stepper::refreshInterval, s.refreshIntervalSeconds, refreshText(s.refreshIntervalSeconds));
    show(Stepper::timeout, s.timeoutSeconds, timeoutText(s.timeoutSeconds));
    show(Stepper::pingCount, static_cast<double>(s.pingCount), QString::number(s.pingCount));
    show(Stepper::offlineThreshold, static_cast<double>(s.offlineThreshold),
         QString::number(s.offlineThreshold));
    // The limit is asked for with a copy whose count is 1024, so the stored count cannot influence
    // the cap it is about to be compared with.
    auto widest = s;
    widest.maxConcurrentPings = 1024;
    show(Stepper::maxPings, static_cast<double>(s.maxConcurrentPings),
         maxPingsLabel(s.maxConcurrentPings, m_viewModel.concurrencyLimit(widest)));
    // setChecked() sends toggled but not clicked, so showing the stored flags does not call
    // edit().
    for (const auto& [made, field] : m_toggles)
        made->setChecked(s.*field);
    m_alerts[0]->display(s.latencyAlert1);
    m_alerts[1]->display(s.latencyAlert2);
}

void MultiPingSettingsBlock::restyle() {
    for (auto* made : m_labels)
        made->restyle();
    for (auto* made : m_steppers)
        made->restyle();
    for (auto* row : m_alerts)
        row->restyle();
    // The check boxes have no restyle() call here: their size is asked for again, in case the
    // theme's font changed it, and they are repainted.
    for (const auto& [made, field] : m_toggles) {
        made->updateGeometry();
        made->update();
    }
}

} // namespace reelkit
