#include "labels/views/TagsmithSetupPanel.h"

#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardItemModel>

#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSDesignStyle.h"
#include "design/DSInput.h"
#include "design/DSRow.h"
#include "design/DSSection.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "labels/layout/TagsmithFontCatalog.h"
#include "labels/view_model/TagsmithViewModel.h"
#include "labels/views/TagsmithControls.h"

namespace reelkit {

namespace detail {

constexpr int tagsmithSetupLabelWidth = 92;

QWidget* tagsmithColumn(QWidget* parent, std::initializer_list<QWidget*> items, int spacing = 2) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (auto* item : items)
        column->addWidget(item);
    return box;
}

void tagsmithAddHeading(QComboBox* picker, const QString& title) {
    picker->insertSeparator(picker->count());
    picker->addItem(title);
    auto* items = qobject_cast<QStandardItemModel*>(picker->model());
    if (items) items->item(picker->count() - 1)->setEnabled(false);
}

} // namespace detail

QString TagsmithSetupPanel::systemTextTitle() {
    return QStringLiteral("System (%1)").arg(DS::Font::registerFonts().sans);
}

QString TagsmithSetupPanel::systemCodeTitle() {
    return QStringLiteral("System Mono (%1)").arg(DS::Font::registerFonts().mono);
}

const QStringList& TagsmithSetupPanel::allFontFamilies() {
    // A font installed while the application runs is listed after a restart.
    static const QStringList families = TagsmithFontCatalog::allFamilies();
    return families;
}

QString TagsmithSetupPanel::roleTermsSummary(const TagsmithViewModel& model) {
    QStringList parts;
    for (const Copy role : allCopies) {
        QString term = tagsmithQs(model.roleLabelOverride(role));
        while (!term.isEmpty() && (term.front() == u' ' || term.front() == u'\t'))
            term.remove(0, 1);
        while (!term.isEmpty() && (term.back() == u' ' || term.back() == u'\t'))
            term.chop(1);
        if (!term.isEmpty())
            parts << tagsmithQs(std::string(defaultTerm(role))) + QStringLiteral(" \u2192 ") + term;
    }
    return parts.isEmpty() ? QStringLiteral("All roles use the default wording")
                           : parts.join(QStringLiteral("  \u00b7  "));
}

QString TagsmithSetupPanel::redElementsSummary(const TagsmithViewModel& model) {
    if (profile(model.settings().tapeSize).isTZe()) return QStringLiteral("Black-only tape");
    const auto n = model.settings().set.redElements.size();
    if (n == 0) return QStringLiteral("None");
    return QStringLiteral("%1 element%2 in red").arg(n).arg(n == 1 ? "" : "s");
}

TagsmithSetupPanel::TagsmithSetupPanel(TagsmithViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* section = new DSSection(QStringLiteral("Label Setup"),
                                  {QStringLiteral("slider.horizontal.3"), false}, this);
    auto* load = new DSButton(QStringLiteral("Load Set"), DSButton::Variant::ghost,
                              {QStringLiteral("tray.and.arrow.up"), true}, section);
    auto* save = new DSButton(QStringLiteral("Save Set"), DSButton::Variant::ghost,
                              {QStringLiteral("tray.and.arrow.down"), true}, section);
    connect(load, &DSButton::clicked, &m_model, &TagsmithViewModel::loadSetSpec);
    connect(save, &DSButton::clicked, &m_model, &TagsmithViewModel::saveSetSpec);
    section->addHeadRight(load);
    section->addHeadRight(save);

    m_tabBar = new DSTabBar({{QVariant(0), QStringLiteral("Tape")},
                             {QVariant(1), QStringLiteral("Type")},
                             {QVariant(2), QStringLiteral("Logo")},
                             {QVariant(3), QStringLiteral("Wording & Color")}},
                            true, section);
    m_tabBar->setSelection(QVariant(0));
    connect(m_tabBar, &DSChoiceRow::edited, this,
            [this](const QVariant& value) { setTab(static_cast<Tab>(value.toInt())); });
    section->addWidget(m_tabBar);
    m_pages = new QStackedWidget(section);
    m_pages->addWidget(buildTape());
    m_pages->addWidget(buildType());
    m_pages->addWidget(buildLogo());
    m_pages->addWidget(buildWording());
    section->addWidget(m_pages);
    outer->addWidget(section);

    connect(&m_model, &TagsmithViewModel::settingsChanged, this, &TagsmithSetupPanel::refresh);
    refresh();
}

