#include "stills/page/FrameExtractView.h"

#include <algorithm>
#include <functional>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "design/DSButton.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSSideBySide.h"
#include "design/DSTabBar.h"
#include "design/DSTokens.h"
#include "stills/FrameExtractViewModel.h"
#include "stills/lut_burn_in/LutBurnInViewParts.h"
#include "stills/page/FrameExtractCropSections.h"
#include "stills/page/FrameExtractInspectorSections.h"
#include "stills/page/FrameExtractListColumn.h"
#include "stills/page/FrameExtractOutputBar.h"
#include "stills/page/FrameExtractPreviewColumn.h"

namespace reelkit {

namespace {

constexpr int listWidth = 200;
constexpr int inspectorWidth = 452;
constexpr int previewMinimumWidth = 350;
constexpr int stackedListHeight = 200;
constexpr int stackedInspectorHeight = 460;
// Room for the drop hint, or for a still over its readouts.
constexpr int stackedPreviewHeight = 420;
// The preview under the list and the inspector, which still stand side by
// side: the two share what a laptop window shows above the output bar; the
// inspector's sections scroll in its part.
constexpr int sharedInspectorHeight = 200;

/// Fits the columns to the height the scroller shows, down to their least
/// height, then scrolls them. A scroll area left to resize its widget
/// itself gives a column of wrapping text the whole height that text would
/// like, so the preview under the inspector would always be pushed out of
/// view. Where every column stands on its own, each gets the height it
/// would like, as there. Where the preview stands under the list and the
/// inspector, the row above and the still share what is in view, about
/// half each, and the readouts follow in view where there is room and
/// below the fold where not: the whole still is seen without scrolling,
/// never only its top strip with the readouts pushing the rest away.
class StillsColumnsFit final : public QObject {
public:
    StillsColumnsFit(QScrollArea* scroller, DSSideBySide* columns, DSSideBySide* top,
                     FrameExtractPreviewColumn* preview)
        : QObject(scroller), m_scroller(scroller), m_columns(columns), m_top(top), m_preview(preview) {
        scroller->viewport()->installEventFilter(this);
        columns->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((watched == m_scroller->viewport() && event->type() == QEvent::Resize) ||
            (watched == m_columns && event->type() == QEvent::LayoutRequest))
            fit();
        return false;
    }

    void fit() {
        const QSize shown = m_scroller->viewport()->size();
        const int width = std::max(shown.width(), m_columns->minimumSizeHint().width());
        const bool stacked = m_columns->isStacked();
        const bool shared = stacked && !m_top->isStacked();
        const int sharedHeight = shared ? fitShared(shown.height(), width) : 0;
        if (!shared) {
            m_top->setMinimumHeight(0);
            m_top->setMaximumHeight(QWIDGETSIZE_MAX);
        }
        int height = std::max(m_columns->minimumSizeHint().height(), sharedHeight);
        if (stacked && m_top->isStacked() && m_columns->hasHeightForWidth())
            height = std::max(height, m_columns->heightForWidth(width));
        m_columns->resize(width, std::max(shown.height(), height));
    }

private:
    /// Sets the height of the row above the preview for a view `shown`
    /// high and returns the columns' height.
    int fitShared(int shown, int width) {
        const auto around = m_preview->heightsAroundStill(width);
        const int still = FrameExtractPreviewColumn::stillMinimumHeight;
        const int rule = std::max(m_columns->layout()->spacing(), 0);
        const int aboveReadouts = shown - rule - around.above;
        const bool readoutsInView = aboveReadouts - around.below >= sharedInspectorHeight + still;
        // Readouts scrolled away still leave the still its margin above the
        // fold, so it does not run into the output bar.
        const int room = aboveReadouts - (readoutsInView ? around.below : around.gap);
        const int most = std::max(sharedInspectorHeight, m_top->sizeHint().height());
        int top = std::clamp(room / 2, sharedInspectorHeight, most);
        top = std::max(sharedInspectorHeight, std::min(top, room - still));
        m_top->setFixedHeight(top);
        return top + rule + around.above + std::max(still, room - top) + around.below;
    }

