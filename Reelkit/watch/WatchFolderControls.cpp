#include "watch/WatchFolderControls.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

#include "design/DSButton.h"
#include "design/DSCard.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSInput.h"
#include "design/DSRow.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/DialogService.h"
#include "watch/WatchFolderEngine.h"
#include "watch/WatchIntervalPicker.h"
#include "watch/WatchLogList.h"

namespace reelkit {
namespace {

using Field = WatchFolderEngine::Field;
using StatusKind = WatchFolderEngine::Status::Kind;

constexpr int labelWidth = 132;

DSElidedLabel* elidedLabel(const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new DSElidedLabel(parent);
    label->setFont(font);
    DS::setTextColor(label, color);
    return label;
}

QWidget* hstack(QWidget* parent, int spacing, QHBoxLayout*& layout) {
    auto* row = new QWidget(parent);
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return row;
}

// The reset alert where the page gave no confirmation of its own; Return
// and Escape both keep the history.
bool askWithAlert(const QString& title, const QString& message) {
    AlertRequest request;
    request.message = title.toStdString();
    request.informativeText = message.toStdString();
    request.buttons = {"Reset", "Cancel"};
    request.warning = true;
    request.destructiveButton = 0;
    QtDialogService dialogs;
    return dialogs.ask(request) == 0;
}

} // namespace

WatchFolderWording WatchFolderWording::lutBurnIn() {
    return {QStringLiteral("Watch for new stills"),
            QStringLiteral("Automatically DivodAzeri new stills as LiveGrade exports them"),
            QStringLiteral("Choose a watch folder and load a LUT first"),
            QStringLiteral("Stills already exported from this watch folder will be processed again "
                           "the next time they are detected."),
            QStringLiteral("Process every")};
}

WatchFolderWording WatchFolderWording::housekeeping() {
    return {QStringLiteral("Watch for new files"),
            QStringLiteral("Automatically trash new .drx files as they appear"),
            QStringLiteral("Choose a watch folder first"),
            QStringLiteral(".drx files already trashed from this watch folder will be processed "
                           "again the next time they are detected."),
            QStringLiteral("Process every")};
}

WatchFolderWording WatchFolderWording::sync(int slot) {
    const QString n = QString::number(slot);
    return {QStringLiteral("Watch source for new files"),
            QStringLiteral("Automatically run Sync %1 when new files land in the source folder")
                .arg(n),
            QStringLiteral("Choose an existing source directory first"),
            QStringLiteral("Sync %1 will treat every file in the source as new again \u2014 the next "
                           "detection can trigger another auto-sync. Nothing is deleted; rsync "
                           "still copies only deltas.")
                .arg(n),
            QStringLiteral("Auto-sync every")};
}

/// The 7-point dot coloured by the engine's status.
class WatchFolderControls::StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(7, 7);
    }
    void setColor(const QColor& color) {
        if (color == m_color) return;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

WatchFolderControls::WatchFolderControls(WatchFolderEngine& engine, WatchFolderWording wording,
                                         Options options, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_wording(std::move(wording))
    , m_options(std::move(options)) {
    // The rows stack as the enclosing card would stack them.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    if (m_options.showsFolderRow) buildFolderRow();

    if (m_options.showsToggle) {
        m_toggle = new DSCheck(m_wording.toggleLabel, false, this);
        connect(m_toggle, &DSCheck::edited, this, &WatchFolderControls::watchToggled);
        column->addWidget(m_toggle, 0, Qt::AlignLeft);
    }

    buildResumePrompt();

    m_intervalRow = new DSRow(m_wording.intervalLabel, labelWidth, this);
    m_interval = new WatchIntervalPicker(m_state.intervalSeconds, m_intervalRow);
    DS::setAccessibleName(m_interval, m_wording.intervalLabel);
    connect(m_interval, &WatchIntervalPicker::edited, this, &WatchFolderControls::intervalEdited);
    m_intervalRow->addWidget(m_interval);
    column->addWidget(m_intervalRow);

    m_subfolders = new DSCheck(QStringLiteral("Include subfolders"), false, this);
    connect(m_subfolders, &DSCheck::edited, this, &WatchFolderControls::includeSubfoldersEdited);
    m_processExisting = new DSCheck(QStringLiteral("Process existing files on start"), true, this);
    connect(m_processExisting, &DSCheck::edited, this,
            &WatchFolderControls::processExistingOnStartEdited);
    m_resumeOnLaunch = new DSCheck(QStringLiteral("Resume watching on launch"), true, this);
    connect(m_resumeOnLaunch, &DSCheck::edited, this, &WatchFolderControls::resumeOnLaunchEdited);
    for (DSCheck* check : {m_subfolders, m_processExisting, m_resumeOnLaunch})
        column->addWidget(check, 0, Qt::AlignLeft);

    buildStatusRow();
    buildLogArea();

    m_reset = new DSButton(QStringLiteral("Reset processed history"), DSButton::Variant::ghost,
                           {.compact = true}, this);
    connect(m_reset, &DSButton::clicked, this, &WatchFolderControls::askReset);
    column->addWidget(m_reset, 0, Qt::AlignLeft);

    m_observer = m_engine.addObserver([this](Field field) {
        switch (field) {
        case Field::status:
            refreshStatus();
            refreshToggle();
            break;
        case Field::processedThisSession:
        case Field::lastExportDate: refreshCounts(); break;
        case Field::log: refreshLog(); break;
        case Field::lastError:
        case Field::isBatchRunning: break;
        }
    });

    refreshState();
    refreshStatus();
    refreshCounts();
    refreshLog();
}

WatchFolderControls::~WatchFolderControls() {
    m_engine.removeObserver(m_observer);
}

void WatchFolderControls::buildFolderRow() {
    m_folderRow = new DSRow(QStringLiteral("Folder"), labelWidth, this);
    m_folderField = new DSValueField(
        {}, {.placeholder = QStringLiteral("None selected"), .monospaced = true}, m_folderRow);
    m_folderRow->addWidget(m_folderField, 1);
    m_browse = new DSButton(QStringLiteral("Browse"), DSButton::Variant::ghost, {.compact = true},
                            m_folderRow);
    connect(m_browse, &DSButton::clicked, this, &WatchFolderControls::browseRequested);
    m_folderRow->addWidget(m_browse);
    layout()->addWidget(m_folderRow);
}

void WatchFolderControls::buildResumePrompt() {
    QHBoxLayout* row = nullptr;
    m_resumeRow = hstack(this, 8, row);
    auto* symbol = new QLabel(m_resumeRow);
    symbol->setPixmap(DS::iconPixmap(QStringLiteral("pause.circle"), 11, DS::Color::warn(),
                                     devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    m_resumeText = elidedLabel(DS::Font::system(11.5), DS::Color::text2(), m_resumeRow);
    row->addWidget(m_resumeText, 0, Qt::AlignVCenter);
    m_resume = new DSButton(QStringLiteral("Resume"), DSButton::Variant::primary,
                            {.compact = true}, m_resumeRow);
    connect(m_resume, &DSButton::clicked, this, &WatchFolderControls::resumeRequested);
    row->addWidget(m_resume, 0, Qt::AlignVCenter);
    row->addStretch(1);
    layout()->addWidget(m_resumeRow);
}

void WatchFolderControls::buildStatusRow() {
    QHBoxLayout* row = nullptr;
    QWidget* status = hstack(this, 8, row);
    m_dot = new StatusDot(status);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_statusText =
        elidedLabel(DS::Font::system(11.5, QFont::Medium), DS::Color::text2(), status);
    row->addWidget(m_statusText, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_processed = DS::makeLabel({}, DS::Font::monoMicro(), DS::Color::text3(), status);
    row->addWidget(m_processed, 0, Qt::AlignVCenter);
    m_lastExport = DS::makeLabel({}, DS::Font::monoMicro(), DS::Color::text4(), status);
    row->addWidget(m_lastExport, 0, Qt::AlignVCenter);
    layout()->addWidget(status);
}

void WatchFolderControls::buildLogArea() {
    // The card clips the scrolling rows to its rounded corners.
    auto* card = new DSCard(6, DS::Color::card2(), QColor(Qt::transparent), this);
    card->contentLayout()->setContentsMargins(0, 0, 0, 0);
    card->setFixedHeight(110);
    m_logArea = new QScrollArea(card);
    m_logArea->setFrameShape(QFrame::NoFrame);
    m_logArea->setWidgetResizable(true);
    m_logArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_logArea->viewport()->setAutoFillBackground(false);
    m_log = new WatchLogList;
    m_logArea->setWidget(m_log);
    // The scroll area fills its widget's background; the card shows through.
    m_log->setAutoFillBackground(false);
    card->addWidget(m_logArea);
    layout()->addWidget(card);
}

void WatchFolderControls::askReset() {
    const QString title = QStringLiteral("Reset processed history?");
    const bool confirmed = m_options.confirmReset
                               ? m_options.confirmReset(title, m_wording.resetMessage)
                               : askWithAlert(title, m_wording.resetMessage);
    if (confirmed) Q_EMIT resetHistoryRequested();
}

void WatchFolderControls::setState(const State& state) {
    if (state == m_state) return;
    m_state = state;
    refreshState();
}

void WatchFolderControls::refreshState() {
    if (m_folderField) m_folderField->setValue(m_state.folderDisplay);
    if (m_toggle) m_toggle->setOn(m_state.watching);
    refreshToggle();
    m_resumeRow->setVisible(m_state.isReadyToResume);
    static_cast<DSElidedLabel*>(m_resumeText)
        ->setFullText(QStringLiteral("Ready to watch ") + m_state.folderPath);
    m_interval->setSeconds(m_state.intervalSeconds);
    m_subfolders->setOn(m_state.includeSubfolders);
    m_processExisting->setOn(m_state.processExistingOnStart);
    m_resumeOnLaunch->setOn(m_state.resumeOnLaunch);
    m_reset->setEnabled(!m_state.folderPath.isEmpty());
}

void WatchFolderControls::refreshToggle() {
    if (!m_toggle) return;
    // A running watch can always be switched off, whatever the client says.
    const bool usable = m_state.canStart || m_engine.status().isActive();
    m_toggle->setEnabled(usable);
    m_toggle->setToolTip(usable ? m_wording.helpActive : m_wording.helpInactive);
}

QColor WatchFolderControls::statusColor() const {
    switch (m_engine.status().kind) {
    case StatusKind::processing: return DS::Color::accent();
    case StatusKind::error: return DS::Color::err();
    case StatusKind::waiting: return DS::Color::warn();
    case StatusKind::watching: return DS::Color::ok();
    case StatusKind::idle: break;
    }
    return DS::Color::text4();
}

void WatchFolderControls::refreshStatus() {
    m_dot->setColor(statusColor());
    static_cast<DSElidedLabel*>(m_statusText)
        ->setFullText(QString::fromStdString(m_engine.statusText()));
}

void WatchFolderControls::refreshCounts() {
    m_processed->setText(QString::number(m_engine.processedThisSession()) +
                         QStringLiteral(" processed"));
    const auto last = m_engine.lastExportDate();
    m_lastExport->setVisible(last.has_value());
    m_lastExport->setText(last ? QStringLiteral("last ") + watchTimeOfDay(*last) : QString());
}

void WatchFolderControls::refreshLog() {
    const auto& log = m_engine.log();
    m_logArea->parentWidget()->setVisible(!log.empty());
    m_log->setEntries(log);
}

} // namespace reelkit
