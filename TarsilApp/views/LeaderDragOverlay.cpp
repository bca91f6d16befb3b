/*
 * Lets the user arrange the leader's elements, stars and logo size directly on the picture,
 * through transparent handles. Layout rectangles from the view model are scaled to widget pixels,
 * and the same boxes serve painting, hit testing and tool tips. A press fixes the target, moves
 * turn the distance from the press point into a new model state, and the release clears the drag.
 * The model's change signals trigger the repaint, so no element position is kept here beyond the
 * start values of a running drag.
 */
#include "TarsilApp/views/LeaderDragOverlay.h"

#include <algorithm>
#include <cmath>

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "TarsilApp/views/AppTheme.h"
#include "platform/QtText.h"
#include "design/DSText.h"

namespace tarsil::app {
namespace {

// A box this transparent still takes the pointer where a fully clear one
// would let it through on some platforms.
constexpr double leaderOverlayBoxAlpha = 0.001;
constexpr double leaderOverlayIdleAlpha = 0.35;
constexpr double leaderOverlayGuideAlpha = 0.7;
// In px; a press that moves less than this stays a click and changes no position.
constexpr double leaderOverlayDragThreshold = 1;

// Grows a small rectangle about its centre, each side by itself: 6 x 30 with a minimum of 20
// becomes 20 x 30.
QRectF leaderOverlayAtLeast(const QRectF& rect, double minimum) {
    const double w = std::max(rect.width(), minimum);
    const double h = std::max(rect.height(), minimum);
    return {rect.center().x() - w / 2, rect.center().y() - h / 2, w, h};
}

QPen leaderOverlayDashedPen(const QColor& color) {
    // Dash lengths count in pen widths, so at width 1 the pattern is 4 px drawn and 3 px clear.
    QPen pen(color, 1);
    pen.setDashPattern({4, 3});
    return pen;
}

/// The layer is a picture of the leader a click can focus: a reader hears
/// it as one, not as an empty filler.
class LeaderOverlayAccessible : public QAccessibleWidget {
public:
    explicit LeaderOverlayAccessible(QWidget* overlay)
        : QAccessibleWidget(overlay, QAccessible::Canvas) {}
};

// Qt asks the factory about objects of other classes too; null leaves those to the other
// factories.
QAccessibleInterface* leaderOverlayAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(LeaderDragOverlay::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new LeaderOverlayAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

LeaderDragOverlay::LeaderDragOverlay(ProjectViewModel& model, QRectF fitRect, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_fitRect(fitRect) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Focus for the arrow keys, taken by clicking; the layer draws no ring.
    setFocusPolicy(Qt::ClickFocus);
    // The factory serves the whole process, so a static initialiser installs it once, when the
    // first overlay is made.
    static const bool readable = [] {
        QAccessible::installFactory(leaderOverlayAccessible);
        return true;
    }();
    (void)readable;
    reelkit::DS::setAccessibleName(this, QStringLiteral("Frame leader layout"));
    reelkit::DS::setAccessibleDescription(this, 
        QStringLiteral("Click an element to select it, then drag it or move it with the arrow keys"));
    setMouseTracking(false);
    connect(&model, &ProjectViewModel::stateChanged, this, qOverload<>(&QWidget::update));
    connect(&model, &ProjectViewModel::selectedLeaderElementChanged, this, qOverload<>(&QWidget::update));
    connect(&model, &ProjectViewModel::customLogoChanged, this, qOverload<>(&QWidget::update));
}

// Only the width and height enter the mappings. Layout point (0, 0) falls on this widget's own top
// left corner, so the widget has to be placed where the picture starts.
void LeaderDragOverlay::setFitRect(QRectF fitRect) {
    if (fitRect == m_fitRect) return;
    m_fitRect = fitRect;
    update();
}

// Returns the candidate nearest to the proposed value if it lies closer than the threshold. For
// 0.48 with candidates 0.25 and 0.5 and a threshold of 0.03, 0.5 is 0.02 away and wins. A distance
// equal to the threshold does not snap, and an empty list gives nothing.
std::optional<double> LeaderDragOverlay::snap(double proposed, const std::vector<double>& candidates,
                                              double threshold) {
    std::optional<double> best;
    double bestDistance = 0;
    for (const double candidate : candidates) {
        const double distance = std::abs(candidate - proposed);
        // Strictly nearer only: the earlier candidate keeps a tie.
        if (!best || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    if (best && bestDistance < threshold) return best;
    return std::nullopt;
}

// Widget pixels per layout unit: a picture 1024 px wide showing an active width of 4096 gives
// 0.25.
double LeaderDragOverlay::scaleX(const LeaderLayout::Context& context) const {
    return m_fitRect.width() / context.activeW;
}

double LeaderDragOverlay::scaleY(const LeaderLayout::Context& context) const {
    return m_fitRect.height() / context.activeH;
}

// The element's box in widget pixels, widened to the least hit size so that a tiny element can
// still be grabbed. Empty when there is no layout context or the layout gives the element no
// rectangle; callers then skip it.
std::optional<QRectF> LeaderDragOverlay::elementBox(LeaderElementID element) const {
    const auto context = m_model.leaderLayoutContext();
    if (!context) return std::nullopt;
    const auto rect = LeaderLayout::rect(element, m_model.state().frameLeader, *context);
    if (!rect) return std::nullopt;
    const double sx = scaleX(*context);
    const double sy = scaleY(*context);
    const QRectF mapped(rect->x() * sx, rect->y() * sy, rect->width() * sx, rect->height() * sy);
    return leaderOverlayAtLeast(mapped, minimumHitSize);
}

std::optional<QRectF> LeaderDragOverlay::logoHandle() const {
    // The handle exists only while the logo is selected, which both paintEvent and targetAt rely
    // on.
    if (m_model.selectedLeaderElement() != LeaderElementID::logo) return std::nullopt;
    const auto context = m_model.leaderLayoutContext();
    if (!context) return std::nullopt;
    const auto rect = LeaderLayout::rect(LeaderElementID::logo, m_model.state().frameLeader, *context);
    if (!rect) return std::nullopt;
    // On the logo's own corner, not on the widened hit area's.
    const QPointF corner(rect->right() * scaleX(*context), rect->bottom() * scaleY(*context));
    return QRectF(corner.x() - logoHandleSize / 2, corner.y() - logoHandleSize / 2, logoHandleSize,
                  logoHandleSize);
}

std::optional<QRectF> LeaderDragOverlay::starHandle(int index) const {
    const auto context = m_model.leaderLayoutContext();
    const auto stars = m_model.starOverlay();
    // Callers loop over four indices whatever the star count, so an index beyond the centres has
    // to end here.
    if (!context || !stars || index < 0 || index >= static_cast<int>(stars->centers.size())) return std::nullopt;
    const double sx = scaleX(*context);
    const double sy = scaleY(*context);
    const QPointF centre = stars->centers[static_cast<std::size_t>(index)];
    // The two axes scale separately, so the handle may be an ellipse. A radius of 40 at scale 0.25
    // is 20 px across, raised to minimumHitSize if that is more.
    const double w = std::max(minimumHitSize, 2 * stars->radius * sx);
    const double h = std::max(minimumHitSize, 2 * stars->radius * sy);
    return QRectF(centre.x() * sx - w / 2, centre.y() * sy - h / 2, w, h);
}

// Finds what lies under the pointer, topmost first: stars, then the logo's resize handle, then the
// elements. The handle goes before the elements because it overlaps the logo's box, which would
// otherwise take the press and move the logo instead.
std::optional<LeaderDragOverlay::Target> LeaderDragOverlay::targetAt(QPointF point) const {
    if (!m_model.leaderLayoutContext()) return std::nullopt;
    // Runs against the drawing order of paintEvent, so of two overlapping stars the one drawn last
    // is hit.
    for (int index = 3; index >= 0; --index) {
        const auto handle = starHandle(index);
        if (!handle) continue;
        // The star handles are ellipses.
        const QPointF d = point - handle->center();
        const double rx = handle->width() / 2;
        const double ry = handle->height() / 2;
        // With half axes 10 and 5, the offset (6, 3) gives 0.36 + 0.36 = 0.72 and hits; (9, 4)
        // gives 0.81 + 0.64 = 1.45 and misses, though it is inside the bounding rectangle. The
        // element in the returned target is a mere filler, as a star is told by its index.
        if ((d.x() * d.x()) / (rx * rx) + (d.y() * d.y()) / (ry * ry) <= 1.0)
            return Target{TargetKind::star, LeaderElementID::title, index};
    }
    if (const auto handle = logoHandle(); handle && handle->contains(point))
        return Target{TargetKind::logoHandle, LeaderElementID::logo, 0};
    // Backwards through the list, as later elements are painted over earlier ones.
    for (auto it = allLeaderElementIDs.rbegin(); it != allLeaderElementIDs.rend(); ++it) {
        if (const auto box = elementBox(*it); box && box->contains(point))
            return Target{TargetKind::element, *it, 0};
    }
    return std::nullopt;
}

QString LeaderDragOverlay::toolTipFor(const Target& target) const {
    switch (target.kind) {
    case TargetKind::star:
        return QStringLiteral(
            "Siemens star — drag to place all four symmetrically (switches the fit to Custom Offset)");
    case TargetKind::logoHandle: return QStringLiteral("Drag to resize logo");
    case TargetKind::element: break;
    }
    return reelkit::qs(std::string(displayName(target.element))) +
           QStringLiteral(" — drag to place, Ctrl-drag for free placement");
}

bool LeaderDragOverlay::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto target = targetAt(help->pos()))
            QToolTip::showText(help->globalPos(), toolTipFor(*target), this);
        else
            QToolTip::hideText();
        // Handled even without a target, so that QWidget does not go on to process the tool tip
        // event itself.
        return true;
    }
    return QWidget::event(event);
}

void LeaderDragOverlay::paintEvent(QPaintEvent*) {
    const auto context = m_model.leaderLayoutContext();
    if (!context) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor guide = AppTheme::accent();
    guide.setAlphaF(leaderOverlayGuideAlpha);
    // Guides are stored as fractions of the picture. Half a pixel is taken off to centre the line:
    // 0.5 of 800 px is filled from 399.5 to 400.5.
    if (m_guideX) painter.fillRect(QRectF(*m_guideX * m_fitRect.width() - 0.5, 0, 1, height()), guide);
    if (m_guideY) painter.fillRect(QRectF(0, *m_guideY * m_fitRect.height() - 0.5, width(), 1), guide);

    QColor idle(Qt::white);
    idle.setAlphaF(leaderOverlayIdleAlpha);
    QColor fill(Qt::white);
    fill.setAlphaF(leaderOverlayBoxAlpha);
    const auto selected = m_model.selectedLeaderElement();
    for (const LeaderElementID element : allLeaderElementIDs) {
        // This is the widened hit area, so the outline shows where a press will work.
        const auto box = elementBox(element);
        if (!box) continue;
        painter.fillRect(*box, fill);
        painter.setPen(leaderOverlayDashedPen(element == selected ? AppTheme::accent() : idle));
        painter.setBrush(Qt::NoBrush);
        // Inside the edge.
        painter.drawRect(box->adjusted(0.5, 0.5, -0.5, -0.5));
        if (element == LeaderElementID::logo) {
            if (const auto handle = logoHandle()) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(AppTheme::accent());
                painter.drawEllipse(*handle);
            }
        }
    }
    for (int index = 0; index < 4; ++index) {
        const auto handle = starHandle(index);
        if (!handle) continue;
        painter.setPen(leaderOverlayDashedPen(idle));
        painter.setBrush(fill);
        painter.drawEllipse(handle->adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

// Records the target and the press point, but moves nothing yet. Presses with other buttons or on
// empty ground are ignored, so that Qt offers them to the parent widget.
void LeaderDragOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The target stays fixed until the release, so a drag that passes over another element does
    // not switch to it.
    m_pressed = targetAt(event->position());
    if (!m_pressed) {
        event->ignore();
        return;
    }
    m_pressPoint = event->position();
    m_dragging = false;
    // Stars and the resize handle leave the selection alone; the handle is there only if the logo
    // is selected already.
    if (m_pressed->kind == TargetKind::element) {
        m_model.setSelectedLeaderElement(m_pressed->element);
        setFocus(Qt::MouseFocusReason);
    }
    event->accept();
}

void LeaderDragOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) return;
    const QPointF translation = event->position() - m_pressPoint;
    if (!m_dragging) {
        if (std::hypot(translation.x(), translation.y()) < leaderOverlayDragThreshold) return;
        // Stays set for the rest of the drag, so the pointer can come back to the press point and
        // put the element back where it was.
        m_dragging = true;
    }
    switch (m_pressed->kind) {
    case TargetKind::element:
        dragElement(m_pressed->element, translation, event->modifiers().testFlag(Qt::ControlModifier));
        break;
    case TargetKind::star: dragStar(m_pressed->star, translation); break;
    case TargetKind::logoHandle: resizeLogo(translation); break;
    }
    update();
}

void LeaderDragOverlay::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a drag must not end it.
    if (event->button() != Qt::LeftButton) return;
    endDrag();
}

