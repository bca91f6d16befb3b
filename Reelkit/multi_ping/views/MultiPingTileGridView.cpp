#include "multi_ping/views/MultiPingTileGridView.h"

#include "multi_ping/model/MultiPingDevice.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "design/DSTokens.h"
#include "multi_ping/model/MultiPingLatencyAlerts.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "multi_ping/views/MultiPingBlinkClock.h"
#include "multi_ping/views/MultiPingDeviceTableView.h"
#include "multi_ping/views/MultiPingTileStyle.h"

namespace reelkit {

namespace {

QFont tileFont(bool terminal, double size, QFont::Weight weight) {
    return terminal ? DS::Font::monospaced(size, weight) : DS::Font::system(size, weight);
}

} // namespace

/// One text style of the tiles, made once per paint.
struct MultiPingTileCanvas::TextStyle {
    QFont font;
    QFontMetricsF metrics;
    bool terminal;
    double size;
    QFont::Weight weight;
    double minimumScale;

    TextStyle(bool terminal, double size, QFont::Weight weight, double minimumScale)
        : font(tileFont(terminal, size, weight)), metrics(font), terminal(terminal), size(size),
          weight(weight), minimumScale(minimumScale) {}

    /// The font for `text`: shrunk (down to the minimum scale) until it
    /// fits `width`.
    QFont fitted(const QString& text, double width) const {
        const double advance = metrics.horizontalAdvance(text);
        if (advance <= width || advance <= 0) return font;
        return tileFont(terminal, std::max(size * minimumScale, size * width / advance), weight);
    }
};

namespace {

/// One tile as an accessible element: a button labelled with its device.
class MultiPingTileAccessible final : public QAccessibleInterface {
public:
    MultiPingTileAccessible(MultiPingTileCanvas* canvas, int index) : m_canvas(canvas), m_index(index) {}

