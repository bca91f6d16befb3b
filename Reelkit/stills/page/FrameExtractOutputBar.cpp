/*
 * Builds the strip of output settings and run controls and keeps it in step with the view model.
 * Data goes round in one direction: a control writes a settings field through stillsBind or calls
 * a method of the model, the model emits a change signal, and refresh() reads the model again and
 * updates the widgets. The bar keeps no copy of the settings or of the run's state, only pointers
 * to its widgets. The example name and the process button's title come from two free functions
 * that touch no widget, so they can be called without a bar.
 */
#include "stills/page/FrameExtractOutputBar.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "design/DSButton.h"
#include "design/DSKeyboard.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/FlowLayout.h"
#include "design/WrappingHStack.h"
#include "platform/QtText.h"
#include "stills/FrameExtractViewModel.h"
#include "stills/page/FrameExtractBindings.h"

namespace reelkit {

namespace {

// The switch has no default, so a compiler can warn when a format is added without a label. A
// value outside the enumerators gets an empty string.
QString outputBarFormatLabel(OutputFormat format) {
    switch (format) {
    case OutputFormat::preserveOriginal:
        return QStringLiteral("Preserve original");
    case OutputFormat::jpeg:
        return QStringLiteral("JPEG");
    case OutputFormat::png:
        return QStringLiteral("PNG");
    case OutputFormat::tiff:
        return QStringLiteral("TIFF");
    }
    return {};
}

// Handed to the conflict picker as its label function, in the same way as outputBarFormatLabel for
// the formats.
QString outputBarConflictLabel(OverwritePolicy policy) {
    switch (policy) {
    case OverwritePolicy::appendSuffix:
        return QStringLiteral("Never overwrite (append suffix)");
    case OverwritePolicy::ask:
        return QStringLiteral("Ask");
    case OverwritePolicy::overwrite:
        return QStringLiteral("Overwrite");
    }
    return {};
}

QLabel* outputBarLabel(const QString& text, QWidget* parent) {
    auto* label = DS::makeLabel(text, DS::Font::system(12), DS::Color::text2(), parent);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return label;
}

// Strips the ends only: " my crop\t" becomes "my crop", with the inner space kept. Text of nothing
// but spaces and tabs gives an empty string, which the name example takes as no suffix at all.
std::string outputBarTrimSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The slider works in thousandths of the quality, near enough to continuous.
constexpr int outputBarSliderMinimum = 300;
// With 300 as the lower end, the slider covers a quality of 0.3 to 1.0 in steps of 0.001.
constexpr int outputBarSliderMaximum = 1000;

} // namespace

std::string frameExtractNameExample(const FrameExtractSettings& settings,
                                    const std::optional<FrameExtractJob>& selected) {
    // Stays empty when no size is known. A selected still whose pixel size is missing falls
    // through to the size typed in the settings, just as if nothing were selected.
    std::optional<FrameExtractPlan> plan;
    if (selected && selected->pixelSize)
        plan = FrameExtractPlanner::plan(*selected->pixelSize, settings);
    else if (const auto typed = FrameExtractPlanner::pixelSize(settings.sourceWidth, settings.sourceHeight))
        plan = FrameExtractPlanner::plan(*typed, settings);

    std::vector<std::string> parts{selected ? selected->url.stem().string() : std::string("OriginalName")};
    if (std::string suffix = outputBarTrimSpacesAndTabs(settings.suffix); !suffix.empty())
        parts.push_back(std::move(suffix));
    // The numbers appear only when the plan can fix the final size. The literal "WxH" marks a size
    // that differs per image: either the plan says so, or there is no plan but unlocked bar
    // removal is on outside two-pass mode. In the remaining case without a plan, the name carries
    // no size part.
    if (settings.includeDimensionsInName) {
        if (plan)
            parts.push_back(plan->finalSizeKnown
                                ? fmt::format("{}x{}", plan->finalSize.width, plan->finalSize.height)
                                : std::string("WxH"));
        else if (!settings.twoPassEnabled && settings.removeBars != BarRemovalMode::none &&
                 !settings.barLockEnabled)
            parts.emplace_back("WxH");
    }
    // Used when no still is selected. With one, its own extension replaces this, even if that is
    // empty.
    std::string sourceExtension = "jpg";
    if (selected) {
        sourceExtension = selected->url.extension().string();
        // The path's extension includes its dot, ".png", and the name is joined with a dot of its
        // own below. The empty check matters because erase(0, 1) is meant for that dot alone.
        if (!sourceExtension.empty()) sourceExtension.erase(0, 1);
    }
    const std::string extension = fileExtension(settings.outputFormat, sourceExtension);
    std::string name = "\u2192 ";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) name += '_';
        name += parts[i];
    }
    return name + "." + extension;
}

