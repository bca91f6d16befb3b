// What the page screenshot tests look for on a page: controls cut short,
// hidden by a container or out of view, over one another or under another
// widget, sideways scrolling and crowded page heads; and a fixture that
// shows the main window at the sizes a user meets and saves what it shows.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTest>
#include <QTextDocument>
#include <QTextItem>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "ReaderView.h"
#include "TarsilApp/views/StatusOverlay.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "design/DSPage.h"
#include "project/ProjectSettings.h"
#include "project/ProjectViewModel.h"
#include "window/ContentView.h"
#include "window/MainWindow.h"

namespace reelkit::test {

// The window's least, a common laptop window, the default, a wide window
// and one maximised on a 1080p screen.
inline const QSize windowSizes[] = {{800, 621}, {1100, 760}, {1280, 850}, {1500, 900}, {1920, 1050}};
inline constexpr QSize defaultWindowSize{1280, 850};
inline constexpr QSize laptopWindowSize{1100, 760};

/// A folder name of the length a show's naming scheme gives it.
inline const std::string showFolder = "2026-058_HARBOUR_LIGHTS_LANTERN_PICTURES";

inline QString pageName(ModuleID module) {
    return QString::fromUtf8(toString(module).data());
}

/// Widgets that shorten or wrap their own text when given less room: paths
/// and values may be shortened around an ellipsis, a check's label may not
/// (what it switches would be lost).
inline bool fitsByItself(const QWidget* widget) {
    if (const auto* check = qobject_cast<const DSCheck*>(widget)) return !check->isElided();
    if (const auto* radio = qobject_cast<const DSRadio*>(widget))
        return radio->width() >= radio->sizeHint().width();
    if (dynamic_cast<const DSElidedLabel*>(widget) || qobject_cast<const DSValueField*>(widget))
        return true;
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label && (label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull());
}

inline QString describe(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    if (const auto* bubble = qobject_cast<const tarsil::app::StatusOverlay*>(widget))
        text = bubble->shownText();
    return QStringLiteral("%1 \"%2\" (%3) is %4 wide, needs %5")
        .arg(QString::fromLatin1(widget->metaObject()->className()), text, widget->objectName())
        .arg(widget->width())
        .arg(widget->sizeHint().width());
}

/// Whether `widget`, one that shortens its own text to its width, shows
/// it shortened; nothing for other widgets.
inline std::optional<bool> showsShortened(const QWidget* widget) {
    if (const auto* check = qobject_cast<const DSCheck*>(widget)) return check->isElided();
    if (const auto* bubble = qobject_cast<const tarsil::app::StatusOverlay*>(widget))
        return bubble->shownText() != bubble->message();
    if (const auto* label = dynamic_cast<const DSElidedLabel*>(widget))
        return !label->isHint() && label->text() != label->fullText();
    return std::nullopt;
}

/// Whether `text` names a file or folder: a path, a name with an
/// extension, or one word with no spaces (a folder, host or clip name).
/// Those may be shortened around an ellipsis, keeping both ends readable;
/// any other text shortened loses what it says.
inline bool isPathLike(const QString& text) {
    static const QRegularExpression extension(QStringLiteral("\\.[A-Za-z0-9]{1,5}$"));
    const QString trimmed = text.trimmed();
    return trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char('\\')) ||
           extension.match(trimmed).hasMatch() || !trimmed.contains(QLatin1Char(' '));
}

/// The layout that places `widget` itself, nested in its parent's.
inline const QLayout* layoutHolding(const QLayout* layout, const QWidget* widget) {
    if (!layout) return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) return layout;
        if (const QLayout* found = layoutHolding(item->layout(), widget)) return found;
    }
    return nullptr;
}

