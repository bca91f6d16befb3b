#include "labels/views/TagsmithPrintBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "design/DSButton.h"
#include "design/DSDesignStyle.h"
#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "labels/view_model/TagsmithViewModel.h"
#include "labels/views/TagsmithControls.h"

namespace reelkit {

namespace {

/// Text alone, as a link: exactly the text's size, without the least width
/// a push button otherwise asks of the style.
class LinkButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override {
        return fontMetrics().size(Qt::TextShowMnemonic, text());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

QString TagsmithPrintBar::printTitle(std::size_t selected, int copies) {
    QString title = QStringLiteral("Print %1 Label%2").arg(selected).arg(selected == 1 ? "" : "s");
    if (copies >= 2) title += QStringLiteral(" \u00d7 %1").arg(copies);
    return title;
}

QString TagsmithPrintBar::printerLabel(const TagsmithUSBDevice& device) {
    QString label = tagsmithQs(device.model);
    if (!device.serial.empty()) label += QStringLiteral(" \u00b7 ") + tagsmithQs(device.serial);
    return label;
}

std::optional<TagsmithUSBDevice> TagsmithPrintBar::selectedPrinter() const {
    const auto& printers = m_model.discoveredPrinters();
    if (m_printerID)
        for (const auto& printer : printers)
            if (printer.id() == *m_printerID) return printer;
    if (printers.empty()) return std::nullopt;
    return printers.front();
}

TagsmithPrintBar::TagsmithPrintBar(TagsmithViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette line = rule->palette();
    line.setColor(QPalette::Window, DS::Color::border1());
    rule->setPalette(line);
    outer->addWidget(rule);

    auto* bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    QPalette panel = bar->palette();
    panel.setColor(QPalette::Window, DS::Color::panel());
    bar->setPalette(panel);
    m_row = new QBoxLayout(QBoxLayout::LeftToRight, bar);
    m_row->setContentsMargins(28, 12, 28, 12);
    m_row->setSpacing(16);
    m_summaryBox = new QWidget(bar);
    m_controlsBox = new QWidget(bar);
    auto* row = new QHBoxLayout(m_controlsBox);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addStretch(1);

    auto* summary = new QVBoxLayout(m_summaryBox);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    m_selection = DS::makeLabel({}, DS::Font::small(), DS::Color::text2(), bar);
    m_selectAll = new LinkButton(bar);
    m_selectAll->setFlat(true);
    m_selectAll->setFont(DS::Font::small());
    m_selectAll->setCursor(Qt::PointingHandCursor);
    // Text alone, as a link: no panel and exactly the text's size (refresh).
    DS::setBox(m_selectAll, QColor(Qt::transparent), QColor(Qt::transparent), 0);
    DS::setTextColor(m_selectAll, DS::Color::accent());
    connect(m_selectAll, &QPushButton::clicked, &m_model,
            [this] { m_model.setAllLabelsSelected(!m_model.allLabelsSelected()); });
    first->addWidget(m_selection);
    first->addWidget(m_selectAll);
    first->addStretch(1);
    auto* elided = new DSElidedLabel(bar);
    elided->setFont(DS::Font::xsmall());
    DS::setTextColor(elided, DS::Color::text3());
    m_summary = elided;
    summary->addLayout(first);
    summary->addWidget(m_summary);
    m_row->addWidget(m_summaryBox, 1);
    m_row->addWidget(m_controlsBox);

    m_copies = new TagsmithCopiesStepper(QStringLiteral("Copies"), 1, 10, bar);
    connect(m_copies, &TagsmithCopiesStepper::countEdited, &m_model,
            [this](int count) { m_model.setPrintCopies(std::clamp(count, 1, 10)); });
    row->addWidget(m_copies);

    m_printer = new QToolButton(bar);
    m_printer->setAutoRaise(true);
    m_printer->setFont(DS::Font::small());
    m_printer->setIcon(DS::icon(QStringLiteral("printer"), 13, DS::Color::text2()));
    m_printer->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_printer->setPopupMode(QToolButton::InstantPopup);
    m_printer->setToolTip(QStringLiteral("USB printer to print to"));
    m_printer->setMenu(new QMenu(m_printer));
    DS::setAccessibleName(m_printer, QStringLiteral("Printer"));
    DS::readAsDropdown(m_printer);
    row->addWidget(m_printer);

    m_export = new QToolButton(bar);
    m_export->setAutoRaise(true);
    m_export->setFont(DS::Font::small());
    m_export->setText(QStringLiteral("Export"));
    m_export->setIcon(DS::icon(QStringLiteral("square.and.arrow.up"), 13, DS::Color::text2()));
    m_export->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_export->setPopupMode(QToolButton::InstantPopup);
    auto* exports = new QMenu(m_export);
    connect(exports->addAction(QStringLiteral("Labels (PNG + PDF)\u2026")), &QAction::triggered,
            &m_model, &TagsmithViewModel::exportPreviewSet);
    connect(exports->addAction(QStringLiteral("Print Streams (.prn)\u2026")), &QAction::triggered,
            &m_model, &TagsmithViewModel::exportPrintStreams);
    m_export->setMenu(exports);
    row->addWidget(m_export);

    m_progress = DS::makeLabel({}, DS::Font::small(), DS::Color::text2(), bar);
    row->addWidget(m_progress);
    m_cancel = new DSButton(QStringLiteral("Cancel"), DSButton::Variant::danger, {{}, true}, bar);
    connect(m_cancel, &DSButton::clicked, &m_model, &TagsmithViewModel::cancelPrint);
    row->addWidget(m_cancel);
    m_print = new DSButton(QStringLiteral("Print"), DSButton::Variant::primary,
                           {QStringLiteral("printer"), true}, bar);
    connect(m_print, &DSButton::clicked, this, [this] {
        if (const auto printer = selectedPrinter()) m_model.printToUSB(*printer);
    });
    row->addWidget(m_print);
    outer->addWidget(bar);

    for (auto signal :
         {&TagsmithViewModel::renderedLabelsChanged, &TagsmithViewModel::selectionChanged,
          &TagsmithViewModel::printCopiesChanged, &TagsmithViewModel::discoveredPrintersChanged,
          &TagsmithViewModel::exportSummaryChanged, &TagsmithViewModel::printStateChanged})
        connect(&m_model, signal, this, &TagsmithPrintBar::refresh);
    refresh();
}

void TagsmithPrintBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Too narrow for one row, the selection summary goes above the controls.
    const QMargins margins = m_row->contentsMargins();
    const int oneRow = m_summaryBox->sizeHint().width() + 16 + 16 +
                       m_controlsBox->sizeHint().width() + margins.left() + margins.right();
    const auto direction = width() >= oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_row->direction() != direction) m_row->setDirection(direction);
}

void TagsmithPrintBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Printers are looked for each time the bar comes on screen, quietly.
    m_model.setDiscoveredPrinters(m_model.discoverPrinters());
}

