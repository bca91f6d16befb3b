/*
 * Lays out the DiskSpeed page and keeps it in step with its view model. The constructor builds the
 * sections, connects the model's signals to refresh methods, then runs those once for the first
 * display. Clicks on Start, Stop and cleanup go straight to the model, and the page changes only
 * when the model signals back and a refresh reads its state again. The refresh methods write to
 * widgets the build methods created, so building has to come first. Result cards are matched to
 * targets by position and rebuilt only when the list of target ids changes.
 */
#include "disk_speed/page/DiskSpeedView.h"

#include <algorithm>
#include <optional>

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>

#include "core/LogBuffer.h"
#include "design/DSButton.h"
#include "design/DSCard.h"
#include "design/DSCheck.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSSection.h"
#include "design/DSStatePill.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/FlowLayout.h"
#include "design/LogView.h"
#include "design/WrappingHStack.h"
#include "disk_speed/page/DiskSpeedComponents.h"
#include "disk_speed/page/DiskSpeedViewModel.h"

namespace reelkit {

namespace detail {

DSSection* diskSpeedSection(const QString& label, const QString& icon) {
    auto* section = new DSSection(label, DSSection::Options{icon, false});
    return section;
}

DSButton* diskSpeedButton(const QString& title, DSButton::Variant variant, const QString& icon = {},
                          bool compact = false) {
    return new DSButton(title, variant, DSButton::Options{icon, compact});
}

// A row of controls from the leading edge that wraps onto further lines in
// a narrow page rather than running past its side.
QWidget* diskSpeedRow(std::initializer_list<QWidget*> items, int spacing, bool = true) {
    auto* row = new WrappingHStack(spacing);
    row->flowLayout()->setCentredRows(true);
    for (auto* item : items)
        row->addWidget(item);
    return row;
}

} // namespace detail

using detail::diskSpeedButton;
using detail::diskSpeedRow;
using detail::diskSpeedSection;

// The model is held by reference and must outlive the view. The connections use the view as their
// context, so they end by themselves when the view is destroyed.
DiskSpeedView::DiskSpeedView(DiskSpeedViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setWindowTitle(QStringLiteral("DiskSpeed"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new DSPageHead(
        QStringLiteral("DiskSpeed"),
        QStringLiteral(
            "Measure sustained disk read/write speed for high-bandwidth video workflows.")));
    auto* body = new DSPageBody;
    page->addWidget(body, 1);
    // Calls inside braces run from left to right, so the sections are built in the order in which
    // they appear on the page. The refresh methods below need their widgets, so nothing may
    // refresh before this loop is done.
    for (auto* section : {buildControls(), buildResults(), buildDirectories(), buildVolumes(),
                          buildSettings(), buildActivityLog()})
        body->addWidget(section);

    // Controls are refreshed along with the settings because the caption beside the buttons says
    // whether directories run simultaneously or sequentially.
    connect(&m_model, &DiskSpeedViewModel::settingsChanged, this, [this] {
        refreshSettings();
        refreshControls();
    });
    // Starting or stopping changes more than the buttons: the speed tiles fall back to a dash
    // outside a run, so the results are refreshed as well.
    connect(&m_model, &DiskSpeedViewModel::isRunningChanged, this, [this] {
        refreshSettings();
        refreshControls();
        refreshResults();
        refreshDirectories();
        refreshVolumes();
    });
    connect(&m_model, &DiskSpeedViewModel::targetStatesChanged, this, [this] {
        refreshControls();
        refreshResults();
        refreshDirectories();
        refreshVolumes();
    });
    connect(&m_model, &DiskSpeedViewModel::mountedVolumesChanged, this,
            &DiskSpeedView::refreshVolumes);
    // Signals report only changes, so the model's present state has to be read once by hand.
    // Otherwise the page would stay at its built defaults until something happened.
    refreshSettings();
    refreshControls();
    refreshResults();
    refreshDirectories();
    refreshVolumes();
}

std::vector<DSSection*> DiskSpeedView::sections() const {
    return m_sections;
}

// ---- controls ------------------------------------------------------------------

QWidget* DiskSpeedView::buildControls() {
    auto* section =
        diskSpeedSection(QStringLiteral("Start/Stop Controls"), QStringLiteral("speedometer"));
    section->setObjectName(QStringLiteral("controls"));
    m_runPill = new DSStatePill(QStringLiteral("Idle"), DSStatePill::State::idle);
    section->addHeadRight(m_runPill);
    m_start = diskSpeedButton(QStringLiteral("Start"), DSButton::Variant::primary);
    m_stop = diskSpeedButton(QStringLiteral("Stop"), DSButton::Variant::danger);
    m_cleanup = diskSpeedButton(QStringLiteral("Remove old DiskSpeed test files"),
                                DSButton::Variant::ghost, QStringLiteral("trash"));
    m_runCaption = diskSpeedPlainLabel({}, DS::Font::xsmall(), DS::Color::text3());
    auto* row = diskSpeedRow({m_start, m_stop, m_cleanup}, 8);
    DSPageActions::of(this)->addMain(m_start);
    DSPageActions::of(this)->addStop(m_stop);
    // The cast is valid because diskSpeedRow creates a WrappingHStack. Adding the caption to the
    // same row lets it wrap along with the buttons in a narrow page.
    static_cast<WrappingHStack*>(row)->addWidget(m_runCaption);
    section->addWidget(row);
    connect(m_start, &DSButton::clicked, &m_model, &DiskSpeedViewModel::startTesting);
    connect(m_stop, &DSButton::clicked, &m_model, &DiskSpeedViewModel::stopTesting);
    connect(m_cleanup, &DSButton::clicked, &m_model, &DiskSpeedViewModel::cleanupOldTestFiles);
    m_sections.push_back(section);
    return section;
}

// Derives every control from the model and remembers nothing itself, so it can be called at any
// time and in any order with the other refreshes.
void DiskSpeedView::refreshControls() {
    const bool running = m_model.isRunning();
    const bool targets = !m_model.targetStates().empty();
    m_runPill->setText(running ? QStringLiteral("Running") : QStringLiteral("Idle"));
    m_runPill->setState(running ? DSStatePill::State::warn : DSStatePill::State::idle);
    // Start needs three things: no run in progress, at least one target, and no Spotlight job
    // pending. With two targets and one job it stays disabled and the tooltip below gives the
    // reason; once the count is 0, the next refresh enables it.
    m_start->setEnabled(!running && targets && m_model.activeSpotlightJobs() <= 0);
    m_start->setToolTip(
        m_model.activeSpotlightJobs() > 0
            ? QStringLiteral(
                  "Waiting for the Spotlight state change to finish on the target drives.")
            : QStringLiteral("Run the speed test on every target directory."));
    m_stop->setEnabled(running);
    // Cleanup is barred during a run, when the test files are in use, and without targets, when
    // there is no directory to look in.
    m_cleanup->setEnabled(!running && targets);
    m_runCaption->setText(m_model.settings().runSimultaneously
                              ? QStringLiteral("Directories run simultaneously.")
                              : QStringLiteral("Directories run sequentially."));
}

// ---- results -------------------------------------------------------------------

namespace {

// Hands the figure's label back through the reference so the caller can update it later. The label
// is assigned before readAsPair, which needs it to join title and figure for screen readers.
QWidget* speedTile(const QString& title, const QString& icon, QLabel*& value) {
    auto* tile = new DSCard(6, DS::Color::panel(), DS::Color::border1());
    tile->setFixedWidth(220);
    auto* column = tile->contentLayout();
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto* glyph = new QLabel;
    glyph->setPixmap(DS::iconPixmap(icon, 11, DS::Color::accent(), glyph->devicePixelRatioF()));
    column->addWidget(diskSpeedRow(
        {glyph, diskSpeedPlainLabel(title.toUpper(), DS::Font::micro(), DS::Color::text3())}, 6));
    value = diskSpeedPlainLabel({}, DS::Font::monospaced(24, QFont::DemiBold), DS::Color::text1());
    column->addWidget(value);
    // Heard as "Current Write: 640 MB/s", or "none" for the dash.
    DS::readAsPair(tile, title, value);
    return tile;
}

} // namespace

QWidget* DiskSpeedView::buildResults() {
    // The chart symbol has no drawing here; the gauge says the same.
    auto* section =
        diskSpeedSection(QStringLiteral("Results"), QStringLiteral("gauge.with.needle"));
    section->setObjectName(QStringLiteral("results"));
    section->addWidget(
        diskSpeedRow({speedTile(QStringLiteral("Current Write"),
                                QStringLiteral("square.and.arrow.down"), m_currentWrite),
                      speedTile(QStringLiteral("Current Read"),
                                QStringLiteral("square.and.arrow.up"), m_currentRead)},
                     12));
    // The note, the comparison and the card list are all created here and stay for good;
    // refreshResults decides which of them show.
    section->addWidget(new DSDivider);
    m_noResults =
        new DSMutedNote(QStringLiteral("Results will appear after target directories are added."));
    section->addWidget(m_noResults);
    m_comparison = new DiskSpeedComparisonSummary;
    section->addWidget(m_comparison);
    auto* cards = new QWidget;
    m_cardList = new QVBoxLayout(cards);
    m_cardList->setContentsMargins(0, 0, 0, 0);
    m_cardList->setSpacing(12);
    section->addWidget(cards);
    m_sections.push_back(section);
    return section;
}

QString DiskSpeedView::currentWriteText() const {
    return m_currentWrite->text();
}

QString DiskSpeedView::currentReadText() const {
    return m_currentRead->text();
}

// Updates tiles, comparison and cards from one reading of the model. The cards are put right
// before they are filled, since the last loop indexes m_cards by target position.
void DiskSpeedView::refreshResults() {
    const auto& targets = m_model.targetStates();
    // A current speed exists only while some target writes (reads): outside
    // a run, or while every target is in the other pass, the tile shows "—"
    // rather than 0.0 beside a card's measured figure.
    const bool running = m_model.isRunning();
    // Empty means that no target is in that pass, which differs from a speed of 0: a target that
    // has just begun writing gives "0.0" where an empty value gives a dash. With two targets
    // writing at 410 and 640 the tile shows 640, the fastest and not the sum.
    std::optional<double> writing;
    std::optional<double> reading;
    for (const auto& t : targets) {
        if (DiskSpeedPageText::isWriting(t)) writing = std::max(writing.value_or(0.0), t.currentWriteMBs);
        if (DiskSpeedPageText::isReading(t)) reading = std::max(reading.value_or(0.0), t.currentReadMBs);
    }
    m_currentWrite->setText(running && writing ? DiskSpeedPageText::speed(*writing) : QStringLiteral("\u2014"));
    m_currentRead->setText(running && reading ? DiskSpeedPageText::speed(*reading) : QStringLiteral("\u2014"));
    m_noResults->setVisible(targets.empty());
    // A comparison needs at least two targets. It is filled even while hidden, so it is already
    // correct when a second one is added.
    m_comparison->setVisible(targets.size() >= 2);
    m_comparison->setTargets(m_model.fastestCurrentWriteResult(),
                             m_model.fastestCurrentReadResult(), m_model.highestPeakWriteResult(),
                             m_model.highestPeakReadResult());
    std::vector<Uuid> ids;
    for (const auto& t : targets)
        ids.push_back(t.id);
    // Comparing the ids in order catches targets added, removed or moved. When they are unchanged
    // the cards are kept, so frequent speed updates do not rebuild widgets or drop a path the user
    // has selected.
    if (ids != m_cardIds) {
        for (auto* card : m_cards) {
            // Hidden first, as a widget without a parent counts as a window of its own. Dropping
            // the parent takes the card out of the layout at once, while deleteLater puts off the
            // destruction until control is back in the event loop, so a card still handling an
            // event is not deleted under it.
            card->hide();
            card->setParent(nullptr);
            card->deleteLater();
        }
        m_cards.clear();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            auto* card = new DiskSpeedResultCard;
            m_cardList->addWidget(card);
            m_cards.push_back(card);
        }
        m_cardIds = ids;
    }
    // One maximum for all cards gives their bars a common scale: with a maximum of 800, a target
    // at 400 fills half its bar.
    const double maxWrite = m_model.maxVisibleWriteMBs();
    const double maxRead = m_model.maxVisibleReadMBs();
    QStringList paths;
    for (const auto& target : targets) paths << QString::fromStdString(target.directoryURL.string());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        QStringList others = paths;
        // Removed by position and not by value, so if two targets share a directory each still
        // finds the other's path in its list.
        others.removeAt(static_cast<qsizetype>(i));
        m_cards[i]->setOtherPaths(others);
        m_cards[i]->setTarget(targets[i], maxWrite, maxRead);
    }
}

