#include "TarsilApp/views/ContentView.h"

#include <QApplication>
#include <QHideEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "TarsilApp/ProjectViewModel.h"
#include "TarsilApp/views/AppTheme.h"
#include "TarsilApp/views/CameraSettingsPanel.h"
#include "TarsilApp/views/ComparisonPanel.h"
#include "TarsilApp/views/DownloadPanel.h"
#include "TarsilApp/views/FrameLeaderPanel.h"
#include "TarsilApp/views/FrameLineTabsPanel.h"
#include "TarsilApp/views/LabeledRow.h"
#include "TarsilApp/views/PreviewPanel.h"
#include "TarsilApp/views/SensorInfoPanel.h"
#include "TarsilApp/views/StatusOverlay.h"
#include "design/DSKeyboard.h"
#include "design/DSSideBySide.h"
#include "platform/QtText.h"

namespace tarsil::app {
namespace {

void contentViewFill(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

/// The application's palette with every colour set, so that none of the
/// page's own palette reaches through to the widgets under it.
QPalette contentViewApplicationPalette(const QWidget* widget) {
    const QPalette application = QApplication::palette(widget);
    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colorRole = static_cast<QPalette::ColorRole>(role);
            if (colorRole != QPalette::NoRole)
                palette.setBrush(group, colorRole, application.brush(group, colorRole));
        }
    return palette;
}

/// A column of the page. Its colour is painted, not put in the palette, and
/// the stock controls in it (pickers, fields, sliders) take the
/// application's palette rather than the page's, so they look as on every
/// other page; the tool's own colours are set by the panels and parts that
/// want them.
class ContentViewColumn final : public QWidget {
public:
    explicit ContentViewColumn(const QColor& fill, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_fill(fill) {
        setPalette(contentViewApplicationPalette(this));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_fill); }

private:
    QColor m_fill;
};

} // namespace

ContentView::ContentView(ProjectViewModel& model, std::shared_ptr<reelkit::LogScheduler> statusClock,
                         QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    AppTheme::apply(this);
    contentViewFill(this, AppTheme::canvas());

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    // A hairline divider that still takes a few pixels of grab area.
    m_splitter->setHandleWidth(0);

    m_settingsScroller = new QScrollArea(m_splitter);
    m_settingsScroller->setFrameShape(QFrame::NoFrame);
    m_settingsScroller->setWidgetResizable(true);
    m_settingsScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_settingsScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_settingsScroller->setMinimumWidth(settingsMinimumWidth);
    m_settingsScroller->setMaximumWidth(settingsMaximumWidth);
    contentViewFill(m_settingsScroller->viewport(), AppTheme::sidebar());
    auto* column = new ContentViewColumn(AppTheme::sidebar());
    m_panels = new QVBoxLayout(column);
    m_panels->setContentsMargins(columnInset, columnInset, columnInset, columnInset);
    m_panels->setSpacing(panelSpacing);
    m_panels->addStretch(1);
    m_settingsScroller->setWidget(column);

    m_outputColumn = new ContentViewColumn(AppTheme::canvas(), m_splitter);
    m_outputColumn->setMinimumWidth(outputMinimumWidth);
    m_outputPanels = new QVBoxLayout(m_outputColumn);
    m_outputPanels->setContentsMargins(columnInset, columnInset, columnInset, columnInset);
    m_outputPanels->addStretch(1);

    m_splitter->addWidget(m_settingsScroller);
    m_splitter->addWidget(m_outputColumn);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({settingsIdealWidth, outputMinimumWidth});
    // The two columns need 1020 side by side; in a narrower window the
    // settings go above the output, both full width, the divider between
    // them dragged up and down.
    m_splitter->setMinimumWidth(settingsMinimumWidth);
    reelkit::stackSplitterBelow(
        m_splitter, settingsMinimumWidth + outputMinimumWidth, [this](bool stacked) {
            m_settingsScroller->setMinimumWidth(stacked ? 0 : settingsMinimumWidth);
            m_settingsScroller->setMaximumWidth(stacked ? QWIDGETSIZE_MAX : settingsMaximumWidth);
            m_outputColumn->setMinimumWidth(stacked ? 0 : outputMinimumWidth);
            fitStackedHeight(stacked);
            if (stacked) {
                divideStacked();
                // Again once the rows have their places, to end between two.
                m_dividePending = true;
                QMetaObject::invokeMethod(this, &ContentView::dividePending, Qt::QueuedConnection);
            } else {
                m_dividePending = false;
                m_splitter->setSizes({settingsIdealWidth, outputMinimumWidth});
                placeDivider();
            }
        });
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        if (m_splitter->orientation() == Qt::Horizontal) m_userDivided = true;
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
    setMinimumSize(settingsMinimumWidth, pageMinimumHeight);

    m_overlay = new StatusOverlay(this);
    m_statusTimer = new StatusMessageTimer(model, std::move(statusClock), this);
    connect(&model, &ProjectViewModel::statusMessageChanged, this, &ContentView::showStatus);
    showStatus();

    addPanels();
}

// The settings column, top to bottom: camera settings, frame-line tabs,
// comparison, frame leader, then export.
void ContentView::addPanels() {
    addSettingsPanel(new CameraSettingsPanel(m_model));
    addSettingsPanel(new FrameLineTabsPanel(m_model));
    addSettingsPanel(new ComparisonPanel(m_model));
    addSettingsPanel(new FrameLeaderPanel(m_model));
    auto* download = new DownloadPanel(m_model);
    addSettingsPanel(download);
    reelkit::DSPageActions::of(this)->addMain(download->exportImageButton());
    m_preview = new PreviewPanel(m_model, false);
    addOutputPanel(m_preview);
    addOutputPanel(new SensorInfoPanel(m_model));
}

void ContentView::addSettingsPanel(QWidget* panel) {
    // Before the stretch that keeps the panels at the top.
    m_panels->insertWidget(m_panels->count() - 1, panel);
}

void ContentView::addOutputPanel(QWidget* panel) {
    const int end = m_outputPanels->count() - 1;
    const QSizePolicy policy = panel->sizePolicy();
    const bool wide = policy.horizontalPolicy() & QSizePolicy::ExpandFlag;
    const bool tall = policy.verticalPolicy() & QSizePolicy::ExpandFlag;
    // A panel that grows takes the column's full width, or its spare height
    // instead of the stretch below the panels (the preview).
    m_outputPanels->insertWidget(end, panel, tall ? 1 : 0, wide ? Qt::Alignment() : Qt::AlignHCenter);
    if (tall) m_outputPanels->setStretch(m_outputPanels->count() - 1, 0);
}

// Stacked, the preview gets the larger share (the whole output column, at
// least); the divider moves it.
void ContentView::divideStacked() {
    const int height = std::max(m_splitter->height(), minimumHeight());
    const int outputLeast = m_outputColumn->minimumSizeHint().height();
    const int settingsHeight = settingsHeightEndingBetweenRows(
        std::clamp(height * 2 / 5, stackedSettingsMinimumHeight,
                   std::max(stackedSettingsMinimumHeight, height - outputLeast)));
    m_splitter->setSizes({settingsHeight, height - settingsHeight});
}

void ContentView::dividePending() {
    if (!m_dividePending || !isVisible()) return;
    m_dividePending = false;
    if (m_splitter->orientation() != Qt::Vertical) return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    divideStacked();
}

void ContentView::fitStackedHeight(bool stacked) {
    // The output column's least height follows its width (the sensor
    // facts go to one column when narrow).
    const int least = stacked ? stackedSettingsMinimumHeight + m_splitter->handleWidth() +
                                    m_outputColumn->minimumSizeHint().height()
                              : 0;
    setMinimumHeight(std::max(pageMinimumHeight, least));
}

int ContentView::settingsHeightEndingBetweenRows(int wanted) const {
    const QWidget* column = m_settingsScroller->widget();
    // The lowest row that ends above the wanted height; the divider goes
    // halfway down the gap to the row after it.
    int end = -1;
    std::vector<int> tops;
    for (const QWidget* row : column->findChildren<LabeledRow*>()) {
        if (!row->isVisibleTo(column)) continue;
        const int top = row->mapTo(column, QPoint(0, 0)).y();
        const int bottom = top + row->height();
        tops.push_back(top);
        if (bottom <= wanted) end = std::max(end, bottom);
    }
    // Up to a quarter under the least height, rather than through a row.
    if (end < stackedSettingsMinimumHeight * 3 / 4) return wanted;
    int next = wanted;
    for (const int top : tops)
        if (top >= end) next = std::min(next, top);
    return (end + next + 1) / 2;
}

void ContentView::placeDivider() {
    if (m_userDivided || m_splitter->orientation() != Qt::Horizontal) return;
    const int total = m_splitter->width() - m_splitter->handleWidth();
    const int wanted = std::max(outputMinimumWidth, m_preview->oneLineWidth() + 2 * columnInset);
    const int settings = std::clamp(total - wanted, settingsMinimumWidth, settingsIdealWidth);
    if (m_splitter->sizes().value(0) != settings) m_splitter->setSizes({settings, total - settings});
}

void ContentView::showStatus() {
    const auto& message = m_model.statusMessage();
    m_overlay->setMessage(message ? std::optional<QString>(reelkit::qs(*message)) : std::nullopt);
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // By the width, as the splitter will stack: it may not have had its
    // own resize yet.
    if (event->size().width() != event->oldSize().width())
        fitStackedHeight(event->size().width() < settingsMinimumWidth + outputMinimumWidth);
    placeDivider();
    m_overlay->place(width(), height());
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) m_statusTimer->setActive(true);
    QMetaObject::invokeMethod(this, &ContentView::dividePending, Qt::QueuedConnection);
}

// Leaving the page (not minimising the window) ends the status line.
void ContentView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) m_statusTimer->setActive(false);
}

} // namespace tarsil::app
