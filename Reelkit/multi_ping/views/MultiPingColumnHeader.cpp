#include "multi_ping/views/MultiPingColumnHeader.h"

#include <cmath>

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "design/DSTokens.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "multi_ping/views/MultiPingDeviceTableModel.h"
#include "multi_ping/views/MultiPingTheme.h"

namespace reelkit {

namespace {

using HeaderColor = MultiPingTheme::ColorRole;

QString columnHeaderTitle(const MultiPingColumnSpec& spec) {
    return QString::fromLatin1(spec.title.data(), static_cast<qsizetype>(spec.title.size()));
}

void columnHeaderTriangle(QPainter& painter, const QPointF& centre, bool up, const QColor& color) {
    const double half = 4;
    QPainterPath path;
    if (up) {
        path.moveTo(centre.x() - half, centre.y() + half * 0.8);
        path.lineTo(centre.x() + half, centre.y() + half * 0.8);
        path.lineTo(centre.x(), centre.y() - half * 0.8);
    } else {
        path.moveTo(centre.x() - half, centre.y() - half * 0.8);
        path.lineTo(centre.x() + half, centre.y() - half * 0.8);
        path.lineTo(centre.x(), centre.y() + half * 0.8);
    }
    path.closeSubpath();
    painter.fillPath(path, color);
}

/// `title` in lines no wider than `width`: whole where it fits, else
/// broken between its words.
QStringList columnHeaderLines(const QString& title, const QFontMetricsF& metrics, double width) {
    QStringList lines;
    for (const QString& word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString joined = lines.isEmpty() ? word : lines.last() + QLatin1Char(' ') + word;
        if (!lines.isEmpty() && metrics.horizontalAdvance(joined) <= width)
            lines.last() = joined;
        else
            lines << word;
    }
    return lines;
}

} // namespace

MultiPingColumnHeader::MultiPingColumnHeader(MultiPingViewModel& viewModel, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), m_viewModel(viewModel) {
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setMinimumSectionSize(1);
    setFixedHeight(static_cast<int>(MultiPingTableMetrics::headerHeight));
    setMouseTracking(true);
}

void MultiPingColumnHeader::setCellPadding(double padding) {
    if (padding == m_cellPadding) return;
    m_cellPadding = padding;
    viewport()->update();
}

MultiPingDeviceTableModel* MultiPingColumnHeader::tableModel() const {
    return qobject_cast<MultiPingDeviceTableModel*>(model());
}

void MultiPingColumnHeader::paintEvent(QPaintEvent* event) {
    const auto theme = MultiPingTheme::of(m_viewModel.settings());
    {
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), theme.color(HeaderColor::headerBackground));
    }
    QHeaderView::paintEvent(event);
    QPainter painter(viewport());
    // Past the last column the header ends, as the rows do.
    const int end = count() > 0 ? sectionViewportPosition(count() - 1) + sectionSize(count() - 1) : 0;
    painter.fillRect(QRect(end, 0, viewport()->width() - end, viewport()->height()),
                     theme.color(HeaderColor::logBackground));
    painter.fillRect(QRect(0, viewport()->height() - 1, end, 1), theme.color(HeaderColor::outline));
}

