#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <memory>

class QMenu;

namespace reelkit {

/// The planner's drop-down: a 28-high row in the input style showing a
/// title, an optional leading icon and a chevron; clicking it offers the
/// options, the selected one (or every one equal to it) with a checkmark.
/// It owns no planner state: `chosen` reports the user's pick and the owner
/// calls setSelected() with what it stored. Every entry can always be
/// chosen; the owner gives the width.
class CardwiseMenu : public QWidget {
    Q_OBJECT

public:
    struct Option {
        QVariant value;
        QString label;
    };

    explicit CardwiseMenu(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return m_title; }
    /// A built-in icon name drawn before the title; empty for none.
    void setIcon(const QString& iconName);
    void setOptions(const QList<Option>& options);
    void setSelected(const QVariant& value);
    QVariant selected() const { return m_selected; }
    /// Given less width than its title needs, the menu shows the title
    /// whole on as many lines as it takes and grows in height, instead of
    /// shortening it: for titles that only read right whole (a recording
    /// format that differs from its neighbour at the end).
    void setWrapsTitle(bool wraps);

    /// The entries as they would pop up now, each triggering `chosen`. The
    /// caller owns the menu; clicking the control shows one and deletes it
    /// when it closes.
    std::unique_ptr<QMenu> makeMenu();
    /// Shows the entries below the control, as a click does.
    void popUp();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wrapsTitle; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    /// The user picked the option with this value.
    void chosen(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    /// Room for the title beside the icon and the chevron at `width`.
    double titleWidthAt(int width) const;

    QString m_title;
    QString m_iconName;
    QList<Option> m_options;
    QVariant m_selected;
    bool m_wrapsTitle = false;
};

} // namespace reelkit