void TagsmithSetupPanel::setTab(Tab tab) {
    m_tab = tab;
    m_tabBar->setSelection(QVariant(static_cast<int>(tab)));
    m_pages->setCurrentIndex(static_cast<int>(tab));
    // The stack is as tall as the tab showing, not the tallest tab, at
    // once. Once shown it keeps the width its card gives it: at the width
    // it would choose itself it would stay narrower than the card after a
    // change of the settings, until something else laid the card out.
    for (int i = 0; i < m_pages->count(); ++i)
        m_pages->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == static_cast<int>(tab)
                                                                      ? QSizePolicy::Preferred
                                                                      : QSizePolicy::Ignored);
    if (m_pages->isVisible())
        m_pages->resize(m_pages->width(), m_pages->sizeHint().height());
    else
        m_pages->adjustSize();
    m_pages->updateGeometry();
}

QWidget* TagsmithSetupPanel::buildTape() {
    auto* page = new QWidget(this);
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 8, 0, 0);
    rows->setSpacing(8);
    const auto row = [&](const QString& label) {
        auto* made = new DSRow(label, detail::tagsmithSetupLabelWidth, page);
        rows->addWidget(made);
        return made;
    };
    m_media = new QComboBox(page);
    m_media->setMaximumWidth(240);
    for (const auto size : allTagsmithTapeSizes)
        m_media->addItem(tagsmithQs(std::string(displayName(size))));
    connect(m_media, &QComboBox::activated, this, [this](int index) {
        m_model.updateTapeSize(allTagsmithTapeSizes[static_cast<std::size_t>(index)]);
    });
    row(QStringLiteral("Media"))->addWidget(m_media);

    m_printBox = new DSCheck(QStringLiteral("Print box label"), false, page);
    connect(m_printBox, &DSCheck::edited, &m_model, &TagsmithViewModel::setPrintBoxLabels);
    row(QStringLiteral("Box label"))->addWidget(m_printBox);

    m_boxName = new DSInput({QStringLiteral("Optional shipment id"), true, false, {}}, page);
    connect(m_boxName, &DSInput::edited, this,
            [this](const QString& text) { m_model.updateBoxName(text.toStdString()); });
    m_boxNameRow = row(QStringLiteral("Box name"));
    m_boxNameRow->addWidget(m_boxName, 1);

    m_warning = new DSCheck(QStringLiteral("Print warning label"), false, page);
    connect(m_warning, &DSCheck::edited, &m_model, &TagsmithViewModel::setPrintWarningLabel);
    row(QStringLiteral("Warning"))->addWidget(m_warning);

    m_driveCopies = new TagsmithCopiesStepper(QStringLiteral("Drive"), 1, 10, page);
    m_boxCopies = new TagsmithCopiesStepper(QStringLiteral("Box"), 1, 10, page);
    connect(m_driveCopies, &TagsmithCopiesStepper::countEdited, this,
            [this](int count) { m_model.setDriveLabelCopies(count); });
    connect(m_boxCopies, &TagsmithCopiesStepper::countEdited, this,
            [this](int count) { m_model.setBoxLabelCopies(count); });
    auto* perSet = row(QStringLiteral("Per set"));
    perSet->addWidget(m_driveCopies);
    perSet->addWidget(m_boxCopies);

    m_samsung = new DSCheck(QStringLiteral("Samsung format limit (3 in)"), false, page);
    connect(m_samsung, &DSCheck::edited, &m_model, &TagsmithViewModel::setSamsungFormatLimit);
    m_fitNote = new DSMutedNote({}, page);
    row(QStringLiteral("Fit"))->addWidget(detail::tagsmithColumn(page, {m_samsung, m_fitNote}), 1);
    rows->addStretch(1);
    return page;
}

