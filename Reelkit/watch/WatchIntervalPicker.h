#pragma once

#include <QPushButton>
#include <array>
#include <cstdint>
#include <optional>

class QLabel;
class QMenu;

namespace reelkit {

/// The drop-down of a watch folder's interval: seven fixed choices, each
/// shown as the settings record labels it. A stored value outside them is
/// kept, neither rewritten nor hidden: the closed control shows the
/// interval the watch runs at (an odd value from a settings file as it is,
/// one below a second as the second the engine ticks at), with no choice
/// ticked in the menu.
class WatchIntervalPicker : public QPushButton {
    Q_OBJECT

public:
    /// The choices, in seconds, in menu order.
    static constexpr std::array<std::int64_t, 7> choices{5, 10, 15, 30, 60, 120, 300};

    explicit WatchIntervalPicker(std::int64_t seconds = 15, QWidget* parent = nullptr);

    std::int64_t seconds() const { return m_seconds; }
    /// Silent; a value equal to the current one changes nothing.
    void setSeconds(std::int64_t seconds);
    /// The choice the current value selects; nothing for a value outside them.
    std::optional<std::size_t> selectedIndex() const;
    /// The text on the closed control.
    QString shownText() const;
    QMenu* intervalMenu() const { return m_menu; }

Q_SIGNALS:
    void edited(std::int64_t seconds);

private:
    void refresh();

    std::int64_t m_seconds;
    QMenu* m_menu;
    QLabel* m_face;
};

} // namespace reelkit