/// The empty room beside `widget` in its row that the row could have
/// given it: what the spacers of the layout that places it take, or in a
/// layout that flows its items onto lines, what its line leaves empty at
/// its end. A widget of a fixed width (a table's column) takes none of it.
inline int roomBeside(const QWidget* widget) {
    if (widget->minimumWidth() == widget->maximumWidth()) return 0;
    const QWidget* parent = widget->parentWidget();
    const QLayout* holder = layoutHolding(parent ? parent->layout() : nullptr, widget);
    if (holder && !qobject_cast<const QBoxLayout*>(holder) && holder->hasHeightForWidth()) {
        const QRect line = widget->geometry();
        int end = line.right();
        for (int i = 0; i < holder->count(); ++i) {
            const QRect item = holder->itemAt(i)->geometry();
            if (!holder->itemAt(i)->isEmpty() && item.top() < line.bottom() && item.bottom() > line.top())
                end = std::max(end, item.right());
        }
        return std::max(0, holder->contentsRect().right() - end);
    }
    const auto* row = qobject_cast<const QBoxLayout*>(holder);
    if (!row || (row->direction() != QBoxLayout::LeftToRight &&
                 row->direction() != QBoxLayout::RightToLeft))
        return 0;
    // A stretch is room the row could give; a fixed gap between two
    // controls is not.
    int room = 0;
    for (int i = 0; i < row->count(); ++i)
        if (QSpacerItem* spacer = row->itemAt(i)->spacerItem();
            spacer && (spacer->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag))
            room += spacer->geometry().width();
    return room;
}

/// Text-bearing controls of `page` drawn narrower than they need without
/// shortening themselves, wrapped text cut off at the bottom, and text
/// shortened though the control has the width it asks for or empty room
/// beside it.
inline QStringList clippedControls(const QWidget* page) {
    QStringList clipped;
    for (const QWidget* widget : page->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(page)) continue;
        if (showsShortened(widget).value_or(false)) {
            if (widget->width() >= widget->sizeHint().width())
                clipped << describe(widget) + QStringLiteral(" (shortened though it has the width it asks for)");
            else if (const int room = roomBeside(widget); room > 0)
                clipped << describe(widget) +
                               QStringLiteral(" (shortened beside %1 px of empty room)").arg(room);
        }
        const auto* label = qobject_cast<const QLabel*>(widget);
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        if (!label && !button) continue;
        if (label && label->wordWrap() && label->hasHeightForWidth() &&
            widget->height() < label->heightForWidth(widget->width()))
            clipped << describe(widget) + QStringLiteral(" (wrapped text cut at the bottom)");
        if (fitsByItself(widget)) continue;
        if (widget->width() < widget->sizeHint().width()) clipped << describe(widget);
    }
    return clipped;
}

/// Controls the user works with or reads.
inline bool isControl(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return !label->text().isEmpty();
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QSlider*>(widget);
}

/// Controls of `page` that lie, wholly or in part, where the window does not
/// show them: beyond an edge of a container that cuts them off (a row or
/// card of a fixed height, a stack given less room than its parts need),
/// to the side in a scroll area (only scrolling down is fine: what lies
/// below a scroll area's view can be scrolled to), or shown with no room
/// at all.
inline QStringList controlsOutOfView(const QWidget* page, const QWidget* window) {
    QStringList outside;
    for (const QWidget* widget : page->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || !isControl(widget)) continue;
        if (widget->size().isEmpty()) {
            outside << QStringLiteral("%1 is shown %2x%3: a layout left it no room")
                           .arg(describe(widget))
                           .arg(widget->width())
                           .arg(widget->height());
            continue;
        }
        const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
        QRect seen = rect;
        bool scrollsDown = false;
        bool scrollsAcross = false;
        for (const QWidget* parent = widget->parentWidget(); parent && parent != window;
             parent = parent->parentWidget()) {
            QRect area(parent->mapTo(window, QPoint(0, 0)), parent->size());
            // A scroll area scrolls down to what lies below its viewport;
            // from there up only the sides count. One made to scroll
            // sideways (a strip of tiles) reaches what lies beside it too.
            const auto* scroller = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
            if (scroller && scroller->viewport() == parent &&
                scroller->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
                scrollsDown = true;
            if (scroller && scroller->viewport() == parent && DS::scrollsSideways(scroller))
                scrollsAcross = true;
            if (scrollsDown) {
                area.setTop(seen.top());
                area.setBottom(seen.bottom());
            }
            if (scrollsAcross) {
                area.setLeft(seen.left());
                area.setRight(seen.right());
            }
            seen &= area;
        }
        if (seen != rect)
            outside << QStringLiteral("%1 at %2,%3 %4x%5 shows only %6x%7")
                           .arg(describe(widget))
                           .arg(rect.x())
                           .arg(rect.y())
                           .arg(rect.width())
                           .arg(rect.height())
                           .arg(seen.width())
                           .arg(seen.height());
    }
    return outside;
}

