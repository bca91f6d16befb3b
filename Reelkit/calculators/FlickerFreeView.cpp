#include "calculators/FlickerFreeView.h"

#include <cmath>

#include <QBoxLayout>
#include <QLabel>

#include "calculators/CalculatorBoxes.h"
#include "calculators/CalculatorField.h"
#include "calculators/CalculatorPicker.h"
#include "calculators/FlickerFreeViewModel.h"
#include "design/DSButton.h"
#include "design/DSDesignStyle.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSRow.h"
#include "design/DSSection.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"

namespace reelkit {

namespace {

namespace FlickerCalc = FlickerFreeCalculator;

constexpr int flickerLabelWidth = 130;

QStringList fpsPresets() {
    QStringList presets;
    for (const auto& text : FlickerFreeFPSPresets::displayStrings())
        presets << qs(text);
    return presets;
}

CalculatorReadout* contextRow(const QString& label, const QString& value) {
    auto* row = new CalculatorReadout(CalculatorReadout::Options{
        DS::Font::system(13), DS::Color::text3(), DS::Font::monospaced(14), {12, 9, 12, 9}});
    row->set(label, value, DS::Color::text1());
    return row;
}

CalculatorPanel* panel(CalculatorPanel::Tone tone, const QString& title,
                       const std::vector<QString>& lines) {
    auto* made =
        new CalculatorPanel(tone, {DS::Font::system(13, QFont::DemiBold), DS::Font::system(12.5)});
    made->setContent(title, lines);
    return made;
}

QWidget* optionRow(const FlickerFreeViewModel::AngleOption& option) {
    auto* row = new DSCard(6, option.isRecommended ? DS::Color::accentSoft() : DS::Color::panel(),
                           option.isRecommended ? DS::Color::withOpacity(DS::Color::accent(), 0.4)
                                                : DS::Color::border1());
    row->setObjectName(QStringLiteral("option%1").arg(option.index));
    row->contentLayout()->setContentsMargins(12, 10, 12, 10);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    auto* angle = DS::makeLabel(qs(FlickerCalc::formatAngle(option.angle)),
                                DS::Font::monospaced(17, QFont::DemiBold),
                                option.isRecommended ? DS::Color::accent() : DS::Color::text1());
    angle->setObjectName(QStringLiteral("angle"));
    line->addWidget(angle);
    if (option.isRecommended) {
        auto* badge =
            DS::makeLabel(QStringLiteral("nearest 180°"), DS::Font::system(10.5, QFont::DemiBold),
                          DS::Color::accentText());
        badge->setObjectName(QStringLiteral("badge"));
        DS::setBox(badge, DS::Color::accent(), QColor(Qt::transparent), 8);
        // 7 of padding, and the indent of a framed label: half an "x"
        // before the text, a whole one in the width.
        const int indent = badge->fontMetrics().horizontalAdvance(QLatin1Char('x'));
        badge->setContentsMargins(7 + indent / 2, 2, 7 + indent - indent / 2, 2);
        line->addWidget(badge);
    }
    line->addStretch(1);
    const QFont secondary = DS::Font::monospaced(13);
    auto* speed = DS::makeLabel(qs(FlickerCalc::formatShutterSpeed(option.speedSeconds)), secondary,
                                DS::Color::text2());
    speed->setObjectName(QStringLiteral("speed"));
    line->addWidget(speed);
    line->addWidget(DS::makeLabel(QStringLiteral("·"), secondary, DS::Color::text4()));
    auto* stops =
        DS::makeLabel(qs(FlickerCalc::formatStops(option.stops)), secondary,
                      std::abs(option.stops) >= 0.005 ? DS::Color::accent() : DS::Color::text2());
    stops->setObjectName(QStringLiteral("stops"));
    line->addWidget(stops);
    row->contentLayout()->addLayout(line);
    // One option, heard as "172.8°: 1/50, +0.3 stops", its badge after it.
    DS::readAsPair(row, angle, {speed, stops});
    return row;
}

std::vector<QString> invalidLines(const FlickerFreeViewModel::Results& results) {
    std::vector<QString> lines{
        QStringLiteral("No valid shutter angle under 360° for this FPS/frequency pair. Try a "
                       "higher flicker frequency multiple.")};
    if (results.suggestedHz && results.fps) {
        const double angle = ((1.0 / *results.suggestedHz) * *results.fps) * 360.0;
        const bool usable = *results.suggestedHz > 0 && *results.fps > 0;
        lines.push_back(QStringLiteral("Suggested: ") + qs(FlickerCalc::formatHz(*results.suggestedHz)) +
                        QStringLiteral(" gives ") +
                        qs(FlickerCalc::formatAngle(usable ? angle : std::nan(""))) + QStringLiteral("."));
    }
    return lines;
}

/// A section that stops at the content width; a layout places a widget
/// narrower than its cell at the cell's leading edge.
void addCapped(DSPageBody* body, QWidget* section) {
    section->setMaximumWidth(FlickerFreeView::contentWidth);
    body->addWidget(section);
}

} // namespace

FlickerFreeView::FlickerFreeView(FlickerFreeViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setWindowTitle(QStringLiteral("FlickerFree"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* head = new DSPageHead(
        QStringLiteral("FlickerFree"),
        QStringLiteral("Find shutter angles that reduce flicker from screens, practicals, "
                       "LEDs, and mains-powered sources."));
    auto* defaults = new DSButton(QStringLiteral("Defaults"), DSButton::Variant::ghost,
                                  DSButton::Options{{}, true});
    defaults->setObjectName(QStringLiteral("defaults"));
    connect(defaults, &DSButton::clicked, this,
            [this] { m_model.setSettings(FlickerFreeSettings::defaults()); });
    head->addAction(defaults);
    page->addWidget(head);

    auto* body = new DSPageBody;
    page->addWidget(body, 1);
    addCapped(body, buildInputs());
    addCapped(body, buildResults());

    connect(&m_model, &FlickerFreeViewModel::settingsChanged, this, &FlickerFreeView::refresh);
    refresh();
}

QWidget* FlickerFreeView::buildInputs() {
    auto* section = new DSSection(QStringLiteral("Inputs"),
                                  DSSection::Options{QStringLiteral("waveform.path"), false});
    section->setObjectName(QStringLiteral("inputs"));
    const auto row = [section](const QString& label, QWidget* control) {
        auto* made = section->addRow(label, flickerLabelWidth);
        made->labelWidget()->setFont(DS::Font::system(13));
        made->addWidget(control);
    };

    m_fps = new FlickerFreeField(DS::Font::monospaced(13.5), QStringLiteral("1 to 120"));
    m_fps->setObjectName(QStringLiteral("fps"));
    m_fps->setPresets(fpsPresets());
    connect(m_fps, &CalculatorTextField::edited, this,
            [this](const QString& text) { m_model.setFps(text.toStdString()); });
    row(QStringLiteral("Frame Rate"), m_fps);

    m_country = new CountryMenu(FlickerFreeCountries::all());
    m_country->setObjectName(QStringLiteral("country"));
    connect(m_country, &CountryMenu::selected, this,
            [this](const QString& name) { m_model.selectCountry(name.toStdString()); });
    connect(m_country, &CountryMenu::cleared, &m_model, &FlickerFreeViewModel::clearCountry);
    row(QStringLiteral("Country"), m_country);

    m_source = new FlickerSourceMenu;
    m_source->setObjectName(QStringLiteral("source"));
    connect(m_source, &FlickerSourceMenu::selected, &m_model,
            &FlickerFreeViewModel::setFlickerSource);
    row(QStringLiteral("Flicker Source"), m_source);

    m_regionNote = new DSMutedNote({});
    m_regionNote->setObjectName(QStringLiteral("regionNote"));
    section->addWidget(m_regionNote);
    section->addWidget(new DSMutedNote(QStringLiteral(
        "Pick a country to set the supply frequency, or choose it directly. Each shutter angle "
        "holds "
        "the source steady because its exposure spans a whole number of flicker cycles, and mains "
        "lighting flickers at twice the supply frequency, so 60 Hz reads as a 120 Hz source.")));
    return section;
}

QWidget* FlickerFreeView::buildResults() {
    auto* section = new DSSection(QStringLiteral("Result"),
                                  DSSection::Options{QStringLiteral("checkmark.seal"), false});
    section->setObjectName(QStringLiteral("results"));
    section->addHeadRight(makeFormulaHint(
        QStringLiteral("vs 180°"),
        QStringLiteral("Each option syncs one exposure to a whole number of flicker "
                       "cycles. Exposure delta is measured against a 180° shutter.")));
    auto* holder = new QWidget;
    m_results = new QVBoxLayout(holder);
    m_results->setContentsMargins(0, 0, 0, 0);
    m_results->setSpacing(8);
    section->addWidget(holder);
    return section;
}

void FlickerFreeView::refresh() {
    const auto& settings = m_model.settings();
    m_fps->setText(QString::fromStdString(settings.fps));
    m_country->setSelected(QString::fromStdString(settings.country));
    m_source->setSelection(settings.flickerSource);

    const auto standard = m_model.selectedCountryStandard();
    const bool mixed = standard && standard->frequency.find("50") != std::string_view::npos &&
                       standard->frequency.find("60") != std::string_view::npos;
    if (mixed) {
        m_regionNote->setText(
            qs(standard->country) +
            QStringLiteral(" uses 50 Hz and 60 Hz in different regions. Set the Flicker Source to "
                           "the one for where you are shooting."));
    }
    m_regionNote->setVisible(mixed);
    refreshResults();
}

void FlickerFreeView::refreshResults() {
    clearLayout(m_results);
    const auto results = m_model.results();
    const auto& settings = m_model.settings();
    const auto add = [this](QWidget* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        m_results->addWidget(widget);
    };

    add(contextRow(QStringLiteral("Frame Rate"),
                   results.fps ? qs(FlickerCalc::formatFps(*results.fps)) : QStringLiteral("n/a")),
        "contextFps");
    if (!settings.country.empty())
        add(contextRow(QStringLiteral("Country"), QString::fromStdString(settings.country)),
            "contextCountry");
    add(contextRow(QStringLiteral("Flicker Source"), QString::fromStdString(results.sourceLabel) +
                                                         QStringLiteral(" · flickers at ") +
                                                         qs(FlickerCalc::formatHz(results.flickerHz))),
        "contextSource");

    if (!results.errors.empty()) {
        std::vector<QString> lines;
        for (const auto& error : results.errors)
            lines.push_back(QString::fromStdString(error));
        add(panel(CalculatorPanel::Tone::error, QStringLiteral("Check your inputs"), lines),
            "messagePanel");
    } else if (results.allSafe) {
        add(panel(CalculatorPanel::Tone::success, QStringLiteral("All shutter angles are safe"),
                  {QStringLiteral("The flicker frequency is locked to this frame rate, so every "
                                  "frame sees the source "
                                  "the same way. Any shutter angle is flicker-free."),
                   QStringLiteral("180° is the standard choice.")}),
            "successPanel");
    } else if (!results.options.empty()) {
        QFont headingFont = DS::Font::system(11, QFont::DemiBold);
        headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        auto* heading = DS::makeLabel(results.options.size() == 1
                                          ? QStringLiteral("Flicker-free shutter angle")
                                          : QStringLiteral("Flicker-free shutter angles"),
                                      headingFont, DS::Color::text3());
        heading->setContentsMargins(0, 2, 0, 0);
        add(heading, "optionsHeading");
        for (const auto& option : results.options)
            m_results->addWidget(optionRow(option));
    } else {
        add(panel(CalculatorPanel::Tone::error, QStringLiteral("No flicker-free angle"),
                  invalidLines(results)),
            "messagePanel");
    }
}

} // namespace reelkit
