#pragma once

#include <optional>

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QStringList>

class QLineEdit;
class QMenu;
class QToolButton;

namespace reelkit {

/// Fill and border of a calculator control's rounded frame.
struct CalculatorFieldColors {
    QColor fill;
    QColor border;
};

/// The colour of an exposure control: Camera A's are `current` (info),
/// Camera B's `desired` (ok).
enum class ExposureFieldTint { current, desired };
CalculatorFieldColors fieldColors(ExposureFieldTint tint);
/// The flicker page's controls: info at 0.06 and 0.28.
CalculatorFieldColors flickerFieldColors();
/// The screen-nits tab's controls: the neutral input surface.
CalculatorFieldColors neutralFieldColors();

/// The rounded, 28-high frame every calculator control is drawn in.
class CalculatorFieldFrame : public QFrame {
    Q_OBJECT

public:
    explicit CalculatorFieldFrame(const CalculatorFieldColors& colors, QWidget* parent = nullptr);
    const CalculatorFieldColors& colors() const { return m_colors; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CalculatorFieldColors m_colors;
};

/// A one-line text field with an optional quick-preset menu at its trailing
/// end. `edited` carries every keystroke and every preset chosen (also one
/// equal to the present text); setText() is silent and leaves a field whose
/// text already matches alone, so the redraw after a keystroke never moves
/// the caret. Nothing is trimmed, formatted or confirmed.
class CalculatorTextField : public CalculatorFieldFrame {
    Q_OBJECT

public:
    struct Options {
        QFont font;
        QString placeholder;
        /// Help text of the preset menu's button.
        QString presetsHelp = QStringLiteral("Quick presets");
        CalculatorFieldColors colors;
        /// Exactly this wide; otherwise the width offered.
        std::optional<int> width;
        std::optional<int> maximumWidth;
    };

    explicit CalculatorTextField(const Options& options, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QString text() const;
    void setText(const QString& text);
    void setPlaceholder(const QString& placeholder);
    /// An empty list removes the separator and the menu.
    void setPresets(const QStringList& presets);
    const QStringList& presets() const { return m_presets; }

    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* presetButton() const { return m_button; }
    QMenu* presetMenu() const { return m_menu; }

Q_SIGNALS:
    void edited(const QString& text);

private:
    QLineEdit* m_edit;
    QWidget* m_separator;
    QToolButton* m_button;
    QMenu* m_menu;
    QStringList m_presets;
    std::optional<int> m_preferredWidth;
};

/// A comparison field of the exposure page, in its camera's colour.
class ExposureField : public CalculatorTextField {
    Q_OBJECT

public:
    ExposureField(ExposureFieldTint tint, const QString& placeholder = {},
                  QWidget* parent = nullptr);
};

/// The flicker page's frame-rate field; it grows to at most 260.
class FlickerFreeField : public CalculatorTextField {
    Q_OBJECT

public:
    static constexpr int maximumFieldWidth = 260;
    FlickerFreeField(const QFont& font, const QString& placeholder, QWidget* parent = nullptr);
    static const QColor& background();
    static const QColor& borderColor();
};

/// A field of the screen-nits tab, on the neutral input surface.
class ScreenNitsField : public CalculatorTextField {
    Q_OBJECT

public:
    ScreenNitsField(const QString& placeholder, std::optional<int> width,
                    QWidget* parent = nullptr);
};

} // namespace reelkit
