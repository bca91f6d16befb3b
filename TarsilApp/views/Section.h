#pragma once

#include <functional>

#include <QAbstractButton>
#include <QWidget>

class QVBoxLayout;
class QPushButton;

namespace tarsil::app {

class LabeledRow;

/// The card each panel of the tool's editing column is built from: a header
/// with a chevron and the title that collapses and expands the body, an
/// optional "Reset" link on the right, and the body. Inner margin 20 px,
/// corner radius 12, filled with the surface colour and outlined in the
/// border colour. A card starts expanded; the flag is never stored.
class Section : public QWidget {
    Q_OBJECT

public:
    static constexpr int margin = 20;

    explicit Section(const QString& title, QWidget* parent = nullptr);
    /// With a "Reset" link that calls `onReset` on each click.
    Section(const QString& title, std::function<void()> onReset, QWidget* parent = nullptr);

    QString title() const { return m_title; }

    /// The body's layout; rows, captions and groups go here, top to bottom.
    QVBoxLayout* contentLayout() const { return m_contentLayout; }
    void addWidget(QWidget* widget);
    /// Adds a labelled row holding `control` (if given) and returns it.
    LabeledRow* addRow(const QString& label, QWidget* control = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    /// The header button that collapses and expands the body.
    QAbstractButton* headerButton() const { return m_header; }
    /// The "Reset" link, or nullptr for a card without one.
    QAbstractButton* resetButton() const;

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build(const std::function<void()>& onReset);

    QString m_title;
    bool m_expanded = true;
    QAbstractButton* m_header = nullptr;
    QPushButton* m_reset = nullptr;
    QWidget* m_headerRow = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
};

/// The section header's button: the chevron ("chevron.down" expanded,
/// "chevron.right" collapsed) in a 12-px box and the title, 8 px apart.
class SectionHeaderButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit SectionHeaderButton(const QString& title, QWidget* parent = nullptr);

    void setExpanded(bool expanded);
    /// The symbol name of the chevron shown now.
    QString chevronName() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_expanded = true;
};

} // namespace tarsil::app