// Clears every start value along with the guides. The drag methods capture their start only when
// it is empty, so a value left behind would make the next drag begin from the old place.
void LeaderDragOverlay::endDrag() {
    m_pressed.reset();
    m_dragging = false;
    m_dragStartPosition.reset();
    m_starDragStartCenter.reset();
    m_starDragContext.reset();
    m_logoResizeStart.reset();
    m_guideX.reset();
    m_guideY.reset();
    update();
}

// Every movement recomputes from the start and the whole translation, so
// rounding never accumulates over a drag.
void LeaderDragOverlay::dragElement(LeaderElementID element, QPointF translation, bool freePlacement) {
    // The first movement captures the start; later ones measure from it.
    if (!m_dragStartPosition) {
        m_dragStartPosition = m_model.effectiveLeaderLayout(element).position;
        m_model.setSelectedLeaderElement(element);
        setFocus(Qt::MouseFocusReason);
    }
    // Positions are fractions of the picture, so pixels are divided by its size: from 0.5, a move
    // of 80 px on a width of 800 gives 0.6.
    double x = m_dragStartPosition->x + translation.x() / m_fitRect.width();
    double y = m_dragStartPosition->y + translation.y() / m_fitRect.height();
    // Cleared on each movement, so a guide vanishes as soon as its axis no longer snaps or Ctrl is
    // held.
    m_guideX.reset();
    m_guideY.reset();
    if (!freePlacement) {
        const auto candidates = m_model.snapCandidates();
        // The snap distance is in px and is turned into a fraction here, so the pull feels the
        // same at any picture size. Each axis snaps by itself.
        if (const auto snapped = snap(x, candidates.x, snapDistance / m_fitRect.width())) {
            x = *snapped;
            m_guideX = *snapped;
        }
        if (const auto snapped = snap(y, candidates.y, snapDistance / m_fitRect.height())) {
            y = *snapped;
            m_guideY = *snapped;
        }
    }
    // Read again rather than built new, so that setting the position keeps the element's other
    // layout values, such as its alignment.
    LeaderElementLayout layout = m_model.effectiveLeaderLayout(element);
    layout.position = {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
    ProjectState state = m_model.state();
    state.frameLeader.setLayout(layout, element);
    m_model.setState(state);
}

void LeaderDragOverlay::dragStar(int index, QPointF translation) {
    if (!m_starDragStartCenter) {
        // Taken before beginStarDrag and kept for the whole drag, so the pixel conversion below
        // does not change while the star moves. If no start centre comes back, the next movement
        // tries again.
        m_starDragContext = m_model.leaderLayoutContext();
        if (!m_starDragContext) return;
        m_starDragStartCenter = m_model.beginStarDrag(index);
        if (!m_starDragStartCenter) return;
    }
    // The reverse of scaleX and scaleY: 10 px on a picture 1024 px wide with an active width of
    // 4096 is 40 layout units.
    const QPointF centre(
        m_starDragStartCenter->x() + translation.x() * m_starDragContext->activeW / m_fitRect.width(),
        m_starDragStartCenter->y() + translation.y() * m_starDragContext->activeH / m_fitRect.height());
    // The new centre is applied against the current context, which may have changed since the drag
    // began.
    const auto context = m_model.leaderLayoutContext();
    if (!context) return;
    m_model.applyStarCenter(centre, index, *context);
}

void LeaderDragOverlay::resizeLogo(QPointF translation) {
    // The fraction at the start of the drag. From 0.1, moving down 50 px on a picture 500 px high
    // asks for 0.2, before the limits are applied.
    if (!m_logoResizeStart) m_logoResizeStart = m_model.state().frameLeader.logoHeightFraction;
    // Down enlarges, up shrinks; sideways does nothing.
    const double fraction =
        std::clamp(*m_logoResizeStart + translation.y() / m_fitRect.height(), smallestLogo, largestLogo);
    ProjectState state = m_model.state();
    state.frameLeader.logoHeightFraction = fraction;
    m_model.setState(state);
}

// Builds the menu without showing it. The caller owns it and must keep it alive while it is open.
// The actions hold the element by value and read the model only when triggered, so they work on
// the state of that moment.
std::unique_ptr<QMenu> LeaderDragOverlay::contextMenuFor(LeaderElementID element) {
    auto menu = std::make_unique<QMenu>(this);
    // The justification entries are left out for the logo.
    if (element != LeaderElementID::logo) {
        const auto current = m_model.effectiveLeaderLayout(element).alignment;
        for (const auto alignment :
             {LeaderTextAlignment::left, LeaderTextAlignment::center, LeaderTextAlignment::right}) {
            const QString name = reelkit::qs(std::string(toString(alignment)));
            const QString text =
                (alignment == current ? QStringLiteral("✓ Justified ") : QStringLiteral("Justified ")) + name;
            menu->addAction(text, this, [this, element, alignment] {
                LeaderElementLayout layout = m_model.effectiveLeaderLayout(element);
                layout.alignment = alignment;
                ProjectState state = m_model.state();
                state.frameLeader.setLayout(layout, element);
                m_model.setState(state);
            });
        }
        menu->addSeparator();
    }
    menu->addAction(QStringLiteral("Center Horizontally"), this,
                    [this, element] { m_model.centerLeaderElement(element, true, false); });
    menu->addAction(QStringLiteral("Center Vertically"), this,
                    [this, element] { m_model.centerLeaderElement(element, false, true); });
    menu->addSeparator();
    // Resets the layout of the whole leader, not just of the element the menu was opened on.
    menu->addAction(QStringLiteral("Reset Layout"), this, [this] {
        ProjectState state = m_model.state();
        state.frameLeader.resetLayout();
        m_model.setState(state);
        m_model.setStatusMessage("Leader layout reset to defaults.");
    });
    return menu;
}

// Only elements have a menu; over a star, the resize handle or empty ground the event is ignored
// and goes on to the parent. Opening the menu does not itself select the element.
void LeaderDragOverlay::contextMenuEvent(QContextMenuEvent* event) {
    const auto target = targetAt(event->pos());
    if (!target || target->kind != TargetKind::element) {
        event->ignore();
        return;
    }
    auto menu = contextMenuFor(target->element);
    // Blocks until the menu closes, so the local pointer outlives its use.
    menu->exec(event->globalPos());
}

// Arrow keys arrive only while the layer has focus, which a press on an element gives it. Shift
// makes the step ten times as large, so Shift and Left asks for (-10, 0). Other keys are ignored,
// which leaves them to the parent widget.
void LeaderDragOverlay::keyPressEvent(QKeyEvent* event) {
    const double step = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Left: m_model.nudgeSelected(-step, 0); break;
    case Qt::Key_Right: m_model.nudgeSelected(step, 0); break;
    case Qt::Key_Up: m_model.nudgeSelected(0, -step); break;
    case Qt::Key_Down: m_model.nudgeSelected(0, step); break;
    default: event->ignore(); return;
    }
    event->accept();
}

} // namespace tarsil::app