/// Scroll areas of the page, and the window's own around it, that scroll
/// sideways.
inline QStringList sidewaysScrolling(const QWidget* page, const QAbstractScrollArea* pageScroller) {
    QStringList scrolling;
    auto areas = page->findChildren<QAbstractScrollArea*>();
    areas.prepend(const_cast<QAbstractScrollArea*>(pageScroller));
    for (const QAbstractScrollArea* area : areas) {
        if (!area->isVisible() || !area->horizontalScrollBar()->isVisible() ||
            DS::scrollsSideways(area))
            continue;
        scrolling << QStringLiteral("%1 (%2) scrolls sideways: %3 of %4")
                         .arg(QString::fromLatin1(area->metaObject()->className()),
                              area->objectName())
                         .arg(area->viewport()->width())
                         .arg(area->horizontalScrollBar()->maximum() + area->viewport()->width());
    }
    return scrolling;
}

/// Where `widget` shows in `window`: its rect cut to every container
/// around it.
inline QRect visibleRect(const QWidget* widget, const QWidget* window) {
    QRect seen(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* parent = widget->parentWidget(); parent && parent != window;
         parent = parent->parentWidget())
        seen &= QRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
    return seen;
}

inline QString describeRect(const QRect& rect) {
    return QStringLiteral("%1x%2 at %3,%4")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y());
}

inline QString nameOf(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    if (text.isEmpty()) text = widget->accessibleName();
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(widget->metaObject()->className()), text.left(40),
             widget->objectName());
}

/// The widgets `layout` places, through its nested layouts.
inline void laidOutWidgets(const QLayout* layout, QList<const QWidget*>& widgets) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (const QWidget* widget = item->widget())
            widgets << widget;
        else if (const QLayout* inner = item->layout())
            laidOutWidgets(inner, widgets);
    }
}

/// Shown widgets of `page` that lie over one another: two that one layout
/// places side by side (a layout given less room than its parts need
/// pushes them over each other), and any two controls whose shown parts
/// meet, wherever they sit. A control over its own parts, one inside the
/// other, and what lies in another window (menus, tool tips) are not
/// counted.
inline QStringList overlappingControls(const QWidget* page, const QWidget* window) {
    QStringList overlaps;
    const auto shown = [window](const QWidget* widget) {
        return widget->window() == window && widget->isVisibleTo(window) &&
               !widget->size().isEmpty();
    };
    QList<const QWidget*> all{page};
    for (const QWidget* widget : page->findChildren<QWidget*>()) all << widget;

    for (const QWidget* parent : all) {
        if (!parent->layout() || !shown(parent)) continue;
        QList<const QWidget*> placed;
        laidOutWidgets(parent->layout(), placed);
        for (qsizetype i = 0; i < placed.size(); ++i) {
            if (!shown(placed[i])) continue;
            for (qsizetype j = i + 1; j < placed.size(); ++j) {
                if (!shown(placed[j])) continue;
                const QRect common = placed[i]->geometry() & placed[j]->geometry();
                if (!common.isEmpty())
                    overlaps << QStringLiteral("%1 and %2, side by side in %3, overlap %4")
                                    .arg(nameOf(placed[i]), nameOf(placed[j]), nameOf(parent),
                                         describeRect(common));
            }
        }
    }

    QList<std::pair<const QWidget*, QRect>> controls;
    for (const QWidget* widget : all)
        if (isControl(widget) && shown(widget))
            if (const QRect seen = visibleRect(widget, window); !seen.isEmpty())
                controls.append({widget, seen});
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const auto& [a, aSeen] = controls[i];
            const auto& [b, bSeen] = controls[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
            const QRect common = aSeen & bSeen;
            if (!common.isEmpty())
                overlaps << QStringLiteral("%1 and %2 overlap %3")
                                .arg(nameOf(a), nameOf(b), describeRect(common));
        }
    return overlaps;
}

