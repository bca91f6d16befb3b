#include "design/DSTabBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QPushButton>
#include <algorithm>

#include "design/DSKeyboard.h"
#include "design/DSStyle.h"
#include "design/DSTokens.h"

namespace reelkit {

namespace {

/// A choice of a row as a screen reader hears it: a tab that is selected
/// or not, or a segment that is one of a set of radio buttons.
class DSChoiceAccessible final : public QAccessibleWidget {
public:
    DSChoiceAccessible(QPushButton* button, bool tab)
        : QAccessibleWidget(button, tab ? QAccessible::PageTab : QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return DS::shownText(static_cast<QPushButton*>(widget())->text());
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const bool selected = widget()->property("selected").toBool();
        if (role() == QAccessible::PageTab) {
            state.selectable = true;
            state.selected = selected;
        } else {
            state.checkable = true;
            state.checked = selected;
        }
        return state;
    }
    QStringList actionNames() const override { return reelkit::DS::readerActions(widget(), {pressAction()}); }
    void doAction(const QString& action) override {
        if (reelkit::DS::focusForReader(widget(), action)) return;
        if (action == pressAction() && widget()->isEnabled())
            DS::clickForReader(static_cast<QPushButton*>(widget()));
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Asked as soon as a choice's button is made (setting its title already
// announces it), so it goes by the row the button is made in.
QAccessibleInterface* choiceAccessibleFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QPushButton")) return nullptr;
    auto* button = qobject_cast<QPushButton*>(object);
    auto* row = button ? qobject_cast<DSChoiceRow*>(button->parentWidget()) : nullptr;
    if (!row) return nullptr;
    return new DSChoiceAccessible(button, qobject_cast<DSTabBar*>(row) != nullptr);
}

} // namespace

DSChoiceRow::DSChoiceRow(const char* rowRole, const char* itemRole, QWidget* parent,
                         QLayout* layout)
    : QFrame(parent)
    , m_itemRole(itemRole)
    , m_row(layout ? layout : new QHBoxLayout) {
    static const bool accessible = [] {
        QAccessible::installFactory(choiceAccessibleFactory);
        return true;
    }();
    (void)accessible;
    setLayout(m_row);
    setProperty("ds", rowRole);
    // The style draws the strip's box as its frame, one pixel wide.
    setFrameShape(QFrame::StyledPanel);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
}

void DSChoiceRow::build(const std::vector<DSChoice>& items, int itemHeight) {
    const int count = static_cast<int>(items.size());
    for (int i = 0; i < count; ++i) {
        auto* button = new QPushButton(DS::buttonText(items[i].second), this);
        button->setProperty("ds", m_itemRole);
        button->setFlat(true);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(DS::Font::system(12, QFont::Medium));
        button->setFixedHeight(itemHeight);
        styleItem(button, i, count);
        const QVariant value = items[i].first;
        connect(button, &QPushButton::clicked, this, [this, value] {
            setSelection(value);
            Q_EMIT edited(value);
        });
        m_row->addWidget(button);
        m_values.push_back(value);
        m_buttons.push_back(button);
    }
    refresh();
}

void DSChoiceRow::setSelection(const QVariant& value) {
    if (value == m_selection && value.isValid() == m_selection.isValid()) return;
    m_selection = value;
    refresh();
}

void DSChoiceRow::refresh() {
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        const bool selected = m_selection.isValid() && m_values[i] == m_selection;
        if (m_buttons[i]->property("selected").toBool() == selected &&
            m_buttons[i]->property("selected").isValid())
            continue;
        m_buttons[i]->setProperty("selected", selected);
        DS::repolish(m_buttons[i]);
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            changed.checked = true;
            changed.selected = true;
            QAccessibleStateChangeEvent event(m_buttons[i], changed);
            QAccessible::updateAccessibility(&event);
        }
    }
}

namespace {

constexpr int tabSpacing = 4;
constexpr int tabLineHeight = 28;

/// The tabs of a DSTabBar: one line while they fit at their natural
/// widths, else as few lines as hold them, the tabs spread evenly over the
/// lines (five tabs on two lines: three, then two). Full width, the tabs of
/// a line share it equally; otherwise each keeps its natural width.
class TabLinesLayout final : public QLayout {
public:
    explicit TabLinesLayout(bool fullWidth)
        : m_fullWidth(fullWidth) {}
    ~TabLinesLayout() override {
        for (QLayoutItem* item : m_items)
            delete item;
    }

