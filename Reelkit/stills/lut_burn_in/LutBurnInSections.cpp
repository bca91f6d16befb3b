#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QToolButton>

#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSDesignStyle.h"
#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSRow.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"
#include "stills/lut_burn_in/LutBurnInViewModel.h"
#include "stills/lut_burn_in/LutBurnInViewParts.h"

namespace reelkit {

namespace {

void lutSectionColor(QWidget* widget, const QColor& color) {
    DS::setTextColor(widget, color);
}

QLabel* lutSectionText(const QString& text, const QFont& font, const QColor& color,
                       QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    lutSectionColor(label, color);
    return label;
}

// A warning or error line: the triangle, then the text, both in `color`.
QWidget* lutSectionAlert(const QColor& color, QLabel*& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* symbol = new QLabel(row);
    symbol->setPixmap(DS::iconPixmap(QStringLiteral("exclamationmark.triangle.fill"), 10, color,
                                     row->devicePixelRatioF()));
    layout->addWidget(symbol, 0, Qt::AlignTop);
    text = lutSectionText({}, DS::Font::system(11.5), color, row);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    return row;
}

DSSection::Options lutSectionIcon(const char* name) {
    return {QString::fromLatin1(name), false};
}

} // namespace

// MARK: LUT

LutBurnInLUTSection::LutBurnInLUTSection(LutBurnInViewModel& model, QWidget* parent)
    : DSSection(QStringLiteral("LUT"), lutSectionIcon("cube"), parent)
    , m_model(model) {
    auto* buttons = new QWidget(this);
    auto* line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    m_select = new DSButton(QStringLiteral("Select LUT\u2026"), DSButton::Variant::neutral,
                            {QStringLiteral("doc.badge.plus"), true}, buttons);
    connect(m_select, &DSButton::clicked, &m_model, &LutBurnInViewModel::selectLUTViaPanel);
    line->addWidget(m_select);
    m_recent = new QToolButton(buttons);
    m_recent->setText(QStringLiteral("Recent \u25be"));
    m_recent->setFont(DS::Font::small());
    m_recent->setAutoRaise(true);
    m_recent->setPopupMode(QToolButton::InstantPopup);
    DS::makeBare(m_recent);
    DS::setTextColor(m_recent, DS::Color::text2());
    m_recent->setMenu(new QMenu(m_recent));
    // Sized to fit its label, as the style measures it.
    m_recent->setFixedSize(m_recent->sizeHint());
    line->addWidget(m_recent);
    line->addStretch(1);
    addWidget(buttons);

    m_details = new QWidget(this);
    auto* rows = new QVBoxLayout(m_details);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    auto* fileRow = new DSRow(QStringLiteral("File"), 132, m_details);
    m_file = new DSElidedLabel(fileRow);
    m_file->setFont(DS::Font::system(12));
    m_file->setAttribute(Qt::WA_TransparentForMouseEvents);
    lutSectionColor(m_file, DS::Color::text1());
    fileRow->addWidget(m_file, 1);
    rows->addWidget(fileRow);
    auto* sizeRow = new DSRow(QStringLiteral("Cube size"), 132, m_details);
    m_size = lutSectionText({}, DS::Font::monoMicro(), DS::Color::text2(), sizeRow);
    sizeRow->addWidget(m_size, 1);
    rows->addWidget(sizeRow);
    auto* titleRow = new DSRow(QStringLiteral("Title"), 132, m_details);
    m_title = lutSectionText({}, DS::Font::system(12), DS::Color::text2(), titleRow);
    titleRow->addWidget(m_title, 1);
    m_titleRow = titleRow;
    rows->addWidget(titleRow);
    addWidget(m_details);

    m_note = new DSMutedNote(
        QStringLiteral(
            "No LUT loaded. Select a .cube file (3D or 1D) \u2014 LiveGrade exports load as-is."),
        this);
    addWidget(m_note);
    m_errorRow = lutSectionAlert(DS::Color::err(), m_error, this);
    addWidget(m_errorRow);

    connect(&m_model, &LutBurnInViewModel::lutChanged, this, &LutBurnInLUTSection::refresh);
    connect(&m_model, &LutBurnInViewModel::settingsChanged, this, &LutBurnInLUTSection::refresh);
    refresh();
}

void LutBurnInLUTSection::refresh() {
    const auto recent = m_model.availableRecentLUTs();
    m_recent->setVisible(!recent.empty());
    QMenu* menu = m_recent->menu();
    menu->clear();
    for (const auto& file : recent) {
        // Plain text: an ampersand in a name is a character, not a shortcut.
        QString title = qs(file.filename().string());
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        connect(menu->addAction(title), &QAction::triggered, &m_model,
                [this, file] { m_model.selectLUT(file); });
    }

    const auto& lut = m_model.selectedLUT();
    m_details->setVisible(lut.has_value());
    m_note->setVisible(!lut);
    if (lut) {
        m_file->setFullText(qs(lut->path.filename().string()));
        // On the row: the label's own tip only repeats the name it shortens.
        m_file->parentWidget()->setToolTip(lutBurnInPlainTip(qs(lut->path.string())));
        m_size->setText(qs(lut->cube.sizeLabel()));
        const bool titled = lut->cube.title && !lut->cube.title->empty();
        m_titleRow->setVisible(titled);
        m_title->setText(titled ? qs(*lut->cube.title) : QString());
    }
    const auto& error = m_model.lutError();
    m_errorRow->setVisible(error.has_value());
    m_error->setText(error ? qs(*error) : QString());
}

// MARK: colour space

LutBurnInColorSpaceSection::LutBurnInColorSpaceSection(LutBurnInViewModel& model, QWidget* parent)
    : DSSection(QStringLiteral("Output Colorspace"), lutSectionIcon("paintpalette"), parent)
    , m_model(model) {
    auto* row = addRow(QStringLiteral("Colorspace"));
    m_picker = new QComboBox(row);
    auto* items = new QStandardItemModel(m_picker);
    const auto addHeader = [items](const QString& title) {
        auto* header = new QStandardItem(title);
        header->setFlags(Qt::NoItemFlags);
        QFont font = DS::Font::small();
        font.setBold(true);
        header->setFont(font);
        items->appendRow(header);
    };
    const auto addSpace = [items](OutputColorSpace space) {
        auto* item = new QStandardItem(qs(displayName(space)));
        item->setData(static_cast<int>(space), Qt::UserRole);
        items->appendRow(item);
    };
    addHeader(QStringLiteral("SDR"));
    for (const auto space : sdrOutputColorSpaces)
        addSpace(space);
    addHeader(QStringLiteral("HDR"));
    for (const auto space : hdrOutputColorSpaces)
        addSpace(space);
    m_picker->setModel(items);
    // Wider where the platform's font needs more for the longest name.
    m_picker->setFixedWidth(std::max(200, m_picker->sizeHint().width()));
    // Only the user's choice writes; showing the stored space does not.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_picker->itemData(index, Qt::UserRole);
        if (data.isValid())
            m_model.setColorSpaceSelection(static_cast<OutputColorSpace>(data.toInt()));
        refresh();
    });
    row->addWidget(m_picker);
    m_badge = new QLabel(row);
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setFont(DS::Font::system(10, QFont::DemiBold));
    // 7 of padding, and the indent of a framed label: half an "x" before
    // the text, a whole one in the width. refresh() colours it.
    const int indent = QFontMetrics(m_badge->font()).horizontalAdvance(QLatin1Char('x'));
    m_badge->setContentsMargins(7 + indent / 2, 3, 7 + indent - indent / 2, 3);
    row->addWidget(m_badge);

    QLabel* text = nullptr;
    m_banding = lutSectionAlert(DS::Color::warn(), text, this);
    text->setText(QStringLiteral(
        "8-bit JPEG with an HDR colorspace will band \u2014 TIFF or PNG recommended."));
    addWidget(m_banding);
    addWidget(new DSMutedNote(
        QStringLiteral(
            "The rendered file is tagged (ICC embedded) with this colorspace. Auto-detected from "
            "the LUT "
            "name/metadata; picking one yourself keeps your choice until a new LUT is loaded."),
        this));

    connect(&m_model, &LutBurnInViewModel::settingsChanged, this,
            &LutBurnInColorSpaceSection::refresh);
    connect(&m_model, &LutBurnInViewModel::lutChanged, this, &LutBurnInColorSpaceSection::refresh);
    refresh();
}

