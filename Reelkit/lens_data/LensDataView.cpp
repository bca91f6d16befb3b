#include "lens_data/LensDataView.h"

#include <algorithm>

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

#include "design/DSButton.h"
#include "design/DSElidedLabel.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSSection.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/LogView.h"
#include "lens_data/LensDataViewModel.h"
#include "platform/QtText.h"

namespace reelkit {
namespace {

using Unit = LensDataEngine::Unit;

} // namespace

LensDataView::LensDataView(LensDataViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setWindowTitle(QStringLiteral("ZodevazIdad"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(
        new DSPageHead(QStringLiteral("ZodevazIdad"),
                       QStringLiteral("Convert Preston FI+Z lens-metadata XML to CSV.")));
    auto* body = new DSPageBody;
    page->addWidget(body, 1);
    body->addWidget(buildFiles());
    body->addWidget(buildOptions());
    body->addWidget(buildStatus());

    connect(&m_model, &LensDataViewModel::importedFilesChanged, this, &LensDataView::refreshFiles);
    connect(&m_model, &LensDataViewModel::settingsChanged, this, &LensDataView::refreshUnit);
    refreshFiles();
    refreshUnit();
}

QWidget* LensDataView::buildFiles() {
    auto* section = new DSSection(QStringLiteral("Imported XML Files"),
                                  DSSection::Options{QStringLiteral("doc.text"), false});
    section->setObjectName(QStringLiteral("files"));
    auto* import = new DSButton(QStringLiteral("Import XML\u2026"), DSButton::Variant::ghost,
                                DSButton::Options{QStringLiteral("plus"), true});
    import->setObjectName(QStringLiteral("import"));
    connect(import, &DSButton::clicked, &m_model, &LensDataViewModel::importFiles);
    m_clear = new DSButton(QStringLiteral("Clear"), DSButton::Variant::ghost,
                           DSButton::Options{{}, true});
    m_clear->setObjectName(QStringLiteral("clearFiles"));
    connect(m_clear, &DSButton::clicked, &m_model, &LensDataViewModel::clearFiles);
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(import);
    row->addWidget(m_clear);
    section->addHeadRight(buttons);

    m_empty = DS::makeLabel(QStringLiteral("No files imported"), DS::Font::system(12.5),
                            DS::Color::text3());
    m_empty->setObjectName(QStringLiteral("noFiles"));
    section->addWidget(m_empty);

    m_list = new QScrollArea;
    m_list->setObjectName(QStringLiteral("fileList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* column = new QWidget;
    m_listColumn = new QVBoxLayout(column);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(3);
    m_list->setWidget(column);
    // The names sit on the card itself, not on a panel of the page's colour.
    m_list->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    section->addWidget(m_list);
    return section;
}

QWidget* LensDataView::buildOptions() {
    auto* section = new DSSection(QStringLiteral("Options"),
                                  DSSection::Options{QStringLiteral("slider.horizontal.3"), false});
    section->setObjectName(QStringLiteral("options"));
    auto* unitRow = new QWidget;
    auto* units = new QHBoxLayout(unitRow);
    units->setContentsMargins(0, 0, 0, 0);
    units->setSpacing(12);
    auto* unitLabel =
        DS::makeLabel(QStringLiteral("Focus units"), DS::Font::system(12.5), DS::Color::text2());
    unitLabel->setObjectName(QStringLiteral("focusUnits"));
    units->addWidget(unitLabel);
    m_unit = new DSSegmented({{static_cast<int>(Unit::imperial), QStringLiteral("Imperial (ft)")},
                              {static_cast<int>(Unit::metric), QStringLiteral("Metric (m)")}});
    m_unit->setObjectName(QStringLiteral("unit"));
    connect(m_unit, &DSSegmented::edited, &m_model,
            [this](const QVariant& value) { m_model.setUnit(static_cast<Unit>(value.toInt())); });
    units->addWidget(m_unit);
    units->addStretch(1);
    section->addWidget(unitRow);
    section->addWidget(new DSDivider);

    auto* exportRow = new QWidget;
    auto* exports = new QHBoxLayout(exportRow);
    exports->setContentsMargins(0, 0, 0, 0);
    exports->setSpacing(8);
    m_export = new DSButton(QStringLiteral("Export CSV"), DSButton::Variant::primary);
    m_export->setObjectName(QStringLiteral("export"));
    connect(m_export, &DSButton::clicked, &m_model, &LensDataViewModel::exportFiles);
    exports->addWidget(m_export);
    exports->addStretch(1);
    DSPageActions::of(this)->addMain(m_export);
    section->addWidget(exportRow);
    return section;
}

QWidget* LensDataView::buildStatus() {
    auto* section = new DSSection(QStringLiteral("Status"),
                                  DSSection::Options{QStringLiteral("terminal"), true});
    section->setObjectName(QStringLiteral("status"));
    auto* clear = new DSButton(QStringLiteral("Clear status"), DSButton::Variant::ghost,
                               DSButton::Options{{}, true});
    clear->setObjectName(QStringLiteral("clearStatus"));
    connect(clear, &DSButton::clicked, &m_model, [this] {
        m_model.log().clear();
        m_model.log().append(LogSeverity::info, QStringLiteral("Status cleared"));
    });
    section->addHeadRight(clear);
    auto* log = new DSLogPanel(m_model.log());
    log->setMinimumHeight(240);
    log->setMaximumHeight(360);
    section->addWidget(log);
    return section;
}

void LensDataView::refreshFiles() {
    const auto& files = m_model.importedFiles();
    while (auto* item = m_listColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont mono = DS::Font::monospaced(12);
    int namesHeight = 0;
    for (const auto& file : files) {
        auto* name = new DSElidedLabel;
        name->setFont(mono);
        DS::setTextColor(name, DS::Color::text2());
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setFullText(qs(file.filename().string()));
        m_listColumn->addWidget(name);
        // Names added to a shown list are still hidden here, so the column's
        // own size hint would leave them out.
        namesHeight += name->sizeHint().height() + (namesHeight > 0 ? m_listColumn->spacing() : 0);
    }
    // As tall as its names up to 110: a short page scrolls as a whole
    // instead of squeezing the list into a scroller of its own.
    m_list->setFixedHeight(std::min(110, namesHeight));
    m_empty->setVisible(files.empty());
    m_list->setVisible(!files.empty());
    m_clear->setEnabled(!files.empty());
    m_export->setEnabled(!files.empty());
}

void LensDataView::refreshUnit() {
    m_unit->setSelection(static_cast<int>(m_model.settings().unit));
}

} // namespace reelkit
