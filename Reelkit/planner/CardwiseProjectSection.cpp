/*
 * Builds the planner's project controls and keeps them in step with the view model. The
 * constructor lays out the parameter rows and an empty column for the shows; refresh() then copies
 * the model's project into the widgets and adds or drops show lines to match. Edits travel the
 * other way, through signals connected to the model's setters. Nothing here calls refresh(), so
 * the owner has to call it after construction and after each model change, or the controls keep
 * their starting values.
 */
#include "planner/CardwiseProjectSection.h"

#include <QBoxLayout>
#include <algorithm>
#include <QLabel>
#include <QToolButton>

#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSInput.h"
#include "design/DSRow.h"
#include "design/DSSideBySide.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "planner/CardwiseMenu.h"
#include "planner/CardwiseNumberField.h"
#include "planner/CardwiseViewModel.h"
#include "planner/core/CardwiseRateTable.h"
#include "platform/QtText.h"

namespace reelkit {

namespace {

QLabel* projectSectionUnit(const QString& text, QWidget* parent) {
    return DS::makeLabel(text, DS::Font::xsmall(), DS::Color::text3(), parent);
}

} // namespace

CardwiseProjectSection::CardwiseProjectSection(CardwiseViewModel& model, const CardwiseNumberStyle& style,
                                               QWidget* parent)
    : DSSection(QStringLiteral("Project"), DSSection::Options{QStringLiteral("film"), false}, parent)
    , m_model(model)
    , m_style(style) {
    setObjectName(QStringLiteral("projectSection"));
    // The shows go under the parameters in a narrow page.
    auto* content = new DSSideBySide(24, this);
    content->addWidget(buildParameters());

    auto* shows = new QWidget(content);
    auto* column = new QVBoxLayout(shows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QFont headingFont = DS::Font::system(10.5, QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    column->addWidget(DS::makeLabel(QStringLiteral("SHOWS"), headingFont, DS::Color::text3(), shows));
    // A layout of its own inside the column, so lines that refresh() appends at its end still
    // stand above the "Add show" button.
    m_showLines = new QVBoxLayout;
    m_showLines->setSpacing(6);
    column->addLayout(m_showLines);
    auto* add = new DSButton(QStringLiteral("Add show"), DSButton::Variant::ghost,
                             DSButton::Options{QStringLiteral("plus"), true}, shows);
    add->setObjectName(QStringLiteral("addShow"));
    // This only tells the model; the new line appears when refresh() next runs.
    connect(add, &DSButton::clicked, &m_model, &CardwiseViewModel::addShow);
    column->addWidget(add, 0, Qt::AlignLeft);
    content->addWidget(shows, 1);
    addWidget(content);
}

// Creates the widgets that refresh() later writes to and stores them in the members. The 0, 0 and
// true passed as starting values stand only until then.
QWidget* CardwiseProjectSection::buildParameters() {
    auto* parameters = new QWidget(this);
    // At least 380; the unit texts are wider in this font than 380 allows,
    // and the rows keep them whole.
    parameters->setMinimumWidth(380);
    parameters->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(parameters);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* fpsRow = new DSRow(QStringLiteral("Project FPS"), 96, parameters);
    m_fps = new CardwiseMenu(fpsRow);
    m_fps->setObjectName(QStringLiteral("projectFPS"));
    m_fps->setFixedWidth(100);
    QList<CardwiseMenu::Option> rates;
    // The option carries the rate itself as a double and the text only as its label, so a pick
    // reaches the model without being parsed back from a rounded or localised text.
    for (const double rate : CardwiseFrameRate::standard) rates.append({rate, qs(CardwiseFormat::number(rate, 3, m_style))});
    m_fps->setOptions(rates);
    connect(m_fps, &CardwiseMenu::chosen, this, [this](const QVariant& value) { m_model.setProjectFPS(value.toDouble()); });
    fpsRow->addWidget(m_fps);
    column->addWidget(fpsRow);

    auto* headroomRow = new DSRow(QStringLiteral("Headroom"), 96, parameters);
    // The empty format and parse select the field's own defaults, which show up to three decimals.
    m_headroom = new CardwiseNumberField(0, CardwiseNumberField::Options{64, {}, {}, {}}, headroomRow);
    m_headroom->setObjectName(QStringLiteral("headroom"));
    // The field works in percent while the project stores a fraction: refresh() multiplies by 100,
    // so a stored 0.15 is shown as 15.
    connect(m_headroom, &CardwiseNumberField::committed, &m_model, &CardwiseViewModel::setHeadroomPercent);
    headroomRow->addWidget(m_headroom);
    headroomRow->addWidget(projectSectionUnit(QStringLiteral("% on top of the rate table's rates"), headroomRow));
    column->addWidget(headroomRow);

    auto* offloadRow = new DSRow(QStringLiteral("Offload"), 96, parameters);
    // A local copy lets the format function below capture the style by value, instead of reaching
    // through this section each time it runs.
    const auto style = m_style;
    m_offload = new CardwiseNumberField(
        0,
        CardwiseNumberField::Options{
            64, {}, [style](double x) { return qs(CardwiseFormat::number(x, 0, style)); }, {}},
        offloadRow);
    m_offload->setObjectName(QStringLiteral("offload"));
    connect(m_offload, &CardwiseNumberField::committed, &m_model, &CardwiseViewModel::setOffloadMBPerSecond);
    offloadRow->addWidget(m_offload);
    offloadRow->addWidget(projectSectionUnit(QStringLiteral("MB/s"), offloadRow));
    m_verify = new DSCheck(QStringLiteral("Verify pass"), true, offloadRow);
    m_verify->setObjectName(QStringLiteral("verifyPass"));
    m_verify->setToolTip(QStringLiteral("Adds one full re-read of the copied data to offload time"));
    connect(m_verify, &DSCheck::edited, &m_model, &CardwiseViewModel::setVerifyPass);
    offloadRow->addWidget(m_verify);
    column->addWidget(offloadRow);
    return parameters;
}

// Builds the line for the show at `index` without placing it in a layout. The handlers keep that
// index for good, which holds because refresh() adds and drops lines only at the end. When the
// first of three shows is removed, the third line goes and the first two are filled again from the
// model.
CardwiseProjectSection::ShowLine CardwiseProjectSection::makeShowLine(int index) {
    ShowLine show;
    // The section is just the first parent; adding the line to m_showLines in refresh() moves it
    // to the widget that layout belongs to.
    show.line = new QWidget(this);
    show.line->setObjectName(QStringLiteral("show%1").arg(index + 1));
    auto* row = new QHBoxLayout(show.line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    show.number = DS::makeLabel(QString::number(index + 1), DS::Font::monoSmall(), DS::Color::text3(), show.line);
    show.number->setFixedWidth(16);
    show.number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(show.number);
    show.name = new DSInput(DSInput::Options{QStringLiteral("Name / date"), false, false, 170}, show.line);
    // As long as a show file may hold: a longer one could not be opened.
    show.name->setMaxCharacters(static_cast<int>(cardwiseMaxTextCharacters));
    show.name->setObjectName(QStringLiteral("showName"));
    // The placeholder alone would read the same on every show's line.
    DS::setAccessibleName(show.name, QStringLiteral("Show %1 name / date").arg(index + 1));
    // As wide as the name where the line has room; where it has not, the
    // tool tip shows the whole name.
    show.name->fitToText(170, 720);
    connect(show.name, &DSInput::edited, this,
            [this, index](const QString& text) { m_model.renameShow(index, text.toStdString()); });
    row->addWidget(show.name);
    const auto style = m_style;
    // The field parses its text once to commit it and again to show it, so a run time typed as
    // h:mm is replaced by a plain minute count with at most one decimal.
    show.runTime = new CardwiseNumberField(
        0,
        CardwiseNumberField::Options{
            64, QStringLiteral("min"), [style](double x) { return qs(CardwiseFormat::number(x, 1, style)); },
            [](const QString& text) { return CardwiseFormat::parseMinutes(text.toStdString()); }},
        show.line);
    show.runTime->setObjectName(QStringLiteral("showRunTime"));
    show.runTime->setToolTip(QStringLiteral("Run time in minutes, or h:mm"));
    DS::setAccessibleName(show.runTime->input(), QStringLiteral("Show %1 run time, min").arg(index + 1));
    connect(show.runTime, &CardwiseNumberField::committed, this,
            [this, index](double minutes) { m_model.setShowTRT(index, minutes); });
    row->addWidget(show.runTime);
    row->addWidget(projectSectionUnit(QStringLiteral("min"), show.line));
    show.remove = new QToolButton(show.line);
    show.remove->setObjectName(QStringLiteral("removeShow"));
    show.remove->setAutoRaise(true);
    // A keyboard stop, ringed when the keyboard is on it.
    show.remove->setFocusPolicy(Qt::TabFocus);
    DS::makeBare(show.remove);
    DS::setAccessibleName(show.remove, QStringLiteral("Remove show %1").arg(index + 1));
    show.remove->setIcon(DS::icon(QStringLiteral("xmark"), 12, DS::Color::text3()));
    show.remove->setToolTip(QStringLiteral("Remove this show"));
    connect(show.remove, &QToolButton::clicked, this, [this, index] { m_model.removeShow(index); });
    row->addWidget(show.remove);
    // Takes up the spare width, so the line's controls stay together at the left.
    row->addStretch(1);
    return show;
}

// Lines are dropped or added first and filled afterwards: the last loop indexes m_shows by show
// position and needs exactly one line per show.
void CardwiseProjectSection::refresh() {
    const auto& project = m_model.settings().project;
    // The title is formatted from the stored rate, not looked up among the options, so a rate
    // outside the standard list is still shown, just without a checkmark in the menu.
    m_fps->setTitle(qs(CardwiseFormat::number(project.projectFPS, 3, m_style)));
    m_fps->setSelected(project.projectFPS);
    m_headroom->setValue(project.headroom * 100);
    m_offload->setValue(project.offloadMBPerSecond);
    m_verify->setOn(project.verifyPass);

    const auto count = static_cast<int>(project.shows.size());
    while (static_cast<int>(m_shows.size()) > count) {
        // Possibly the line whose remove button is being handled.
        m_shows.back().line->hide();
        // The deletion waits for the event loop, because destroying the button inside its own
        // click signal would crash. Hiding the line takes it out of sight at once, and pop_back()
        // keeps later loops away from it.
        m_shows.back().line->deleteLater();
        m_shows.pop_back();
    }
    while (static_cast<int>(m_shows.size()) < count) {
        // The current size is the new line's index: with two lines present the third gets index 2
        // and shows "3".
        m_shows.push_back(makeShowLine(static_cast<int>(m_shows.size())));
        m_showLines->addWidget(m_shows.back().line);
    }
    // Measures the highest number, "12" for twelve shows, since no other has more digits; 16
    // remains the least width.
    int numberWidth = 16;
    for (const auto& line : m_shows)
        numberWidth = std::max(numberWidth, line.number->fontMetrics().horizontalAdvance(QString::number(count)) + 1);
    for (int i = 0; i < count; ++i) {
        const auto& show = project.shows[static_cast<std::size_t>(i)];
        DSInput* name = m_shows[static_cast<std::size_t>(i)].name;
        name->setValue(qs(show.name));
        // A name longer than the field shows its start, not its end.
        if (!name->hasFocus()) name->setCursorPosition(0);
        // Every number as wide as the longest, so the names line up.
        m_shows[static_cast<std::size_t>(i)].number->setFixedWidth(numberWidth);
        m_shows[static_cast<std::size_t>(i)].runTime->setValue(show.trtMinutes);
        // A single show has no remove button, so the project cannot be emptied from here.
        m_shows[static_cast<std::size_t>(i)].remove->setVisible(count >= 2);
    }
}

} // namespace reelkit