// ---- activity log ----------------------------------------------------------------

QWidget* DiskSpeedView::buildActivityLog() {
    auto* section =
        diskSpeedSection(QStringLiteral("Activity Log"), QStringLiteral("list.bullet.rectangle"));
    section->setObjectName(QStringLiteral("activityLog"));
    auto* panel = new DSLogPanel(m_model.log());
    // The panel is given the model's log when it is built, and none of the refresh methods
    // connected in the constructor is needed for it. The height limits keep a long log from
    // pushing the page ever further down.
    panel->setMinimumHeight(140);
    panel->setMaximumHeight(220);
    section->addWidget(panel);
    m_clearLog = diskSpeedButton(QStringLiteral("Clear Log"), DSButton::Variant::ghost, {}, true);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(m_clearLog);
    section->addWidget(row);
    connect(m_clearLog, &DSButton::clicked, this, [this] {
        // Ignored during a run, so that the entries of a run in progress are kept.
        if (m_model.isRunning()) return;
        m_model.log().clear();
        // Written after the clearing, or it would be wiped with the rest. The log then holds one
        // line that says why it is otherwise empty.
        m_model.log().append(LogSeverity::info, QStringLiteral("DiskSpeed status cleared."));
    });
    m_sections.push_back(section);
    return section;
}

} // namespace reelkit