    QScrollArea* m_scroller;
    DSSideBySide* m_columns;
    DSSideBySide* m_top;
    FrameExtractPreviewColumn* m_preview;
};

QWidget* stillsPageRow(QWidget* parent, QHBoxLayout*& row, int spacing) {
    auto* holder = new QWidget(parent);
    row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return holder;
}

QString stillsPageSubtitle(FrameExtractView::Mode mode) {
    return mode == FrameExtractView::Mode::extract
               ? QStringLiteral("Crop, resize & normalize your stills and frame grabs \u2014 no manual algebra")
               : QStringLiteral("Bake a LUT into LiveGrade LOG stills \u2014 tagged with the right colorspace");
}

// The inspector's tab pages: a column of sections, 18 apart, that grows
// with its content.
QWidget* stillsPageTab(QWidget* parent, std::initializer_list<QWidget*> sections) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    for (QWidget* section : sections) {
        section->setParent(page);
        column->addWidget(section);
    }
    return page;
}

} // namespace

FrameExtractView::FrameExtractView(FrameExtractViewModel& model, Options options, QWidget* parent)
    : QWidget(parent), m_model(model), m_options(std::move(options)) {
    // No window title of its own: the window keeps "Reelkit".
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    m_head = new DSPageHead(QStringLiteral("FrameExtract"), stillsPageSubtitle(m_mode), this);
    QHBoxLayout* actions = nullptr;
    auto* actionsHolder = stillsPageRow(m_head, actions, 12);
    m_modeBar = new DSTabBar({{static_cast<int>(Mode::extract), QStringLiteral("Extract")},
                              {static_cast<int>(Mode::lutBurnIn), QStringLiteral("DivodAzeri")}},
                             false, actionsHolder);
    m_modeBar->setSelection(static_cast<int>(m_mode));
    connect(m_modeBar, &DSTabBar::edited, this, [this](const QVariant& value) { setMode(static_cast<Mode>(value.toInt())); });
    actions->addWidget(m_modeBar, 0, Qt::AlignVCenter);
    QHBoxLayout* extractActions = nullptr;
    m_extractActions = stillsPageRow(actionsHolder, extractActions, 8);
    m_addFiles = new DSButton(QStringLiteral("Add Files"), DSButton::Variant::neutral, {QStringLiteral("plus"), true},
                              m_extractActions);
    connect(m_addFiles, &DSButton::clicked, &m_model, &FrameExtractViewModel::addFilesViaPanel);
    m_addFolder = new DSButton(QStringLiteral("Add Folder"), DSButton::Variant::neutral,
                               {QStringLiteral("folder"), true}, m_extractActions);
    connect(m_addFolder, &DSButton::clicked, &m_model, &FrameExtractViewModel::addFolderViaPanel);
    m_clear = new DSButton(QStringLiteral("Clear"), DSButton::Variant::ghost, {{}, true}, m_extractActions);
    connect(m_clear, &DSButton::clicked, &m_model, &FrameExtractViewModel::clearJobs);
    for (DSButton* button : {m_addFiles, m_addFolder, m_clear}) extractActions->addWidget(button, 0, Qt::AlignVCenter);
    actions->addWidget(m_extractActions, 0, Qt::AlignVCenter);
    // The LUT burn-in buttons are made with that mode, the first time it
    // shows: they need its view model, which is made on first use.
    QHBoxLayout* lutActions = nullptr;
    m_lutActions = stillsPageRow(actionsHolder, lutActions, 8);
    m_lutActions->hide();
    actions->addWidget(m_lutActions, 0, Qt::AlignVCenter);
    m_head->addAction(actionsHolder);
    page->addWidget(m_head);

    m_body = new QStackedLayout;
    page->addLayout(m_body, 1);

    // The extract body: list, inspector and preview over the output bar.
    // The three columns stand side by side where the window is wide enough
    // for their widths; narrower, the preview goes under the list and the
    // inspector, then all three stack, and the columns scroll down above
    // the output bar, which stays in view.
    m_extract = new QWidget(this);
    auto* extract = new QVBoxLayout(m_extract);
    extract->setContentsMargins(0, 0, 0, 0);
    extract->setSpacing(0);
    auto* columnsScroll = new QScrollArea(m_extract);
    columnsScroll->setFrameShape(QFrame::NoFrame);
    columnsScroll->setFocusPolicy(Qt::NoFocus);
    columnsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    columnsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    columnsScroll->viewport()->setAutoFillBackground(false);
    // It takes the height the head and the output bar leave, whatever its
    // columns would like: they scroll inside it.
    columnsScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_columns = new DSSideBySide(0);
    m_columns->setFillHeight(true);
    m_columns->setRules(true);
    m_columns->setStackBelow(listWidth + 1 + inspectorWidth + 1 + previewMinimumWidth);
    auto* listAndInspector = new DSSideBySide(0);
    listAndInspector->setFillHeight(true);
    listAndInspector->setRules(true);
    listAndInspector->setStackBelow(listWidth + 1 + inspectorWidth);
    m_list = new FrameExtractListColumn(m_model, listAndInspector);
    listAndInspector->addWidget(m_list, 0, listWidth);

    auto* inspector = new QWidget(listAndInspector);
    auto* inspectorColumn = new QVBoxLayout(inspector);
    inspectorColumn->setContentsMargins(18, 18, 18, 18);
    inspectorColumn->setSpacing(14);
    m_inspectorBar = new DSTabBar({{static_cast<int>(InspectorTab::preset), QStringLiteral("Preset")},
                                   {static_cast<int>(InspectorTab::crop), QStringLiteral("Crop")},
                                   {static_cast<int>(InspectorTab::resize), QStringLiteral("Resize")},
                                   {static_cast<int>(InspectorTab::remap), QStringLiteral("Remap")}},
                                  true, inspector);
    connect(m_inspectorBar, &DSTabBar::edited, this,
            [this](const QVariant& value) { setInspectorTab(static_cast<InspectorTab>(value.toInt())); });
    inspectorColumn->addWidget(m_inspectorBar);
    m_inspectorScroll = new QScrollArea(inspector);
    m_inspectorScroll->setFrameShape(QFrame::NoFrame);
    m_inspectorScroll->setWidgetResizable(true);
    m_inspectorScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_inspectorScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_inspectorScroll->viewport()->setAutoFillBackground(false);
    auto* tabs = new QWidget(m_inspectorScroll);
    auto* tabsColumn = new QVBoxLayout(tabs);
    tabsColumn->setContentsMargins(0, 0, 0, 0);
    tabsColumn->setSpacing(0);
    m_tabPages = {
        stillsPageTab(tabs, {new FrameExtractPresetSection(m_model)}),
        stillsPageTab(tabs, {new FrameExtractTargetSection(m_model), new FrameExtractCropSection(m_model),
                             new FrameExtractTwoPassSection(m_model)}),
        stillsPageTab(tabs, {new FrameExtractResizeSection(m_model)}),
        stillsPageTab(tabs, {new FrameExtractImageMapperSection(m_model)}),
    };
    // Only the open tab is shown, so the scroll range follows its length.
    for (QWidget* tab : m_tabPages) tabsColumn->addWidget(tab);
    tabsColumn->addStretch(1);
    m_inspectorScroll->setWidget(tabs);
    inspectorColumn->addWidget(m_inspectorScroll, 1);
    listAndInspector->addWidget(inspector, 1);
    m_columns->addWidget(listAndInspector, 0, listWidth + 1 + inspectorWidth);

    m_preview = new FrameExtractPreviewColumn(m_model, m_options.thumbnailReader, m_columns);
    m_preview->setMinimumWidth(previewMinimumWidth);
    m_columns->addWidget(m_preview, 1);
    columnsScroll->setWidgetResizable(false);
    columnsScroll->setWidget(m_columns);
    auto* fit = new StillsColumnsFit(columnsScroll, m_columns, listAndInspector, m_preview);
    extract->addWidget(columnsScroll, 1);
    // Stacked, the columns no longer share the window's height: each gets
    // a height of its own to show its part.
    const auto fitHeights = [this, listAndInspector, inspector] {
        const bool stacked = m_columns->isStacked();
        const bool allStacked = stacked && listAndInspector->isStacked();
        m_list->setMinimumHeight(allStacked ? stackedListHeight : 0);
        inspector->setMinimumHeight(allStacked ? stackedInspectorHeight : stacked ? sharedInspectorHeight : 0);
        m_preview->setMinimumHeight(allStacked ? stackedPreviewHeight : 0);
    };
    connect(m_columns, &DSSideBySide::stackedChanged, this, fitHeights);
    connect(listAndInspector, &DSSideBySide::stackedChanged, this, fitHeights);
    connect(m_columns, &DSSideBySide::stackedChanged, fit, &StillsColumnsFit::fit);
    connect(listAndInspector, &DSSideBySide::stackedChanged, fit, &StillsColumnsFit::fit);
    m_bar = new FrameExtractOutputBar(m_model, m_extract);
    extract->addWidget(m_bar);
    // The LUT burn-in mode adds its own when it is first shown; the keys
    // act on the mode that is shown.
    DSPageActions::of(this)->addMain(m_bar->processButton());
    DSPageActions::of(this)->addStop(m_bar->cancelButton());
    m_body->addWidget(m_extract);

    connect(&m_model, &FrameExtractViewModel::jobsChanged, this, &FrameExtractView::refreshHead);
    setInspectorTab(m_tab);
    m_inspectorBar->setSelection(static_cast<int>(m_tab));
    refreshHead();
}