std::string frameExtractProcessTitle(std::int64_t count) {
    return fmt::format("Process {} Image{}", count, count == 1 ? "" : "s");
}

// Creates the widgets row by row, then connects the model, then fills them in. The order matters
// at the end: refresh() uses the member pointers without checking them, so each must be set before
// it can run.
FrameExtractOutputBar::FrameExtractOutputBar(FrameExtractViewModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setProperty("dsSurface", DS::Color::sidebar());
    auto* bar = new QVBoxLayout(this);
    bar->setContentsMargins(20, 14, 20, 14);
    bar->setSpacing(10);

    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    folderRow->addWidget(outputBarLabel(QStringLiteral("Output"), this));
    m_folder = new DSValueField({}, {{}, true, std::nullopt}, this);
    folderRow->addWidget(m_folder, 1);
    m_browse = new DSButton(QStringLiteral("Browse"), DSButton::Variant::ghost, {{}, true}, this);
    connect(m_browse, &DSButton::clicked, &m_model, &FrameExtractViewModel::chooseOutputFolder);
    folderRow->addWidget(m_browse);
    m_clear = new DSButton(QStringLiteral("Clear"), DSButton::Variant::ghost, {{}, true}, this);
    connect(m_clear, &DSButton::clicked, &m_model, &FrameExtractViewModel::clearOutputFolder);
    // The page head has a Clear of its own, for the list.
    for (QWidget* button : {static_cast<QWidget*>(m_browse), static_cast<QWidget*>(m_clear)})
        DS::nameAfterLabel(button, QStringLiteral("output folder"));
    folderRow->addWidget(m_clear);
    bar->addLayout(folderRow);

    // The option rows wrap in a narrow window instead of running past it.
    auto* optionsRow = new WrappingHStack(12, this);
    optionsRow->flowLayout()->setCentredRows(true);
    // Puts a title and its control into one holder, so the pair wraps to the next line together.
    // The control was created with the bar as its parent and moves to the holder here.
    // stillsBind::line hands the holder's layout back through the `layout` reference.
    const auto group = [&](const QString& label, QWidget* control) {
        QHBoxLayout* layout = nullptr;
        auto* holder = stillsBind::line(this, layout, 6);
        QLabel* title = outputBarLabel(label, holder);
        layout->addWidget(title);
        control->setParent(holder);
        layout->addWidget(control);
        DS::labelFor(title, control);
        optionsRow->addWidget(holder);
    };
    // The pointer to member names the settings field that the picker edits, so no separate slot is
    // needed here. refresh() shows the stored value again with showChoice.
    m_format = stillsBind::picker(m_model, &FrameExtractSettings::outputFormat, allOutputFormats,
                                  &outputBarFormatLabel, 150, this);
    group(QStringLiteral("Format"), m_format);
    m_suffix = stillsBind::textField(m_model, &FrameExtractSettings::suffix,
                                     {QStringLiteral("FrameExtract"), true, false, 120}, this);
    group(QStringLiteral("Suffix"), m_suffix);
    m_conflict = stillsBind::picker(m_model, &FrameExtractSettings::overwritePolicy, allOverwritePolicies,
                                    &outputBarConflictLabel, 190, this);
    // Wide enough for its longest entry, which this font draws wider.
    for (QComboBox* box : {m_format, m_conflict}) box->setFixedWidth(std::max(box->width(), box->sizeHint().width()));
    group(QStringLiteral("On conflict"), m_conflict);
    bar->addWidget(optionsRow);

    auto* namingRow = new WrappingHStack(16, this);
    namingRow->flowLayout()->setCentredRows(true);
    m_dimensions = stillsBind::check(m_model, &FrameExtractSettings::includeDimensionsInName,
                                     QStringLiteral("Add dimensions"), true, this);
    namingRow->addWidget(m_dimensions);
    m_log = stillsBind::check(m_model, &FrameExtractSettings::loggingEnabled, QStringLiteral("CSV log"), true, this);
    namingRow->addWidget(m_log);
    QHBoxLayout* qualityLayout = nullptr;
    // Label, slider and percentage share one holder, so refresh() can hide them with a single
    // call.
    m_quality = stillsBind::line(this, qualityLayout, 6);
    qualityLayout->addWidget(outputBarLabel(QStringLiteral("JPEG"), m_quality));
    m_slider = new QSlider(Qt::Horizontal, m_quality);
    m_slider->setFixedWidth(110);
    DS::setAccessibleName(m_slider, QStringLiteral("JPEG quality"));
    // The range is set before valueChanged is connected. A new slider stands at 0, so the range
    // moves it to 300 and emits the signal; connected earlier, that would write a quality of 0.3
    // into the settings as the bar is built.
    m_slider->setRange(outputBarSliderMinimum, outputBarSliderMaximum);
    // Only the user's moves write: showing a stored value outside the
    // slider's range neither clamps nor stores it.
    connect(m_slider, &QSlider::valueChanged, &m_model, [this](int value) {
        // Dividing by 1000.0 keeps the fraction: 850 is stored as 0.85, where an integer division
        // would give 0.
        stillsBind::edit(m_model, [value](FrameExtractSettings& settings) { settings.jpegQuality = value / 1000.0; });
    });
    qualityLayout->addWidget(m_slider);
    m_percent = DS::makeLabel({}, DS::Font::monoMicro(), DS::Color::text3(), m_quality);
    qualityLayout->addWidget(m_percent);
    namingRow->addWidget(m_quality);
    bar->addWidget(namingRow);

    auto* runRow = new QHBoxLayout;
    runRow->setSpacing(12);
    m_example = new DSElidedLabel(this);
    m_example->setFont(DS::Font::monoMicro());
    DS::setTextColor(m_example, DS::Color::text3());
    // The stretch gives the example the width the run controls leave over, and the label elides
    // what does not fit.
    runRow->addWidget(m_example, 1);
    QHBoxLayout* runningLayout = nullptr;
    // Holds the progress bar, the count and Cancel, so that they appear and vanish together with a
    // run.
    m_running = stillsBind::line(this, runningLayout, 12);
    m_progress = new QProgressBar(m_running);
    m_progress->setFixedWidth(140);
    m_progress->setTextVisible(false);
    runningLayout->addWidget(m_progress);
    m_count = DS::makeLabel({}, DS::Font::monoMicro(), DS::Color::text2(), m_running);
    runningLayout->addWidget(m_count);
    m_cancel = new DSButton(QStringLiteral("Cancel"), DSButton::Variant::danger, {{}, true}, m_running);
    connect(m_cancel, &DSButton::clicked, &m_model, &FrameExtractViewModel::cancel);
    runningLayout->addWidget(m_cancel);
    runRow->addWidget(m_running);
    m_summary = DS::makeLabel({}, DS::Font::system(12), DS::Color::text2(), this);
    runRow->addWidget(m_summary);
    m_reveal = new DSButton(QStringLiteral("Reveal"), DSButton::Variant::ghost, {{}, true}, this);
    connect(m_reveal, &DSButton::clicked, &m_model, &FrameExtractViewModel::revealLastOutput);
    runRow->addWidget(m_reveal);
    m_process = new DSButton(qs(frameExtractProcessTitle(0)), DSButton::Variant::primary,
                             {QStringLiteral("play.fill"), false}, this);
    connect(m_process, &DSButton::clicked, &m_model, &FrameExtractViewModel::processAll);
    runRow->addWidget(m_process);
    bar->addLayout(runRow);

    // The four signals share one slot because the fields depend on each other: the example name,
    // for instance, needs both the settings and the selected still.
    connect(&m_model, &FrameExtractViewModel::settingsChanged, this, &FrameExtractOutputBar::refresh);
    connect(&m_model, &FrameExtractViewModel::jobsChanged, this, &FrameExtractOutputBar::refresh);
    connect(&m_model, &FrameExtractViewModel::selectionChanged, this, &FrameExtractOutputBar::refresh);
    connect(&m_model, &FrameExtractViewModel::runChanged, this, &FrameExtractOutputBar::refresh);
    // The signals report changes only, so the state the model already has must be read once here.
    refresh();
}

