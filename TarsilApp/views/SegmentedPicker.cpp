#include "TarsilApp/views/SegmentedPicker.h"

#include <QButtonGroup>
#include <QStyle>
#include <QHBoxLayout>
#include <QToolButton>

#include "TarsilApp/views/AppTheme.h"
#include "design/DSTokens.h"

namespace tarsil::app {
namespace {

constexpr int segmentedRadius = 6;
constexpr int segmentedPadding = 8;

QString segmentedStyleSheet() {
    const QColor idle = AppTheme::surfaceRaised();
    const QColor line = QColor(255, 255, 255, 38);
    const QColor text = AppTheme::primaryText();
    QColor disabledText = text;
    disabledText.setAlphaF(0.35);
    return QStringLiteral(
               "QToolButton { background: %1; color: %2; border: 1px solid %3;"
               " border-left: none; border-radius: 0; padding: 0 %8px; }"
               "QToolButton[segmentPosition=\"first\"], QToolButton[segmentPosition=\"only\"] {"
               " border-left: 1px solid %3; border-top-left-radius: %7px;"
               " border-bottom-left-radius: %7px; }"
               "QToolButton[segmentPosition=\"last\"], QToolButton[segmentPosition=\"only\"] {"
               " border-top-right-radius: %7px; border-bottom-right-radius: %7px; }"
               "QToolButton:hover { background: %4; }"
               "QToolButton:checked { background: %5; color: %6; }"
               "QToolButton:disabled { color: %9; }")
        .arg(idle.name(), text.name(), reelkit::DS::Color::css(line), idle.lighter(118).name(),
             AppTheme::accent().name(), AppTheme::canvas().name(),
             QString::number(segmentedRadius), QString::number(segmentedPadding),
             reelkit::DS::Color::css(disabledText));
}

} // namespace

SegmentedPicker::SegmentedPicker(QWidget* parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
    , m_group(new QButtonGroup(this)) {
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_group->setExclusive(true);
    setFixedHeight(segmentHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStyleSheet(segmentedStyleSheet());
    connect(m_group, &QButtonGroup::idClicked, this, [this](int index) {
        // A click on the chosen segment changes nothing.
        if (m_lastIndex == index) return;
        m_lastIndex = index;
        Q_EMIT activated(index);
    });
}

SegmentedPicker::SegmentedPicker(const QStringList& titles, QWidget* parent)
    : SegmentedPicker(parent) {
    for (const QString& title : titles) addSegment(title);
}

int SegmentedPicker::addSegment(const QString& title, const QVariant& tag) {
    const int index = count();
    auto* button = new QToolButton(this);
    button->setText(title);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFixedHeight(segmentHeight);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_group->addButton(button, index);
    m_row->addWidget(button, 1);
    m_tags.append(tag.isValid() ? tag : QVariant(index));
    restyle();
    return index;
}

int SegmentedPicker::count() const {
    return int(m_tags.size());
}

QToolButton* SegmentedPicker::segment(int index) const {
    return qobject_cast<QToolButton*>(m_group->button(index));
}

QVariant SegmentedPicker::tag(int index) const {
    return index >= 0 && index < count() ? m_tags[index] : QVariant();
}

int SegmentedPicker::indexOfTag(const QVariant& tag) const {
    return int(m_tags.indexOf(tag));
}

void SegmentedPicker::setSegmentEnabled(int index, bool enabled) {
    if (auto* button = segment(index)) button->setEnabled(enabled);
}

bool SegmentedPicker::isSegmentEnabled(int index) const {
    const auto* button = segment(index);
    return button && button->isEnabled();
}

void SegmentedPicker::setSegmentToolTip(int index, const QString& toolTip) {
    if (auto* button = segment(index)) button->setToolTip(toolTip);
}

void SegmentedPicker::setSegmentTitle(int index, const QString& title) {
    if (auto* button = segment(index); button && button->text() != title) {
        button->setText(title);
        updateGeometry();
    }
}

int SegmentedPicker::currentIndex() const {
    return m_group->checkedId();
}

QVariant SegmentedPicker::currentTag() const {
    return tag(currentIndex());
}

void SegmentedPicker::setCurrentIndex(int index) {
    if (index == currentIndex()) return;
    if (index < 0 || index >= count()) {
        // An exclusive group keeps one button checked; let go of it.
        m_group->setExclusive(false);
        if (auto* checked = m_group->checkedButton()) checked->setChecked(false);
        m_group->setExclusive(true);
        m_lastIndex = -1;
        return;
    }
    segment(index)->setChecked(true);
    m_lastIndex = index;
}

void SegmentedPicker::setCurrentTag(const QVariant& tag) {
    setCurrentIndex(indexOfTag(tag));
}

void SegmentedPicker::setFixedPickerWidth(std::optional<int> width) {
    m_width = width;
    if (width)
        setFixedWidth(*width);
    else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        resize(sizeHint());
    }
    updateGeometry();
}

QSize SegmentedPicker::sizeHint() const {
    if (m_width) return {*m_width, segmentHeight};
    int natural = 0;
    for (int index = 0; index < count(); ++index) natural += segment(index)->sizeHint().width();
    return {natural, segmentHeight};
}

QSize SegmentedPicker::minimumSizeHint() const {
    return sizeHint();
}

// Rounded ends belong to the outer segments only.
void SegmentedPicker::restyle() {
    for (int index = 0; index < count(); ++index) {
        const char* position = count() == 1          ? "only"
                               : index == 0          ? "first"
                               : index == count() - 1 ? "last"
                                                      : "middle";
        QToolButton* button = segment(index);
        button->setProperty("segmentPosition", QString::fromLatin1(position));
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    updateGeometry();
}

} // namespace tarsil::app