void MultiPingColumnHeader::paintSection(QPainter* painter, const QRect& rect,
                                         int logicalIndex) const {
    const auto* model = tableModel();
    if (!model || logicalIndex >= model->columnCount()) return;
    const auto& settings = m_viewModel.settings();
    const auto theme = MultiPingTheme::of(settings);
    const auto& spec = model->columnSpec(logicalIndex);
    painter->save();
    painter->fillRect(rect, theme.color(HeaderColor::headerBackground));
    const auto font = theme.font(MultiPingTheme::FontRole::columnTitle);
    painter->setFont(font);
    painter->setPen(theme.color(HeaderColor::labelText));
    const int pad = static_cast<int>(m_cellPadding);
    const QRect label = rect.adjusted(pad, 0, -pad, -1);
    const auto title = columnHeaderTitle(spec);
    const bool sorts = spec.sortMode && settings.sortMode == *spec.sortMode;
    const QFontMetricsF metrics(font);
    const QStringList lines =
        columnHeaderLines(title, metrics, label.width() - (sorts ? arrowRoom : 0));
    const int lineHeight = QFontMetrics(font).lineSpacing();
    int top = label.top() + (label.height() - static_cast<int>(lines.size()) * lineHeight) / 2;
    for (const QString& line : lines) {
        painter->drawText(QRect(label.left(), top, label.width(), lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter, line);
        top += lineHeight;
    }
    if (sorts) {
        // After the title's last line, in the middle of that line.
        const double x = label.left() + metrics.horizontalAdvance(lines.last()) + 4 + 4;
        columnHeaderTriangle(*painter, QPointF(x, top - lineHeight / 2.0 + 0.5),
                             settings.sortAscending, theme.color(HeaderColor::valueText));
    }
    if (spec.range) {
        const auto handle = theme.color(HeaderColor::outline);
        painter->fillRect(QRectF(rect.right() + 1 - MultiPingTableMetrics::handleWidth, rect.top(),
                                 MultiPingTableMetrics::handleWidth, rect.height() - 1),
                          DS::Color::withOpacity(handle, 0.75));
    }
    painter->restore();
}

int MultiPingColumnHeader::handleSectionAt(int x) const {
    const auto* model = tableModel();
    if (!model) return -1;
    const int section = logicalIndexAt(x);
    if (section < 0 || !model->columnSpec(section).range) return -1;
    const int right = sectionViewportPosition(section) + sectionSize(section);
    return x >= right - static_cast<int>(MultiPingTableMetrics::handleWidth) ? section : -1;
}

QString MultiPingColumnHeader::toolTipAt(int x) const {
    const auto* model = tableModel();
    const int section = logicalIndexAt(x);
    if (!model || section < 0) return {};
    const auto& spec = model->columnSpec(section);
    const auto title = columnHeaderTitle(spec);
    if (handleSectionAt(x) >= 0) return QStringLiteral("Drag to resize ") + title;
    if (!spec.sortMode)
        return QStringLiteral("Hardware address from the ARP table; refreshed each cycle while shown");
    return QStringLiteral("Sort by ") + title.toLower() + QStringLiteral(" \u2014 click again to reverse");
}

bool MultiPingColumnHeader::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto text = toolTipAt(help->pos().x());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QHeaderView::viewportEvent(event);
}

void MultiPingColumnHeader::setColumnWidth(int section, double width) {
    auto settings = m_viewModel.settings();
    switch (tableModel()->columnSpec(section).column) {
    case MultiPingColumn::name: settings.nameColumnWidth = width; break;
    case MultiPingColumn::host: settings.hostColumnWidth = width; break;
    case MultiPingColumn::status: settings.statusColumnWidth = width; break;
    default: return;
    }
    m_viewModel.setSettings(settings);
}

void MultiPingColumnHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !tableModel()) return;
    const int x = static_cast<int>(event->position().x());
    m_pressX = x;
    m_dragSection = handleSectionAt(x);
    m_pressSection = m_dragSection >= 0 ? -1 : logicalIndexAt(x);
    m_dragging = false;
    m_dragStartWidth.reset();
}

void MultiPingColumnHeader::mouseMoveEvent(QMouseEvent* event) {
    const int x = static_cast<int>(event->position().x());
    if (!(event->buttons() & Qt::LeftButton)) {
        setCursor(handleSectionAt(x) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
        return;
    }
    if (m_dragSection < 0) return;
    const double translation = x - m_pressX;
    if (!m_dragging && std::abs(translation) < 1) return;
    m_dragging = true;
    const auto& spec = tableModel()->columnSpec(m_dragSection);
    if (!m_dragStartWidth) {
        // A column shown narrower than chosen, to fit the table, is dragged
        // from where its handle is.
        const double shown = sectionSize(m_dragSection) - 2 * m_cellPadding;
        m_dragStartWidth = shown < std::lround(spec.width) ? shown : spec.width;
    }
    setColumnWidth(m_dragSection, MultiPingTableMetrics::draggedWidth(*m_dragStartWidth,
                                                                      translation, *spec.range));
}

void MultiPingColumnHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int x = static_cast<int>(event->position().x());
    const int pressed = m_pressSection;
    m_pressSection = -1;
    m_dragSection = -1;
    m_dragging = false;
    m_dragStartWidth.reset();
    if (pressed < 0 || pressed != logicalIndexAt(x) || !tableModel()) return;
    if (const auto mode = tableModel()->columnSpec(pressed).sortMode)
        m_viewModel.setSortColumn(*mode);
}

void MultiPingColumnHeader::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second click reverses the sort again, as any click does.
    mousePressEvent(event);
}

} // namespace reelkit