void FrameExtractView::setMode(Mode mode) {
    if (mode == m_mode) return;
    m_mode = mode;
    m_modeBar->setSelection(static_cast<int>(mode));
    if (mode == Mode::lutBurnIn && !m_lutBurnIn) {
        LutBurnInViewModel& lut = m_model.lutBurnIn();
        m_lutBurnIn = new LutBurnInView(lut, m_options.confirmReset, this);
        m_body->addWidget(m_lutBurnIn);
        DSPageActions::of(this)->addMain(m_lutBurnIn->outputBar()->exportButton());
        DSPageActions::of(this)->addStop(m_lutBurnIn->outputBar()->cancelButton());
        auto* lutActions = static_cast<QHBoxLayout*>(m_lutActions->layout());
        m_addStills = new DSButton(QStringLiteral("Add Stills"), DSButton::Variant::neutral,
                                   {QStringLiteral("plus"), true}, m_lutActions);
        connect(m_addStills, &DSButton::clicked, &lut, &LutBurnInViewModel::addStillsViaPanel);
        m_clearStills = new DSButton(QStringLiteral("Clear"), DSButton::Variant::ghost, {{}, true}, m_lutActions);
        connect(m_clearStills, &DSButton::clicked, &lut, &LutBurnInViewModel::clearJobs);
        lutActions->addWidget(m_addStills, 0, Qt::AlignVCenter);
        lutActions->addWidget(m_clearStills, 0, Qt::AlignVCenter);
        connect(&lut, &LutBurnInViewModel::jobsChanged, this, &FrameExtractView::refreshHead);
    }
    if (mode == Mode::extract) {
        // The preview comes back as the crop overlay, as if built anew.
        m_preview->setPreviewMode(FrameExtractPreviewColumn::PreviewMode::overlay);
        m_body->setCurrentWidget(m_extract);
    } else {
        m_body->setCurrentWidget(m_lutBurnIn);
    }
    m_head->setSubtitle(stillsPageSubtitle(mode));
    refreshHead();
}

void FrameExtractView::setInspectorTab(InspectorTab tab) {
    m_tab = tab;
    m_inspectorBar->setSelection(static_cast<int>(tab));
    for (std::size_t i = 0; i < m_tabPages.size(); ++i)
        m_tabPages[i]->setVisible(static_cast<InspectorTab>(i) == tab);
}

void FrameExtractView::refreshHead() {
    const bool extract = m_mode == Mode::extract;
    m_extractActions->setVisible(extract);
    m_lutActions->setVisible(!extract);
    m_clear->setEnabled(!m_model.jobs().empty());
    // The LUT burn-in view model is read only once its mode was shown.
    if (m_clearStills) m_clearStills->setEnabled(!m_model.lutBurnIn().jobs().empty());
}

} // namespace reelkit