/// Shown controls of `page` that another widget lies over, wholly or in
/// part, where the window shows them: a widget that is not the control's
/// own part nor one of its containers, stacked above it (a later child of
/// a container the two share). A click there reaches that widget, not the
/// control, and what it draws hides the control's. Widgets that let the
/// mouse through (a message bubble over the page, a legend pinned on a
/// picture) are drawn over what lies below on purpose and are not counted,
/// nor is a splitter's handle, which Qt widens over the panes' edges,
/// unseen, so that a hairline divider can be taken.
inline QStringList coveredControls(const QWidget* page, const QWidget* window) {
    QStringList covered;
    const auto lies = [window](const QWidget* widget) {
        return !widget->isWindow() && widget->isVisibleTo(window) && !widget->size().isEmpty() &&
               !widget->testAttribute(Qt::WA_TransparentForMouseEvents) &&
               !qobject_cast<const QSplitterHandle*>(widget);
    };
    for (const QWidget* control : page->findChildren<QWidget*>()) {
        if (!isControl(control) || !lies(control) || control->window() != window) continue;
        const QRect seen = visibleRect(control, window);
        if (seen.isEmpty()) continue;
        for (const QWidget* child = control; child && child != window; child = child->parentWidget()) {
            const QWidget* parent = child->parentWidget();
            if (!parent) break;
            const QObjectList& siblings = parent->children();
            for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(child)) + 1; i < siblings.size(); ++i) {
                if (!siblings[i]->isWidgetType()) continue;
                const auto* above = static_cast<const QWidget*>(siblings[i]);
                if (!lies(above)) continue;
                if (const QRect common = seen & visibleRect(above, window); !common.isEmpty())
                    covered << QStringLiteral("%1 lies under %2 over %3")
                                   .arg(nameOf(control), nameOf(above), describeRect(common));
            }
        }
    }
    return covered;
}

/// A paint device that keeps where each text drawn on it lies and the
/// room the painter let it have: what a widget that draws its own text (a
/// list's items, a table's cells, a row's subtitle) shows of it.
class TextRecorder final : public QPaintDevice {
public:
    struct Drawn {
        QString text;
        QRectF box;
        /// The widget's rect, cut to the painter's clip.
        QRectF room;
    };

    explicit TextRecorder(QSize size)
        : m_size(size)
        , m_engine(this) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const std::vector<Drawn>& drawn() const { return m_drawn; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        explicit Engine(TextRecorder* owner)
            : QPaintEngine(QPaintEngine::AllFeatures)
            , m_owner(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        Type type() const override { return QPaintEngine::User; }
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            const QTransform toDevice = painter()->deviceTransform();
            const QRectF box(at.x(), at.y() - item.ascent(), item.width(),
                             item.ascent() + item.descent());
            QRectF room(QPointF(0, 0), QSizeF(m_owner->m_size));
            if (painter()->hasClipping())
                room &= toDevice.mapRect(painter()->clipBoundingRect());
            m_owner->m_drawn.push_back({item.text(), toDevice.mapRect(box), room});
        }

    private:
        TextRecorder* m_owner;
    };

    QSize m_size;
    mutable Engine m_engine;
    std::vector<Drawn> m_drawn;
};

/// What `widget` itself draws of its texts, without its children.
inline std::vector<TextRecorder::Drawn> drawnTexts(QWidget* widget) {
    TextRecorder device(widget->size());
    widget->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    return device.drawn();
}

/// The whole texts `widget` was given, as far as the test can ask: what
/// it is told to show, its tool tip and name, and its items' texts.
inline QStringList givenTexts(const QWidget* widget) {
    QStringList given{widget->toolTip(), widget->accessibleName(), widget->windowTitle()};
    if (Qt::mightBeRichText(widget->toolTip())) {
        QTextDocument tip;
        tip.setHtml(widget->toolTip());
        given << tip.toPlainText();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) given << label->text();
    if (const auto* elided = dynamic_cast<const DSElidedLabel*>(widget)) given << elided->fullText();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) given << button->text();
    if (const auto* box = qobject_cast<const QComboBox*>(widget))
        for (int i = 0; i < box->count(); ++i) given << box->itemText(i);
    // The view itself, the view whose viewport it is, or the view whose
    // viewport holds it.
    const QWidget* holder = widget->parentWidget();
    const auto* view = qobject_cast<const QAbstractItemView*>(widget);
    if (!view && holder) view = qobject_cast<const QAbstractItemView*>(holder);
    if (!view && holder) view = qobject_cast<const QAbstractItemView*>(holder->parentWidget());
    if (view && view->model()) {
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column)
                given << model->data(model->index(row, column), Qt::DisplayRole).toString();
    }
    if (const auto* header = qobject_cast<const QHeaderView*>(widget); header && header->model())
        for (int section = 0; section < header->count(); ++section)
            given << header->model()->headerData(section, header->orientation()).toString();
    return given;
}

