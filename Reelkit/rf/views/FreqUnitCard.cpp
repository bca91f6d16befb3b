#include "rf/views/FreqUnitCard.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <fmt/format.h>

#include "design/DSButton.h"
#include "design/DSKeyboard.h"
#include "design/DSSection.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "rf/FreqCheckViewModel.h"
#include "rf/RFScanAnalyzer.h"
#include "rf/views/FreqControls.h"

namespace reelkit {

namespace detail {

QString channelItemTitle(std::string_view id, std::int64_t mhz) {
    return QString::fromStdString(fmt::format("Ch {} \u2014 {} MHz", id, mhz));
}

// A small filled dot in a colour, for the card's header.
class ColorDot final : public QWidget {
public:
    ColorDot(QColor color, int size) : m_color(color) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

} // namespace detail

FreqManufacturerStyle FreqManufacturerStyle::of(FreqCheckData::Manufacturer manufacturer) {
    switch (manufacturer) {
    case FreqCheckData::Manufacturer::preston:
        return {QStringLiteral("Preston"), QStringLiteral("G4 / BD \u2014 Digital Cinema"), QColor(91, 155, 213)};
    case FreqCheckData::Manufacturer::arri:
        return {QStringLiteral("ARRI"), QStringLiteral("WCU-4 / HI-5 \u2014 Red & White Radio"), QColor(233, 69, 96)};
    case FreqCheckData::Manufacturer::cmotion:
        return {QStringLiteral("Cmotion"), QStringLiteral("CPRO \u2014 Red & White Radio"), QColor(240, 201, 41)};
    }
    return {};
}

QString RFLoadDot::label(RFChannelLoad load) {
    switch (load) {
    case RFChannelLoad::quiet: return QStringLiteral("Quiet");
    case RFChannelLoad::moderate: return QStringLiteral("Moderate");
    case RFChannelLoad::heavy: return QStringLiteral("Heavy");
    }
    return {};
}

QColor RFLoadDot::colorOf(RFChannelLoad load) {
    switch (load) {
    case RFChannelLoad::quiet: return DS::Color::ok();
    case RFChannelLoad::moderate: return DS::Color::accent();
    case RFChannelLoad::heavy: return DS::Color::err();
    }
    return DS::Color::ok();
}

RFLoadDot::RFLoadDot(const RFChannelAssessment& assessment, QWidget* parent)
    : QWidget(parent), m_color(colorOf(assessment.load)) {
    setFixedSize(15, 15);
    setToolTip(label(assessment.load) + QString::fromStdString(fmt::format(": {:.0f} dBm, {}", assessment.powerDBm,
                                                                           assessment.attribution())));
}

RFLoadDot::RFLoadDot(QColor color, const QString& toolTip, QWidget* parent)
    : QWidget(parent)
    , m_color(color) {
    setFixedSize(15, 15);
    setToolTip(toolTip);
}

RFLoadDot* RFLoadDot::notScanned(const QString& why, QWidget* parent) {
    return new RFLoadDot(DS::Color::text4(), QStringLiteral("Not scanned: ") + why, parent);
}

void RFLoadDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dot(3, 3, 9, 9);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(dot);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(DS::Color::withOpacity(m_color, 0.2), 3));
    painter.drawEllipse(dot);
}

QString FreqChannelRow::menuLabel(FreqCheckData::Manufacturer manufacturer, const std::string& id) {
    if (id.empty()) return QStringLiteral("Off / Not in use");
    if (const auto mhz = FreqCheckData::frequency(manufacturer, id)) return detail::channelItemTitle(id, *mhz);
    return QStringLiteral("Ch ") + QString::fromStdString(id);
}