// Updates the whole bar from the model and can be run at any time and any number of times. Showing
// a value must not count as an edit, or a refresh would write to the settings it is reading.
void FrameExtractOutputBar::refresh() {
    const auto& settings = m_model.settings();
    m_folder->setValue(qs(m_model.outputFolderDisplay()));
    m_clear->setEnabled(!settings.outputFolder.empty());
    stillsBind::showChoice(m_format, settings.outputFormat);
    stillsBind::showText(m_suffix, settings.suffix);
    stillsBind::showChoice(m_conflict, settings.overwritePolicy);
    m_dimensions->setOn(settings.includeDimensionsInName);
    m_log->setOn(settings.loggingEnabled);
    // Depends on the chosen format and not on the selected still, so "Preserve original" shows the
    // quality for a PNG as well.
    m_quality->setVisible(settings.outputFormat == OutputFormat::jpeg ||
                          settings.outputFormat == OutputFormat::preserveOriginal);
    {
        // Blocks valueChanged while the stored value is shown. Without it, a stored 0.2 would go
        // to 200, be clamped to 300 and come back through the slider's lambda as 0.3.
        const QSignalBlocker quiet(m_slider);
        // NaN or infinity becomes 0 and so ends at the slider's minimum, because rounding such a
        // value to an integer has no defined result.
        const double thousandths = std::isfinite(settings.jpegQuality) ? settings.jpegQuality * 1000 : 0;
        m_slider->setValue(static_cast<int>(std::lround(
            std::clamp(thousandths, double(outputBarSliderMinimum), double(outputBarSliderMaximum)))));
    }
    // Shows the stored quality, not the slider's position: 0.2 reads "20%" while the handle rests
    // at the lower end.
    m_percent->setText(qs(fmt::format("{:.0f}%", settings.jpegQuality * 100)));
    m_example->setFullText(qs(frameExtractNameExample(settings, m_model.selectedJob())));

    const bool running = m_model.isProcessing();
    m_running->setVisible(running);
    // At least 1, because a QProgressBar whose minimum and maximum are both 0 shows a busy
    // animation instead of an empty bar.
    const std::int64_t total = std::max<std::int64_t>(m_model.total(), 1);
    // The maximum goes in before the value, since QProgressBar ignores a value outside its current
    // range. The model counts in 64 bits and the widget in int, hence the cap.
    m_progress->setMaximum(static_cast<int>(std::min<std::int64_t>(total, INT32_MAX)));
    m_progress->setValue(static_cast<int>(std::clamp<std::int64_t>(m_model.progress(), 0, total)));
    // Uses the model's own figures, so an empty run reads "0/0" although the bar's maximum is 1.
    m_count->setText(QStringLiteral("%1/%2").arg(m_model.progress()).arg(m_model.total()));
    const auto& summary = m_model.summary();
    // The summary and Reveal belong to a finished run: both stay hidden while one is going and
    // until the model has a summary.
    m_summary->setVisible(!running && summary.has_value());
    m_summary->setText(summary ? qs(*summary) : QString());
    m_reveal->setVisible(!running && summary.has_value());
    const auto& results = m_model.results();
    // Enabled as soon as one result has an output file. With no results any_of is false, so the
    // button is disabled.
    m_reveal->setEnabled(std::any_of(results.begin(), results.end(),
                                     [](const FrameExtractResult& result) { return result.outputURL.has_value(); }));
    // Takes turns with the running group: Process is seen between runs, Cancel during one.
    m_process->setVisible(!running);
    // Counts the readable stills only, so a list of three with one unreadable offers "Process 2
    // Images". At 0 the button stays visible but disabled.
    const std::int64_t readable = m_model.readableJobCount();
    m_process->setTitle(qs(frameExtractProcessTitle(readable)));
    m_process->setEnabled(readable > 0);
}

void FrameExtractOutputBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The fill comes first, as the one pixel line along the top edge is drawn over it.
    painter.fillRect(rect(), DS::Color::sidebar());
    painter.fillRect(QRect(0, 0, width(), 1), DS::Color::border1());
}

} // namespace reelkit
