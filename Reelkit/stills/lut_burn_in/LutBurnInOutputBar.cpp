#include <algorithm>
#include <cmath>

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
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "design/DSSideBySide.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"
#include "stills/lut_burn_in/LutBurnInViewModel.h"
#include "stills/lut_burn_in/LutBurnInViewParts.h"

namespace reelkit {

namespace {

QLabel* lutBarText(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    DS::setTextColor(label, color);
    return label;
}

QWidget* lutBarGroup(QWidget* parent, int spacing, QHBoxLayout*& layout) {
    auto* group = new QWidget(parent);
    layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return group;
}

// The slider works in thousandths of the quality, near enough to continuous.
constexpr int lutBarSliderMinimum = 300;
constexpr int lutBarSliderMaximum = 1000;
/// Between the items of the folder row.
constexpr int lutBarRowSpacing = 8;

} // namespace

LutBurnInOutputBar::LutBurnInOutputBar(LutBurnInViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    auto* bar = new QVBoxLayout(this);
    bar->setContentsMargins(18, 12, 18, 12);
    bar->setSpacing(10);

    // The folder takes the free width; the format and quality follow it
    // at the right end, or go on a line of their own in a narrow window.
    m_folderRow = new DSSideBySide(lutBarRowSpacing, this);
    m_folderRow->setCentred(true);
    QHBoxLayout* first = nullptr;
    m_folderPart = lutBarGroup(m_folderRow, lutBarRowSpacing, first);
    first->addWidget(lutBarText(QStringLiteral("Output"), DS::Font::system(12), DS::Color::text2(),
                                m_folderPart));
    m_folder = new DSValueField({}, {{}, true, std::nullopt}, m_folderPart);
    first->addWidget(m_folder, 1);
    m_browse = new DSButton(QStringLiteral("Browse"), DSButton::Variant::ghost, {{}, true},
                            m_folderPart);
    connect(m_browse, &DSButton::clicked, &m_model, &LutBurnInViewModel::chooseOutputFolder);
    first->addWidget(m_browse);
    m_clear =
        new DSButton(QStringLiteral("Clear"), DSButton::Variant::ghost, {{}, true}, m_folderPart);
    connect(m_clear, &DSButton::clicked, &m_model, [this] {
        auto next = m_model.settings();
        next.outputFolder.clear();
        m_model.setSettings(next);
    });
    // The page head has a Clear of its own, for the list.
    for (QWidget* button : {static_cast<QWidget*>(m_browse), static_cast<QWidget*>(m_clear)})
        DS::nameAfterLabel(button, QStringLiteral("output folder"));
    first->addWidget(m_clear);
    m_folderRow->addWidget(m_folderPart, 1);

    QHBoxLayout* options = nullptr;
    m_options = lutBarGroup(m_folderRow, lutBarRowSpacing, options);
    QHBoxLayout* formatLayout = nullptr;
    auto* formatGroup = lutBarGroup(m_options, 6, formatLayout);
    QLabel* formatLabel = lutBarText(QStringLiteral("Format"), DS::Font::system(12), DS::Color::text3(), formatGroup);
    formatLayout->addWidget(formatLabel);
    m_format = new QComboBox(formatGroup);
    DS::labelFor(formatLabel, m_format);
    const std::pair<const char*, OutputFormat> formats[] = {
        {"Preserve original", OutputFormat::preserveOriginal},
        {"JPEG", OutputFormat::jpeg},
        {"PNG", OutputFormat::png},
        {"TIFF", OutputFormat::tiff}};
    for (const auto& [title, format] : formats)
        m_format->addItem(QString::fromLatin1(title), static_cast<int>(format));
    // Wider where the platform's font needs more for the longest entry.
    m_format->setFixedWidth(std::max(150, m_format->sizeHint().width()));
    connect(m_format, &QComboBox::activated, this, [this](int index) {
        auto next = m_model.settings();
        next.outputFormat = static_cast<OutputFormat>(m_format->itemData(index).toInt());
        m_model.setSettings(next);
    });
    formatLayout->addWidget(m_format);
    options->addWidget(formatGroup);

    QHBoxLayout* qualityLayout = nullptr;
    m_quality = lutBarGroup(m_options, 6, qualityLayout);
    QLabel* qualityLabel = lutBarText(QStringLiteral("JPEG"), DS::Font::system(12), DS::Color::text3(), m_quality);
    qualityLayout->addWidget(qualityLabel);
    m_slider = new QSlider(Qt::Horizontal, m_quality);
    qualityLabel->setBuddy(m_slider);
    DS::setAccessibleName(m_slider, QStringLiteral("JPEG quality"));
    m_slider->setFixedWidth(110);
    m_slider->setRange(lutBarSliderMinimum, lutBarSliderMaximum);
    // Only the user's moves write; showing a stored value out of range (an
    // imported file) neither clamps nor stores it.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        auto next = m_model.settings();
        next.jpegQuality = value / 1000.0;
        m_model.setSettings(next);
    });
    qualityLayout->addWidget(m_slider);
    m_percent = lutBarText({}, DS::Font::monoMicro(), DS::Color::text3(), m_quality);
    qualityLayout->addWidget(m_percent);
    options->addWidget(m_quality);
    options->addStretch(1);
    m_folderRow->addWidget(m_options);
    bar->addWidget(m_folderRow);

    auto* second = new QHBoxLayout;
    second->setSpacing(12);
    m_example = new DSElidedLabel(this);
    m_example->setFont(DS::Font::monoMicro());
    DS::setTextColor(m_example, DS::Color::text3());
    second->addWidget(m_example, 1);

    QHBoxLayout* runningLayout = nullptr;
    m_running = lutBarGroup(this, 12, runningLayout);
    m_progress = new QProgressBar(m_running);
    m_progress->setFixedWidth(140);
    m_progress->setTextVisible(false);
    runningLayout->addWidget(m_progress);
    m_count = lutBarText({}, DS::Font::monoMicro(), DS::Color::text2(), m_running);
    runningLayout->addWidget(m_count);
    m_cancel =
        new DSButton(QStringLiteral("Cancel"), DSButton::Variant::danger, {{}, true}, m_running);
    connect(m_cancel, &DSButton::clicked, &m_model, &LutBurnInViewModel::cancel);
    runningLayout->addWidget(m_cancel);
    second->addWidget(m_running);

    m_summary = lutBarText({}, DS::Font::system(12), DS::Color::text2(), this);
    second->addWidget(m_summary);
    m_reveal = new DSButton(QStringLiteral("Reveal"), DSButton::Variant::ghost, {{}, true}, this);
    connect(m_reveal, &DSButton::clicked, &m_model, &LutBurnInViewModel::revealLastOutput);
    second->addWidget(m_reveal);
    m_export = new DSButton(lutBurnInExportTitle(0), DSButton::Variant::primary,
                            {QStringLiteral("wand.and.rays"), false}, this);
    connect(m_export, &DSButton::clicked, &m_model, &LutBurnInViewModel::exportAll);
    second->addWidget(m_export);
    bar->addLayout(second);

    connect(&m_model, &LutBurnInViewModel::settingsChanged, this, &LutBurnInOutputBar::refresh);
    connect(&m_model, &LutBurnInViewModel::jobsChanged, this, &LutBurnInOutputBar::refresh);
    connect(&m_model, &LutBurnInViewModel::lutChanged, this, &LutBurnInOutputBar::refresh);
    connect(&m_model, &LutBurnInViewModel::runChanged, this, &LutBurnInOutputBar::refresh);
    refresh();
}

