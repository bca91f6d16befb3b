/*
 * Builds a page whose body depends on the model's current profile. Every change signal from the
 * model leads to refresh(), which first rebuilds the body if the profile differs from the one it
 * was built for, then updates the subtitle, the selected tab and the banner. User input goes the
 * other way: a tab click or the clear button calls the model, and the page waits for the model's
 * signal before it changes. The list of sections fixes the order on the page and is also what a
 * rebuild takes down.
 */
#include "rf/views/FreqCheckView.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>

#include "design/DSButton.h"
#include "design/DSDesignStyle.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSPage.h"
#include "design/DSSection.h"
#include "design/DSSideBySide.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "rf/FreqCheckViewModel.h"
#include "rf/views/FreqCandidateSection.h"
#include "rf/views/FreqCustomSweepSection.h"
#include "rf/views/FreqFormat.h"
#include "rf/views/FreqInterferenceSections.h"
#include "rf/views/FreqScanControls.h"
#include "rf/views/FreqSpectrumSection.h"
#include "rf/views/FreqUnitCard.h"

namespace reelkit {

namespace detail {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// refresh() compares the banner's text with this constant to choose the error look, so
// coverageBannerText() has to return it unaltered.
const QString partialCoverageText = QStringLiteral(
    "PARTIAL COVERAGE \u2014 H4M+/HackRF receiver limit: 6.000 GHz. The Bolt 6 U-NII-5 span continues to 6425 MHz; "
    "6000\u20136425 MHz is never measured and is excluded from rankings. Full U-NII-5 analysis needs a wider-band "
    "SDR.");

} // namespace detail

// The cases are ranked: a sweep cut short by the hardware wins over the reduced-accuracy note, and
// a receiver with neither limit gets no banner.
std::optional<QString> FreqCheckView::coverageBannerText(const FreqCheckViewModel& model) {
    if (model.profile() != FreqProfile::video6) return std::nullopt;
    if (model.sweepPlan().truncatedByHardware) return detail::partialCoverageText;
    if (const auto above = model.capabilities().reducedSpecAboveMHz) {
        return QStringLiteral("Full Bolt 6 U-NII-5 span measurable with this receiver. ") +
               QString::fromStdString(FreqFormat::mhz(*above) + "\u2013" +
                                      FreqFormat::mhz(model.capabilities().maxFrequencyMHz)) +
               QStringLiteral(" MHz is tunable but above the receiver's rated range \u2014 treat levels there as "
                              "indicative.");
    }
    return std::nullopt;
}

// The interference and Wi-Fi sections side by side need about 230 points
// each; below that they stack.
constexpr int stackSummariesBelow = 720;

FreqCheckView::FreqCheckView(FreqCheckViewModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setWindowTitle(QStringLiteral("FreqCheck"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DS::Color::appBg());
    setPalette(palette);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_head = new DSPageHead(QStringLiteral("FreqCheck"), QString());
    auto* clearAll = new DSButton(QStringLiteral("Clear All"), DSButton::Variant::ghost, DSButton::Options{{}, true});
    clearAll->setObjectName(QStringLiteral("clearAll"));
    connect(clearAll, &DSButton::clicked, &m_model, &FreqCheckViewModel::clearAll);
    m_head->addAction(clearAll);
    page->addWidget(m_head);

    std::vector<DSChoice> items;
    // Each tab carries its profile's enum value as an integer. The handler below casts it back,
    // and refresh() selects the tab by the same number.
    for (FreqProfile profile : allFreqProfiles) items.emplace_back(static_cast<int>(profile), detail::qs(title(profile)));
    m_tabs = new DSTabBar(items, true);
    m_tabs->setObjectName(QStringLiteral("profileSelector"));
    connect(m_tabs, &DSTabBar::edited, this,
            [this](const QVariant& value) { m_model.setProfile(static_cast<FreqProfile>(value.toInt())); });
    auto* selector = new QWidget;
    auto* selectorRow = new QVBoxLayout(selector);
    selectorRow->setContentsMargins(20, 0, 20, 12);
    selectorRow->addWidget(m_tabs);
    page->addWidget(selector);

    m_body = new DSPageBody;
    page->addWidget(m_body, 1);

    // Connected before the first refresh() builds any section, so on a later change this page
    // hears the signal ahead of its sections and can replace them first. The direct call then
    // fills the page without waiting for a signal.
    connect(&m_model, &FreqCheckViewModel::changed, this, &FreqCheckView::refresh);
    refresh();
}

QStringList FreqCheckView::sectionNames() const {
    QStringList names;
    for (QWidget* section : m_sections) {
        // isHidden() rather than isVisible(): a section on a page that has not been shown yet
        // still counts, while a banner hidden by refresh() does not.
        if (!section->isHidden()) names << section->objectName();
    }
    return names;
}

void FreqCheckView::refresh() {
    // m_builtFor starts empty, so the first call always builds. This has to come first, because a
    // rebuild replaces the banner pointers used below.
    if (m_builtFor != m_model.profile()) rebuildBody();
    m_head->setSubtitle(QString::fromStdString(m_model.profileSubtitle()));
    m_tabs->setSelection(static_cast<int>(m_model.profile()));
    const auto banner = coverageBannerText(m_model);
    // The banner exists on the video6 profile alone; elsewhere the pointer is null. Where it
    // exists it may still have no text, and is then hidden rather than removed.
    if (m_banner) {
        m_banner->setVisible(banner.has_value());
        m_bannerText->setText(banner.value_or(QString()));
        const bool partial = banner && *banner == detail::partialCoverageText;
        const QColor tone = partial ? DS::Color::err() : DS::Color::accent();
        DS::setBox(m_banner, partial ? DS::Color::withOpacity(tone, 0.12) : DS::Color::accentSoft(),
                   DS::Color::withOpacity(tone, partial ? 0.5 : 0.4), 6);
        // Found by the object name that rebuildBody() gives the icon. The result is used
        // unchecked, so the two names must stay equal.
        auto* icon = m_banner->findChild<QLabel*>(QStringLiteral("bannerIcon"));
        icon->setPixmap(DS::iconPixmap(partial ? QStringLiteral("exclamationmark.triangle.fill")
                                               : QStringLiteral("info.circle.fill"),
                                       14, tone, devicePixelRatioF()));
    }
}

void FreqCheckView::rebuildBody() {
    const FreqProfile profile = m_model.profile();
    m_builtFor = profile;
    for (QWidget* section : m_sections) {
        // The change that led here still goes on to the old sections: they
        // were built for the other profile and need not hear it.
        QObject::disconnect(&m_model, nullptr, section, nullptr);
        // Widgets inside a section may listen to the model themselves, so disconnecting the
        // section alone would not be enough.
        for (QObject* part : section->findChildren<QObject*>()) QObject::disconnect(&m_model, nullptr, part, nullptr);
        section->setParent(nullptr);  // out of the body at once
        // Deletion waits for the event loop, since the signal that led here may still be on its
        // way through these objects.
        section->deleteLater();
    }
    m_sections.clear();
    // The old banner was one of the sections just given up for deletion. Null keeps refresh() off
    // it when the new profile has none.
    m_banner = nullptr;
    m_bannerText = nullptr;

    if (profile == FreqProfile::video6) {
        m_banner = new QFrame;
        m_banner->setObjectName(QStringLiteral("coverageBanner"));
        auto* row = new QHBoxLayout(m_banner);
        // 16 by 12 from the edge: the box's border is the frame's pixel.
        row->setContentsMargins(15, 11, 15, 11);
        row->setSpacing(12);
        auto* icon = new QLabel;
        icon->setObjectName(QStringLiteral("bannerIcon"));
        row->addWidget(icon, 0, Qt::AlignVCenter);
        m_bannerText = DS::makeLabel({}, DS::Font::system(11.5, QFont::Medium), DS::Color::text1());
        m_bannerText->setWordWrap(true);
        m_bannerText->setObjectName(QStringLiteral("bannerText"));
        row->addWidget(m_bannerText, 1);
        m_sections.push_back(m_banner);
    }

    auto* scan = new DSSection(QStringLiteral("Scan Controls"), DSSection::Options{QStringLiteral("wifi"), false});
    scan->setObjectName(QStringLiteral("scanControls"));
    m_scanControls = new FreqScanControls(m_model);
    scan->addWidget(m_scanControls);
    // One button scans, then stops the scan it started.
    DSPageActions::of(this)->addMain(m_scanControls->scanButton(), nullptr,
                                     [this] { return !m_model.isScanning(); });
    // The two conditions are opposites, so at any moment the one button serves either as the main
    // action or as the stop action, never both.
    DSPageActions::of(this)->addStop(m_scanControls->scanButton(), nullptr,
                                     [this] { return m_model.isScanning(); });
    m_sections.push_back(scan);

    if (profile == FreqProfile::lens24) {
        auto* cards = new DSSideBySide(18);
        cards->setObjectName(QStringLiteral("manufacturerCards"));
        // The cards stack once they cannot all show their channel names
        // whole side by side: a shortened "Ch 1… MHz" does not say which
        // channel a unit is on.
        for (auto manufacturer : FreqCheckData::allManufacturers) {
            auto* card = new FreqUnitCard(m_model, manufacturer);
            card->setObjectName(QStringLiteral("unitCard_") + detail::qs(FreqCheckData::toString(manufacturer)));
            cards->addWidget(card, 1);
        }
        m_sections.push_back(cards);
    }
    if (profile == FreqProfile::custom) m_sections.push_back(new FreqCustomSweepSection(m_model));
    m_sections.push_back(new FreqSpectrumSection(m_model));
    if (profile != FreqProfile::lens24) m_sections.push_back(new FreqCandidateSection(m_model));
    // Tested a second time because the order of push_back is the order on the page: the cards go
    // above the spectrum, this pair below it.
    if (profile == FreqProfile::lens24) {
        auto* pair = new DSSideBySide(18);
        pair->setObjectName(QStringLiteral("interferenceAndWiFi"));
        pair->setStackBelow(stackSummariesBelow);
        pair->addWidget(new FreqInterferenceSection(m_model), 1);
        pair->addWidget(new FreqWiFiSection(m_model, FreqWiFiSection::Band::ghz24), 1);
        m_sections.push_back(pair);
    }
    if (profile == FreqProfile::video5) {
        m_sections.push_back(new FreqWiFiSection(m_model, FreqWiFiSection::Band::ghz5));
    }
    // Adding happens in one pass at the end, so the body and sectionNames() follow the same order.
    for (QWidget* section : m_sections) m_body->addWidget(section);
}

} // namespace reelkit
