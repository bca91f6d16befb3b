/*
 * Builds the two-tab exposure page and keeps its widgets equal to the view model's settings. Data
 * runs in a loop: a control's signal calls a setter on the model, the model emits settingsChanged,
 * and refresh writes the settings and the freshly computed results back into the widgets. The
 * build methods create the controls without their values and store the pointers that the refresh
 * methods dereference, so all the blocks have to exist before the first refresh. The selected tab
 * is held by the page alone, so switching tabs leaves the model untouched.
 */
#include "calculators/ExposureDeltaView.h"

#include <algorithm>
#include <cmath>

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "calculators/CalculatorBoxes.h"
#include "calculators/CalculatorField.h"
#include "calculators/CalculatorPicker.h"
#include "calculators/ExposureDefaultEICell.h"
#include "calculators/ExposureDeltaViewModel.h"
#include "calculators/ExposureQuickPresets.h"
#include "calculators/ScreenNitsTabContent.h"
#include "design/DSButton.h"
#include "design/DSKeyboard.h"
#include "design/DSCheck.h"
#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSPage.h"
#include "design/DSSection.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"

namespace reelkit {

namespace {

namespace Calc = ExposureDeltaCalculator;
using Tab = ExposureDeltaView::ExposureDeltaTab;

// Used for the label column of the compare grid and also passed to the screen-nits block, so a
// change here reaches both tabs.
constexpr int labelWidth = 110;

QString subtitleFor(Tab tab) {
    return tab == Tab::delta
               ? QStringLiteral("Compare Camera A exposure against Camera B.")
               : QStringLiteral("Solve the EI that exposes an LED wall from its measured nits.");
}

/// Highlighted from half a hundredth of a stop: what rounds to a visible
/// figure at two places.
const QColor& emphasis(double stops) {
    // The sign is ignored, so -0.25 stops is highlighted just as 0.25 is, while 0.004 keeps the
    // plain text colour.
    return std::abs(stops) >= 0.005 ? DS::Color::accent() : DS::Color::text1();
}

/// A text link across its row: the icon and the text start at the leading
/// edge, with 2 of space above and below, and the whole row takes the click.
class LeadingTextButton final : public QPushButton {
public:
    LeadingTextButton() { DS::setBox(this, QColor(Qt::transparent), QColor(Qt::transparent), 0); }

    // Adds the icon width and the gap to the text width, and lets the taller of the two decide the
    // height. A text of 60 by 14 with a 9 by 9 icon gives 60 + 9 + 4 = 73 wide and 14 + 2 × 2 = 18
    // high. paintEvent places things with the same two constants, so measuring and drawing have to
    // change together.
    QSize sizeHint() const override {
        QSize size = fontMetrics().size(Qt::TextShowMnemonic, text());
        if (!icon().isNull()) {
            size.rwidth() += iconSize().width() + iconSpacing;
            size.setHeight(std::max(size.height(), iconSize().height()));
        }
        return size + QSize(0, 2 * padding);
    }

