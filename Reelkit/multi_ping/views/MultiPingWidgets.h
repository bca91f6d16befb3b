#pragma once

#include <QLabel>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>

class QAbstractItemView;
class QKeyEvent;

#include "multi_ping/views/MultiPingTheme.h"

namespace reelkit {

/// The copy command on a list whose rows are painted: copies the current
/// (last clicked) row's display text. True when the event was the copy
/// command and a row was current.
bool multiPingCopyCurrentRow(const QAbstractItemView& view, QKeyEvent* event);

/// The column rectangles of a painted list row, left to right from
/// `padding`: each column its width in `widths`, except the one at
/// `stretch`, which takes what the row has left (never less than 0).
template <std::size_t N>
std::array<QRect, N> multiPingRowColumns(const QRect& row, int padding, std::array<int, N> widths,
                                         std::size_t stretch) {
    int fixed = 0;
    for (std::size_t i = 0; i < N; ++i)
        if (i != stretch) fixed += widths[i];
    widths[stretch] = std::max(0, row.width() - 2 * padding - fixed);
    std::array<QRect, N> out;
    int x = row.left() + padding;
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = QRect(x, row.top(), widths[i], row.height());
        x += widths[i];
    }
    return out;
}

/// Where a widget of the module reads its look from, when it paints.
using MultiPingThemeSource = std::function<MultiPingTheme()>;

/// A card of the module: the section background with a 1-point outline
/// drawn over it.
class MultiPingCard : public QWidget {
    Q_OBJECT
public:
    MultiPingCard(MultiPingThemeSource theme, QWidget* parent = nullptr);

    /// The background role; the section background unless changed.
    void setBackgroundRole(MultiPingTheme::ColorRole role);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MultiPingThemeSource m_theme;
    MultiPingTheme::ColorRole m_background = MultiPingTheme::ColorRole::sectionBackground;
};

/// A plain area of one colour role, without outline: the bands of a sheet,
/// or (1 point thick) the rules between them.
class MultiPingFill : public QWidget {
    Q_OBJECT
public:
    MultiPingFill(MultiPingThemeSource theme, MultiPingTheme::ColorRole role, QWidget* parent = nullptr);

    /// A horizontal rule in the outline colour, 1 point high.
    static MultiPingFill* rule(MultiPingThemeSource theme, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MultiPingThemeSource m_theme;
    MultiPingTheme::ColorRole m_role;
};

/// A plain-text label in a font role and a colour role of the theme; its
/// owner calls restyle() when the look changes.
class MultiPingLabel : public QLabel {
    Q_OBJECT
public:
    MultiPingLabel(MultiPingThemeSource theme, MultiPingTheme::FontRole font,
                   MultiPingTheme::ColorRole color, QWidget* parent = nullptr);

    void setColorRole(MultiPingTheme::ColorRole role);
    /// A colour that overrides the role (status colours); invalid clears it.
    void setColorOverride(const QColor& color);
    /// Re-reads font and colour from the theme.
    void restyle();

private:
    MultiPingThemeSource m_theme;
    MultiPingTheme::FontRole m_font;
    MultiPingTheme::ColorRole m_color;
    QColor m_override;
};

} // namespace reelkit