QWidget* TagsmithSetupPanel::buildType() {
    auto* page = new QWidget(this);
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 8, 0, 0);
    rows->setSpacing(8);
    m_textFont = new QComboBox(page);
    m_codeFont = new QComboBox(page);
    for (auto* picker : {m_textFont, m_codeFont}) {
        picker->setMaximumWidth(240);
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        picker->setMinimumContentsLength(18);
    }
    const auto chosen = [](QComboBox* picker, int index) {
        const QVariant value = picker->itemData(index);
        return value.isValid() ? std::optional<std::string>(value.toString().toStdString())
                               : std::nullopt;
    };
    connect(m_textFont, &QComboBox::activated, this,
            [this, chosen](int index) { m_model.setTextFont(chosen(m_textFont, index)); });
    connect(m_codeFont, &QComboBox::activated, this,
            [this, chosen](int index) { m_model.setCodeFont(chosen(m_codeFont, index)); });
    auto* text = new DSRow(QStringLiteral("Text"), detail::tagsmithSetupLabelWidth, page);
    text->addWidget(m_textFont);
    auto* code = new DSRow(QStringLiteral("Code"), detail::tagsmithSetupLabelWidth, page);
    auto* codeNote = new DSMutedNote(
        QStringLiteral("Drive names and box lists. A proportional font loses column alignment."),
        page);
    code->addWidget(detail::tagsmithColumn(page, {m_codeFont, codeNote}), 1);
    m_uppercase = new DSCheck(QStringLiteral("UPPERCASE"), false, page);
    connect(m_uppercase, &DSCheck::edited, &m_model, &TagsmithViewModel::setUppercase);
    auto* caseRow = new DSRow(QStringLiteral("Case"), detail::tagsmithSetupLabelWidth, page);
    caseRow->addWidget(m_uppercase);
    rows->addWidget(text);
    rows->addWidget(code);
    rows->addWidget(caseRow);
    rows->addStretch(1);
    return page;
}

void TagsmithSetupPanel::fillFontPicker(QComboBox* picker,
                                        const std::optional<std::string>& selection,
                                        const QString& systemTitle,
                                        const QStringList& recommended) {
    picker->blockSignals(true);
    picker->clear();
    picker->addItem(systemTitle);
    int current = 0;
    const QString selected = selection ? tagsmithQs(*selection) : QString();
    if (selection && !TagsmithFontCatalog::isInstalled(selected)) {
        picker->addItem(selected + QStringLiteral(" (not installed)"), selected);
        current = 1;
    }
    detail::tagsmithAddHeading(picker, QStringLiteral("Recommended"));
    for (const auto& family : recommended) {
        picker->addItem(family, family);
        if (selection && current == 0 && family == selected) current = picker->count() - 1;
    }
    detail::tagsmithAddHeading(picker, QStringLiteral("All Fonts"));
    for (const auto& family : allFontFamilies()) {
        if (recommended.contains(family)) continue;
        picker->addItem(family, family);
        if (selection && current == 0 && family == selected) current = picker->count() - 1;
    }
    picker->setCurrentIndex(current);
    picker->blockSignals(false);
}