void TagsmithPrintBar::rebuildPrinterMenu() {
    QMenu* menu = m_printer->menu();
    menu->clear();
    const auto& printers = m_model.discoveredPrinters();
    const auto selected = selectedPrinter();
    if (printers.empty()) {
        menu->addAction(QStringLiteral("No USB printers found"))->setEnabled(false);
    } else {
        for (const auto& printer : printers) {
            QAction* item = menu->addAction(tagsmithMenuText(printerLabel(printer)));
            if (selected && selected->id() == printer.id())
                item->setIcon(DS::icon(QStringLiteral("checkmark"), 12, DS::Color::text2()));
            const std::string id = printer.id();
            connect(item, &QAction::triggered, this, [this, id] {
                m_printerID = id;
                refresh();
            });
        }
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Search for Printers")), &QAction::triggered, &m_model,
            [this] { m_model.refreshPrinters(true); });
}

void TagsmithPrintBar::refresh() {
    const auto rendered = m_model.renderedLabels().size();
    const auto selected = m_model.selectedLabels().size();
    m_selection->setText(QStringLiteral("%1 of %2 labels selected").arg(selected).arg(rendered));
    m_selectAll->setVisible(rendered > 0);
    m_selectAll->setText(m_model.allLabelsSelected() ? QStringLiteral("Deselect all")
                                                     : QStringLiteral("Select all"));
    m_selectAll->setFixedSize(m_selectAll->sizeHint());
    const auto& summary = m_model.exportSummary();
    m_summary->setVisible(summary && !summary->empty());
    static_cast<DSElidedLabel*>(m_summary)->setFullText(summary ? tagsmithQs(*summary) : QString());

    m_copies->setCount(m_model.printCopies());
    const auto printer = selectedPrinter();
    m_printer->setText(printer ? tagsmithMenuText(printerLabel(*printer))
                               : QStringLiteral("No Printer"));
    rebuildPrinterMenu();
    m_export->setEnabled(rendered > 0);

    const bool printing = m_model.isPrinting();
    m_progress->setVisible(printing);
    m_cancel->setVisible(printing);
    m_print->setVisible(!printing);
    if (printing)
        m_progress->setText(m_model.printingLabelIndex() == 0
                                ? QStringLiteral("Preparing to print\u2026")
                                : QStringLiteral("Printing label %1 of %2")
                                      .arg(m_model.printingLabelIndex())
                                      .arg(m_model.printingLabelTotal()));
    m_print->setTitle(printTitle(selected, m_model.printCopies()));
    m_print->setEnabled(selected > 0 && printer.has_value());
    m_print->setToolTip(
        printer ? QStringLiteral("Print the selected labels")
                : QStringLiteral("No USB printer found. Connect one, then search again."));
}

} // namespace reelkit
