/*
 * Shows a row of base EI chips, rebuilt when the offered list changes. setOptions compares the new
 * list with the stored copy, empties the layout and fills it with either a note or chips; a chip's
 * click emits the option it was built from. chips() reads the buttons back out of the layout, so
 * no second list has to be kept in step.
 */
#include "calculators/ExposureDefaultEICell.h"

#include <QBoxLayout>
#include <QPushButton>

#include "design/DSDesignStyle.h"
#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {

namespace {

/// A chip as wide as its text with 8 of padding inside the 1-point border;
/// it asks for no more (a push button's least width would leave the row
/// thinking it is cut).
class EIChip final : public QPushButton {
public:
    explicit EIChip(const QString& text) : QPushButton(text) {}
    QSize sizeHint() const override {
        // The 18 added is padding and border on both sides: a 40-wide text asks for 58.
        return {fontMetrics().size(Qt::TextShowMnemonic, text()).width() + 2 * (8 + 1), 24};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

ExposureDefaultEICell::ExposureDefaultEICell(QWidget* parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this)) {
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(6);
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Builds the note at once. m_built is still false here; without that flag the empty list would
    // equal the empty m_options and nothing would be made.
    setOptions({});
}

void ExposureDefaultEICell::setOptions(std::span<const ExposureDefaultEI> options) {
    if (m_built && std::equal(options.begin(), options.end(), m_options.begin(), m_options.end()))
        return;
    m_built = true;
    m_options.assign(options.begin(), options.end());
    // takeAt hands over the layout item but does not delete its widget, so both are deleted here.
    // The stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = m_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_options.empty()) {
        m_row->addWidget(
            DS::makeLabel(QStringLiteral("Manual EI"), DS::Font::xsmall(), DS::Color::text3()));
    }
    for (const auto& option : m_options) {
        auto* chip = new EIChip(QStringLiteral("EI %1").arg(option.value));
        chip->setProperty("chip", true);
        chip->setFont(DS::Font::xsmall());
        chip->setFixedHeight(24);
        chip->setFlat(true);
        chip->setAutoDefault(false);
        chip->setCursor(Qt::PointingHandCursor);
        DS::setBox(chip, DS::Color::input(), DS::Color::border1(), 6);
        DS::setTextColor(chip, DS::Color::text2());
        // Has to follow setFont, since the size hint measures with the chip's font.
        chip->setFixedWidth(chip->sizeHint().width());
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
