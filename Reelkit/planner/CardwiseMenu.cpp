#include "planner/CardwiseMenu.h"

#include <cmath>

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "design/DSIcon.h"
#include "design/DSTokens.h"

namespace reelkit {
namespace {

constexpr int controlHeight = 28;
constexpr int padding = 10;
constexpr int spacing = 6;
constexpr double iconSize = 11;
constexpr double chevronSize = 9;
constexpr double radius = 6;

QFont titleFont() { return DS::Font::system(12.5); }

} // namespace

CardwiseMenu::CardwiseMenu(QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(controlHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFont(titleFont());
}

void CardwiseMenu::setTitle(const QString& title) {
    if (title == m_title) return;
    m_title = title;
    updateGeometry();
    update();
}

void CardwiseMenu::setIcon(const QString& iconName) {
    if (iconName == m_iconName) return;
    m_iconName = iconName;
    updateGeometry();
    update();
}

void CardwiseMenu::setOptions(const QList<Option>& options) { m_options = options; }

void CardwiseMenu::setSelected(const QVariant& value) { m_selected = value; }

std::unique_ptr<QMenu> CardwiseMenu::makeMenu() {
    auto menu = std::make_unique<QMenu>();
    const QIcon check = DS::icon(QStringLiteral("checkmark"), 12, DS::Color::text1());
    // Entries are told apart by position, so equal values each get a row.
    for (int index = 0; index < m_options.size(); ++index) {
        const Option& option = m_options[index];
        QAction* action = menu->addAction(option.label);
        action->setData(index);
        if (option.value == m_selected) action->setIcon(check);
        connect(action, &QAction::triggered, this, [this, value = option.value] { Q_EMIT chosen(value); });
    }
    return menu;
}

QSize CardwiseMenu::sizeHint() const {
    // Rounded up, and a pixel to spare: the painted title is elided by its exact width.
    int width = padding * 2 + static_cast<int>(std::ceil(QFontMetricsF(titleFont()).horizontalAdvance(m_title))) + 1 +
                spacing + static_cast<int>(chevronSize);
    if (!m_iconName.isEmpty()) width += static_cast<int>(iconSize) + spacing;
    return {width, controlHeight};
}

QSize CardwiseMenu::minimumSizeHint() const { return {padding * 2 + static_cast<int>(chevronSize), controlHeight}; }

void CardwiseMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setClipPath(shape);
    painter.fillPath(shape, DS::Color::input());

    double x = padding;
    const double middle = controlHeight / 2.0;
    const qreal ratio = devicePixelRatioF();
    if (!m_iconName.isEmpty()) {
        const QPixmap icon = DS::iconPixmap(m_iconName, iconSize, DS::Color::text3(), ratio);
        painter.drawPixmap(QPointF(x, middle - icon.deviceIndependentSize().height() / 2), icon);
        x += iconSize + spacing;
    }
    const QPixmap chevron = DS::iconPixmap(QStringLiteral("chevron.down"), chevronSize, DS::Color::text3(), ratio);
    const double chevronX = width() - padding - chevronSize;
    const double titleWidth = std::max(0.0, chevronX - spacing - x);
    painter.setFont(titleFont());
    painter.setPen(DS::Color::text1());
    const QString shown = painter.fontMetrics().elidedText(m_title, Qt::ElideRight, static_cast<int>(titleWidth));
    painter.drawText(QRectF(x, 0, titleWidth, controlHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter.drawPixmap(QPointF(chevronX, middle - chevron.deviceIndependentSize().height() / 2), chevron);

    painter.setClipping(false);
    painter.setPen(QPen(DS::Color::border1(), 1));
    painter.drawPath(shape);
}

void CardwiseMenu::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    QMenu* menu = makeMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(width());
    menu->popup(mapToGlobal(QPoint(0, controlHeight)));
}

} // namespace reelkit
