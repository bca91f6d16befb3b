#include "design/DSDesignStyle.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <optional>

#include "design/DSIcon.h"
#include "design/DSTokens.h"
#include "design/DSText.h"

namespace reelkit::DS {
namespace {

enum class Role { none, button, tab, segment, chip, picker, input, value, tabbar, segmented, logpanel, logview, bare };

Role roleOf(const QWidget* widget) {
    if (!widget) return Role::none;
    const QVariant ds = widget->property("ds");
    if (!ds.isValid()) return Role::none;
    const QByteArray name = ds.toByteArray();
    static const std::pair<const char*, Role> roles[] = {
        {"button", Role::button}, {"tab", Role::tab},           {"segment", Role::segment},
        {"chip", Role::chip},     {"picker", Role::picker},     {"input", Role::input},
        {"value", Role::value},   {"tabbar", Role::tabbar},     {"segmented", Role::segmented},
        {"logpanel", Role::logpanel}, {"logview", Role::logview}, {"bare", Role::bare},
    };
    for (const auto& [key, role] : roles)
        if (name == key) return role;
    return Role::none;
}

bool isButtonRole(Role role) {
    return role == Role::button || role == Role::tab || role == Role::segment || role == Role::chip ||
           role == Role::picker;
}

/// How one of the design's push buttons looks in one state.
struct ButtonLook {
    QColor text;
    QColor fill;
    QColor border;
    double radius = 6;
    int padding = 12;
    /// Tabs and segments have no border of their own to make room for.
    int borderWidth = 1;
    /// Which corners are rounded (segments round only the strip's ends).
    bool roundLeft = true;
    bool roundRight = true;
};

ButtonLook buttonLook(Role role, const QWidget* widget, QStyle::State state) {
    using namespace Color;
    const QColor none(0, 0, 0, 0);
    const bool selected = widget->property("selected").toBool();
    ButtonLook look;
    switch (role) {
    case Role::button: {
        const QByteArray variant = widget->property("variant").toByteArray();
        if (variant == "primary")
            look = {accentText(), accent(), border1()};
        else if (variant == "ghost")
            look = {text2(), none, border1()};
        else if (variant == "danger")
            look = {err(), card2(), border2()};
        else
            look = {text1(), card2(), border2()};
        look.padding = widget->property("compact").toBool() ? 10 : 12;
        if (!(state & QStyle::State_Enabled)) {
            if (variant == "primary") {
                // Still the amber one, and its title readable before it
                // can be pressed.
                look.text = disabled(accent());
                look.fill = accentSoft();
                look.border = none;
            } else {
                look.text = disabled(look.text);
                look.fill = withOpacity(look.fill, 0.4);
                look.border = withOpacity(look.border, 0.4);
            }
        } else if (state & QStyle::State_Sunken) {
            look.text = withOpacity(look.text, 0.7);
        }
        break;
    }
    case Role::tab:
        look = {selected ? text1() : text2(), selected ? card2() : none, none};
        look.borderWidth = 0;
        break;
    case Role::segment: {
        look = {selected ? accentText() : text2(), selected ? accent() : none, none};
        look.radius = 5;
        look.borderWidth = 0;
        const QByteArray edge = widget->property("edge").toByteArray();
        look.roundLeft = edge == "first" || edge == "only";
        look.roundRight = edge == "last" || edge == "only";
        break;
    }
    case Role::chip:
        look = {text2(), input(), border1()};
        look.radius = 11;
        look.padding = 10;
        break;
    case Role::picker:
    default:
        look = {text1(), input(), border1()};
        look.padding = 10;
        break;
    }
    // The keyboard's place: these take the focus only from Tab, so the
    // accent outline shows where the keys act.
    if (state & QStyle::State_HasFocus) look.border = accent();
    return look;
}

QPainterPath roundedPath(const QRectF& rect, double left, double right) {
    QPainterPath path;
    const double l = std::min({left, rect.width() / 2, rect.height() / 2});
    const double r = std::min({right, rect.width() / 2, rect.height() / 2});
    path.moveTo(rect.left() + l, rect.top());
    path.lineTo(rect.right() - r, rect.top());
    if (r > 0) path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - r);
    if (r > 0) path.arcTo(QRectF(rect.right() - 2 * r, rect.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    path.lineTo(rect.left() + l, rect.bottom());
    if (l > 0) path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * l, 2 * l, 2 * l), 270, -90);
    path.lineTo(rect.left(), rect.top() + l);
    if (l > 0) path.arcTo(QRectF(rect.left(), rect.top(), 2 * l, 2 * l), 180, -90);
    path.closeSubpath();
    return path;
}

/// A box whose left and right corners may be rounded apart.
void paintSidedBox(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border,
                   double left, double right) {
    const bool bordered = border.alpha() > 0;
    if (fill.alpha() == 0 && !bordered) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the rectangle, as a 1-pixel line centred half
    // a pixel in.
    const QRectF shape = bordered ? rect.adjusted(0.5, 0.5, -0.5, -0.5) : rect;
    const double inset = bordered ? 0.5 : 0;
    painter.setPen(bordered ? QPen(border, 1) : QPen(Qt::NoPen));
    painter.setBrush(fill.alpha() > 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
    painter.drawPath(roundedPath(shape, std::max(left - inset, 0.0), std::max(right - inset, 0.0)));
    painter.restore();
}

/// The box a widget was given with setBox(), if any.
struct Box {
    QColor fill;
    QColor border;
    double radius = 0;
};

std::optional<Box> boxOf(const QWidget* widget) {
    if (!widget) return std::nullopt;
    const QVariant fill = widget->property("dsBoxFill");
    if (!fill.isValid()) return std::nullopt;
    return Box{fill.value<QColor>(), widget->property("dsBoxBorder").value<QColor>(),
               widget->property("dsBoxRadius").toDouble()};
}

/// The chosen colours of a progress bar drawn by setBarColors(), if any.
struct BarLook {
    QColor track = Color::input();
    QColor chunk = Color::accent();
    QColor border = Color::border1();
    double radius = 4;
};

BarLook barLook(const QWidget* widget) {
    BarLook look;
    if (!widget) return look;
    const QVariant track = widget->property("dsBarTrack");
    if (!track.isValid()) return look;
    look.track = track.value<QColor>();
    look.chunk = widget->property("dsBarChunk").value<QColor>();
    look.border = QColor(0, 0, 0, 0);
    look.radius = widget->property("dsBarRadius").toDouble();
    return look;
}

/// The slider of a scroll bar inside `groove`, as the common style would
/// place it with no arrow buttons.
QRect scrollSlider(const QStyleOptionSlider& bar, const QRect& groove, int minimum) {
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const int length = horizontal ? groove.width() : groove.height();
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    int sliderLength = length;
    if (range > 0) {
        sliderLength = int(qint64(length) * bar.pageStep / (range + bar.pageStep));
        sliderLength = std::clamp(sliderLength, std::min(minimum, length), length);
    }
    const int start = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                      length - sliderLength, bar.upsideDown);
    return horizontal ? QRect(groove.x() + start, groove.y(), sliderLength, groove.height())
                      : QRect(groove.x(), groove.y() + start, groove.width(), sliderLength);
}

/// The keyboard's place on controls that have no outline of their own to
/// colour: an accent ring just inside `rect`.
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Color::accent(), 1.5));
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = rect.adjusted(0.75, 0.75, -0.75, -0.75);
    painter.drawRoundedRect(ring, radius, radius);
    painter.restore();
}