FreqChannelRow::FreqChannelRow(FreqCheckViewModel& model, FreqCheckData::Manufacturer manufacturer, std::int64_t row,
                               std::int64_t total, QWidget* parent)
    : QWidget(parent) {
    const auto style = FreqManufacturerStyle::of(manufacturer);
    const std::string selection = model.channel(manufacturer, row);

    std::optional<FreqCheckEngine::ActiveChannel> active;
    const auto channels = FreqCheckEngine::activeChannels(model.settings());
    for (const auto& channel : channels) {
        if (channel.manufacturer == manufacturer && channel.rowIndex == row) {
            active = channel;
            break;
        }
    }
    bool inConflict = false;
    std::optional<RFChannelAssessment> assessment;
    if (active) {
        inConflict = FreqCheckEngine::isInConflict(
            *active, FreqCheckEngine::conflicts(channels, model.settings().proximityThreshold));
        assessment = RFScanAnalyzer::assess(*active, model.scanResult());
    }

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    auto* number = DS::makeLabel(QString::number(row + 1) + QStringLiteral("."), DS::Font::monoSmall(),
                                 DS::Color::text3());
    number->setMinimumWidth(std::max(14, number->sizeHint().width()));
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(number);

    m_menu = new FreqMenuButton({QFont(DS::Font::system(12)), DS::Color::text1(), {}, true, true});
    m_menu->setObjectName(QStringLiteral("channelMenu"));
    DS::setAccessibleName(m_menu, QStringLiteral("Channel of unit %1").arg(row + 1));
    std::vector<std::pair<QVariant, QString>> choices{{QString(), QStringLiteral("Off / Not in use")}};
    for (const auto& entry : FreqCheckData::channelTable(manufacturer)) {
        choices.emplace_back(QString::fromUtf8(entry.id.data(), static_cast<qsizetype>(entry.id.size())),
                             detail::channelItemTitle(entry.id, entry.frequencyMHz));
    }
    m_menu->setChoices(choices);
    m_menu->setCurrent(QString::fromStdString(selection));
    m_menu->setLabel(menuLabel(manufacturer, selection), selection.empty() ? DS::Color::text3() : DS::Color::text1());
    // The view model's change rebuilds this row, so the change is applied
    // once the menu has closed.
    connect(m_menu, &FreqMenuButton::chosen, this, [&model, manufacturer, row](const QVariant& value) {
        const std::string id = value.toString().toStdString();
        QTimer::singleShot(0, &model, [&model, manufacturer, row, id] { model.setChannel(manufacturer, row, id); });
    });
    layout->addWidget(m_menu, 1);

    m_frequency = active ? DS::makeLabel(QString::number(active->frequencyMHz) + QStringLiteral(" MHz"),
                                         DS::Font::monoSmall(), inConflict ? DS::Color::err() : style.color)
                         : DS::makeLabel(QStringLiteral("\u2014"), DS::Font::monoSmall(), DS::Color::text4());
    m_frequency->setObjectName(QStringLiteral("frequency"));
    // Heard with what it is of, not as a lone dash beside the menu.
    DS::setAccessibleName(m_frequency, QStringLiteral("Frequency of unit %1: ").arg(row + 1) +
                                           (active ? m_frequency->text() : QStringLiteral("none")));
    m_frequency->setMinimumWidth(72);
    m_frequency->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_frequency);
    const auto& scan = model.scanResult();
    if (assessment) {
        m_dot = new RFLoadDot(*assessment);
        layout->addWidget(m_dot);
    } else if (active && scan && !scan->measured()) {
        m_dot = RFLoadDot::notScanned(QString::fromStdString(scan->wifiStatus.message()));
        layout->addWidget(m_dot);
    }
    m_remove = new DSButton({}, DSButton::Variant::ghost, DSButton::Options{QStringLiteral("minus"), true});
    m_remove->setObjectName(QStringLiteral("removeUnit"));
    DS::setAccessibleName(m_remove, QStringLiteral("Remove unit %1").arg(row + 1));
    m_remove->setEnabled(total >= 2);
    connect(m_remove, &DSButton::clicked, this, [&model, manufacturer, row] {
        QTimer::singleShot(0, &model, [&model, manufacturer, row] { model.removeUnit(manufacturer, row); });
    });
    layout->addWidget(m_remove);
}

FreqUnitCard::FreqUnitCard(FreqCheckViewModel& model, FreqCheckData::Manufacturer manufacturer, QWidget* parent)
    : QWidget(parent), m_model(model), m_manufacturer(manufacturer) {
    const auto style = FreqManufacturerStyle::of(manufacturer);
    // Each maker's card has its Add Unit and its channels: a reader says
    // the maker as the keyboard enters it.
    DS::nameGroup(this, style.title);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new DSSubcard;
    outer->addWidget(card);
    outer->addStretch(1);

    auto* head = new QWidget;
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(8);
    headRow->addWidget(new detail::ColorDot(style.color, 8));
    headRow->addWidget(DS::makeLabel(style.title, DS::Font::system(13, QFont::DemiBold), DS::Color::text1()));
    headRow->addStretch(1);
    m_add = new DSButton(QStringLiteral("Add Unit"), DSButton::Variant::ghost,
                         DSButton::Options{QStringLiteral("plus"), true});
    m_add->setObjectName(QStringLiteral("addUnit"));
    connect(m_add, &DSButton::clicked, this, [this] { m_model.addUnit(m_manufacturer); });
    headRow->addWidget(m_add);
    card->addWidget(head);
    auto* subtitle = DS::makeLabel(style.subtitle, DS::Font::xsmall(), DS::Color::text3());
    subtitle->setWordWrap(true);
    card->addWidget(subtitle);
    card->addWidget(new DSDivider);
    auto* rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    card->addWidget(rows);

    connect(&m_model, &FreqCheckViewModel::changed, this, &FreqUnitCard::rebuildRows);
    rebuildRows();
}

void FreqUnitCard::rebuildRows() {
    for (FreqChannelRow* row : m_rows) {
        m_rowsLayout->removeWidget(row);
        row->deleteLater();
    }
    m_rows.clear();
    const auto found = m_model.settings().state.find(std::string(FreqCheckData::toString(m_manufacturer)));
    const auto total = found == m_model.settings().state.end() ? std::int64_t{0}
                                                                : static_cast<std::int64_t>(found->second.size());
    for (std::int64_t row = 0; row < total; ++row) {
        auto* made = new FreqChannelRow(m_model, m_manufacturer, row, total);
        m_rowsLayout->addWidget(made);
        m_rows.push_back(made);
    }
}

} // namespace reelkit