    bool isValid() const override { return m_canvas && m_index < m_canvas->tileCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_canvas ? m_canvas->window()->windowHandle() : nullptr; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return m_canvas ? QAccessible::queryAccessibleInterface(m_canvas) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        return m_canvas->accessibleLabel(m_index);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const auto local = m_canvas->tileRect(m_index).toAlignedRect();
        return QRect(m_canvas->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        // Drawn by the grid: out of sight with it (a page not in view).
        s.invisible = !m_canvas->isVisible();
        s.selectable = true;
        s.selected = m_canvas->isSelected(m_index);
        return s;
    }

private:
    QPointer<MultiPingTileCanvas> m_canvas;
    int m_index;
};

} // namespace

/// The wall's accessible interface: one child per tile, made on demand and
/// kept until the wall goes.
class MultiPingTileWallAccessible final : public QAccessibleWidget {
public:
    explicit MultiPingTileWallAccessible(MultiPingTileCanvas* canvas)
        : QAccessibleWidget(canvas, QAccessible::List) {}
    ~MultiPingTileWallAccessible() override {
        for (const auto id : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return canvas()->tileCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        while (static_cast<int>(m_children.size()) <= index) {
            auto* tile = new MultiPingTileAccessible(canvas(), static_cast<int>(m_children.size()));
            m_children.push_back(QAccessible::registerAccessibleInterface(tile));
        }
        return QAccessible::accessibleInterface(m_children[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < m_children.size(); ++i)
            if (QAccessible::accessibleInterface(m_children[i]) == child) return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int index = canvas()->tileAt(canvas()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }

private:
    MultiPingTileCanvas* canvas() const { return static_cast<MultiPingTileCanvas*>(widget()); }
    mutable std::vector<QAccessible::Id> m_children;
};

namespace {

QAccessibleInterface* tileWallAccessibleFactory(const QString&, QObject* object) {
    if (auto* canvas = qobject_cast<MultiPingTileCanvas*>(object))
        return new MultiPingTileWallAccessible(canvas);
    return nullptr;
}

} // namespace

MultiPingTileCanvas::MultiPingTileCanvas(MultiPingViewModel& viewModel, MultiPingBlinkClock& clock,
                                         QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_clock(clock),
      m_selected(viewModel.selectedDeviceID()) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tileWallAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    rebuild();
    connect(&viewModel, &MultiPingViewModel::devicesChanged, this, [this] {
        m_tileImages.clear();
        m_tileTexts.clear();
        rebuild();
        update();
    });
    connect(&viewModel, &MultiPingViewModel::deviceChanged, this, &MultiPingTileCanvas::onDeviceChanged);
    connect(&viewModel, &MultiPingViewModel::settingsChanged, this, [this] {
        resort();
        refreshBlinking();
        update();
    });
    connect(&viewModel, &MultiPingViewModel::selectionChanged, this, [this] {
        const auto previous = m_selected;
        m_selected = m_viewModel.selectedDeviceID();
        if (previous) repaintTile(*previous);
        if (m_selected) repaintTile(*m_selected);
    });
    connect(&m_clock, &MultiPingBlinkClock::ticked, this, &MultiPingTileCanvas::repaintBlinking);
    m_repaint.setSingleShot(true);
    m_repaint.setInterval(MultiPingDeviceGrid::repaintDelayMs);
    connect(&m_repaint, &QTimer::timeout, this, [this] {
        if (m_liveResortPending) resort();
        flushRepaint();
    });
}

MultiPingTileCanvas::~MultiPingTileCanvas() {
    m_clock.setBlinking(this, false);
}

void MultiPingTileCanvas::setFit(const MultiPingTileLayout::Fit& fit) {
    m_fit = fit;
    m_tileImages.clear();
    update();
}

void MultiPingTileCanvas::rebuild() {
    const auto& devices = m_viewModel.devices();
    const auto& order = m_viewModel.displayOrder();
    m_order.clear();
    m_positions.clear();
    m_keys.clear();
    m_indexOf.clear();
    for (const auto position : order) {
        const auto& device = devices[position];
        m_indexOf[device.id.bytes()] = static_cast<int>(m_order.size());
        m_order.push_back(device.id);
        m_positions.push_back(position);
        m_keys.emplace_back(device.name, device.host);
    }
    refreshBlinking();
}

const MultiPingDevice* MultiPingTileCanvas::deviceAt(int index) const {
    if (index < 0 || index >= tileCount()) return nullptr;
    return &m_viewModel.devices()[m_positions[index]];
}

QRectF MultiPingTileCanvas::tileRect(int index) const {
    const int columns = std::max(1, m_fit.columns);
    const int row = index / columns;
    const int column = index % columns;
    const double s = MultiPingTileLayout::defaultSpacing;
    return {column * (m_fit.tileWidth + s), row * (m_fit.tileHeight + s), m_fit.tileWidth,
            m_fit.tileHeight};
}

int MultiPingTileCanvas::tileAt(const QPoint& point) const {
    const double s = MultiPingTileLayout::defaultSpacing;
    if (m_fit.tileWidth <= 0 || m_fit.tileHeight <= 0 || point.x() < 0 || point.y() < 0) return -1;
    const int column = static_cast<int>(point.x() / (m_fit.tileWidth + s));
    const int row = static_cast<int>(point.y() / (m_fit.tileHeight + s));
    if (column >= m_fit.columns) return -1;
    const int index = row * m_fit.columns + column;
    if (index >= tileCount() || !tileRect(index).contains(point)) return -1;
    return index;
}

bool MultiPingTileCanvas::blinks(const MultiPingDevice& device) const {
    const auto alert = MultiPingLatencyAlerts::match(device, m_viewModel.settings());
    return alert && alert->blink;
}

void MultiPingTileCanvas::refreshBlinking() {
    m_blinking.clear();
    for (int i = 0; i < tileCount(); ++i)
        if (blinks(*deviceAt(i))) m_blinking.insert(m_order[i].bytes());
    m_clock.setBlinking(this, !m_blinking.empty());
}

void MultiPingTileCanvas::onDeviceChanged(const Uuid& id) {
    if (const auto found = m_indexOf.find(id.bytes()); found != m_indexOf.end()) {
        markDirty(found->second);
        if (!m_repaint.isActive()) m_repaint.start();
    }
    const auto found = m_indexOf.find(id.bytes());
    if (found == m_indexOf.end()) return;
    const auto* device = deviceAt(found->second);
    if (blinks(*device))
        m_blinking.insert(id.bytes());
    else
        m_blinking.erase(id.bytes());
    m_clock.setBlinking(this, !m_blinking.empty());
    const auto mode = m_viewModel.settings().sortMode;
    const auto& keys = m_keys[found->second];
    // An edit of a name or host moves tiles under any sort, at once;
    // results move them only under a sort by a live column, and wait for
    // the batch their tiles are painted with.
    if (keys.first != device->name || keys.second != device->host)
        scheduleResort();
    else if (mode != MultiPingSortMode::name && mode != MultiPingSortMode::host)
        m_liveResortPending = true;
}

void MultiPingTileCanvas::scheduleResort() {
    if (m_resortPending) return;
    m_resortPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            resort();
            flushRepaint();
        },
        Qt::QueuedConnection);
}

void MultiPingTileCanvas::resort() {
    m_resortPending = false;
    m_liveResortPending = false;
    const auto& order = m_viewModel.displayOrder();
    if (order.size() != m_positions.size()) {
        rebuild();
        update();
        return;
    }
    // Between list changes a position always names the same device, so
    // only tiles now showing another position are touched and repainted;
    // the blinking set is kept per device and stays as it is.
    const auto& devices = m_viewModel.devices();
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& device = devices[order[i]];
        auto& keys = m_keys[i];
        if (m_positions[i] == order[i]) {
            if (keys.first != device.name || keys.second != device.host) keys = {device.name, device.host};
            continue;
        }
        m_positions[i] = order[i];
        m_order[i] = device.id;
        keys = {device.name, device.host};
        m_indexOf[device.id.bytes()] = static_cast<int>(i);
        markDirty(static_cast<int>(i));
    }
}

void MultiPingTileCanvas::markDirty(int index) {
    if (index < 0 || index >= tileCount()) return;
    if (m_tileIsDirty.size() != m_order.size()) m_tileIsDirty.assign(m_order.size(), 0);
    if (m_tileIsDirty[index]) return;
    m_tileIsDirty[index] = 1;
    m_dirtyTiles.push_back(index);
}

void MultiPingTileCanvas::flushRepaint() {
    m_repaint.stop();
    if (m_dirtyTiles.empty()) return;
    // In index order the tiles are banded as a region wants them: a row
    // shares its top and height, and the spacing keeps neighbours apart.
    std::sort(m_dirtyTiles.begin(), m_dirtyTiles.end());
    m_dirtyTiles.erase(std::unique(m_dirtyTiles.begin(), m_dirtyTiles.end()), m_dirtyTiles.end());
    std::vector<QRect> rects;
    rects.reserve(m_dirtyTiles.size());
    for (const int index : m_dirtyTiles) {
        if (index < tileCount()) rects.push_back(tileRect(index).toAlignedRect());
        if (index < static_cast<int>(m_tileIsDirty.size())) m_tileIsDirty[index] = 0;
    }
    m_dirtyTiles.clear();
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    update(region);
}

void MultiPingTileCanvas::repaintTile(const Uuid& id) {
    const auto found = m_indexOf.find(id.bytes());
    if (found != m_indexOf.end()) update(tileRect(found->second).toAlignedRect());
}

void MultiPingTileCanvas::repaintBlinking() {
    for (const auto& bytes : m_blinking) {
        const auto found = m_indexOf.find(bytes);
        if (found != m_indexOf.end()) update(tileRect(found->second).toAlignedRect());
    }
}

QString MultiPingTileCanvas::toolTip(const MultiPingDevice& device, bool terminal) {
    auto text = device.name + "  " + device.host + "  " +
                MultiPingTheme{terminal}.statusLabel(device).text.toStdString();
    if (device.latencyMs) text += "  " + latencyText(*device.latencyMs);
    if (device.lastErrorMessage) text += "\n" + *device.lastErrorMessage;
    // Tool tips render anything that looks like markup; this keeps names
    // and ping's messages as they are.
    return Qt::convertFromPlainText(QString::fromStdString(text), Qt::WhiteSpacePre);
}

bool MultiPingTileCanvas::isSelected(int index) const {
    return index >= 0 && index < tileCount() && m_selected && *m_selected == m_order[index];
}

QString MultiPingTileCanvas::accessibleLabel(int index) const {
    const auto* device = deviceAt(index);
    if (!device) return {};
    const auto theme = MultiPingTheme::of(m_viewModel.settings());
    return QString::fromStdString(device->name) + QStringLiteral(", ") +
           QString::fromStdString(device->host) + QStringLiteral(", ") +
           theme.statusLabel(*device).text;
}

void MultiPingTileCanvas::paintTile(QPainter& painter, int index, const TextStyle* styles) const {
    const auto* device = deviceAt(index);
    if (!device) return;
    const auto& settings = m_viewModel.settings();
    const auto theme = MultiPingTheme::of(settings);
    const auto alert = MultiPingLatencyAlerts::match(*device, settings);
    const auto style = MultiPingTileStyle::forDevice(
        *device, settings.floatingMonitorTileDarkMode, theme,
        alert ? std::optional<QColor>(MultiPingTheme::alertColor(*alert)) : std::nullopt);
    const bool selected = m_selected && *m_selected == device->id;
    const auto rect = tileRect(index);
    const double borderWidth = selected ? 3 : style.borderWidth;
    const QColor border = selected ? (theme.terminal ? QColor(Qt::white) : DS::Color::accent())
                                   : style.borderColor;

    if (alert && alert->blink) {
        // Fades every half second: drawn as it is, not kept.
        painter.save();
        painter.setOpacity(m_clock.opacity());
        drawTile(painter, *device, rect, style, border, borderWidth, styles);
        painter.restore();
        return;
    }
    // Under a live sort most repaints are tiles that only moved: each tile
    // is drawn once into an image and copied while nothing in it changes.
    // The image covers the tile's whole pixels and keeps the tile's offset
    // within them, so a copy matches drawing the tile in place.
    const QRect pixels = rect.toAlignedRect();
    const double ratio = devicePixelRatioF();
    const TileImage::Key key{rect.x() - pixels.x(), rect.y() - pixels.y(), rect.width(), rect.height(),
                             ratio, device->name, device->host, style.fill.rgba(), style.nameColor.rgba(),
                             style.hostColor.rgba(), border.rgba(), borderWidth, styles[0].size,
                             styles[1].size, styles[0].terminal};
    auto& cached = m_tileImages[device->id.bytes()];
    if (cached.key != key || cached.image.isNull()) {
        QPixmap image(QSize(static_cast<int>(std::ceil(pixels.width() * ratio)),
                            static_cast<int>(std::ceil(pixels.height() * ratio))));
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter imagePainter(&image);
        imagePainter.setRenderHint(QPainter::Antialiasing);
        imagePainter.translate(-pixels.topLeft());
        drawTile(imagePainter, *device, rect, style, border, borderWidth, styles);
        imagePainter.end();
        cached.key = key;
        cached.image = std::move(image);
    }
    painter.drawPixmap(pixels.topLeft(), cached.image);
}

void MultiPingTileCanvas::drawTile(QPainter& painter, const MultiPingDevice& device,
                                   const QRectF& rect, const MultiPingTileStyle& style,
                                   const QColor& border, double borderWidth,
                                   const TextStyle* styles) const {
    painter.save();
    QPainterPath shape;
    shape.addRoundedRect(rect, 6, 6);
    painter.fillPath(shape, style.fill);
    const double inset = borderWidth / 2;
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), 6 - inset, 6 - inset);

