#include "design/DSPage.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

#include "design/DSText.h"
#include "design/DSTokens.h"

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

} // namespace

DSPageHead::DSPageHead(const QString& title, std::optional<QString> subtitle, QWidget* parent)
    : QWidget(parent) {
    setProperty("ds", "pagehead");
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(28, 18, 28, 16);
    row->setSpacing(16);
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(3);
    m_title = DS::makeLabel(title, DS::Font::pageTitle(), DS::Color::text1(), this);
    m_subtitle = DS::makeLabel({}, DS::Font::small(), DS::Color::text3(), this);
    titleBlock->addWidget(m_title);
    titleBlock->addWidget(m_subtitle);
    // The title block takes the free width and pushes the actions to the
    // trailing edge; in a narrow window the subtitle wraps instead of
    // squeezing the actions.
    m_subtitle->setWordWrap(true);
    m_subtitle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addLayout(titleBlock, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(16);
    row->addLayout(m_actions);
    outer->addLayout(row);
    outer->addWidget(new Rule(this));
    setSubtitle(std::move(subtitle));
}

void DSPageHead::setTitle(const QString& title) {
    m_title->setText(title);
}

void DSPageHead::setSubtitle(std::optional<QString> subtitle) {
    m_subtitle->setText(subtitle.value_or(QString()));
    m_subtitle->setVisible(subtitle.has_value());
}

void DSPageHead::addAction(QWidget* action) {
    m_actions->addWidget(action, 0, Qt::AlignBottom);
}

DSPageBody::DSPageBody(QWidget* parent)
    : QScrollArea(parent)
    , m_content(new QWidget)
    , m_column(new QVBoxLayout(m_content)) {
    setProperty("ds", "pagebody");
    setFrameShape(QFrame::NoFrame);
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
    m_column->insertWidget(m_column->count() - 1, child);
}

} // namespace reelkit