constexpr int scrollBarExtent = 10;
constexpr int scrollBarMargin = 2;
constexpr int scrollSliderMinimum = 24;

} // namespace

void drawFocusFrame(QPainter& painter, const QStyleOption& option, const QRect& rect,
                    const QWidget& widget) {
    if (!(option.state & QStyle::State_HasFocus)) return;
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = rect;
    widget.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, &widget);
}

void paintBox(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border,
              double radius) {
    paintSidedBox(painter, rect, fill, border, radius, radius);
}

void setBarColors(QProgressBar* bar, const QColor& track, const QColor& chunk, double radius) {
    bar->setProperty("dsBarTrack", track);
    bar->setProperty("dsBarChunk", chunk);
    bar->setProperty("dsBarRadius", radius);
    bar->update();
}

void setBox(QWidget* widget, const QColor& fill, const QColor& border, double radius) {
    widget->setProperty("dsBoxFill", fill);
    widget->setProperty("dsBoxBorder", border);
    widget->setProperty("dsBoxRadius", radius);
    if (auto* frame = qobject_cast<QFrame*>(widget); frame && frame->frameShape() == QFrame::NoFrame)
        frame->setFrameShape(QFrame::StyledPanel);
    // The frame width follows the border.
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(widget, &change);
    widget->update();
}