    const double textWidth = std::max(1.0, rect.width() - 12);
    const auto& text = tileText(device, textWidth, styles);
    const double gap = 0.04 * m_fit.tileHeight;
    const double total = text.nameHeight + gap + text.hostHeight;
    double y = rect.center().y() - total / 2;
    painter.setClipRect(rect);
    // Each line centred in the text column, as one line of its font.
    const auto drawLine = [&](const QStaticText& line, const QFont& font, double height) {
        const QSizeF size = line.size();
        painter.setFont(font);
        painter.drawStaticText(QPointF(rect.left() + 6 + (textWidth - size.width()) / 2,
                                       y + (height - size.height()) / 2),
                               line);
    };
    painter.setPen(style.nameColor);
    drawLine(text.nameText, text.nameFont, text.nameHeight);
    y += text.nameHeight + gap;
    painter.setPen(style.hostColor);
    drawLine(text.hostText, text.hostFont, text.hostHeight);
    painter.restore();
}

const MultiPingTileCanvas::TileText& MultiPingTileCanvas::tileText(const MultiPingDevice& device, double width,
                                                                   const TextStyle* styles) const {
    auto& text = m_tileTexts[device.id.bytes()];
    const auto name = QString::fromStdString(device.name);
    const auto host = QString::fromStdString(device.host);
    if (text.name == name && text.host == host && text.width == width && text.nameSize == styles[0].size &&
        text.hostSize == styles[1].size && text.terminal == styles[0].terminal && !text.nameText.text().isNull())
        return text;
    text.name = name;
    text.host = host;
    text.width = width;
    text.nameSize = styles[0].size;
    text.hostSize = styles[1].size;
    text.terminal = styles[0].terminal;
    text.nameFont = styles[0].fitted(name, width);
    text.hostFont = styles[1].fitted(host, width);
    const QFontMetricsF nameMetrics(text.nameFont);
    const QFontMetricsF hostMetrics(text.hostFont);
    text.nameHeight = nameMetrics.height();
    text.hostHeight = hostMetrics.height();
    const auto prepare = [](QStaticText& line, const QString& shown, const QFont& font) {
        line.setTextFormat(Qt::PlainText);
        line.setPerformanceHint(QStaticText::AggressiveCaching);
        line.setText(shown);
        line.prepare(QTransform(), font);
    };
    prepare(text.nameText, nameMetrics.elidedText(name, Qt::ElideRight, width), text.nameFont);
    prepare(text.hostText, hostMetrics.elidedText(host, Qt::ElideRight, width), text.hostFont);
    return text;
}

void MultiPingTileCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The region, not its bounding rectangle: a batch of results dirties
    // tiles all over the wall, and the ones between them are unchanged.
    const QRegion& exposed = event->region();
    const bool terminal = m_viewModel.settings().terminalStyleEnabled;
    const TextStyle styles[] = {{terminal, m_fit.nameFontSize, QFont::Bold, 0.4},
                                    {terminal, m_fit.hostFontSize, QFont::Medium, 0.5}};
    // Each rectangle of the region is looked up in the grid rather than
    // every tile tested against the whole region.
    const int columns = std::max(1, m_fit.columns);
    const double s = MultiPingTileLayout::defaultSpacing;
    const double pitchX = m_fit.tileWidth + s;
    const double pitchY = m_fit.tileHeight + s;
    if (pitchX <= 0 || pitchY <= 0) return;
    std::vector<char> painted(static_cast<std::size_t>(tileCount()), 0);
    for (const QRect& area : exposed) {
        const int firstColumn = std::max(0, static_cast<int>(std::floor(area.left() / pitchX)) - 1);
        const int lastColumn = std::min(columns - 1, static_cast<int>(std::floor(area.right() / pitchX)) + 1);
        const int firstRow = std::max(0, static_cast<int>(std::floor(area.top() / pitchY)) - 1);
        const int lastRow = static_cast<int>(std::floor(area.bottom() / pitchY)) + 1;
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = firstColumn; column <= lastColumn; ++column) {
                const int i = row * columns + column;
                if (i >= tileCount()) break;
                if (painted[i] || !area.intersects(tileRect(i).toAlignedRect())) continue;
                painted[i] = 1;
                paintTile(painter, i, styles);
            }
        }
    }
}

