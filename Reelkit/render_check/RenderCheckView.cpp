#include "render_check/RenderCheckView.h"

#include <QBoxLayout>

#include "design/DSBrowseEditable.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSRow.h"
#include "design/DSSection.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/LogView.h"
#include "design/WrappingHStack.h"
#include "platform/QtText.h"
#include "render_check/RenderCheckViewModel.h"

namespace reelkit {
namespace {

QWidget* hRow(int spacing, QHBoxLayout*& layout) {
    auto* row = new QWidget;
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return row;
}

} // namespace

RenderCheckView::RenderCheckView(RenderCheckViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    setWindowTitle(QStringLiteral("ZoruzoRuriv"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(
        new DSPageHead(QStringLiteral("ZoruzoRuriv"),
                       QStringLiteral("Verify every camera original has a transcode with a matching name.")));
    auto* body = new DSPageBody;
    page->addWidget(body, 1);
    body->addWidget(buildSlot(1));
    body->addWidget(buildSlot(2));
    body->addWidget(buildLogDirectory());
    body->addWidget(buildStatus());

    connect(&m_model, &RenderCheckViewModel::settingsChanged, this, &RenderCheckView::refresh);
    connect(&m_model, &RenderCheckViewModel::checkingChanged, this, &RenderCheckView::refreshSlot);
    refresh();
}

QWidget* RenderCheckView::buildSlot(int number) {
    auto& controls = m_slots[number == 1 ? 0 : 1];
    auto* section = new DSSection(QStringLiteral("Render Check %1").arg(number),
                                  DSSection::Options{QStringLiteral("checkmark.seal"), false});
    section->setObjectName(QStringLiteral("slot%1").arg(number));
    auto edit = [this, number](auto change) {
        auto slot = m_model.slot(number);
        change(slot);
        m_model.setSlot(number, slot);
    };

    DSBrowseEditable::Options browse;
    browse.placeholder = QStringLiteral("None selected");
    browse.acceptsDrops = true;
    controls.originals = new DSBrowseEditable(browse);
    controls.originals->setObjectName(QStringLiteral("originals"));
    section->addRow(QStringLiteral("Camera Originals"), 132)->addWidget(controls.originals, 1);
    controls.transcodes = new DSBrowseEditable(browse);
    controls.transcodes->setObjectName(QStringLiteral("transcodes"));
    section->addRow(QStringLiteral("Transcodes"), 132)->addWidget(controls.transcodes, 1);
    // Originals and their transcodes often sit side by side in one show
    // folder: each keeps in view what tells it from the other.
    DSInput::shortenApart({controls.originals->input(), controls.transcodes->input()});
    for (auto* field : {controls.originals, controls.transcodes}) {
        const bool originals = field == controls.originals;
        auto set = [edit, originals](const QString& text) {
            edit([&](RenderCheckSettings::Slot& slot) {
                (originals ? slot.originalsPath : slot.transcodePath) = text.toStdString();
            });
        };
        connect(field, &DSBrowseEditable::edited, this, set);
        connect(field, &DSBrowseEditable::directoryDropped, this, set);
    }
    connect(controls.originals, &DSBrowseEditable::browseClicked, &m_model,
            [this, number] { m_model.browseOriginals(number); });
    connect(controls.transcodes, &DSBrowseEditable::browseClicked, &m_model,
            [this, number] { m_model.browseTranscodes(number); });

    QHBoxLayout* suffixLayout = nullptr;
    auto* suffixRow = hRow(8, suffixLayout);
    controls.suffix = new DSInput(DSInput::Options{QStringLiteral("_LT"), true, false, 120});
    controls.suffix->setObjectName(QStringLiteral("suffix"));
    connect(controls.suffix, &DSInput::edited, this, [edit](const QString& text) {
        edit([&](RenderCheckSettings::Slot& slot) { slot.transcodeSuffix = text.toStdString(); });
    });
    suffixLayout->addWidget(controls.suffix);
    // The note takes the row's spare width, so it wraps only when the row is narrow.
    auto* suffixNote = new DSMutedNote(
        QStringLiteral("e.g. _LT \u2014 leave blank if transcode filenames match source."));
    suffixNote->setObjectName(QStringLiteral("suffixNote"));
    suffixLayout->addWidget(suffixNote, 1);
    suffixRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    section->addRow(QStringLiteral("Suffix to strip"), 132)->addWidget(suffixRow, 1);
    section->addWidget(new DSDivider);

    QHBoxLayout* actions = nullptr;
    auto* actionRow = hRow(16, actions);
    controls.logging = new DSCheck(QStringLiteral("Enable logging"));
    controls.logging->setObjectName(QStringLiteral("logging"));
    connect(controls.logging, &DSCheck::edited, this, [edit](bool on) {
        edit([&](RenderCheckSettings::Slot& slot) { slot.enableLogging = on; });
    });
    controls.gaps = new DSCheck(QStringLiteral("Gap detection"));
    controls.gaps->setObjectName(QStringLiteral("gaps"));
    connect(controls.gaps, &DSCheck::edited, this, [edit](bool on) {
        edit([&](RenderCheckSettings::Slot& slot) { slot.gapDetection = on; });
    });
    controls.clear = new DSButton(QStringLiteral("Clear directories"), DSButton::Variant::ghost,
                                  DSButton::Options{{}, true});
    controls.clear->setObjectName(QStringLiteral("clear"));
    connect(controls.clear, &DSButton::clicked, &m_model,
            [this, number] { m_model.clearDirectories(number); });
    controls.run = new DSButton(QStringLiteral("Check Renders"), DSButton::Variant::primary);
    controls.run->setObjectName(QStringLiteral("run"));
    connect(controls.run, &DSButton::clicked, &m_model,
            [this, number] { m_model.runCheck(number); });
    // In a narrow window "Clear directories" moves under the options rather
    // than the option labels being cut short.
    auto* options = new WrappingHStack(16);
    // The flow aligns its children at the top: as tall as the button, the
    // options stay centred on it.
    for (auto* check : {controls.logging, controls.gaps})
        check->setMinimumHeight(controls.clear->sizeHint().height());
    options->addWidget(controls.logging);
    options->addWidget(controls.gaps);
    options->addWidget(controls.clear);
    actions->addWidget(options, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    actions->addWidget(controls.run);
    section->addWidget(actionRow);
    // The keys act on the check the focus is in, else the first that can run.
    DSPageActions::of(this)->addMain(controls.run, section);
    return section;
}

QWidget* RenderCheckView::buildLogDirectory() {
    auto* section = new DSSection(QStringLiteral("Log Directory"),
                                  DSSection::Options{QStringLiteral("folder"), false});
    section->setObjectName(QStringLiteral("logDirectory"));
    QHBoxLayout* layout = nullptr;
    auto* row = hRow(12, layout);
    auto* choose = new DSButton(QStringLiteral("Choose\u2026"), DSButton::Variant::ghost,
                                DSButton::Options{{}, true});
    choose->setObjectName(QStringLiteral("chooseLog"));
    connect(choose, &DSButton::clicked, &m_model, &RenderCheckViewModel::chooseLogDirectory);
    m_logPath = new DSElidedLabel;
    m_logPath->setObjectName(QStringLiteral("logPath"));
    m_logPath->setFont(DS::Font::monoSmall());
    DS::setTextColor(m_logPath, DS::Color::text2());
    m_logPath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(choose);
    layout->addWidget(m_logPath, 1);
    section->addWidget(row);
    return section;
}

QWidget* RenderCheckView::buildStatus() {
    auto* section = new DSSection(QStringLiteral("Status"),
                                  DSSection::Options{QStringLiteral("terminal"), true});
    section->setObjectName(QStringLiteral("status"));
    auto* clear = new DSButton(QStringLiteral("Clear status"), DSButton::Variant::ghost,
                               DSButton::Options{{}, true});
    clear->setObjectName(QStringLiteral("clearStatus"));
    connect(clear, &DSButton::clicked, &m_model, [this] { m_model.log().clear(); });
    section->addHeadRight(clear);
    auto* log = new DSLogPanel(m_model.log());
    log->setMinimumHeight(200);
    log->setMaximumHeight(320);
    section->addWidget(log);
    return section;
}

void RenderCheckView::refresh() {
    refreshSlot(1);
    refreshSlot(2);
    m_logPath->setFullText(qs(m_model.settings().logPath));
}

void RenderCheckView::refreshSlot(int number) {
    auto& controls = m_slots[number == 1 ? 0 : 1];
    const auto& slot = m_model.slot(number);
    const bool busy = m_model.isChecking(number);
    // Silent setters: a field being typed in keeps its text and cursor.
    if (controls.originals->text() != qs(slot.originalsPath))
        controls.originals->setText(qs(slot.originalsPath));
    if (controls.transcodes->text() != qs(slot.transcodePath))
        controls.transcodes->setText(qs(slot.transcodePath));
    controls.suffix->setValue(qs(slot.transcodeSuffix));
    controls.logging->setOn(slot.enableLogging);
    controls.gaps->setOn(slot.gapDetection);
    const bool empty =
        slot.originalsPath.empty() && slot.transcodePath.empty() && slot.transcodeSuffix.empty();
    controls.clear->setEnabled(!busy && !empty);
    controls.run->setTitle(busy ? QStringLiteral("Checking\u2026")
                                : QStringLiteral("Check Renders"));
    controls.run->setEnabled(!busy && !slot.originalsPath.empty() && !slot.transcodePath.empty());
}

} // namespace reelkit