/// Whether `shown` is `whole` with a stretch of one of its words left out
/// around an ellipsis, and `tip` holds `whole`: a name typed without
/// spaces (a show's or a drive's code) shortened as a path is, its start
/// and every other word still in view, the whole name a hover away.
inline bool shortensOneWord(const QString& shown, const QString& whole, const QString& tip) {
    const qsizetype at = shown.indexOf(QChar(0x2026));
    if (at <= 0 || at != shown.lastIndexOf(QChar(0x2026)) || at + 1 >= shown.size()) return false;
    const QString head = shown.left(at);
    const QString tail = shown.mid(at + 1);
    if (!whole.startsWith(head) || !whole.endsWith(tail) || head.size() + tail.size() >= whole.size()) return false;
    const QString cut = whole.mid(head.size(), whole.size() - head.size() - tail.size());
    if (cut.contains(QLatin1Char(' ')) || head.endsWith(QLatin1Char(' '))) return false;
    QTextDocument tipText;
    tipText.setHtml(tip);
    return tip == whole || tipText.toPlainText() == whole;
}

/// Labels of `page` that shorten their own text to their width and show
/// it shortened though it is no path or file name, nor a name shortened
/// inside one word: what was cut of it is lost, not a folder the user
/// knows by both ends.
inline QStringList shortenedTexts(const QWidget* page) {
    QStringList shortened;
    for (const QWidget* widget : page->findChildren<QWidget*>()) {
        const auto* elided = dynamic_cast<const DSElidedLabel*>(widget);
        if (!elided || !widget->isVisibleTo(page) || !showsShortened(widget).value_or(false) ||
            isPathLike(elided->fullText()) || shortensOneWord(elided->text(), elided->fullText(), elided->toolTip()))
            continue;
        shortened << describe(widget) +
                         QStringLiteral(" (\"%1\" shortened, though it is no path or file name)")
                             .arg(elided->fullText());
    }
    return shortened;
}

/// Texts that shown widgets of `page` draw themselves and the user cannot
/// read whole: shortened around an ellipsis the widget was not given
/// (unless it is a path or file name), or running past the widget's edge
/// or the painter's clip. A text field scrolls its text under the caret
/// and is judged by scrolledFields(); widgets that shorten a text of their
/// own on purpose (a path, a check's label) are judged by clippedControls().
inline QStringList cutDrawnTexts(const QWidget* page, const QWidget* window) {
    QStringList cut;
    const QChar ellipsis(0x2026);
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        if (widget->window() != window || !widget->isVisibleTo(window) || widget->size().isEmpty())
            continue;
        if (showsShortened(widget).has_value() || qobject_cast<QLineEdit*>(widget)) continue;
        const auto drawn = drawnTexts(widget);
        if (drawn.empty()) continue;
        const QStringList given = givenTexts(widget);
        for (const auto& text : drawn) {
            if (text.text.trimmed().isEmpty()) continue;
            const bool shortened =
                text.text.contains(ellipsis) && !isPathLike(text.text) &&
                std::none_of(given.begin(), given.end(),
                             [&](const QString& whole) { return whole.contains(text.text); });
            // A text's box is its advance, which runs a few pixels past the
            // ink of its last glyph; that much may lie past the edge.
            const QRectF room = text.room.adjusted(-3, -2, 3, 2);
            const bool beyond = !room.contains(text.box);
            if (shortened || beyond)
                cut << QStringLiteral("%1 draws \"%2\" %3 at %4,%5 %6x%7 in %8,%9 %10x%11")
                           .arg(nameOf(widget), text.text,
                                shortened ? QStringLiteral("shortened") : QStringLiteral("cut"))
                           .arg(text.box.x())
                           .arg(text.box.y())
                           .arg(text.box.width())
                           .arg(text.box.height())
                           .arg(text.room.x())
                           .arg(text.room.y())
                           .arg(text.room.width())
                           .arg(text.room.height());
        }
    }
    return cut;
}

