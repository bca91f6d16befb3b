#include "calculators/ExposureDefaultEICell.h"

#include <QBoxLayout>
#include <QPushButton>

#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {

ExposureDefaultEICell::ExposureDefaultEICell(QWidget* parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this)) {
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(6);
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setOptions({});
}

void ExposureDefaultEICell::setOptions(std::span<const ExposureDefaultEI> options) {
    if (m_built && std::equal(options.begin(), options.end(), m_options.begin(), m_options.end()))
        return;
    m_built = true;
    m_options.assign(options.begin(), options.end());
    while (QLayoutItem* item = m_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_options.empty()) {
        m_row->addWidget(
            DS::makeLabel(QStringLiteral("Manual EI"), DS::Font::xsmall(), DS::Color::text3()));
    }
    const QString chipStyle =
        QStringLiteral(
            "QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
            "padding: 0px 8px; }")
            .arg(DS::Color::css(DS::Color::text2()), DS::Color::css(DS::Color::input()),
                 DS::Color::css(DS::Color::border1()));
    for (const auto& option : m_options) {
        auto* chip = new QPushButton(QStringLiteral("EI %1").arg(option.value));
        chip->setProperty("chip", true);
        chip->setFont(DS::Font::xsmall());
        chip->setFixedHeight(24);
        chip->setFlat(true);
        chip->setAutoDefault(false);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(chipStyle);
        chip->setToolTip(
            QString::fromUtf8(option.label.data(), static_cast<qsizetype>(option.label.size())));
        connect(chip, &QPushButton::clicked, this, [this, option] { Q_EMIT applied(option); });
        m_row->addWidget(chip);
    }
    m_row->addStretch(1);
}

std::vector<QPushButton*> ExposureDefaultEICell::chips() const {
    std::vector<QPushButton*> found;
    for (int i = 0; i < m_row->count(); ++i)
        if (auto* chip = qobject_cast<QPushButton*>(m_row->itemAt(i)->widget()))
            found.push_back(chip);
    return found;
}

} // namespace reelkit