QWidget* TagsmithSetupPanel::buildLogo() {
    auto* page = new QWidget(this);
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 8, 0, 0);
    rows->setSpacing(8);

    auto* line = new QWidget(page);
    auto* items = new QHBoxLayout(line);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(8);
    m_thumbnail = new QLabel(line);
    DS::setBox(m_thumbnail, QColor(Qt::white), QColor(Qt::transparent), 4);
    m_thumbnail->setContentsMargins(3, 3, 3, 3);
    m_logoButton = new DSButton(QStringLiteral("Add Logo\u2026"), DSButton::Variant::ghost,
                                {QStringLiteral("photo"), true}, line);
    m_removeLogo = new DSButton(QStringLiteral("Remove"), DSButton::Variant::ghost,
                                {QStringLiteral("xmark"), true}, line);
    connect(m_logoButton, &DSButton::clicked, &m_model, &TagsmithViewModel::chooseLogo);
    connect(m_removeLogo, &DSButton::clicked, &m_model, &TagsmithViewModel::removeLogo);
    items->addWidget(m_thumbnail);
    items->addWidget(m_logoButton);
    items->addWidget(m_removeLogo);
    items->addStretch(1);
    m_logoNote =
        new DSMutedNote(QStringLiteral("PNG with transparency works best. Labels print in one "
                                       "ink: dark areas print, light areas drop out (check the "
                                       "1-bit preview)."),
                        page);
    auto* logoRow = new DSRow(QStringLiteral("Logo"), detail::tagsmithSetupLabelWidth, page);
    logoRow->addWidget(detail::tagsmithColumn(page, {line, m_logoNote}), 1);
    rows->addWidget(logoRow);

    m_placement = new DSSegmented(
        {{QVariant(0), QStringLiteral("Left")}, {QVariant(1), QStringLiteral("Right")}}, page);
    m_placement->setFixedWidth(140);
    connect(m_placement, &DSChoiceRow::edited, this, [this](const QVariant& value) {
        m_model.setLogoPlacement(value.toInt() == 1 ? TagsmithLogoPlacement::right
                                                    : TagsmithLogoPlacement::left);
    });
    auto* position = new DSRow(QStringLiteral("Position"), detail::tagsmithSetupLabelWidth, page);
    position->addWidget(m_placement);

    auto* scaleLine = new QWidget(page);
    auto* scaleItems = new QHBoxLayout(scaleLine);
    scaleItems->setContentsMargins(0, 0, 0, 0);
    scaleItems->setSpacing(8);
    m_scale = new QSlider(Qt::Horizontal, scaleLine);
    m_scale->setRange(5, 40); // steps of 0.05 from 0.25 to 2.0
    m_scale->setMaximumWidth(160);
    connect(m_scale, &QSlider::valueChanged, this, [this](int value) {
        if (!m_scale->signalsBlocked()) m_model.setLogoScale(value * 0.05);
    });
    m_percent = DS::makeLabel({}, DS::Font::monoSmall(), DS::Color::text2(), scaleLine);
    m_percent->setFixedWidth(40);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_reset = new QPushButton(QStringLiteral("Reset"), scaleLine);
    m_reset->setFlat(true);
    m_reset->setFont(DS::Font::xsmall());
    m_reset->setCursor(Qt::PointingHandCursor);
    // Text alone, as a link: no panel and exactly the text's size.
    DS::setBox(m_reset, QColor(Qt::transparent), QColor(Qt::transparent), 0);
    DS::setTextColor(m_reset, DS::Color::accent());
    m_reset->setFixedSize(m_reset->fontMetrics().size(Qt::TextShowMnemonic, m_reset->text()));
    connect(m_reset, &QPushButton::clicked, this, [this] { m_model.setLogoScale(1.0); });
    scaleItems->addWidget(m_scale);
    scaleItems->addWidget(m_percent);
    scaleItems->addWidget(m_reset);
    scaleItems->addStretch(1);
    auto* sizeNote = new DSMutedNote(
        QStringLiteral("Can't be taller than the tape: above 100% a wide logo gets longer."), page);
    auto* size = new DSRow(QStringLiteral("Size"), detail::tagsmithSetupLabelWidth, page);
    size->addWidget(detail::tagsmithColumn(page, {scaleLine, sizeNote}), 1);

    m_logoDrive = new DSCheck(QStringLiteral("Drive labels"), false, page);
    m_logoBox = new DSCheck(QStringLiteral("Box labels"), false, page);
    connect(m_logoDrive, &DSCheck::edited, &m_model, &TagsmithViewModel::setLogoOnDriveLabels);
    connect(m_logoBox, &DSCheck::edited, &m_model, &TagsmithViewModel::setLogoOnBoxLabels);
    auto* showOn = new DSRow(QStringLiteral("Show on"), detail::tagsmithSetupLabelWidth, page);
    showOn->addWidget(m_logoDrive);
    showOn->addWidget(m_logoBox);
    m_logoRows = {position, size, showOn};
    for (auto* made : m_logoRows)
        rows->addWidget(made);
    rows->addStretch(1);
    return page;
}

