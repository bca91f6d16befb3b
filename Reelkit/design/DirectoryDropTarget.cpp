#include "design/DirectoryDropTarget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "core/DroppedPath.h"
#include "design/DSTokens.h"

namespace reelkit {

class DirectoryDropTarget::Highlight final : public QWidget {
public:
    Highlight(QWidget* target, double radius)
        : QWidget(target)
        , m_radius(radius) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(target->rect());
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        const QRectF bounds = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        outline.addRoundedRect(bounds, m_radius, m_radius);
        painter.setPen(QPen(DS::Color::accent(), 1.5));
        painter.drawPath(outline);
    }

private:
    double m_radius;
};

DirectoryDropTarget::DirectoryDropTarget(QWidget* target, double cornerRadius, Perform perform)
    : QObject(target)
    , m_target(target)
    , m_highlight(new Highlight(target, cornerRadius))
    , m_perform(std::move(perform)) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

void DirectoryDropTarget::setTargeted(bool targeted) {
    if (targeted == m_targeted) return;
    m_targeted = targeted;
    if (targeted) {
        m_highlight->setGeometry(m_target->rect());
        m_highlight->raise();
    }
    m_highlight->setVisible(targeted);
    Q_EMIT targetedChanged(targeted);
}

bool DirectoryDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_target) return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const bool acceptable =
            drag->mimeData() && !DroppedPath::fileURLs(*drag->mimeData()).isEmpty();
        if (acceptable)
            drag->acceptProposedAction();
        else
            drag->ignore();
        setTargeted(acceptable);
        return true;
    }
    case QEvent::DragLeave:
        setTargeted(false);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        setTargeted(false);
        const bool taken =
            drop->mimeData() &&
            DroppedPath::directories(*drop->mimeData(), [this](const QStringList& folders) {
                if (!folders.isEmpty() && m_perform) m_perform(folders);
            });
        if (taken)
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    case QEvent::Resize:
        m_highlight->setGeometry(m_target->rect());
        return false;
    default:
        return false;
    }
}

DirectoryDropTarget* directoryDropTarget(QWidget* target, double cornerRadius,
                                         DirectoryDropTarget::Perform perform) {
    return new DirectoryDropTarget(target, cornerRadius, std::move(perform));
}

} // namespace reelkit