    // Same as the preferred size, which asks layouts not to squeeze the row until its text is cut.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Draws icon, text and focus frame directly instead of asking the style for a push button, so
    // the contents start at the left edge and no button bevel appears.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect contents = rect().adjusted(0, padding, 0, -padding);
        QRect area = contents;
        if (!icon().isNull()) {
            // Disabled is tested first, so it wins over focus; a button that is enabled and has
            // the focus takes the Active variant of the icon.
            const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled
                                     : hasFocus() ? QIcon::Active
                                                  : QIcon::Normal;
            // The pixmap is requested at the screen's pixel ratio but placed by its
            // device-independent size. At a ratio of 2, a 9-point icon comes as 18 pixels and
            // still takes 9 points of the row; using the raw pixel size would draw it twice as
            // large and push the text aside.
            const QPixmap pixmap = icon().pixmap(iconSize(), devicePixelRatio(), mode,
                                                 isChecked() ? QIcon::On : QIcon::Off);
            const QSize shown = pixmap.deviceIndependentSize().toSize();
            painter.drawPixmap(
                QRect(QPoint(area.x(), area.y() + (area.height() - shown.height()) / 2), shown),
                pixmap);
            // The text begins after the width the icon really took, which can be less than
            // iconSize when the icon has no pixmap that large.
            area.setLeft(area.x() + shown.width() + iconSpacing);
        }
        int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
        // Styles that hide shortcut underlines until they are asked for return 0 here. The
        // ampersand is then left out of the text without an underline being drawn, so the text
        // keeps its measured width.
        if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
            flags |= Qt::TextHideMnemonic;
        painter.drawItemText(area, flags, palette(), isEnabled(), text(), QPalette::ButtonText);
        // Drawn last so that the frame lies over the icon and the text. It follows the padded
        // contents, not the full widget rectangle.
        DS::drawFocusFrame(painter, option, contents, *this);
    }

private:
    static constexpr int padding = 2;
    // What a push button leaves between its icon and its text.
    static constexpr int iconSpacing = 4;
};

// The fixed width together with word wrap lets a long label such as "Shooting / Off-Speed FPS"
// break onto a second line instead of widening the column and shifting the fields.
QLabel* rowLabel(const QString& text) {
    auto* label = DS::makeLabel(text, DS::Font::system(12.5), DS::Color::text2());
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(labelWidth);
    return label;
}

// The text is upper-cased here, so the label really holds "CAMERA A"; code that looks for the
// header by its text has to search for that form.
QLabel* columnHeader(const QString& text) {
    QFont font = DS::Font::system(10.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    auto* label = DS::makeLabel(text.toUpper(), font, DS::Color::text3());
    label->setContentsMargins(4, 0, 0, 0);
    return label;
}

// Hands the same widget back so that the call can wrap an argument of addWidget. Only the maximum
// is set, so the block still shrinks in a narrow window.
QWidget* capped(QWidget* block) {
    block->setMaximumWidth(ExposureDeltaView::contentWidth);
    return block;
}

} // namespace

// Widgets are created without a parent and get one when they are added to a layout or container,
// after which Qt deletes them along with the page. The pointers kept in members are therefore for
// access only and must not be deleted by hand.
ExposureDeltaView::ExposureDeltaView(ExposureDeltaViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setWindowTitle(QStringLiteral("RovoRedoz"));
    setAutoFillBackground(true);
    // A copy of the current palette is changed and set back, so only the Window role differs. Qt
    // paints that role behind the children because autoFillBackground is on.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_head = new DSPageHead(QStringLiteral("RovoRedoz"), subtitleFor(m_tab));
    m_quickPresets = new DSCheck(QStringLiteral("Use Quick Presets"), true);
    m_quickPresets->setObjectName(QStringLiteral("useQuickPresets"));
    // Works on a copy and hands the whole record back, because setSettings compares it with the
    // stored one to decide whether anything changed. Changes to the copy alone would reach neither
    // the other widgets nor the store.
    connect(m_quickPresets, &DSCheck::edited, this, [this](bool on) {
        auto settings = m_model.settings();
        settings.useQuickPresets = on;
        m_model.setSettings(settings);
    });
    m_head->addAction(m_quickPresets);
    auto* defaults = new DSButton(QStringLiteral("Defaults"), DSButton::Variant::ghost,
                                  DSButton::Options{{}, true});
    defaults->setObjectName(QStringLiteral("defaults"));
    connect(defaults, &DSButton::clicked, this, &ExposureDeltaView::resetDefaults);
    m_head->addAction(defaults);
    // Each tab carries its enum value as an int. The same int comes back inside the QVariant of
    // the edited signal and is cast to Tab again, so the entries here must use the enumerators and
    // not their positions.
    m_tabs = new DSTabBar({{static_cast<int>(Tab::delta), QStringLiteral("Exposure Delta")},
                           {static_cast<int>(Tab::screenNits), QStringLiteral("Screen NITs")}});
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setSelection(static_cast<int>(m_tab));
    connect(m_tabs, &DSChoiceRow::edited, this,
            [this](const QVariant& value) { selectTab(static_cast<Tab>(value.toInt())); });
    m_head->addAction(m_tabs);
    page->addWidget(m_head);

    auto* body = new DSPageBody;
    page->addWidget(body, 1);
    m_deltaBlock = new QWidget;
    auto* deltaColumn = new QVBoxLayout(m_deltaBlock);
    deltaColumn->setContentsMargins(0, 0, 0, 0);
    deltaColumn->setSpacing(18);
    deltaColumn->addWidget(buildCompare());
    deltaColumn->addWidget(buildFacts());
    deltaColumn->addWidget(buildJson());
    body->addWidget(capped(m_deltaBlock));
    // The block is given the model itself, and refresh on this page writes nothing into it.
    m_nitsBlock = new ScreenNitsTabContent(m_model, labelWidth, 140);
    m_nitsBlock->setObjectName(QStringLiteral("screenNits"));
    body->addWidget(capped(m_nitsBlock));
    // Matches the starting value of m_tab. selectTab returns early for the tab that is already
    // current, so nothing else would hide this block at the start.
    m_nitsBlock->hide();

    // Connected once all the controls exist, because refresh dereferences them. The direct call
    // that follows is needed since the signal fires only on a change, and until then the controls
    // would show none of the loaded settings.
    connect(&m_model, &ExposureDeltaViewModel::settingsChanged, this, &ExposureDeltaView::refresh);
    refresh();
}

// Fills the grid from top to bottom: headers, camera menus, default EIs, then one row for each
// text field. In each row column 0 holds the label and a side's column is its index plus 1, so
// index 0 (Camera A, ExposureSide::base) sits in column 1 and index 1 (Camera B,
// ExposureSide::desired) in column 2.
QWidget* ExposureDeltaView::buildCompare() {
    auto* section = new DSSection(QStringLiteral("Settings Compare"),
                                  DSSection::Options{QStringLiteral("camera.aperture"), false});
    section->setObjectName(QStringLiteral("settingsCompare"));
    auto* modeHolder = new QWidget;
    auto* modeRow = new QHBoxLayout(modeHolder);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(8);
    modeRow->addWidget(
        DS::makeLabel(QStringLiteral("Shutter input:"), DS::Font::xsmall(), DS::Color::text3()));
    m_shutterMode =
        new DSSegmented({{static_cast<int>(ExposureShutterMode::angle), QStringLiteral("Angle")},
                         {static_cast<int>(ExposureShutterMode::speed), QStringLiteral("Speed")}});
    m_shutterMode->setObjectName(QStringLiteral("shutterMode"));
    // Nothing is converted here. The model rewrites the shutter texts for the new mode, and the
    // refresh that follows changes the row's label, placeholder and presets.
    connect(m_shutterMode, &DSChoiceRow::edited, this, [this](const QVariant& value) {
        m_model.setShutterMode(static_cast<ExposureShutterMode>(value.toInt()));
    });
    modeRow->addWidget(m_shutterMode);
    section->addHeadRight(modeHolder);

    auto* gridHolder = new QWidget;
    auto* grid = new QGridLayout(gridHolder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    grid->setColumnMinimumWidth(0, labelWidth);
    // Equal stretch shares the width beside the labels between the two cameras; the label column
    // has no stretch and so doesn't grow with the window.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    int row = 0;
    grid->addWidget(columnHeader(QStringLiteral("Camera A")), row, 1);
    grid->addWidget(columnHeader(QStringLiteral("Camera B")), row, 2);
    ++row;

    // refreshCompare makes the same pairing of index and side on its own. Changing the order in
    // one place only would show one camera's values in the other camera's fields.
    const std::array<ExposureSide, 2> sides{ExposureSide::base, ExposureSide::desired};
    // Used only to form object names such as "baseCamera" or "desiredTStop"; the user sees Camera
    // A and Camera B instead.
    const auto sideName = [](ExposureSide side) {
        return side == ExposureSide::base ? "base" : "desired";
    };

    grid->addWidget(rowLabel(QStringLiteral("Camera")), row, 0);
    for (std::size_t i = 0; i < 2; ++i) {
        const ExposureSide side = sides[i];
        auto* menu = new ExposureCameraPresetMenu(i == 0 ? ExposureFieldTint::current
                                                         : ExposureFieldTint::desired);
        menu->setObjectName(QStringLiteral("%1Camera").arg(QLatin1String(sideName(side))));
        DS::setAccessibleName(menu, i == 0 ? QStringLiteral("Camera, current")
                                       : QStringLiteral("Camera, desired"));
        // side is captured by value because the handler runs long after this loop variable is
        // gone.
        connect(
            menu, &ExposureCameraPresetMenu::selected, this,
            [this, side](ExposureCameraPreset preset) { m_model.setCameraPreset(preset, side); });
        m_sides[i].preset = menu;
        grid->addWidget(menu, row, static_cast<int>(i) + 1);
    }
    ++row;

    // The label goes in slot 0 and the two cells in slots 1 and 2, so that refreshCompare can show
    // or hide the whole row in one loop.
    m_defaultsRow[0] = rowLabel(QStringLiteral("Defaults"));
    m_defaultsRow[0]->setObjectName(QStringLiteral("defaultsRowLabel"));
    grid->addWidget(m_defaultsRow[0], row, 0);
    for (std::size_t i = 0; i < 2; ++i) {
        const ExposureSide side = sides[i];
        auto* cell = new ExposureDefaultEICell;
        cell->setObjectName(QStringLiteral("%1DefaultEI").arg(QLatin1String(sideName(side))));
        connect(cell, &ExposureDefaultEICell::applied, this,
                [this, side](const ExposureDefaultEI& option) {
                    m_model.applyDefaultEI(option, side);
                });
        // Both sides offer the same camera's EIs.
        DS::nameGroup(cell, i == 0 ? QStringLiteral("Defaults, current") : QStringLiteral("Defaults, desired"));
        m_sides[i].defaults = cell;
        m_defaultsRow[i + 1] = cell;
        grid->addWidget(cell, row, static_cast<int>(i) + 1);
    }
    ++row;

    // Describes one row of text fields as data. The pointer to member lets one loop store the new
    // field in the right slot of either side, and later lets the edit handler tell which row it
    // belongs to.
    struct FieldRow {
        const char* label;
        const char* key;
        ExposureField* SideControls::*member;
        QString placeholder;
    };
    // The key ends the object name, as in "baseOffSpeedFps". The shutter row's label and
    // placeholder are only starting values, as refreshCompare sets both again for the current
    // mode.
    const FieldRow rows[] = {
        {"Base FPS", "Fps", &SideControls::fps, {}},
        {"Shooting / Off-Speed FPS", "OffSpeedFps", &SideControls::offSpeed, {}},
        {"ND (OD)", "Nd", &SideControls::nd, QStringLiteral("ND 0.6 / none")},
        {"Shutter Angle", "Shutter", &SideControls::shutter, QStringLiteral("180")},
        {"T-stop", "TStop", &SideControls::tStop, {}},
        {"EI / ISO", "Ei", &SideControls::ei, {}},
    };
    for (const auto& spec : rows) {
        auto* label = rowLabel(QString::fromUtf8(spec.label));
        // This label is the only one kept, because its text changes between "Shutter Angle" and
        // "Shutter Speed".
        if (spec.member == &SideControls::shutter) {
            m_shutterLabel = label;
            label->setObjectName(QStringLiteral("shutterRowLabel"));
        }
        grid->addWidget(label, row, 0);
        for (std::size_t i = 0; i < 2; ++i) {
            const ExposureSide side = sides[i];
            auto* field = new ExposureField(
                i == 0 ? ExposureFieldTint::current : ExposureFieldTint::desired, spec.placeholder);
            field->setObjectName(QLatin1String(sideName(side)) + QLatin1String(spec.key));
            // Both fields of a row stand beside one label, so the side is added to tell them
            // apart: "T-stop, current" and "T-stop, desired".
            DS::nameAfterLabel(field, QString::fromUtf8(spec.label) +
                                          (i == 0 ? QStringLiteral(", current")
                                                  : QStringLiteral(", desired")));
            m_sides[i].*(spec.member) = field;
            grid->addWidget(field, row, static_cast<int>(i) + 1);
            // Copied out of the row description because the handler outlives the local rows array;
            // a captured reference to spec would dangle.
            const auto member = spec.member;
            connect(field, &CalculatorTextField::edited, this,
                    [this, side, member](const QString& text) {
                        // Turns the row back into a model field when an edit arrives. The starting
                        // value is the answer for the Base FPS row, which has no test of its own,
                        // so a new row added without a test would write into the base frame rate.
                        ExposureSideField which = ExposureSideField::fps;
                        if (member == &SideControls::offSpeed)
                            which = ExposureSideField::offSpeedFps;
                        if (member == &SideControls::nd) which = ExposureSideField::ndFilter;
                        if (member == &SideControls::tStop) which = ExposureSideField::tStop;
                        if (member == &SideControls::ei) which = ExposureSideField::ei;
                        // One widget edits two stored texts, so the mode is read at the time of
                        // the edit and not when the grid is built. Typing "1/48" in speed mode
                        // goes to shutterSpeed, and typing "180" in angle mode goes to
                        // shutterAngle.
                        if (member == &SideControls::shutter)
                            which = m_model.settings().shutterMode == ExposureShutterMode::speed
                                        ? ExposureSideField::shutterSpeed
                                        : ExposureSideField::shutterAngle;
                        // The text is passed on as typed, without a check here. Input that doesn't
                        // validate stays in the field and is reported in the panel below by
                        // refreshFacts.
                        m_model.setField(side, which, text.toStdString());
                    });
        }
        ++row;
    }
    section->addWidget(gridHolder);

    m_validation =
        new CalculatorPanel(CalculatorPanel::Tone::error,
                            {DS::Font::system(12, QFont::DemiBold), DS::Font::system(12)});
    m_validation->setObjectName(QStringLiteral("validationPanel"));
    section->addWidget(m_validation);
    return section;
}

// Creates the total sentence and the grid of readouts and leaves them for refreshFacts to fill.
// Readouts run two to a row: index 3 lands in row 3 / 2 = 1, column 3 % 2 = 1. What a readout
// means is decided by its index alone, so the order in refreshFacts is also the order on screen.
QWidget* ExposureDeltaView::buildFacts() {
    auto* section = new DSSection(QStringLiteral("Exposure Delta"),
                                  DSSection::Options{QStringLiteral("info.circle"), false});
    section->setObjectName(QStringLiteral("exposureDelta"));
    section->addHeadRight(makeFormulaHint(
        QStringLiteral("formula"), QStringLiteral("Positive stops mean Camera A is brighter than "
                                                  "Camera B. Frame rate uses shooting / off-speed "
                                                  "FPS only — Base FPS is playback timing and does "
                                                  "not affect exposure. ND uses accurate optical "
                                                  "density (OD × log2 10, so ND 3.0 = 9.97 stops). "
                                                  "In Speed mode the shutter row carries the "
                                                  "full exposure-time delta.")));

    auto* total = new DSCard(6, DS::Color::panel(), DS::Color::border1());
    total->setObjectName(QStringLiteral("totalBox"));
    total->contentLayout()->setContentsMargins(10, 8, 10, 8);
    auto* totalRow = new QHBoxLayout;
    totalRow->setSpacing(12);
    totalRow->addWidget(
        DS::makeLabel(QStringLiteral("Total"), DS::Font::xsmall(), DS::Color::text3()));
    m_total = DS::makeLabel({}, DS::Font::monoSmall(), DS::Color::text1());
    m_total->setObjectName(QStringLiteral("totalSentence"));
    // The sentence takes the free width and wraps only when that runs out.
    m_total->setWordWrap(true);
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    totalRow->addWidget(m_total, 1);
    total->contentLayout()->addLayout(totalRow);
    section->addWidget(total);

    auto* gridHolder = new QWidget;
    auto* grid = new QGridLayout(gridHolder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    for (std::size_t i = 0; i < m_facts.size(); ++i) {
        m_facts[i] = new CalculatorReadout;
        // Object names count from 1 while the array counts from 0, so m_facts[5], the total, is
        // "fact6".
        m_facts[i]->setObjectName(QStringLiteral("fact%1").arg(i + 1));
        grid->addWidget(m_facts[i], static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    section->addWidget(gridHolder);
    return section;
}

// The toggle doesn't open the box itself. It flips jsonExpanded in the settings, and the resulting
// refreshJson shows or hides the box, so a new page over the same model starts with the section in
// the same state.
QWidget* ExposureDeltaView::buildJson() {
    auto* section = new DSSection(QStringLiteral("Results (JSON)"),
                                  DSSection::Options{QStringLiteral("doc.text"), false});
    section->setObjectName(QStringLiteral("resultsJson"));
    m_jsonChevron = new QLabel;
    m_jsonChevron->setObjectName(QStringLiteral("jsonChevron"));
    section->addHeadRight(m_jsonChevron);

    m_jsonToggle = new LeadingTextButton;
    m_jsonToggle->setObjectName(QStringLiteral("jsonToggle"));
    m_jsonToggle->setFlat(true);
    // Inside a dialog Qt makes push buttons auto-default, and Enter could then press this link;
    // turning that off prevents it.
    m_jsonToggle->setAutoDefault(false);
    m_jsonToggle->setCursor(Qt::PointingHandCursor);
    m_jsonToggle->setFont(DS::Font::xsmall());
    m_jsonToggle->setIconSize(QSize(9, 9));
    DS::setTextColor(m_jsonToggle, DS::Color::text2());
    connect(m_jsonToggle, &QPushButton::clicked, this, [this] {
        auto settings = m_model.settings();
        settings.jsonExpanded = !settings.jsonExpanded;
        m_model.setSettings(settings);
    });
    // The state is passed as a function that asks the model, so there is no second copy of it to
    // keep in step.
    DS::readAsDisclosure(m_jsonToggle, [this] { return m_model.settings().jsonExpanded; });
    section->addWidget(m_jsonToggle);

    m_jsonText = DS::makeLabel({}, DS::Font::monoSmall(), DS::Color::text1());
    m_jsonText->setObjectName(QStringLiteral("jsonText"));
    // Keeps each line of the formatted JSON whole; a line wider than the box is reached with the
    // horizontal scroll bar.
    m_jsonText->setWordWrap(false);
    m_jsonText->setMargin(12);
    m_jsonText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_jsonText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_jsonText->setAutoFillBackground(true);
    QPalette logPalette = m_jsonText->palette();
    logPalette.setColor(QPalette::Window, DS::Color::log());
    m_jsonText->setPalette(logPalette);

    m_jsonScroll = new QScrollArea;
    m_jsonScroll->setObjectName(QStringLiteral("jsonScroll"));
    m_jsonScroll->setWidget(m_jsonText);
    // Lets the label grow to the width of the viewport when the JSON is narrower, so its
    // background fills the box instead of ending with the text.
    m_jsonScroll->setWidgetResizable(true);
    // No vertical bar is needed because refreshJson sets the height to fit all the lines. The two
    // belong together: with a smaller height, nothing would show that more text follows.
    m_jsonScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_jsonScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    DS::setBox(m_jsonScroll, DS::Color::log(), DS::Color::border1(), 6);
    m_jsonScroll->viewport()->setAutoFillBackground(false);
    // 6 of space between the toggle and the box, which shows and hides with it.
    m_jsonBox = new QWidget;
    // The fixed vertical policy holds the box at the height its contents ask for, so spare room in
    // the column isn't spent on it.
    m_jsonBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* boxLayout = new QVBoxLayout(m_jsonBox);
    boxLayout->setContentsMargins(0, 6, 0, 0);
    boxLayout->addWidget(m_jsonScroll);
    section->addWidget(m_jsonBox);
    return section;
}

// Both blocks stay alive and only their visibility changes. The delta block goes on being
// refreshed while hidden, so it needs no update when its tab is chosen again.
void ExposureDeltaView::selectTab(Tab tab) {
    if (tab == m_tab) return;
    m_tab = tab;
    m_tabs->setSelection(static_cast<int>(tab));
    m_head->setSubtitle(subtitleFor(tab));
    m_deltaBlock->setVisible(tab == Tab::delta);
    m_nitsBlock->setVisible(tab == Tab::screenNits);
}

// The reach of the reset depends on the tab. On the delta tab the whole settings record is
// replaced, and that includes the quick-preset switch, the JSON state and the screen-nits values;
// on the other tab only the screen-nits values are.
void ExposureDeltaView::resetDefaults() {
    if (m_tab == Tab::delta) {
        m_model.setSettings(ExposureSettings::defaults());
    } else {
        m_model.resetScreenNitsDefaults();
    }
}

// The signal doesn't say what changed, so each change refills all the parts. Even opening the JSON
// section rewrites the text fields and computes the results again.
void ExposureDeltaView::refresh() {
    m_quickPresets->setOn(m_model.settings().useQuickPresets);
    refreshCompare();
    refreshFacts();
    refreshJson();
}

void ExposureDeltaView::refreshCompare() {
    const auto& settings = m_model.settings();
    const bool speed = settings.shutterMode == ExposureShutterMode::speed;
    const bool quick = settings.useQuickPresets;
    m_shutterMode->setSelection(static_cast<int>(settings.shutterMode));
    m_shutterLabel->setText(speed ? QStringLiteral("Shutter Speed")
                                  : QStringLiteral("Shutter Angle"));

    bool anyDefaults = false;
    for (std::size_t i = 0; i < 2; ++i) {
        const ExposureSide side = i == 0 ? ExposureSide::base : ExposureSide::desired;
        const auto preset = m_model.cameraPreset(side);
        auto& controls = m_sides[i];
        controls.preset->setPreset(preset);
        controls.defaults->setOptions(defaultEIOptions(preset));
        anyDefaults = anyDefaults || !defaultEIOptions(preset).empty();

        // Reads the stored text and not a parsed number, so an entry that doesn't validate is put
        // back exactly as typed.
        const auto text = [&](ExposureSideField field) { return qs(m_model.field(side, field)); };
        controls.fps->setText(text(ExposureSideField::fps));
        controls.offSpeed->setText(text(ExposureSideField::offSpeedFps));
        controls.nd->setText(text(ExposureSideField::ndFilter));
        // With quick presets off an empty list is passed, which replaces the list that an earlier
        // refresh may have set.
        controls.nd->setPresets(quick ? qsList(ExposureQuickPresets::nd) : QStringList());
        controls.shutter->setText(
            text(speed ? ExposureSideField::shutterSpeed : ExposureSideField::shutterAngle));
        controls.shutter->setPlaceholder(speed ? QStringLiteral("1/48") : QStringLiteral("180"));
        // The shutter presets are angles, so they are also withheld in speed mode, where the field
        // holds a time such as 1/48.
        controls.shutter->setPresets(quick && !speed ? qsList(ExposureQuickPresets::shutterAngles)
                                                     : QStringList());
        controls.tStop->setText(text(ExposureSideField::tStop));
        controls.tStop->setPresets(quick ? qsList(ExposureQuickPresets::tStops) : QStringList());
        controls.ei->setText(text(ExposureSideField::ei));
        controls.ei->setPresets(quick ? qsList(ExposureQuickPresets::ei) : QStringList());
    }
    // The row stays when only one side's camera has default EIs, so that the grid keeps its shape,
    // and goes when neither has any.
    for (QWidget* part : m_defaultsRow)
        part->setVisible(anyDefaults);
}

// Takes one set of results and shows its errors, sentence and figures, so the three agree. The
// model fills stops and breakdown together, and only when both sides validate; a missing breakdown
// therefore means there is no total either.
void ExposureDeltaView::refreshFacts() {
    const auto results = m_model.results();
    std::vector<QString> errors;
    for (const auto& error : results.errors)
        errors.push_back(qs(error));
    m_validation->setContent(QStringLiteral("Validation issues"), errors);
    m_validation->setVisible(!errors.empty());

    m_total->setText(qs(Calc::cameraADeltaSentence(results.stops)));
    // The condition tests whether a total exists, not whether it is zero: a total of 0.0 goes
    // through emphasis, and only a missing one takes the fallback colour.
    DS::setTextColor(m_total, results.stops ? emphasis(*results.stops) : DS::Color::text1());

    if (!results.breakdown) {
        // These labels must keep the order and number of the facts below, since both lists are
        // matched to the readouts by index. The early return leaves no old figure in the grid
        // beside an error.
        const char* labels[] = {"Frame Rate", "Shutter", "T-stop", "ND", "EI", "Total"};
        for (std::size_t i = 0; i < m_facts.size(); ++i)
            m_facts[i]->set(QString::fromLatin1(labels[i]), QStringLiteral("n/a"),
                            DS::Color::text1());
        return;
    }
    const auto& b = *results.breakdown;
    const bool speed = m_model.settings().shutterMode == ExposureShutterMode::speed;
    // The grid's total is the sum of the five figures it shows, added in
    // the order they are shown.
    const double shownTotal = b.frameRate + b.shutter + b.tStop + b.nd + b.ei;
    // Terms of 1.0, -0.5, 0, 0 and 0.25 put 0.75 in the sixth readout. The shutter label names the
    // current mode here, unlike the plain "Shutter" shown when there is no result.
    const std::array<std::pair<QString, double>, 6> facts{{
        {QStringLiteral("Frame Rate"), b.frameRate},
        {speed ? QStringLiteral("Shutter Speed") : QStringLiteral("Shutter Angle"), b.shutter},
        {QStringLiteral("T-stop"), b.tStop},
        {QStringLiteral("ND"), b.nd},
        {QStringLiteral("EI"), b.ei},
        {QStringLiteral("Total"), shownTotal},
    }};
    for (std::size_t i = 0; i < m_facts.size(); ++i)
        m_facts[i]->set(facts[i].first, qs(Calc::formatStops(facts[i].second, 2, true)),
                        emphasis(facts[i].second));
}

// The chevrons and the link text are updated in both states, but the JSON is built only while the
// section is open. Opening it is itself a settings change that leads here, so the text is current
// by the time it can be read.
void ExposureDeltaView::refreshJson() {
    const bool expanded = m_model.settings().jsonExpanded;
    const QString symbol = expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
    // The name is kept as a property as well, because the pixmap on the label can't tell which
    // symbol it was drawn from.
    m_jsonChevron->setProperty("symbol", symbol);
    m_jsonChevron->setPixmap(
        DS::iconPixmap(symbol, 11, DS::Color::text3(), m_jsonChevron->devicePixelRatioF()));
    m_jsonToggle->setText(expanded ? QStringLiteral("Hide formatted JSON output")
                                   : QStringLiteral("Show formatted JSON output"));
    m_jsonToggle->setIcon(
        DS::icon(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 9,
                 DS::Color::accent()));
    // isVisibleTo leaves out whether the page itself is on screen, so the test also works while
    // the page is still being constructed. With the delta tab showing, an edit to a field finds
    // the box already in the right state and doesn't call disclosureChanged again.
    if (m_jsonBox->isVisibleTo(this) != expanded) {
        m_jsonBox->setVisible(expanded);
        DS::disclosureChanged(m_jsonToggle);
    }
    if (!expanded) return;
    m_jsonText->setText(qs(m_model.outputJSON()));
    // Measured after setText, since the height follows the new text. Text 600 high with the
    // label's margin of 12 above and below gives 624; a scroll bar of 14 and 2 for the border make
    // 640. The bar's height is reserved even when it isn't shown, so it can't cover the last line
    // when it appears.
    const int scrollBar = m_jsonScroll->horizontalScrollBar()->sizeHint().height();
    // The text and the scroll bar inside the 1-point border.
    m_jsonScroll->setFixedHeight(m_jsonText->sizeHint().height() + scrollBar + 2);
}

} // namespace reelkit