QWidget* TagsmithSetupPanel::buildWording() {
    auto* page = new QWidget(this);
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 8, 0, 0);
    rows->setSpacing(8);
    const auto summaryRow = [&](const QString& label, QLabel*& summary, DSButton*& button,
                                const QString& title) {
        auto* row = new DSRow(label, detail::tagsmithSetupLabelWidth, page);
        summary = DS::makeLabel({}, DS::Font::xsmall(), DS::Color::text2(), page);
        summary->setWordWrap(true);
        summary->setMaximumHeight(QFontMetrics(DS::Font::xsmall()).lineSpacing() * 2 + 2);
        button = new DSButton(title, DSButton::Variant::neutral, {{}, true}, page);
        row->addWidget(summary, 1);
        row->addWidget(button);
        rows->addWidget(row);
    };
    summaryRow(QStringLiteral("Role terms"), m_roleSummary, m_roleButton,
               QStringLiteral("Edit\u2026"));
    summaryRow(QStringLiteral("Red"), m_redSummary, m_redButton, QStringLiteral("Choose\u2026"));
    connect(m_roleButton, &DSButton::clicked, this, &TagsmithSetupPanel::openRoleTerms);
    connect(m_redButton, &DSButton::clicked, this, &TagsmithSetupPanel::openRedElements);
    rows->addStretch(1);
    return page;
}

void TagsmithSetupPanel::showPopover(QWidget* popover, QWidget* anchor) {
    if (m_popover) m_popover->close();
    m_popover = popover;
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->adjustSize();
    popover->move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    popover->show();
}

void TagsmithSetupPanel::openRoleTerms() {
    auto* popover = new QWidget(this, Qt::Popup);
    popover->setAutoFillBackground(true);
    QPalette palette = popover->palette();
    palette.setColor(QPalette::Window, DS::Color::card());
    popover->setPalette(palette);
    popover->setFixedWidth(340);
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(DS::makeLabel(QStringLiteral("Role Terms"), DS::Font::cardTitle(),
                                    DS::Color::text1(), popover));
    column->addWidget(new DSMutedNote(
        QStringLiteral("House-style wording for each copy role. Blank uses the default."),
        popover));
    for (const Copy role : allCopies) {
        const QString term = tagsmithQs(std::string(defaultTerm(role)));
        auto* row = new DSRow(term, 90, popover);
        auto* input = new DSInput({term, true, false, {}}, popover);
        input->setValue(tagsmithQs(m_model.roleLabelOverride(role)));
        connect(input, &DSInput::edited, this, [this, role](const QString& text) {
            m_model.updateRoleLabel(role, text.toStdString());
        });
        row->addWidget(input, 1);
        column->addWidget(row);
    }
    showPopover(popover, m_roleButton);
}

void TagsmithSetupPanel::openRedElements() {
    auto* popover = new QWidget(this, Qt::Popup);
    popover->setAutoFillBackground(true);
    QPalette palette = popover->palette();
    palette.setColor(QPalette::Window, DS::Color::card());
    popover->setPalette(palette);
    popover->setFixedWidth(300);
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(DS::makeLabel(QStringLiteral("Red Elements"), DS::Font::cardTitle(),
                                    DS::Color::text1(), popover));
    if (profile(m_model.settings().tapeSize).isTZe()) {
        column->addWidget(
            new DSMutedNote(QStringLiteral("Red printing requires QL-800 DK media. The "
                                           "selected TZe tape is black-only."),
                            popover));
    } else {
        column->addWidget(
            new DSMutedNote(QStringLiteral("Print these in red on a two-color roll (e.g. "
                                           "DK-22251). Black-only rolls print them black."),
                            popover));
        for (const auto element : allTagsmithElements) {
            auto* check =
                new DSCheck(tagsmithQs(std::string(displayName(element))), false, popover);
            check->setOn(m_model.settings().set.redElements.count(element) != 0);
            connect(check, &DSCheck::edited, this,
                    [this, element](bool on) { m_model.setRedElement(element, on); });
            column->addWidget(check);
        }
    }
    showPopover(popover, m_redButton);
}