    void addItem(QLayoutItem* item) override { m_items.push_back(item); }
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override {
        return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
    }
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count()) return nullptr;
        QLayoutItem* item = m_items[static_cast<std::size_t>(index)];
        m_items.erase(m_items.begin() + index);
        invalidate();
        return item;
    }
    Qt::Orientations expandingDirections() const override {
        return m_fullWidth ? Qt::Horizontal : Qt::Orientations();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int lines = lineCount(width - margins());
        return lines * tabLineHeight + std::max(lines - 1, 0) * tabSpacing + margins();
    }
    QSize sizeHint() const override {
        int width = 0;
        for (QLayoutItem* item : m_items)
            width += item->sizeHint().width();
        width += std::max(count() - 1, 0) * tabSpacing;
        return {width + margins(), tabLineHeight + margins()};
    }
    QSize minimumSize() const override {
        int widest = 0;
        for (QLayoutItem* item : m_items)
            widest = std::max(widest, item->sizeHint().width());
        return {widest + margins(), tabLineHeight + margins()};
    }

    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        const QRect inner = rect.marginsRemoved(contentsMargins());
        const int total = count();
        if (total == 0) return;
        const int lines = lineCount(inner.width());
        int index = 0;
        for (int line = 0; line < lines; ++line) {
            // The earlier lines take the odd tab.
            const int inLine = total / lines + (line < total % lines ? 1 : 0);
            const int y = inner.y() + line * (tabLineHeight + tabSpacing);
            const int share = (inner.width() - (inLine - 1) * tabSpacing) / std::max(inLine, 1);
            int x = inner.x();
            for (int i = 0; i < inLine; ++i, ++index) {
                QLayoutItem* item = m_items[static_cast<std::size_t>(index)];
                int width = m_fullWidth ? share : item->sizeHint().width();
                // The last full-width tab takes what rounding left over.
                if (m_fullWidth && i == inLine - 1) width = inner.right() + 1 - x;
                item->setGeometry(QRect(x, y, width, tabLineHeight));
                x += width + tabSpacing;
            }
        }
    }

private:
    int margins() const { return contentsMargins().left() + contentsMargins().right(); }

    /// The fewest lines whose widest holds its tabs at their natural widths.
    int lineCount(int width) const {
        const int total = count();
        for (int lines = 1; lines < total; ++lines) {
            bool fits = true;
            int index = 0;
            for (int line = 0; line < lines && fits; ++line) {
                const int inLine = total / lines + (line < total % lines ? 1 : 0);
                int needed = (inLine - 1) * tabSpacing;
                int widest = 0;
                for (int i = 0; i < inLine; ++i, ++index) {
                    const int natural =
                        m_items[static_cast<std::size_t>(index)]->sizeHint().width();
                    needed += natural;
                    widest = std::max(widest, natural);
                }
                // Full width, the tabs of a line get equal shares.
                if (m_fullWidth) needed = inLine * widest + (inLine - 1) * tabSpacing;
                fits = needed <= width;
            }
            if (fits) return lines;
        }
        return std::max(total, 1);
    }

    std::vector<QLayoutItem*> m_items;
    bool m_fullWidth;
};

} // namespace

DSTabBar::DSTabBar(const std::vector<DSChoice>& items, bool fullWidth, QWidget* parent)
    : DSChoiceRow("tabbar", "tab", parent, new TabLinesLayout(fullWidth)) {
    // 3 of padding, of which the 1-point border takes one.
    row()->setContentsMargins(2, 2, 2, 2);
    build(items, tabLineHeight);
    for (QPushButton* tab : buttons())
        tab->setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                           QSizePolicy::Fixed);
    // Natural width at most, so it never grows past its tabs; less wraps
    // them. Its height follows the lines, which a fixed height would cap.
    QSizePolicy policy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Maximum,
                       QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (buttons().empty()) setMinimumHeight(8);
}

DSSegmented::DSSegmented(const std::vector<DSChoice>& items, QWidget* parent)
    : DSChoiceRow("segmented", "segment", parent) {
    build(items, 24);
    for (QPushButton* segment : buttons())
        segment->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DSSegmented::styleItem(QPushButton* item, int index, int count) {
    const char* edge = count == 1           ? "only"
                       : index == 0         ? "first"
                       : index == count - 1 ? "last"
                                            : "";
    item->setProperty("edge", edge);
}

} // namespace reelkit