/// A text field's name for a message: its own accessible name, else that
/// of the spin box or editable menu it belongs to.
inline QString fieldName(const QLineEdit* field) {
    QString name = field->accessibleName();
    if (name.isEmpty() && field->parentWidget()) name = field->parentWidget()->accessibleName();
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(field->metaObject()->className()), name, field->objectName());
}

/// The longest text a field must show whole wherever the page puts it.
inline constexpr qsizetype shortFieldText = 16;

/// Shown text fields of `page` the user is not editing that do not show
/// their text from its start: scrolled to its end, as a field filled from
/// code is left, so that "SHUTTLE_01" reads "HUTTLE_01". A field shows no
/// ellipsis; a long text that shows its start and runs past the field's
/// end is what a one-line field that fills its row does, and is counted
/// only where the row leaves empty room beside the field. A short text (a
/// code, a number, a name of a word or two) cut at its end reads as
/// another value, "SHUTTLE_0" for SHUTTLE_01: the page must give it the
/// room it needs.
inline QStringList scrolledFields(const QWidget* page, const QWidget* window) {
    QStringList scrolled;
    for (QLineEdit* field : page->findChildren<QLineEdit*>()) {
        if (field->window() != window || !field->isVisibleTo(window) || field->size().isEmpty() ||
            field->hasFocus() || field->displayText().isEmpty())
            continue;
        const auto drawn = drawnTexts(field);
        std::optional<QRectF> box;
        QRectF room;
        for (const auto& text : drawn) {
            if (text.text.isEmpty()) continue;
            box = box ? box->united(text.box) : text.box;
            room = text.room;
        }
        if (!box) continue;
        const auto where = [&] {
            return QStringLiteral("%1 wide, its text %2 wide from %3 in %4 from %5")
                .arg(field->width())
                .arg(box->width())
                .arg(box->left())
                .arg(room.width())
                .arg(room.left());
        };
        // The field draws its text from a pixel or two inside its room;
        // any start left of the room is scrolled out of sight.
        if (box->left() < room.left() - 0.5) {
            scrolled << QStringLiteral("%1 shows \"%2\" scrolled, its start hidden (%3)")
                            .arg(fieldName(field), field->displayText(), where());
            continue;
        }
        // An advance runs a few pixels past the ink of the last glyph.
        if (box->right() > room.right() + 3) {
            if (const int beside = roomBeside(field); beside > 0)
                scrolled << QStringLiteral("%1 shows \"%2\" cut at its end beside %3 px of empty room (%4)")
                                .arg(fieldName(field), field->displayText())
                                .arg(beside)
                                .arg(where());
            else if (field->displayText().size() <= shortFieldText)
                scrolled << QStringLiteral("%1 is too narrow for \"%2\", a short text cut at its end (%3)")
                                .arg(fieldName(field), field->displayText(), where());
        }
    }
    return scrolled;
}

/// The page heads of `page` whose title takes more than one line or whose
/// subtitle more than two.
inline QStringList crowdedHeads(const QWidget* page) {
    QStringList crowded;
    for (const DSPageHead* head : page->findChildren<DSPageHead*>()) {
        if (!head->isVisible()) continue;
        const QLabel* title = head->titleLabel();
        if (title->width() < title->sizeHint().width())
            crowded << QStringLiteral("title \"%1\" is cut").arg(title->text());
        const QLabel* subtitle = head->subtitleLabel();
        const int lines = static_cast<int>(
            std::lround(double(subtitle->height()) / subtitle->fontMetrics().lineSpacing()));
        if (subtitle->isVisible() && lines > 2)
            crowded << QStringLiteral("subtitle \"%1\" takes %2 lines")
                           .arg(subtitle->text())
                           .arg(lines);
    }
    return crowded;
}


class PageScreenshotFixture : public AppFixture {
protected:
    /// The window sizes expectFitsAtEverySize() shows a page at.
    std::vector<QSize> sizes{std::begin(windowSizes), std::end(windowSizes)};
    /// Whether it also asks what a screen reader is told of the page.
    bool checkReaderNames = true;
    /// Whether it also looks for texts shown shortened or cut that their
    /// widgets shorten or draw themselves (a label's end, a list's items).
    bool checkShortenedTexts = true;

