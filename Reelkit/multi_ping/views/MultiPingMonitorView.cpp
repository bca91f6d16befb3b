/*
 * Builds the monitor page, a column of header card, preset bar, device table and summary counts,
 * and keeps its texts in step with the view model. Changes to the device list, monitoring state or
 * status message refresh the texts at once, and changed settings restyle the page first. Results
 * of single devices can come in bursts, so they go through scheduleRefresh, which folds them into
 * one queued refresh. The pill stores no state and reads the view model whenever it is measured or
 * painted.
 */
#include "multi_ping/views/MultiPingMonitorView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "multi_ping/view_model/MultiPingViewModel.h"
#include "multi_ping/views/MultiPingDeviceTableView.h"
#include "multi_ping/views/MultiPingPresetBarView.h"
#include "multi_ping/views/MultiPingWidgets.h"

namespace reelkit {

namespace {

using MonitorColor = MultiPingTheme::ColorRole;
using MonitorFont = MultiPingTheme::FontRole;

/// RUNNING on the up colour, or IDLE on the button face; a plain outlined
/// rectangle.
class MultiPingStatusPill final : public QWidget {
public:
    explicit MultiPingStatusPill(MultiPingViewModel& viewModel, QWidget* parent)
        : QWidget(parent), m_viewModel(viewModel) {
        // Fixed both ways, so the pill is exactly its size hint. Whoever changes its text or font
        // has to call updateGeometry, as refresh and restyle do.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QString text() const {
        return m_viewModel.isMonitoring() ? QStringLiteral("RUNNING") : QStringLiteral("IDLE");
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(theme().font(MonitorFont::pill));
        // A text 50 wide and 14 high gives a pill of 74 by 24.
        return {12 + metrics.horizontalAdvance(text()) + 12, 5 + metrics.height() + 5};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto t = theme();
        const bool running = m_viewModel.isMonitoring();
        QPainter painter(this);
        painter.fillRect(rect(), running ? t.color(MultiPingStatus::up)
                                         : t.color(MonitorColor::buttonFace));
        painter.setPen(t.color(MonitorColor::outline));
        // Moved in by half a pixel so that the one-pixel line runs along pixel centres and stays
        // inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setFont(t.font(MonitorFont::pill));
        painter.setPen(running ? t.color(MonitorColor::pageBackground)
                               : t.color(MonitorColor::valueText));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    MultiPingTheme theme() const { return MultiPingTheme::of(m_viewModel.settings()); }
    MultiPingViewModel& m_viewModel;
};

} // namespace

MultiPingMonitorView::MultiPingMonitorView(MultiPingViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel) {
    // A function, not a stored theme, so labels and cards can ask for the current look again after
    // a settings change. It holds the view model by reference, which therefore has to outlive
    // them.
    const MultiPingThemeSource theme = [&viewModel] { return MultiPingTheme::of(viewModel.settings()); };

    auto* header = new MultiPingCard(theme, this);
    m_title = new MultiPingLabel(theme, MonitorFont::pageTitle, MonitorColor::valueText, header);
    m_title->setText(QStringLiteral("MultiPing"));
    m_pill = new MultiPingStatusPill(viewModel, header);
    m_monitoring = new MultiPingLabel(theme, MonitorFont::monitoringLine, MonitorColor::labelText, header);
    m_status = new MultiPingLabel(theme, MonitorFont::caption, MonitorColor::mutedText, header);
    // The last status names a device and its host as typed, however long:
    // the line wraps rather than widen the page.
    m_status->setWordWrap(true);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(12, 12, 12, 12);
    headerColumn->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(m_title, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    titleRow->addWidget(m_pill);
    headerColumn->addLayout(titleRow);
    headerColumn->addWidget(m_monitoring);
    headerColumn->addWidget(m_status);

    m_presetBar = new MultiPingPresetBarView(viewModel, this);
    // Without vertical scrolling the table is as tall as its rows, and the page grows with the
    // number of devices.
    m_table = new MultiPingDeviceTableView(viewModel, false, this);

    auto* summary = new MultiPingCard(theme, this);
    m_up = new MultiPingLabel(theme, MonitorFont::summary, MonitorColor::checkFill, summary);
    m_down = new MultiPingLabel(theme, MonitorFont::summary, MonitorColor::danger, summary);
    m_error = new MultiPingLabel(theme, MonitorFont::summary, MonitorColor::warning, summary);
    m_total = new MultiPingLabel(theme, MonitorFont::summary, MonitorColor::labelText, summary);
    auto* summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(14, 14, 14, 14);
    summaryRow->setSpacing(18);
    summaryRow->addWidget(m_up);
    summaryRow->addWidget(m_down);
    summaryRow->addWidget(m_error);
    summaryRow->addStretch(1);
    summaryRow->addWidget(m_total);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(header);
    column->addWidget(m_presetBar);
    column->addWidget(m_table);
    column->addWidget(summary);
    // Takes the spare height, so a short page stays packed at the top instead of spreading its
    // parts.
    column->addStretch(1);

    connect(&viewModel, &MultiPingViewModel::settingsChanged, this, [this] {
        restyle();
        refresh();
    });
    // The list works because the three signals have the same pointer type; one with other
    // parameters needs its own connect.
    for (auto signal : {&MultiPingViewModel::devicesChanged, &MultiPingViewModel::monitoringChanged,
                        &MultiPingViewModel::statusMessageChanged})
        connect(&viewModel, signal, this, &MultiPingMonitorView::refresh);
    connect(&viewModel, &MultiPingViewModel::deviceChanged, this,
            &MultiPingMonitorView::scheduleRefresh);
    // The signals report later changes only, so the first look and texts are set here.
    restyle();
    refresh();
}

QString MultiPingMonitorView::monitoringLine(std::size_t devices, double refreshIntervalSeconds) {
    // Two significant digits without trailing zeros: 1.0 becomes "1", 0.5 stays "0.5". The
    // singular is chosen by this text, not by the number, so 1.04 also reads "1 second".
    const std::string seconds = fmt::format("{:.2g}", refreshIntervalSeconds);
    return QString::fromStdString(fmt::format("Monitoring {} {} with refresh every {} {}", devices,
                                              devices == 1 ? "host" : "hosts", seconds,
                                              seconds == "1" ? "second" : "seconds"));
}

QString MultiPingMonitorView::monitoringLine() const {
    // Read back from the label, so it is the line as of the last refresh, whereas pillText asks
    // the view model afresh.
    return m_monitoring->text();
}

QString MultiPingMonitorView::pillText() const {
    // The cast holds because the constructor puts a MultiPingStatusPill, and nothing else, in this
    // member.
    return static_cast<MultiPingStatusPill*>(m_pill)->text();
}

QStringList MultiPingMonitorView::summaryTexts() const {
    return {m_up->text(), m_down->text(), m_error->text(), m_total->text()};
}

// The first change queues a refresh and later ones return early until it has run, so a hundred
// results in one pass of the event loop update the labels once. With this view as context, Qt
// drops the queued call if the view is destroyed first.
void MultiPingMonitorView::scheduleRefresh() {
    if (m_refreshPending) return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void MultiPingMonitorView::refresh() {
    // Cleared before the work, so a change arriving from here on queues a new refresh. A direct
    // call may clear it while one is still queued; that one then merely sets the same texts again.
    m_refreshPending = false;
    const auto& devices = m_viewModel.devices();
    m_monitoring->setText(monitoringLine(devices.size(), m_viewModel.settings().refreshIntervalSeconds));
    m_status->setText(QString::fromStdString(m_viewModel.statusMessage()));
    m_up->setText(QStringLiteral("UP: %1").arg(m_viewModel.upCount()));
    m_down->setText(QStringLiteral("DOWN: %1").arg(m_viewModel.downCount()));
    m_error->setText(QStringLiteral("ERROR: %1").arg(m_viewModel.errorCount()));
    m_total->setText(QStringLiteral("TOTAL: %1").arg(devices.size()));
    // RUNNING and IDLE differ in width, so the layout has to measure the pill again besides
    // repainting it.
    m_pill->updateGeometry();
    m_pill->update();
}

void MultiPingMonitorView::restyle() {
    for (auto* label : {m_title, m_monitoring, m_status, m_up, m_down, m_error, m_total})
        label->restyle();
    // The counts take the status colours of the look.
    const MultiPingTheme theme = MultiPingTheme::of(m_viewModel.settings());
    // These replace the colour roles the constructor gave the three counts; the total keeps its
    // role.
    m_up->setColorOverride(theme.color(MultiPingStatus::up));
    m_down->setColorOverride(theme.color(MultiPingStatus::down));
    m_error->setColorOverride(theme.color(MultiPingStatus::error));
    // The pill's font comes from the theme, so a new look can change its size even when its text
    // stays the same.
    m_pill->updateGeometry();
    update();
}

} // namespace reelkit
