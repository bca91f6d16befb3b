#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "multi_ping/views/MultiPingWidgets.h"

namespace reelkit {

class MultiPingCheckToggle;
class MultiPingViewModel;
struct MultiPingSettings;
struct MultiPingLatencyAlert;

/// A bounded stepper with its label row: "Title" and the value text, then
/// a minus and a plus button; each step writes at once.
class MultiPingStepper : public QWidget {
    Q_OBJECT
public:
    MultiPingStepper(MultiPingThemeSource theme, const QString& title, QWidget* parent = nullptr);

    /// Shows `valueText`; the buttons stop at the range's ends.
    void display(const QString& valueText, bool canDecrement, bool canIncrement);
    QString valueText() const;
    QAbstractButton* decrementButton() const { return m_minus; }
    QAbstractButton* incrementButton() const { return m_plus; }
    void restyle();

signals:
    /// -1 or +1, from the user.
    void stepped(int direction);

private:
    MultiPingLabel* m_title;
    MultiPingLabel* m_value;
    QAbstractButton* m_minus;
    QAbstractButton* m_plus;
};

/// A colour swatch that opens the colour chooser (no opacity control).
class MultiPingColorWell : public QAbstractButton {
    Q_OBJECT
public:
    /// Asks the user for a colour; an invalid one means cancelled.
    using Chooser = std::function<QColor(const QColor& initial, QWidget* parent)>;

    MultiPingColorWell(MultiPingThemeSource theme, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    /// Replaces the chooser (tests); the platform's colour dialog otherwise.
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }

    QSize sizeHint() const override { return {38, 22}; }

signals:
    /// The user picked a colour.
    void colorChosen(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void choose();

    MultiPingThemeSource m_theme;
    QColor m_color;
    Chooser m_chooser;
};

/// The threshold of a latency alert, in the user's locale with at most one
/// fraction digit; a typed number is written when editing ends.
class MultiPingThresholdField : public QLineEdit {
    Q_OBJECT
public:
    MultiPingThresholdField(MultiPingThemeSource theme, QWidget* parent = nullptr);

    void setValue(double milliseconds);
    double value() const { return m_value; }
    /// The number as the field shows it in `locale`.
    static QString format(double milliseconds, const QLocale& locale);
    void restyle();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    /// A number the user typed, not yet clamped.
    void valueEntered(double milliseconds);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void commit();
    QSize styleRoom() const;

    MultiPingThemeSource m_theme;
    double m_value = 0;
};

/// One latency alert: "Slower than", then (dimmed while the alert is off,
/// still editable) the threshold, "ms", the colour and "Blink".
class MultiPingLatencyAlertRow : public QWidget {
    Q_OBJECT
public:
    MultiPingLatencyAlertRow(MultiPingThemeSource theme, QWidget* parent = nullptr);

    void display(const MultiPingLatencyAlert& alert);
    MultiPingCheckToggle* enabledToggle() const { return m_enabled; }
    QWidget* detail() const { return m_detail; }
    MultiPingThresholdField* thresholdField() const { return m_threshold; }
    MultiPingColorWell* colorWell() const { return m_color; }
    MultiPingCheckToggle* blinkToggle() const { return m_blink; }
    /// The opacity the detail part is drawn at.
    double detailOpacity() const;
    void restyle();

signals:
    /// The alert as the user changed it.
    void edited(const reelkit::MultiPingLatencyAlert& alert);

private:
    MultiPingCheckToggle* m_enabled;
    QWidget* m_detail;
    MultiPingThresholdField* m_threshold;
    MultiPingLabel* m_ms;
    MultiPingColorWell* m_color;
    MultiPingCheckToggle* m_blink;
    std::function<MultiPingLatencyAlert()> m_current;
};

/// The "SETTINGS" section's content: the timing steppers, the optional
/// columns, the two latency alerts and the display and start-up options.
/// Every control writes the whole settings record through the view model.
class MultiPingSettingsBlock : public QWidget {
    Q_OBJECT
public:
    explicit MultiPingSettingsBlock(MultiPingViewModel& viewModel, QWidget* parent = nullptr);
    ~MultiPingSettingsBlock() override;

    enum class Stepper { refreshInterval, timeout, pingCount, offlineThreshold, maxPings };
    MultiPingStepper* stepper(Stepper which) const;
    /// The column toggles ("Latency", "Packet loss", "Last seen", "MAC") and
    /// the option toggles, by label.
    MultiPingCheckToggle* toggle(const QString& label) const;
    MultiPingLatencyAlertRow* alertRow(int index) const;

    /// "%.2g s" of the refresh interval and "%.1f s" of the timeout.
    static QString refreshText(double seconds);
    static QString timeoutText(double seconds);
    /// The stored value, with the window the open-file limit allows when
    /// it is smaller: "1024 (safe limit 992)".
    static QString maxPingsLabel(std::int64_t value, std::int64_t safeCap);

    void refresh();

private:
    void edit(const std::function<void(MultiPingSettings&)>& change);
    void step(Stepper which, int direction);
    void restyle();

    MultiPingViewModel& m_viewModel;
    std::vector<MultiPingStepper*> m_steppers;
    std::vector<std::pair<MultiPingCheckToggle*, bool MultiPingSettings::*>> m_toggles;
    MultiPingLatencyAlertRow* m_alerts[2];
    std::vector<MultiPingLabel*> m_labels;
};

} // namespace reelkit
