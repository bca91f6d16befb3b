#include "sync/SyncOptionsSection.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "design/DSAdaptiveGrid.h"
#include "design/DSCheck.h"
#include "design/DSKeyboard.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "sync/SyncViewModel.h"
#include "sync/SyncViewText.h"

namespace reelkit {
namespace {

/// One check of the grid and the settings field it edits.
struct Option {
    const char* label;
    bool SyncSettings::*field;
};

constexpr Option options[] = {
    {"Enable logging", &SyncSettings::globalLoggingEnabled},
    {"Log to destinations", &SyncSettings::loggingDestEnabled},
    {"Sync destinations simultaneously", &SyncSettings::simultaneousSyncEnabled},
    {"Fast Sync", &SyncSettings::fastSyncEnabled},
    {"Use native Copy", &SyncSettings::useNativeCp},
    {"ASC MHL seal after copy", &SyncSettings::sealDestinationsEnabled},
    {"Date Mismatch Warning", &SyncSettings::dateMismatchWarningEnabled},
    {"Hold auto-sync while media apps busy", &SyncSettings::ioHoldEnabled},
};

constexpr int columns = 3;

} // namespace

SyncOptionsSection::SyncOptionsSection(SyncViewModel& model, QWidget* parent)
    : DSSection(QStringLiteral("Options"), {.iconName = QStringLiteral("slider.horizontal.3")}, parent)
    , m_model(model) {
    auto* grid = new QWidget(this);
    // Three columns where the cells fit whole, fewer on a narrower page.
    auto* layout = new DSAdaptiveGrid({.minimum = 10,
                                       .maximum = QWIDGETSIZE_MAX,
                                       .spacing = 16,
                                       .rowSpacing = 10,
                                       .maxCount = columns},
                                      grid);
    const auto place = [&](QWidget* widget) { layout->addWidget(widget); };
    for (const auto& option : options) {
        auto* check = new DSCheck(QString::fromUtf8(option.label), false, grid);
        const auto field = option.field;
        connect(check, &DSCheck::edited, this, [this, field](bool on) {
            auto settings = m_model.settings();
            settings.*field = on;
            m_model.setSettings(settings);
        });
        m_checks.push_back(check);
        place(check);
    }
    check(QStringLiteral("ASC MHL seal after copy"))
        ->setToolTip(QStringLiteral(
            "Writes an ASC MHL generation (xxh64) on each destination after a successful copy. Interoperable "
            "with Silverstack and the ASC ascmhl tool. Implied by the Inline verification tier."));

    m_tierRow = new QWidget(grid);
    auto* tierLayout = new QHBoxLayout(m_tierRow);
    tierLayout->setContentsMargins(0, 0, 0, 0);
    tierLayout->setSpacing(8);
    auto* tierLabel = DS::makeLabel(QStringLiteral("Verify"), DS::Font::small(), DS::Color::text2(), m_tierRow);
    tierLayout->addWidget(tierLabel);
    m_tier = new QComboBox(m_tierRow);
    DS::labelFor(tierLabel, m_tier);
    m_tier->setMaximumWidth(190);
    for (const auto tier : allSyncVerifications)
        m_tier->addItem(SyncViewText::tierName(tier), static_cast<int>(tier));
    tierLayout->addWidget(m_tier);
    place(m_tierRow);
    connect(m_tier, &QComboBox::activated, this, [this](int index) {
        auto settings = m_model.settings();
        settings.setVerification(static_cast<SyncVerification>(m_tier->itemData(index).toInt()));
        m_model.setSettings(settings);
    });
    addWidget(grid);

    connect(&m_model, &SyncViewModel::settingsChanged, this, &SyncOptionsSection::refresh);
    refresh();
}

DSCheck* SyncOptionsSection::check(const QString& label) const {
    for (auto* check : m_checks)
        if (check->text() == label) return check;
    return nullptr;
}

void SyncOptionsSection::refresh() {
    const auto& settings = m_model.settings();
    for (std::size_t i = 0; i < m_checks.size(); ++i) m_checks[i]->setOn(settings.*(options[i].field));
    check(QStringLiteral("Hold auto-sync while media apps busy"))
        ->setToolTip(SyncViewText::ioHoldHelp(settings.ioHoldThresholdMBps,
                                              m_model.settingsFileForDisplay()));
    m_tier->setCurrentIndex(m_tier->findData(static_cast<int>(settings.verification())));
    m_tier->setEnabled(!settings.useNativeCp);
    m_tierRow->setToolTip(SyncViewText::tierHelp(settings));
}

} // namespace reelkit
