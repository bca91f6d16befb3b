#pragma once

#include <vector>

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>

#include "design/DSCard.h"

class QVBoxLayout;

namespace reelkit {

/// One line of plain text cut at the end, with an ellipsis, to the width
/// it gets; it asks for no width of its own.
class CalculatorElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit CalculatorElidedLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A rounded panel-coloured box with a label at the leading side and a
/// one-line value at the trailing end, cut at the end when too long. The
/// calculator pages show their results in these.
class CalculatorReadout : public DSCard {
    Q_OBJECT

public:
    struct Options {
        QFont labelFont;
        QColor labelColor;
        QFont valueFont;
        QMargins padding{10, 8, 10, 8};
        int spacing = 12;
    };

    CalculatorReadout(const Options& options, QWidget* parent = nullptr);
    /// The fact-box look: small label, small monospaced value.
    explicit CalculatorReadout(QWidget* parent = nullptr);

    void set(const QString& label, const QString& value, const QColor& valueColor);
    QLabel* labelWidget() const { return m_label; }
    QLabel* valueWidget() const { return m_value; }

private:
    QLabel* m_label;
    QLabel* m_value;
};

/// A message panel across the width offered: a semibold title, then one
/// bulleted, wrapping line per message, all in the tint, on its soft fill.
class CalculatorPanel : public DSCard {
    Q_OBJECT

public:
    /// The error look (err on errSoft) or the success look (ok on okSoft).
    enum class Tone { error, success };
    struct Fonts {
        QFont title;
        QFont line;
    };

    CalculatorPanel(Tone tone, const Fonts& fonts, QWidget* parent = nullptr);
    /// `bulleted` false shows the lines as they are.
    void setContent(const QString& title, const std::vector<QString>& lines, bool bulleted = true);
    QString title() const;
    std::vector<QString> lines() const;

private:
    QColor m_tint;
    Fonts m_fonts;
    QLabel* m_title;
    QVBoxLayout* m_lines;
};

/// A small caption and an info symbol whose hover help explains a formula.
QWidget* makeFormulaHint(const QString& caption, const QString& help);

/// Deletes every widget and item of `layout` at once, so that a rebuilt
/// block never shows (or is found) beside its predecessor.
void clearLayout(QLayout* layout);

} // namespace reelkit