void MultiPingTileCanvas::mousePressEvent(QMouseEvent* event) {
    const int index = tileAt(event->position().toPoint());
    if (index >= 0 && event->button() == Qt::LeftButton)
        m_viewModel.setSelectedDeviceID(m_order[index]);
    QWidget::mousePressEvent(event);
}

bool MultiPingTileCanvas::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = tileAt(help->pos());
        if (index < 0) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(),
                               toolTip(*deviceAt(index), m_viewModel.settings().terminalStyleEnabled),
                               this, tileRect(index).toAlignedRect());
        }
        return true;
    }
    return QWidget::event(event);
}

MultiPingTileGridView::MultiPingTileGridView(MultiPingViewModel& viewModel, QWidget* parent,
                                             MultiPingBlinkClock* clock)
    : QWidget(parent), m_viewModel(viewModel), m_scroll(new QScrollArea(this)),
      m_canvas(new MultiPingTileCanvas(viewModel, clock ? *clock : MultiPingBlinkClock::shared())) {
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_canvas);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_canvas->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    connect(&viewModel, &MultiPingViewModel::devicesChanged, this, &MultiPingTileGridView::relayout);
    connect(&viewModel, &MultiPingViewModel::settingsChanged, this, [this] { update(); });
    relayout();
}

void MultiPingTileGridView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void MultiPingTileGridView::relayout() {
    const int count = static_cast<int>(m_viewModel.devices().size());
    auto fit = MultiPingTileLayout::fit(count, width(), height());
    if (fit.scrolls) {
        // The scroll bar is always shown and takes its width from the tiles.
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
        fit = MultiPingTileLayout::fit(count, width() - bar, height());
        fit.scrolls = true;
        const double s = MultiPingTileLayout::defaultSpacing;
        m_canvas->resize(std::max(1, width() - bar),
                         static_cast<int>(std::ceil(fit.rows * fit.tileHeight + (fit.rows - 1) * s)));
    } else {
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_canvas->resize(std::max(1, width()), std::max(1, height()));
    }
    m_canvas->setFit(fit);
    m_canvas->setVisible(count > 0);
    update();
}

void MultiPingTileGridView::paintEvent(QPaintEvent*) {
    if (!m_viewModel.devices().empty()) return;
    const auto theme = MultiPingTheme::of(m_viewModel.settings());
    QPainter painter(this);
    painter.setFont(theme.terminal ? DS::Font::monospaced(15) : DS::Font::system(13));
    painter.setPen(theme.color(MultiPingTheme::ColorRole::mutedText));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("NO DEVICES LOADED"));
}

} // namespace reelkit