void TagsmithSetupPanel::refresh() {
    const auto& settings = m_model.settings();
    const auto& set = settings.set;
    m_media->setCurrentIndex(static_cast<int>(settings.tapeSize));
    m_printBox->setOn(set.printBoxLabels);
    // Hidden, the row keeps the name typed before.
    m_boxNameRow->setVisible(set.printBoxLabels);
    m_boxName->setValue(set.boxName ? tagsmithQs(*set.boxName) : QString());
    m_warning->setOn(set.printWarningLabel);
    m_driveCopies->setCount(static_cast<int>(set.driveLabelCopies));
    m_boxCopies->setCount(static_cast<int>(set.boxLabelCopies));
    m_samsung->setOn(set.samsungFormatLimit);
    m_fitNote->setText(
        m_model.samsungFormatLimitApplies()
            ? QStringLiteral("Caps TZe drive labels at 3 in to fit Samsung T7/T9 SSDs; "
                             "longer text is compressed.")
            : QStringLiteral("Only affects TZe 24/36 mm tape. No effect on the selected "
                             "DK roll."));

    // The lists are long: they are filled again only when the choice changes.
    using Shown = std::optional<std::optional<std::string>>;
    if (m_textFontShown != Shown(set.fonts.text)) {
        fillFontPicker(m_textFont, set.fonts.text, systemTextTitle(),
                       TagsmithFontCatalog::recommendedText());
        m_textFontShown = set.fonts.text;
    }
    if (m_codeFontShown != Shown(set.fonts.code)) {
        fillFontPicker(m_codeFont, set.fonts.code, systemCodeTitle(),
                       TagsmithFontCatalog::recommendedCode());
        m_codeFontShown = set.fonts.code;
    }
    m_uppercase->setOn(set.fonts.uppercase);

    const auto& logo = set.logo;
    QImage image;
    if (logo)
        image = QImage::fromData(logo->pngData.data(), static_cast<int>(logo->pngData.size()));
    m_thumbnail->setVisible(!image.isNull());
    if (!image.isNull())
        m_thumbnail->setPixmap(
            QPixmap::fromImage(image.scaledToHeight(28, Qt::SmoothTransformation)));
    m_logoButton->setTitle(logo ? QStringLiteral("Replace\u2026")
                                : QStringLiteral("Add Logo\u2026"));
    m_removeLogo->setVisible(logo.has_value());
    m_logoNote->setVisible(!logo);
    for (auto* row : m_logoRows)
        row->setVisible(logo.has_value());
    if (logo) {
        m_placement->setSelection(
            QVariant(logo->placement == TagsmithLogoPlacement::right ? 1 : 0));
        m_scale->blockSignals(true);
        m_scale->setValue(static_cast<int>(std::lround(logo->scale / 0.05)));
        m_scale->blockSignals(false);
        m_percent->setText(QStringLiteral("%1%").arg(std::lround(logo->scale * 100)));
        m_reset->setVisible(std::abs(logo->scale - 1.0) > 0.001);
        m_logoDrive->setOn(logo->onDriveLabels);
        m_logoBox->setOn(logo->onBoxLabels);
    }

    m_roleSummary->setText(roleTermsSummary(m_model));
    m_redSummary->setText(redElementsSummary(m_model));
    setTab(m_tab);
}

} // namespace reelkit