void hideMenuArrow(QToolButton* button) {
    button->setProperty("dsNoMenuArrow", true);
    button->update();
}

void makeBare(QAbstractButton* button) {
    button->setProperty("ds", "bare");
    button->update();
}

ButtonColors buttonColors(const QWidget& button, QStyle::State state) {
    const ButtonLook look = buttonLook(roleOf(&button), &button, state);
    return {look.text, look.fill, look.border};
}

namespace {

bool mayBeNamedByStyle(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text().isEmpty();
    return qobject_cast<const QLineEdit*>(widget) || takesWheelOnlyWithFocus(widget);
}

/// A control without a name from its page or its row is announced by what
/// it shows of itself: an icon button by its tool tip, a text field by
/// its placeholder, else its tool tip.
void nameFromOwnText(QWidget* widget) {
    if (!mayBeNamedByStyle(widget)) return;
    const bool named = !widget->accessibleName().isEmpty();
    if (named && !widget->property("dsNamedByStyle").toBool()) return;
    QString text;
    // A placeholder that shows an example path ("/path/to/directory") says
    // what to type, not what the field is.
    if (const auto* field = qobject_cast<const QLineEdit*>(widget);
        field && !field->placeholderText().startsWith(QLatin1Char('/')) &&
        !field->placeholderText().startsWith(QLatin1String("~/")))
        text = field->placeholderText();
    if (text.trimmed().isEmpty()) text = widget->toolTip();
    if (Qt::mightBeRichText(text)) text = QTextDocumentFragment::fromHtml(text).toPlainText();
    DS::setAccessibleName(widget, text.section(QLatin1Char('\n'), 0, 0).trimmed());
    widget->setProperty("dsNamedByStyle", true);
}

} // namespace

bool takesWheelOnlyWithFocus(const QWidget* widget) {
    if (qobject_cast<const QScrollBar*>(widget)) return false;
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget);
}

DesignStyle::DesignStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void DesignStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // A scroll area holds part of a page, which Tab passes through to its
    // controls; taking the focus itself (a click on its empty part) it
    // would be a stop a reader hears as a nameless filler.
    if (qobject_cast<QScrollArea*>(widget)) widget->setFocusPolicy(Qt::NoFocus);
    if (takesWheelOnlyWithFocus(widget)) {
        // A wheel turned to scroll the page must not change a value on its
        // way past (a dropdown under the pointer would turn "Full" into
        // "Quick" and save it): the wheel neither focuses these controls
        // nor reaches them until the user has given them the focus.
        if (widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
        widget->removeEventFilter(this);
        widget->installEventFilter(this);
    }
    if (mayBeNamedByStyle(widget)) {
        nameFromOwnText(widget);
        widget->removeEventFilter(this);
        widget->installEventFilter(this);
    }
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        using namespace Color;
        QPalette palette = menu->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Window, card2());
            palette.setColor(group, QPalette::Base, card2());
            palette.setColor(group, QPalette::WindowText, text1());
            palette.setColor(group, QPalette::Text, text1());
            palette.setColor(group, QPalette::ButtonText, text1());
            palette.setColor(group, QPalette::Highlight, accentSoft());
            palette.setColor(group, QPalette::HighlightedText, text1());
        }
        menu->setPalette(palette);
    } else if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        // A thin bar (8 inside its border), unless its page chose a height.
        if (bar->minimumHeight() == 0 && bar->maximumHeight() == QWIDGETSIZE_MAX)
            bar->setFixedHeight(10);
    }
}

void DesignStyle::unpolish(QWidget* widget) {
    if (takesWheelOnlyWithFocus(widget) || mayBeNamedByStyle(widget))
        widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

bool DesignStyle::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && !widget->hasFocus() && takesWheelOnlyWithFocus(widget)) {
            // Ignored and withheld: the application hands the wheel on to
            // the parents, and the page's scroll area scrolls.
            event->ignore();
            return true;
        }
    }
    if (event->type() == QEvent::ToolTipChange)
        if (auto* widget = qobject_cast<QWidget*>(watched)) nameFromOwnText(widget);
    return QProxyStyle::eventFilter(watched, event);
}

void DesignStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    const Role role = roleOf(widget);
    switch (element) {
    case PE_FrameFocusRect:
        // The design's controls show the focus by their outline; everything
        // else by the accent ring (the base style's is the selection colour,
        // which this theme keeps faint).
        // Only where the keyboard put the focus: a click draws no ring.
        if (isButtonRole(role) || role == Role::bare || !(option->state & State_KeyboardFocusChange)) return;
        paintFocusRing(*painter, option->rect, 3);
        return;
    case PE_PanelButtonCommand:
    case PE_PanelButtonTool:
    case PE_PanelButtonBevel:
    case PE_FrameButtonTool:
    case PE_FrameButtonBevel:
        if (role == Role::bare) return;
        if (const auto box = boxOf(widget)) {
            if (element == PE_PanelButtonCommand || element == PE_PanelButtonTool ||
                element == PE_PanelButtonBevel)
                paintBox(*painter, widget->rect(), box->fill, box->border, box->radius);
            return;
        }
        break;
    case PE_PanelLineEdit: {
        // A text field with the focus is outlined in the accent, not shown
        // by its caret alone.
        const bool focused = option->state & State_HasFocus;
        if (const auto box = boxOf(widget)) {
            paintBox(*painter, option->rect, box->fill, focused ? Color::accent() : box->border,
                     box->radius);
            return;
        }
        if (role == Role::input) {
            const bool enabled = option->state & State_Enabled;
            const double opacity = enabled ? 1.0 : 0.4;
            paintBox(*painter, option->rect, Color::withOpacity(Color::input(), opacity),
                     focused ? Color::accent() : Color::withOpacity(Color::border1(), opacity), 6);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // Fields inside spin boxes and dropdowns are outlined by their control.
        const bool inner = widget && widget->parentWidget() &&
                           takesWheelOnlyWithFocus(widget->parentWidget());
        if (focused && !inner) paintFocusRing(*painter, option->rect, 3);
        return;
    }
    case PE_PanelMenu:
    case PE_FrameMenu:
        if (element == PE_PanelMenu) painter->fillRect(option->rect, Color::card2());
        painter->save();
        painter->setPen(Color::border2());
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    case PE_PanelTipLabel:
        painter->fillRect(option->rect, Color::card2());
        painter->save();
        painter->setPen(Color::border2());
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void DesignStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    const Role role = roleOf(widget);
    switch (element) {
    case CE_PushButtonBevel:
        if (const auto box = boxOf(widget); box && !isButtonRole(role)) {
            paintBox(*painter, option->rect, box->fill, box->border, box->radius);
            return;
        }
        if (isButtonRole(role)) {
            const ButtonLook look = buttonLook(role, widget, option->state);
            paintSidedBox(*painter, option->rect, look.fill, look.border,
                          look.roundLeft ? look.radius : 0, look.roundRight ? look.radius : 0);
            return;
        }
        if (role == Role::bare) {
            // Only the keyboard's focus: a bare button has no outline to
            // colour, and a click on an icon should leave it an icon.
            if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange))
                paintFocusRing(*painter, option->rect, 4);
            return;
        }
        break;
    case CE_PushButtonLabel:
        if (isButtonRole(role)) {
            if (auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                QStyleOptionButton copy(*button);
                const QColor text = buttonLook(role, widget, option->state).text;
                for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                    copy.palette.setColor(group, QPalette::ButtonText, text);
                // Drawn as enabled so the colour above is the one shown.
                copy.state |= State_Enabled;
                QProxyStyle::drawControl(element, &copy, painter, widget);
                return;
            }
        }
        break;
    case CE_ShapedFrame:
        if (const auto box = boxOf(widget)) {
            paintBox(*painter, widget->rect(), box->fill, box->border, box->radius);
            return;
        }
        switch (role) {
        case Role::value:
            paintBox(*painter, widget->rect(), Color::input(), Color::border1(), 6);
            return;
        case Role::tabbar:
            paintBox(*painter, widget->rect(), Color::panel(), Color::border1(), 9);
            return;
        case Role::segmented:
            paintBox(*painter, widget->rect(), Color::input(), Color::border1(), 6);
            return;
        case Role::logpanel:
            paintBox(*painter, widget->rect(), Color::log(),
                     widget->hasFocus() ? Color::accent() : Color::border1(), 6);
            return;
        case Role::logview:
            paintBox(*painter, widget->rect(), widget->palette().color(QPalette::Base),
                     widget->hasFocus() ? Color::accent() : widget->palette().color(QPalette::Mid), 4);
            return;
        default:
            break;
        }
        break;
    case CE_ProgressBarGroove: {
        const BarLook look = barLook(widget);
        paintBox(*painter, option->rect, look.track, look.border, look.radius);
        return;
    }
    case CE_ProgressBarContents:
        if (auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            const BarLook look = barLook(widget);
            const qint64 range = qint64(bar->maximum) - bar->minimum;
            if (range <= 0) {
                // Busy: the base style's moving bar, in the chunk colour.
                QStyleOptionProgressBar copy(*bar);
                copy.palette.setColor(QPalette::Highlight, look.chunk);
                QProxyStyle::drawControl(element, &copy, painter, widget);
                return;
            }
            const double fraction =
                std::clamp(double(qint64(bar->progress) - bar->minimum) / double(range), 0.0, 1.0);
            if (fraction <= 0) return;
            const bool bordered = look.border.alpha() > 0;
            QRectF inner = QRectF(option->rect).adjusted(bordered ? 1 : 0, bordered ? 1 : 0,
                                                         bordered ? -1 : 0, bordered ? -1 : 0);
            const double radius = bordered ? std::max(look.radius - 1, 0.0) : look.radius;
            const bool reversed = bar->invertedAppearance != (bar->direction == Qt::RightToLeft);
            const double width = inner.width() * fraction;
            if (reversed) inner.setLeft(inner.right() - width);
            else inner.setWidth(width);
            paintBox(*painter, inner, look.chunk, QColor(0, 0, 0, 0), std::min(radius, width / 2));
            return;
        }
        break;
    case CE_ProgressBarLabel:
        return;
    case CE_FocusFrame: {
        // The ring the focus keeper puts round controls that show no focus
        // of their own, with a dark line inside it so that it shows on an
        // amber control too.
        paintFocusRing(*painter, option->rect, 5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Color::accentText(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(2, 2, -2, -2), 3.5, 3.5);
        painter->restore();
        return;
    }
    case CE_MenuItem:
        // The chosen item is a plain soft-accent band, without the base
        // style's outline.
        if (auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            item && (item->state & State_Selected) && (item->state & State_Enabled) &&
            item->menuItemType != QStyleOptionMenuItem::Separator) {
            painter->fillRect(item->rect, Color::accentSoft());
            QStyleOptionMenuItem copy(*item);
            copy.state &= ~State_Selected;
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void DesignStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     QPainter* painter, const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar) return;
        const QRect slider = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
        paintBox(*painter, slider, Color::border3(), QColor(0, 0, 0, 0), 3);
        return;
    }
    if (control == CC_ToolButton && roleOf(widget) == Role::bare) {
        if (auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            QStyleOptionToolButton copy(*button);
            copy.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
            copy.state &= ~(State_HasFocus | State_Raised | State_Sunken | State_On | State_MouseOver);
            QProxyStyle::drawControl(CE_ToolButtonLabel, &copy, painter, widget);
            if ((button->state & State_HasFocus) && (button->state & State_KeyboardFocusChange))
                paintFocusRing(*painter, button->rect, 4);
            return;
        }
    }
    if (control == CC_ToolButton && widget && widget->property("dsNoMenuArrow").toBool()) {
        if (auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            QStyleOptionToolButton copy(*button);
            copy.features &= ~QStyleOptionToolButton::HasMenu;
            QProxyStyle::drawComplexControl(control, &copy, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    // Dropdowns, spin boxes and sliders with the focus are ringed in the
    // accent; the base style's own mark is in the faint selection colour.
    if ((control == CC_ComboBox || control == CC_SpinBox || control == CC_Slider) &&
        (option->state & State_HasFocus))
        paintFocusRing(*painter, option->rect, control == CC_Slider ? 4 : 3);
}

QRect DesignStyle::subElementRect(SubElement element, const QStyleOption* option,
                                  const QWidget* widget) const {
    const Role role = roleOf(widget);
    if (element == SE_PushButtonContents && isButtonRole(role)) {
        const ButtonLook look = buttonLook(role, widget, option->state);
        const int inset = look.padding + look.borderWidth;
        return option->rect.adjusted(inset, look.borderWidth, -inset, -look.borderWidth);
    }
    if (element == SE_LineEditContents && role == Role::input)
        return option->rect.adjusted(11, 1, -11, -1);
    if (element == SE_ProgressBarGroove || element == SE_ProgressBarContents ||
        element == SE_ProgressBarLabel)
        return option->rect;
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect DesignStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                  SubControl subControl, const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar) return {};
        const QRect groove = option->rect.adjusted(scrollBarMargin, scrollBarMargin, -scrollBarMargin,
                                                   -scrollBarMargin);
        const QRect slider = scrollSlider(*bar, groove, scrollSliderMinimum);
        const bool horizontal = bar->orientation == Qt::Horizontal;
        switch (subControl) {
        case SC_ScrollBarGroove:
            return groove;
        case SC_ScrollBarSlider:
            return slider;
        case SC_ScrollBarSubPage:
            return horizontal ? QRect(groove.left(), groove.top(), slider.left() - groove.left(),
                                      groove.height())
                              : QRect(groove.left(), groove.top(), groove.width(),
                                      slider.top() - groove.top());
        case SC_ScrollBarAddPage:
            return horizontal ? QRect(slider.right() + 1, groove.top(),
                                      groove.right() - slider.right(), groove.height())
                              : QRect(groove.left(), slider.bottom() + 1, groove.width(),
                                      groove.bottom() - slider.bottom());
        default:
            // No arrow buttons and no first/last buttons.
            return {};
        }
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

int DesignStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                             const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return scrollBarExtent;
    case PM_ScrollBarSliderMin:
        return scrollSliderMinimum;
    case PM_MenuButtonIndicator:
        if (roleOf(widget) == Role::picker || roleOf(widget) == Role::bare) return 0;
        break;
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        if (isButtonRole(roleOf(widget))) return 0;
        break;
    case PM_DefaultFrameWidth: {
        if (const auto box = boxOf(widget)) return box->border.alpha() > 0 ? 1 : 0;
        const Role role = roleOf(widget);
        // One pixel of border, drawn by the frame above.
        if (role == Role::logpanel || role == Role::logview || role == Role::value ||
            role == Role::tabbar || role == Role::segmented)
            return 1;
        break;
    }
    case PM_FocusFrameHMargin:
    case PM_FocusFrameVMargin:
        // The ring lies on the control's own edge, where no parent that
        // holds it flush can cut it off.
        return 0;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
        return 4;
    case PM_MenuPanelWidth:
        return 1;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize DesignStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                    const QSize& contents, const QWidget* widget) const {
    const Role role = roleOf(widget);
    if (type == CT_PushButton && isButtonRole(role)) {
        const ButtonLook look = buttonLook(role, widget, option->state);
        return {contents.width() + 2 * (look.padding + look.borderWidth),
                contents.height() + 2 * look.borderWidth};
    }
    if (type == CT_LineEdit && role == Role::input)
        return {contents.width() + 22, contents.height() + 2};
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

int DesignStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
    switch (hint) {
    case SH_FocusFrame_AboveWidget:
        // The focus keeper's ring lies on the control's edge, so it must be
        // drawn over the control, not under it.
        return 1;
    case SH_FocusFrame_Mask:
        if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returnData); mask && option) {
            mask->region = QRegion(option->rect) - QRegion(option->rect.adjusted(3, 3, -3, -3));
            return 1;
        }
        break;
    default:
        break;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QIcon DesignStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                const QWidget* widget) const {
    // A menu bar asks for its overflow button's icon as it is made. The base
    // style reads that from an image file, and the program's first image
    // read loads every image-format plugin: start-up would wait for them.
    switch (which) {
    case SP_ToolBarHorizontalExtensionButton:
        return icon(QStringLiteral("chevron.right"), 10, Color::text2());
    case SP_ToolBarVerticalExtensionButton:
        return icon(QStringLiteral("chevron.down"), 10, Color::text2());
    default:
        return QProxyStyle::standardIcon(which, option, widget);
    }
}

} // namespace reelkit::DS