void LutBurnInOutputBar::refresh() {
    const auto& settings = m_model.settings();
    m_folder->setValue(qs(m_model.outputFolderDisplay()));
    m_clear->setEnabled(!settings.outputFolder.empty());
    {
        const QSignalBlocker quiet(m_format);
        m_format->setCurrentIndex(m_format->findData(static_cast<int>(settings.outputFormat)));
    }
    m_quality->setVisible(settings.outputFormat == OutputFormat::jpeg);
    fitFolderRow();
    {
        const QSignalBlocker quiet(m_slider);
        const double thousandths =
            std::isfinite(settings.jpegQuality) ? settings.jpegQuality * 1000 : 0;
        m_slider->setValue(static_cast<int>(std::lround(
            std::clamp(thousandths, double(lutBarSliderMinimum), double(lutBarSliderMaximum)))));
    }
    m_percent->setText(qs(fmt::format("{:.0f}%", settings.jpegQuality * 100)));
    m_example->setFullText(qs(m_model.nameExample()));

    const bool running = m_model.isProcessing();
    m_running->setVisible(running);
    m_progress->setMaximum(static_cast<int>(m_model.total() < 1 ? 1 : m_model.total()));
    m_progress->setValue(
        static_cast<int>(std::min(m_model.progress(), std::max<std::int64_t>(m_model.total(), 1))));
    m_count->setText(QStringLiteral("%1/%2").arg(m_model.progress()).arg(m_model.total()));
    const auto& summary = m_model.summary();
    m_summary->setVisible(!running && summary.has_value());
    m_summary->setText(summary ? qs(*summary) : QString());
    m_reveal->setVisible(!running && summary.has_value());
    m_export->setVisible(!running);
    m_export->setTitle(lutBurnInExportTitle(m_model.processableJobCount()));
    m_export->setEnabled(m_model.canExport());
}

void LutBurnInOutputBar::fitFolderRow() {
    // The least a folder field shows of a path and still says where it is.
    constexpr int fieldLeast = 160;
    const int folderLeast =
        m_folderPart->minimumSizeHint().width() - m_folder->minimumSizeHint().width() + fieldLeast;
    m_folderRow->setStackBelow(folderLeast + lutBarRowSpacing + m_options->sizeHint().width());
}

void LutBurnInOutputBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitFolderRow();
}

void LutBurnInOutputBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), DS::Color::panel());
    painter.fillRect(QRect(0, 0, width(), 1), DS::Color::border1());
}

} // namespace reelkit
