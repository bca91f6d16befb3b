#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include "TarsilApp/ProjectViewModel.h"

class QMenu;

namespace tarsil::app {

/// The transparent layer over the leader picture in the preview: it draws
/// only hit areas, outlines and snap guides (the elements are in the
/// picture underneath) and turns drags, clicks, menus and arrow keys into
/// the view model's leader edits. It lies exactly over `fitRect`, so
/// fractions map to its own width and height, each axis on its own.
class LeaderDragOverlay : public QWidget {
    Q_OBJECT

public:
    /// Less than this many pixels from a candidate snaps to it.
    static constexpr double snapDistance = 6;
    /// The least hit area of an element box or a star, each way.
    static constexpr double minimumHitSize = 12;
    static constexpr double logoHandleSize = 10;
    static constexpr double smallestLogo = 0.02;
    static constexpr double largestLogo = 0.6;

    enum class TargetKind { element, star, logoHandle };
    struct Target {
        TargetKind kind = TargetKind::element;
        LeaderElementID element = LeaderElementID::title;
        int star = 0;
        friend bool operator==(const Target&, const Target&) = default;
    };

    /// `fitRect` is where the picture is shown, in the preview's viewport;
    /// the overlay's geometry is the parent's business.
    LeaderDragOverlay(ProjectViewModel& model, QRectF fitRect, QWidget* parent = nullptr);

    QRectF fitRect() const { return m_fitRect; }
    void setFitRect(QRectF fitRect);

    /// The candidate nearest to `proposed` (the earlier one on a tie) when
    /// it lies less than `threshold` away.
    static std::optional<double> snap(double proposed, const std::vector<double>& candidates,
                                      double threshold);

    /// Hit areas in this layer's coordinates; none when not shown.
    std::optional<QRectF> elementBox(LeaderElementID element) const;
    std::optional<QRectF> starHandle(int index) const;
    std::optional<QRectF> logoHandle() const;
    /// What a press at `point` takes: stars first, then the logo handle,
    /// then the element boxes from the topmost down.
    std::optional<Target> targetAt(QPointF point) const;
    QString toolTipFor(const Target& target) const;

    std::optional<double> guideX() const { return m_guideX; }
    std::optional<double> guideY() const { return m_guideY; }

    /// The element box's context menu; its actions edit the view model.
    std::unique_ptr<QMenu> contextMenuFor(LeaderElementID element);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double scaleX(const LeaderLayout::Context& context) const;
    double scaleY(const LeaderLayout::Context& context) const;
    void dragElement(LeaderElementID element, QPointF translation, bool freePlacement);
    void dragStar(int index, QPointF translation);
    void resizeLogo(QPointF translation);
    void endDrag();

    ProjectViewModel& m_model;
    QRectF m_fitRect;
    std::optional<Target> m_pressed;
    QPointF m_pressPoint;
    bool m_dragging = false;
    std::optional<LeaderPoint> m_dragStartPosition;
    std::optional<QPointF> m_starDragStartCenter;
    std::optional<LeaderLayout::Context> m_starDragContext;
    std::optional<double> m_guideX;
    std::optional<double> m_guideY;
    std::optional<double> m_logoResizeStart;
};

} // namespace tarsil::app
