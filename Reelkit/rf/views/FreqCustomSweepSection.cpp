/*
 * Lets the user edit a sweep's label and range, save it as a preset, and load or delete saved
 * presets. Edits are written straight into the model's settings, and the model's change signal
 * brings them back through refresh(), which also shows any range error. The preset rows are
 * rebuilt only when the model's list differs from m_shown, the copy they were built from. Nothing
 * else is kept here, so the model's settings decide what is displayed.
 */
#include "rf/views/FreqCustomSweepSection.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "design/DSButton.h"
#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "platform/QtText.h"
#include "rf/FreqCheckViewModel.h"
#include "rf/views/FreqControls.h"
#include "rf/views/FreqFormat.h"

namespace reelkit {

FreqCustomSweepSection::FreqCustomSweepSection(FreqCheckViewModel& model, QWidget* parent)
    : DSSection(QStringLiteral("Custom Sweep"),
                Options{QStringLiteral("slider.horizontal.3"), false}, parent)
    , m_model(model) {
    setObjectName(QStringLiteral("customSweep"));
    // Read here for the starting values only; refresh() fetches the settings again each time.
    const auto& analyzer = model.settings().analyzer;

    auto* rangeRow = new QWidget;
    auto* row = new QHBoxLayout(rangeRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(freqSmallCapsLabel(QStringLiteral("Label")));
    m_label = new QLineEdit;
    m_label->setObjectName(QStringLiteral("customLabel"));
    m_label->setPlaceholderText(QStringLiteral("Custom sweep"));
    m_label->setFrame(false);
    m_label->setFont(DS::Font::system(12));
    m_label->setFixedSize(180, 28);
    DS::setBox(m_label, DS::Color::input(), DS::Color::border1(), 6);
    DS::setFieldTextColor(m_label, DS::Color::text1());
    // The border's pixel and 10 of padding; the field draws no frame of its own.
    m_label->setTextMargins(11, 1, 11, 1);
    m_label->setText(qs(analyzer.customLabel));
    // textEdited reports the user's typing but not setText(), so the text that refresh() writes
    // does not travel back into the model as a new edit.
    connect(m_label, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.editSettings(
            [&](FreqCheckSettings& s) { s.analyzer.customLabel = text.toStdString(); });
    });
    row->addWidget(m_label);
    row->addWidget(freqSmallCapsLabel(QStringLiteral("Start")));
    m_start = new FreqNumberField(analyzer.customStartMHz, 84, QStringLiteral("MHz"));
    m_start->setObjectName(QStringLiteral("customStart"));
    // The field emits when an edit is committed, not for each key, so a half-typed frequency never
    // reaches the settings.
    connect(m_start, &FreqNumberField::edited, this, [this](double v) {
        m_model.editSettings([v](FreqCheckSettings& s) { s.analyzer.customStartMHz = v; });
    });
    row->addWidget(m_start);
    row->addWidget(freqSmallCapsLabel(QStringLiteral("Stop")));
    m_stop = new FreqNumberField(analyzer.customStopMHz, 84, QStringLiteral("MHz"));
    m_stop->setObjectName(QStringLiteral("customStop"));
    connect(m_stop, &FreqNumberField::edited, this, [this](double v) {
        m_model.editSettings([v](FreqCheckSettings& s) { s.analyzer.customStopMHz = v; });
    });
    row->addWidget(m_stop);
    DS::nameAfterLabel(m_start, QStringLiteral("Start MHz"));
    DS::nameAfterLabel(m_stop, QStringLiteral("Stop MHz"));
    m_save = new DSButton(QStringLiteral("Save Preset"), DSButton::Variant::ghost,
                          DSButton::Options{QStringLiteral("square.and.arrow.down"), true});
    m_save->setObjectName(QStringLiteral("savePreset"));
    // No values are passed along: the model saves from its own settings, which the handlers above
    // keep up to date.
    connect(m_save, &DSButton::clicked, &m_model, &FreqCheckViewModel::saveCustomPreset);
    row->addWidget(m_save);
    row->addStretch(1);
    addWidget(rangeRow);

    m_errorRow = new QWidget;
    auto* error = new QHBoxLayout(m_errorRow);
    error->setContentsMargins(0, 0, 0, 0);
    error->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(DS::iconPixmap(QStringLiteral("exclamationmark.triangle.fill"), 10,
                                   DS::Color::err(), devicePixelRatioF()));
    error->addWidget(icon);
    m_errorText = DS::makeLabel({}, DS::Font::xsmall(), DS::Color::err());
    m_errorText->setObjectName(QStringLiteral("customRangeError"));
    error->addWidget(m_errorText);
    error->addStretch(1);
    addWidget(m_errorRow);

    m_divider = new DSDivider;
    addWidget(m_divider);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(4);
    addWidget(m_list);

    // The first refresh() fills what the constructor left open: the error row, the save button's
    // state and the preset rows.
    connect(&m_model, &FreqCheckViewModel::changed, this, &FreqCustomSweepSection::refresh);
    refresh();
}

QString FreqCustomSweepSection::presetSummary(const FreqCustomPreset& preset) {
    return qs(FreqFormat::mhz(preset.startMHz) + "\u2013" + FreqFormat::mhz(preset.stopMHz) +
              " MHz \u00b7 ") +
           QString::number(FreqFormat::wholeOf(preset.candidateWidthMHz)) +
           QStringLiteral(" MHz candidates");
}

void FreqCustomSweepSection::refresh() {
    const auto& analyzer = m_model.settings().analyzer;
    // Only a change from elsewhere (a loaded preset) is written back, so the
    // caret stays where it is while the user types.
    if (m_label->text() != qs(analyzer.customLabel)) m_label->setText(qs(analyzer.customLabel));
    m_start->setValue(analyzer.customStartMHz);
    m_stop->setValue(analyzer.customStopMHz);
    // One result drives both controls: a range with an error shows its text and blocks saving, and
    // a range without one hides the row and allows it.
    const auto error = m_model.customRangeValidationError();
    m_save->setEnabled(!error);
    m_errorRow->setVisible(error.has_value());
    m_errorText->setText(qs(error.value_or(std::string())));
    // Comparing the lists keeps the rows, and a button being pressed in one of them, alive through
    // changes that do not concern the presets.
    if (analyzer.customPresets != m_shown) rebuildPresets();
    // Tested after the rebuild, which updates m_shown; the other way round, the first preset saved
    // would stay hidden until the next change.
    m_divider->setVisible(!m_shown.empty());
    m_list->setVisible(!m_shown.empty());
}

void FreqCustomSweepSection::rebuildPresets() {
    // The copy is taken first, as the loop below builds the rows from it and refresh() compares
    // against it next time.
    m_shown = m_model.settings().analyzer.customPresets;
    // A row's own button may have led here: let it finish first.
    for (QWidget* row : m_rows) {
        // deleteLater() acts only once control is back in the event loop. Until then the old row
        // would take up space beside the new ones, so it is taken out of the layout and hidden
        // now.
        m_listLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    for (const auto& preset : m_shown) {
        auto* rowWidget = new QWidget;
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto* label = DS::makeLabel({}, DS::Font::system(12), DS::Color::text1());
        label->setFixedWidth(200);
        // Shortened to the label's fixed width of 200, so the summaries line up from row to row.
        // The measurement uses the label's own font, which is why the label is created before its
        // text is set.
        label->setText(label->fontMetrics().elidedText(qs(preset.label), Qt::ElideRight, 200));
        label->setToolTip(qs(preset.label).toHtmlEscaped());
        label->setObjectName(QStringLiteral("presetLabel"));
        row->addWidget(label);
        auto* summary =
            DS::makeLabel(presetSummary(preset), DS::Font::monoSmall(), DS::Color::text3());
        summary->setObjectName(QStringLiteral("presetSummary"));
        row->addWidget(summary);
        auto* load = new DSButton(QStringLiteral("Load"), DSButton::Variant::ghost,
                                  DSButton::Options{{}, true});
        load->setObjectName(QStringLiteral("presetLoad"));
        // The preset is captured by value. A reference into m_shown would dangle once a rebuild
        // replaces that list, while this handler lives as long as its button.
        connect(load, &DSButton::clicked, this,
                [this, preset] { m_model.applyCustomPreset(preset); });
        row->addWidget(load);
        auto* remove = new DSButton({}, DSButton::Variant::ghost,
                                    DSButton::Options{QStringLiteral("trash"), true});
        remove->setObjectName(QStringLiteral("presetDelete"));
        DS::setAccessibleName(remove, QStringLiteral("Delete preset"));
        // Handing over the whole preset rather than a row number means the handler does not depend
        // on the row's position in the list.
        connect(remove, &DSButton::clicked, this,
                [this, preset] { m_model.deleteCustomPreset(preset); });
        row->addWidget(remove);
        row->addStretch(1);
        m_listLayout->addWidget(rowWidget);
        // Remembered so that the next rebuild can take exactly these rows down; m_list owns them
        // through its layout.
        m_rows.push_back(rowWidget);
    }
}

} // namespace reelkit
