#pragma once

#include <QColor>
#include <QWidget>

namespace reelkit {

/// A filled status dot of the sync page, optionally ringed by a soft halo
/// of its own colour (a 3-wide stroke at 18 % opacity), which is drawn
/// outside the dot's diameter.
class SyncStatusDot : public QWidget {
public:
    SyncStatusDot(int diameter, bool ringed, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_diameter;
    bool m_ringed;
    QColor m_color;
};

} // namespace reelkit