void LutBurnInColorSpaceSection::refresh() {
    const auto& settings = m_model.settings();
    for (int i = 0; i < m_picker->count(); ++i) {
        const QVariant data = m_picker->itemData(i, Qt::UserRole);
        if (data.isValid() && data.toInt() == static_cast<int>(settings.colorSpace)) {
            const QSignalBlocker quiet(m_picker);
            m_picker->setCurrentIndex(i);
        }
    }
    m_badge->setVisible(m_model.selectedLUT().has_value());
    const bool manual = settings.colorSpaceIsManual;
    m_badge->setText(manual ? QStringLiteral("Manual") : QStringLiteral("Auto-detected"));
    DS::setBox(m_badge, manual ? DS::Color::card2() : DS::Color::accentSoft(),
               QColor(Qt::transparent), 8);
    DS::setTextColor(m_badge, manual ? DS::Color::text2() : DS::Color::accent());
    m_banding->setVisible(isHDR(settings.colorSpace) &&
                          settings.outputFormat == OutputFormat::jpeg);
}

// MARK: file name

LutBurnInNamingSection::LutBurnInNamingSection(LutBurnInViewModel& model, QWidget* parent)
    : DSSection(QStringLiteral("Filename"), lutSectionIcon("textformat"), parent)
    , m_model(model) {
    m_suffix = new DSCheck(QStringLiteral("Append colorspace suffix to filename"), false, this);
    connect(m_suffix, &DSCheck::edited, &m_model, [this](bool on) {
        auto next = m_model.settings();
        next.appendSuffix = on;
        m_model.setSettings(next);
    });
    addWidget(m_suffix);
    auto* row = addRow(QStringLiteral("Example"));
    m_example = new DSElidedLabel(row);
    m_example->setFont(DS::Font::monoMicro());
    lutSectionColor(m_example, DS::Color::text3());
    row->addWidget(m_example, 1);
    connect(&m_model, &LutBurnInViewModel::settingsChanged, this, &LutBurnInNamingSection::refresh);
    connect(&m_model, &LutBurnInViewModel::jobsChanged, this, &LutBurnInNamingSection::refresh);
    refresh();
}

void LutBurnInNamingSection::refresh() {
    m_suffix->setOn(m_model.settings().appendSuffix);
    m_example->setFullText(qs(m_model.nameExample()));
}

} // namespace reelkit