    /// One folder per platform (pages/xcb, pages/offscreen): CTest may run
    /// both at once.
    static QString outputDir() {
        const QString dir =
            QStringLiteral(REELKIT_TEST_OUTPUT_DIR "/pages/") + QGuiApplication::platformName();
        QDir().mkpath(dir);
        return dir;
    }

    /// A project as a user leaves it before quitting; the next launch reads it back.
    void leaveAProjectBehind() {
        ProjectSettings settings = app->project().settings();
        settings.job = "2026-058";
        settings.client = "Harbour Lights";
        settings.outputDirectory = (dir / "shoots").string();
        settings.startOffsetEnabled = true;
        settings.startOffsetValue = 3;
        app->project().setSettings(settings);
        app.reset();
        app = makeApp();
    }

    std::unique_ptr<MainWindow> showWindow(QSize size) {
        auto window = std::make_unique<MainWindow>(*app, dialogs);
        window->resize(size.expandedTo(window->minimumSizeHint()));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        layoutNow();
        return window;
    }

    /// Every fault `page`, as shown in `window`, has: cut, out of view,
    /// scrolling sideways, a crowded head, controls over one another or
    /// under another widget, and texts shown shortened or cut.
    QStringList faultsOf(MainWindow& window, ModuleID module) const {
        QWidget* shown = window.content()->page(module);
        QStringList faults = clippedControls(shown) + controlsOutOfView(shown, &window) +
                             sidewaysScrolling(shown, window.content()->pageScroller()) +
                             crowdedHeads(shown) + overlappingControls(shown, &window) +
                             coveredControls(shown, &window);
        if (checkShortenedTexts)
            faults += shortenedTexts(shown) + cutDrawnTexts(shown, &window) +
                      scrolledFields(shown, &window);
        return faults;
    }

    /// Shows `module` at every window size, after `prepare` (run once the
    /// page is shown, may be empty) has filled it, saves what the window
    /// shows as <module>-<tag>-<w>x<h>.png (and the whole scrolled column as
    /// ...-full.png) and expects no fault, nor, at the default size, a
    /// control a screen reader cannot name or tell from another or a choice
    /// whose activation by a reader does other than a click.
    void expectFitsAtEverySize(ModuleID module, const QString& tag,
                               const std::function<void(MainWindow&)>& prepare = {}) {
        for (const QSize size : sizes) {
            auto window = showWindow(size);
            SCOPED_TRACE(QStringLiteral("%1 (%2) at %3x%4")
                             .arg(pageName(module), tag)
                             .arg(size.width())
                             .arg(size.height())
                             .toStdString());
            window->content()->setSelectedModule(module);
            layoutNow();
            if (prepare) prepare(*window);
            layoutNow();
            const QString file = QStringLiteral("%1/%2-%3-%4x%5.png")
                                     .arg(outputDir(), pageName(module), tag)
                                     .arg(window->width())
                                     .arg(window->height());
            EXPECT_TRUE(window->grab().save(file)) << file.toStdString();
            if (auto* body = window->content()->page(module)->findChild<DSPageBody*>())
                body->widget()->grab().save(QString(file).replace(QStringLiteral(".png"),
                                                                  QStringLiteral("-full.png")));
            const QStringList faults = faultsOf(*window, module);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            // What a reader is told does not change with the window's size:
            // once, with the day's data in.
            if (checkReaderNames && size == defaultWindowSize) {
                const QStringList unnamed = readerNameFaults(window->content()->page(module));
                EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1Char('\n')).toStdString();
            }
        }
        // Every tab, segment and check a reader activates, with the day's
        // data in; last, as a choice that starts work may leave the page
        // other than it found it.
        if (checkReaderNames) {
            SCOPED_TRACE(QStringLiteral("%1 (%2) activated by a reader").arg(pageName(module), tag).toStdString());
            auto window = showWindow(defaultWindowSize);
            window->content()->setSelectedModule(module);
            layoutNow();
            if (prepare) prepare(*window);
            layoutNow();
            const QStringList faults = readerActivationFaults(window->content()->page(module));
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        }
    }
};

} // namespace reelkit::test
