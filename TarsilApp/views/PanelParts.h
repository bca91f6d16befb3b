#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

class QToolButton;

namespace tarsil::app {

/// A verified format's mark ("SONY XML", "ASC FDL v2.0"): bold caption text
/// in `color` on a capsule of the same colour at 14 % opacity.
class FormatBadge : public QLabel {
    Q_OBJECT

public:
    FormatBadge(const QString& text, const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

/// The tool's bordered push button; `prominent` fills it with the accent
/// for a panel's main action. Lighter under the pointer, darker while
/// pressed, a plain raised face with dimmed text when disabled.
class BorderedButton : public QPushButton {
    Q_OBJECT

public:
    explicit BorderedButton(const QString& text, bool prominent = false, QWidget* parent = nullptr);


    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_prominent;
};

/// A hairline between groups of a panel.
class Divider : public QFrame {
    Q_OBJECT

public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A group heading inside a panel, in the headline font.
class Heading : public QLabel {
    Q_OBJECT

public:
    explicit Heading(const QString& text, QWidget* parent = nullptr);
};

/// A borderless symbol button of the previews' bars, in the secondary text
/// colour, with `help` as its tooltip and accessible name.
QToolButton* makeSymbolButton(const QString& symbol, const QString& help, int size, QWidget* parent);

} // namespace tarsil::app
