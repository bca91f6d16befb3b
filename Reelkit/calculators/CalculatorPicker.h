#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <QPushButton>
#include <QVariant>

#include "calculators/CalculatorField.h"
#include "calculators/ExposureCameraPreset.h"
#include "calculators/FlickerFreeCalculator.h"

class QLabel;
class QMenu;

namespace reelkit {

struct CountryPowerStandard;

/// A field-shaped menu that picks one value of a list. The face shows a
/// text the owner sets (also one for a value outside the list) and a
/// chevron; the menu checks the item equal to the current value, if any.
/// Choosing any item, the current one included, emits `chosen`.
class CalculatorPicker : public QPushButton {
    Q_OBJECT

public:
    struct Item {
        QVariant value;
        QString title;
    };
    struct Options {
        /// Built-in icon before the face text, if any.
        QString iconName;
        double iconSize = 12;
        QFont font;
        CalculatorFieldColors colors;
        std::optional<int> width;
        std::optional<int> maximumWidth;
    };

    explicit CalculatorPicker(const Options& options, QWidget* parent = nullptr);

    /// `dividerAfterFirst` sets the first item apart ("None").
    void setItems(const std::vector<Item>& items, bool dividerAfterFirst = false);
    void setFace(const QString& text, const QColor& color);
    /// Puts the check mark on the item equal to `value`; on none when no
    /// item is equal.
    void setCurrent(const QVariant& value);

    QSize sizeHint() const override;
    QString faceText() const;
    QColor faceColor() const;
    QMenu* itemMenu() const { return m_menu; }
    /// The title of the checked item; empty when none is checked.
    QString checkedTitle() const;

Q_SIGNALS:
    void chosen(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshChecks();

    CalculatorFieldColors m_colors;
    QMenu* m_menu;
    QLabel* m_face;
    QVariant m_current;
    std::optional<int> m_preferredWidth;
};

/// Camera A's or Camera B's body, in that camera's colour.
class ExposureCameraPresetMenu : public CalculatorPicker {
    Q_OBJECT

public:
    explicit ExposureCameraPresetMenu(ExposureFieldTint tint, QWidget* parent = nullptr);
    void setPreset(ExposureCameraPreset preset);

Q_SIGNALS:
    void selected(reelkit::ExposureCameraPreset preset);
};

/// The country of the mains table, or none; at most 260 wide.
class CountryMenu : public CalculatorPicker {
    Q_OBJECT

public:
    CountryMenu(std::span<const CountryPowerStandard> countries, QWidget* parent = nullptr);
    /// An empty name shows the prompt and checks "None"; a name outside the
    /// table is shown as it is, with nothing checked.
    void setSelected(const QString& name);

Q_SIGNALS:
    void selected(const QString& name);
    void cleared();
};

/// The mains frequency; at most 260 wide.
class FlickerSourceMenu : public CalculatorPicker {
    Q_OBJECT

public:
    explicit FlickerSourceMenu(QWidget* parent = nullptr);
    void setSelection(FlickerSource source);
    static QString label(FlickerSource source);

Q_SIGNALS:
    void selected(reelkit::FlickerSource source);
};

/// One value of a fixed list on the screen-nits tab. A stored value outside
/// the list still shows on the face, with no item checked.
class ScreenNitsMenuPicker : public CalculatorPicker {
    Q_OBJECT

public:
    ScreenNitsMenuPicker(const std::vector<QVariant>& options,
                         std::function<QString(const QVariant&)> label, std::optional<int> width,
                         QWidget* parent = nullptr);
    void setSelection(const QVariant& value);

private:
    std::function<QString(const QVariant&)> m_label;
};

} // namespace reelkit
