/*
 * Draws a dropdown button with an optional icon, a title and a chevron, and opens a QMenu of its
 * options below itself. Mouse, keyboard and screen reader all end in popUp(), which builds a new
 * menu from the current options each time. A pick only emits chosen(); the title and the selection
 * stay as they are until setTitle() and setSelected() are called. Measuring and painting share
 * titleWidthAt(), so that the height asked for suits the lines drawn.
 */
#include "planner/CardwiseMenu.h"

#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSText.h"
#include "design/DSTokens.h"

namespace reelkit {
namespace {

constexpr int controlHeight = 28;
constexpr int padding = 10;
constexpr int spacing = 6;
constexpr double iconSize = 11;
constexpr double chevronSize = 9;
constexpr double radius = 6;

// Used for measuring as well as painting; a different font in either place would wrap or elide the
// title at the wrong width.
QFont titleFont() { return DS::Font::system(12.5); }

// Above and below a title of several lines: what a one-line title has.
double titleMargin() { return std::max(4.0, (controlHeight - QFontMetricsF(titleFont()).height()) / 2); }

/// A screen reader hears the menu as a dropdown: named by its row, its
/// value the choice shown, opened by its press.
class CardwiseMenuAccessible final : public QAccessibleWidget {
public:
    explicit CardwiseMenuAccessible(CardwiseMenu* menu)
        : QAccessibleWidget(menu, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return menu()->title();
        // The tooltip stands in when no accessible name has been set.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return widget()->toolTip();
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return reelkit::DS::readerActions(widget(), {showMenuAction(), pressAction()}); }
    // A request for focus is dealt with first. Any other listed action opens the menu, provided
    // the widget is enabled.
    void doAction(const QString& action) override {
        if (reelkit::DS::focusForReader(widget(), action)) return;
        if (widget()->isEnabled() && actionNames().contains(action)) menu()->popUp();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    // The choice, as a reader hears a dropdown's: the selected item.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? reelkit::DS::choiceItem(widget()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Compares pointers, so choiceItem() has to return the same object here as it does in
        // child().
        return child && child == reelkit::DS::choiceItem(widget()) ? 0 : -1;
    }
    // No child is reported at a point, so a hit test stops at the dropdown itself.
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

private:
    // The cast holds because the factory below creates this interface for a CardwiseMenu only.
    CardwiseMenu* menu() const { return static_cast<CardwiseMenu*>(widget()); }
};

// Qt may ask this about other objects too; null lets it go on to its other factories.
QAccessibleInterface* menuAccessibleFactory(const QString&, QObject* object) {
    if (auto* menu = qobject_cast<CardwiseMenu*>(object)) return new CardwiseMenuAccessible(menu);
    return nullptr;
}

} // namespace

CardwiseMenu::CardwiseMenu(QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(controlHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFont(titleFont());
    // Reached by Tab and opened by Space, Return or Alt+Down, as a dropdown is.
    setFocusPolicy(Qt::TabFocus);
    setProperty("dsOwnFocus", true);
    // A static initializer runs once, so the factory is installed a single time however many menus
    // are made.
    static const bool accessible = [] {
        QAccessible::installFactory(menuAccessibleFactory);
        return true;
    }();
    (void)accessible;
}

void CardwiseMenu::setTitle(const QString& title) {
    if (title == m_title) return;
    m_title = title;
    // The size hint depends on the title, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void CardwiseMenu::setIcon(const QString& iconName) {
    if (iconName == m_iconName) return;
    m_iconName = iconName;
    updateGeometry();
    update();
}

void CardwiseMenu::setWrapsTitle(bool wraps) {
    if (wraps == m_wrapsTitle) return;
    m_wrapsTitle = wraps;
    QSizePolicy policy = sizePolicy();
    // Taller than one line only as its title asks.
    policy.setVerticalPolicy(wraps ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    // Layouts call heightForWidth() only when the size policy says so.
    policy.setHeightForWidth(wraps);
    setSizePolicy(policy);
    if (wraps) {
        // setFixedHeight() had set both limits, so both are reset here to let the widget grow.
        setMinimumHeight(controlHeight);
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        setFixedHeight(controlHeight);
    }
    updateGeometry();
    update();
}

// Room left between the paddings once chevron and icon are taken off: a width of 200 gives 200 -
// 20 - 6 - 9 = 165, and 148 with an icon. Never negative, however narrow the widget.
double CardwiseMenu::titleWidthAt(int width) const {
    double room = width - padding * 2 - spacing - chevronSize;
    if (!m_iconName.isEmpty()) room -= iconSize + spacing;
    return std::max(0.0, room);
}

int CardwiseMenu::heightForWidth(int width) const {
    const double room = titleWidthAt(width);
    if (!m_wrapsTitle || QFontMetricsF(titleFont()).horizontalAdvance(m_title) <= room) return controlHeight;
    QTextLayout layout(m_title, titleFont(), this);
    // This is the height of the wrapped text, not a number of lines. It is rounded up below so the
    // last line is not cut.
    const double lines = DS::wrapLines(layout, room);
    return std::max(controlHeight, static_cast<int>(std::ceil(lines + 2 * titleMargin())));
}

// Takes effect the next time the menu opens. Nothing painted depends on the options, so no repaint
// is needed.
void CardwiseMenu::setOptions(const QList<Option>& options) { m_options = options; }

void CardwiseMenu::setSelected(const QVariant& value) { m_selected = value; }

// The menu has no parent, so it belongs to the caller.
std::unique_ptr<QMenu> CardwiseMenu::makeMenu() {
    auto menu = std::make_unique<QMenu>();
    const QIcon check = DS::icon(QStringLiteral("checkmark"), 12, DS::Color::text1());
    // Entries are told apart by position, so equal values each get a row.
    for (int index = 0; index < m_options.size(); ++index) {
        const Option& option = m_options[index];
        QAction* action = menu->addAction(option.label);
        action->setData(index);
        if (option.value == m_selected) action->setIcon(check);
        // The value is captured by copy, so a menu that is already open keeps its own values if
        // setOptions() is called meanwhile. With this widget as context, the connection ends when
        // the widget is destroyed.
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

// Leaves out the title, so a layout may make the widget narrower than its text, which is then
// elided or wrapped.
QSize CardwiseMenu::minimumSizeHint() const { return {padding * 2 + static_cast<int>(chevronSize), controlHeight}; }

void CardwiseMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the middle of a one-pixel outline on pixel centres, which keeps
    // its straight edges sharp.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setClipPath(shape);
    painter.fillPath(shape, DS::Color::input());

    double x = padding;
    const double middle = height() / 2.0;
    const qreal ratio = devicePixelRatioF();
    if (!m_iconName.isEmpty()) {
        const QPixmap icon = DS::iconPixmap(m_iconName, iconSize, DS::Color::text3(), ratio);
        // The pixmap is made for the screen's pixel ratio, so centring it takes its
        // device-independent size.
        painter.drawPixmap(QPointF(x, middle - icon.deviceIndependentSize().height() / 2), icon);
        x += iconSize + spacing;
    }
    const QPixmap chevron = DS::iconPixmap(QStringLiteral("chevron.down"), chevronSize, DS::Color::text3(), ratio);
    const double chevronX = width() - padding - chevronSize;
    const double titleWidth = titleWidthAt(width());
    painter.setFont(titleFont());
    painter.setPen(DS::Color::text1());
    const bool fits = QFontMetricsF(titleFont()).horizontalAdvance(m_title) <= titleWidth;
    if (m_wrapsTitle && !fits) {
        QTextLayout layout(m_title, titleFont(), this);
        const double lines = DS::wrapLines(layout, titleWidth);
        // Centres the block of lines; if it is taller than the widget it starts at the top, so the
        // first line stays visible.
        layout.draw(&painter, QPointF(x, std::max(0.0, (height() - lines) / 2)));
    } else {
        const QString shown =
            fits ? m_title : painter.fontMetrics().elidedText(m_title, Qt::ElideRight, static_cast<int>(titleWidth));
        painter.drawText(QRectF(x, 0, titleWidth, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         shown);
    }
    painter.drawPixmap(QPointF(chevronX, middle - chevron.deviceIndependentSize().height() / 2), chevron);

    // The clip follows the same path as the outline and would cut off the outer half of the
    // stroke.
    painter.setClipping(false);
    // The keyboard's place: the outline in the accent, as the fields show it.
    painter.setPen(hasFocus() ? QPen(DS::Color::accent(), 1.5) : QPen(DS::Color::border1(), 1));
    painter.drawPath(shape);
}

// Ownership passes to the menu itself, which is deleted when it closes. popup() returns at once,
// so the choice arrives later through chosen(). The menu opens at the lower left corner and is at
// least as wide as the widget.
void CardwiseMenu::popUp() {
    QMenu* menu = makeMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(width());
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void CardwiseMenu::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    popUp();
}

void CardwiseMenu::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is let through, because Enter on the keypad carries it.
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    const bool opens = (plain && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                                  event->key() == Qt::Key_Enter || event->key() == Qt::Key_F4)) ||
                       ((event->modifiers() & Qt::AltModifier) && event->key() == Qt::Key_Down);
    if (!opens) return QWidget::keyPressEvent(event);
    popUp();
    event->accept();
}

void CardwiseMenu::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The outline shows the focus, so it has to be painted again when that changes.
    update();
}

void CardwiseMenu::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

} // namespace reelkit
