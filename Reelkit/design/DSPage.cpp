#include "design/DSPage.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/FlowLayout.h"

namespace reelkit {
namespace {

class Rule final : public QWidget {
public:
    explicit Rule(QWidget* parent)
        : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), DS::Color::border1());
    }
};

// A body item asked for its height at the width it is given, not at the
// column's: a box layout asks a widget for its height at the full width of
// the column, though it places the widget no wider than its maximum, so a
// section held to a content width whose lines wrap would get the height of
// fewer lines and cut its last ones off.
class BodyItem final : public QWidgetItem {
public:
    using QWidgetItem::QWidgetItem;

    int heightForWidth(int width) const override {
        return QWidgetItem::heightForWidth(std::min(width, widget()->maximumWidth()));
    }
};

constexpr int headMargin = 28;
constexpr int headSpacing = 16;
constexpr int actionsBelowSpacing = 10;

/// How many lines `label` wraps into at `width`.
int wrappedLines(const QLabel* label, int width) {
    const int lineHeight = std::max(1, label->fontMetrics().lineSpacing());
    return static_cast<int>(std::lround(double(label->heightForWidth(width)) / lineHeight));
}

} // namespace

DSPageHead::DSPageHead(const QString& title, std::optional<QString> subtitle, QWidget* parent)
    : QWidget(parent) {
    setProperty("ds", "pagehead");
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_row = new QBoxLayout(QBoxLayout::LeftToRight);
    m_row->setContentsMargins(headMargin, 18, headMargin, 16);
    m_row->setSpacing(headSpacing);
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(3);
    m_title = DS::makeLabel(title, DS::Font::pageTitle(), DS::Color::text1(), this);
    m_subtitle = DS::makeLabel({}, DS::Font::small(), DS::Color::text3(), this);
    titleBlock->addWidget(m_title);
    titleBlock->addWidget(m_subtitle);
    // The title block takes the free width and pushes the actions to the
    // trailing edge; the subtitle wraps rather than squeezing them.
    m_subtitle->setWordWrap(true);
    m_subtitle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_row->addLayout(titleBlock, 1);
    m_actionsHolder = new QWidget(this);
    m_actions = new FlowLayout(headSpacing, m_actionsHolder);
    m_actions->setCentredRows(true);
    m_actionsHolder->hide();
    m_row->addWidget(m_actionsHolder, 0, Qt::AlignBottom);
    outer->addLayout(m_row);
    outer->addWidget(new Rule(this));
    setSubtitle(std::move(subtitle));
}

void DSPageHead::setTitle(const QString& title) {
    m_title->setText(title);
    arrange(width());
}

void DSPageHead::setSubtitle(std::optional<QString> subtitle) {
    m_subtitle->setText(subtitle.value_or(QString()));
    m_subtitle->setVisible(subtitle.has_value());
    arrange(width());
}

void DSPageHead::addAction(QWidget* action) {
    m_actions->addWidget(action);
    m_actionsHolder->show();
    arrange(width());
}

bool DSPageHead::actionsBelow() const {
    return m_row->direction() == QBoxLayout::TopToBottom;
}

bool DSPageHead::event(QEvent* event) {
    // Actions shown, hidden or retitled change the room the title has.
    if (event->type() == QEvent::LayoutRequest) arrange(width());
    return QWidget::event(event);
}

void DSPageHead::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void DSPageHead::arrange(int width) {
    bool below = false;
    if (!m_actionsHolder->isHidden()) {
        // Beside the actions the title keeps one line and the subtitle two.
        const int room = width - 2 * headMargin - headSpacing - m_actionsHolder->sizeHint().width();
        below = room <= 0 || room < m_title->sizeHint().width() ||
                (!m_subtitle->isHidden() && wrappedLines(m_subtitle, room) > 2);
    }
    const auto direction = below ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (direction == m_row->direction()) return;
    m_row->setDirection(direction);
    m_row->setSpacing(below ? actionsBelowSpacing : headSpacing);
    m_row->setAlignment(m_actionsHolder, below ? Qt::AlignLeft : Qt::AlignBottom);
    updateGeometry();
}

DSPageBody::DSPageBody(QWidget* parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
    , m_column(new QVBoxLayout(m_content)) {
    setProperty("ds", "pagebody");
    setFrameShape(QFrame::NoFrame);
    // The controls inside take the focus, not the frame around them.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    // Rows shrink, wrap or shorten down to their least width; below that
    // the page scrolls sideways rather than cutting controls off.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_content->setProperty("ds", "pagecontent");
    m_content->setProperty("dsSurface", DS::Color::appBg());
    m_content->setAttribute(Qt::WA_StyledBackground);
    m_column->setContentsMargins(28, 22, 28, 28);
    m_column->setSpacing(18);
    m_column->addStretch(1);
    setWidget(m_content);
}

void DSPageBody::addWidget(QWidget* child) {
    // Before the closing stretch, so the column stays at the top.
    const int index = m_column->count() - 1;
    m_column->insertWidget(index, child);
    delete m_column->takeAt(index);
    m_column->insertItem(index, new BodyItem(child));
}

void DS::setScrollsSideways(QAbstractScrollArea* area) {
    area->setProperty("dsScrollsSideways", true);
}

bool DS::scrollsSideways(const QAbstractScrollArea* area) {
    return area->property("dsScrollsSideways").toBool();
}

} // namespace reelkit
