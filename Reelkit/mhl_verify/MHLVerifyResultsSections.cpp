#include "mhl_verify/MHLVerifyResultsSections.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QScrollBar>
#include <QTableView>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>

#include "design/DSButton.h"
#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "design/WrappingHStack.h"
#include "mhl_verify/MHLVerifyFileTable.h"
#include "mhl_verify/MHLVerifyText.h"
#include "mhl_verify/MHLVerifyViewModel.h"
#include "platform/QtText.h"

namespace reelkit {

namespace {

QFont bold(QFont font, QFont::Weight weight = QFont::Bold) {
    font.setWeight(weight);
    return font;
}

/// A plain-text label: names from the media are never read as markup.
QLabel* plain(const QString& text, const QFont& font, const QColor& color) {
    auto* label = DS::makeLabel(text, font, color);
    label->setTextFormat(Qt::PlainText);
    return label;
}

/// The table fills a flush card: its first and last cells keep the card's
/// usual 20 points from the edges, so that they line up with the padded
/// sections above and below.
constexpr int cardInset = 20;

/// A row of one line; a long detail makes its row taller.
constexpr int rowHeight = 22;
/// The table is as tall as its rows within these bounds.
constexpr int minTableHeight = 220;
constexpr int maxTableHeight = 340;

class CardInsetDelegate final : public QStyledItemDelegate {
public:
    CardInsetDelegate(int inset, int columns, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_inset(inset)
        , m_columns(columns) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // A row the view's bottom edge would cut is left out: the view
        // scrolls a row at a time, so it comes into view whole.
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
            view && option.rect.bottom() >= view->viewport()->height())
            return;
        QStyleOptionViewItem inset = option;
        if (index.column() == 0) inset.rect.adjust(m_inset, 0, 0, 0);
        if (index.column() == m_columns - 1) inset.rect.adjust(0, 0, -m_inset, 0);
        if (index.column() == MHLVerifyFileTable::detail) {
            paintDetail(painter, inset, index);
            return;
        }
        // A row that a long detail makes taller keeps its other cells on
        // its first line, beside the detail's start.
        inset.rect.setHeight(std::min(inset.rect.height(), rowHeight));
        if (index.column() != MHLVerifyFileTable::file) {
            QStyledItemDelegate::paint(painter, inset, index);
            return;
        }
        initStyleOption(&inset, index);
        inset.text = shownFile(inset, index);
        const QWidget* widget = inset.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &inset, painter, widget);
    }

    /// The height row `row` of `table` needs to show its detail whole at
    /// the detail column's present width.
    int neededHeight(const QTableView& table, int row) const {
        const QModelIndex index = table.model()->index(row, MHLVerifyFileTable::detail);
        const QFont font = index.data(Qt::FontRole).value<QFont>();
        const int width = table.columnWidth(MHLVerifyFileTable::detail) - m_inset - 2 * textMargin(&table);
        const int lines = lineCount(index.data(Qt::DisplayRole).toString(), font, width);
        return rowHeight + (lines - 1) * QFontMetrics(font).lineSpacing();
    }

    /// The text the file cell of `row` shows now.
    QString shownFileAt(const QTableView& table, int row) const {
        const QModelIndex index = table.model()->index(row, MHLVerifyFileTable::file);
        QStyleOptionViewItem option;
        option.initFrom(table.viewport());
        option.widget = &table;
        option.rect = table.visualRect(index);
        initStyleOption(&option, index);
        return shownFile(option, index);
    }

    /// The file's path as its cell shows it: shortened where it repeats the
    /// rows above and below, so that the part that tells it apart stays.
    static QString shownFile(const QStyleOptionViewItem& option, const QModelIndex& index) {
        const auto text = [&index](int row) {
            const QModelIndex at = index.siblingAtRow(row);
            return at.isValid() ? at.data(Qt::DisplayRole).toString() : QString();
        };
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const int width = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget).width() - 2 * margin;
        return DS::elideApart(text(index.row()), text(index.row() - 1), text(index.row() + 1),
                              option.fontMetrics, width);
    }

private:
    static int textMargin(const QWidget* widget) {
        QStyle* style = widget ? widget->style() : QApplication::style();
        return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    }

    /// Lays `layout` out in lines at most `width` wide, one line spacing
    /// apart: between words or, in a digest or a path without spaces,
    /// anywhere.
    static void layoutLines(QTextLayout& layout, const QFontMetrics& metrics, int width) {
        DS::wrapLines(layout, width, metrics.lineSpacing());
    }

    static int lineCount(const QString& text, const QFont& font, int width) {
        const QFontMetrics metrics(font);
        if (text.isEmpty() || metrics.horizontalAdvance(text) <= width) return 1;
        QTextLayout layout(text, font);
        layoutLines(layout, metrics, width);
        return std::max(layout.lineCount(), 1);
    }

    /// The detail whole, wrapped to its cell: a mismatch's digests or a
    /// read error's message is what the user acts on, so none of it is
    /// left out. One line sits where the row's other cells sit; more run
    /// down from there.
    void paintDetail(QPainter* painter, QStyleOptionViewItem& option, const QModelIndex& index) const {
        initStyleOption(&option, index);
        const QString text = option.text;
        option.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &option, painter, widget);

        const QFontMetrics metrics(option.font);
        const int margin = textMargin(widget);
        QTextLayout layout(text, option.font);
        layoutLines(layout, metrics, option.rect.width() - 2 * margin);
        painter->save();
        painter->setClipRect(option.rect);
        painter->setPen(option.palette.color(
            option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
            QPalette::Text));
        const int top = option.rect.top() + (rowHeight - metrics.height()) / 2;
        layout.draw(painter, QPointF(option.rect.left() + margin, top));
        painter->restore();
    }

    int m_inset;
    int m_columns;
};

/// The column titles on a card-coloured band with a hairline below it;
/// like the cells, the first and last titles keep the card's inset.
class CardInsetHeader final : public QHeaderView {
public:
    CardInsetHeader(int textMargin, QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent)
        , m_textMargin(textMargin) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        painter->save();
        painter->fillRect(rect, DS::Color::card2());
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), DS::Color::border1());
        const QRect room = rect.marginsRemoved(padding(logicalIndex));
        painter->setPen(DS::Color::text2());
        painter->drawText(
            room, static_cast<int>(defaultAlignment()),
            fontMetrics().elidedText(title(logicalIndex), textElideMode(), room.width()));
        painter->restore();
    }

    QSize sectionSizeFromContents(int logicalIndex) const override {
        // The style's room for the title and the padding of an outer title,
        // whichever place the title takes: a column asks for the same width
        // wherever it is.
        return QHeaderView::sectionSizeFromContents(logicalIndex) +
               QSize(cardInset + m_textMargin, 3 + 3 + 1);
    }

private:
    QString title(int logicalIndex) const {
        return model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    }

    /// 3 above, 3 and the hairline below, the cells' margins at the sides.
    QMargins padding(int logicalIndex) const {
        const int visual = visualIndex(logicalIndex);
        return {visual == 0 ? cardInset : m_textMargin, 3,
                visual == count() - 1 ? cardInset : m_textMargin, 3 + 1};
    }

    int m_textMargin;
};

QString sealIcon(bool clean) {
    const QString wanted =
        clean ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("xmark.seal.fill");
    if (DS::hasIcon(wanted)) return wanted;
    return clean ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill");
}

} // namespace

QString MHLVerifyFilesSection::shownFile(int row) const {
    return static_cast<const CardInsetDelegate*>(m_delegate)->shownFileAt(*m_table, row);
}

MHLVerifyScopesSection::MHLVerifyScopesSection(MHLVerifyViewModel& model, QWidget* parent)
    : DSSection(QStringLiteral("Scopes"), Options{QStringLiteral("list.bullet.rectangle"), false},
                parent)
    , m_model(model)
    , m_verdict(plain({}, bold(DS::Font::xsmall()), DS::Color::err())) {
    setObjectName(QStringLiteral("scopes"));
    m_verdict->setObjectName(QStringLiteral("verdict"));
    addHeadRight(m_verdict);
    connect(&m_model, &MHLVerifyViewModel::reportChanged, this, &MHLVerifyScopesSection::refresh);
    refresh();
}

void MHLVerifyScopesSection::refresh() {
    m_verdict->setText(qs(m_model.verdictText().value_or("")));
    DS::setTextColor(m_verdict, m_model.allClean() ? DS::Color::ok() : DS::Color::err());
    delete m_content;
    m_content = new QWidget;
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (const auto& report = m_model.report()) {
        if (report->wasCancelled) {
            auto* notice = plain(
                QStringLiteral("This run was cancelled. Files it never reached were never "
                               "checked — these results are partial and are not a verification."),
                DS::Font::xsmall(), DS::Color::err());
            notice->setWordWrap(true);
            notice->setObjectName(QStringLiteral("cancelNotice"));
            column->addWidget(notice);
        }
        for (const auto& scope : report->scopes) {
            auto* line = new QWidget;
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(12);
            const bool clean = scope.isClean();
            auto* seal = new QLabel;
            seal->setPixmap(DS::iconPixmap(sealIcon(clean), 18,
                                           clean ? DS::Color::ok() : DS::Color::err(),
                                           devicePixelRatioF()));
            seal->setObjectName(clean ? QStringLiteral("sealClean")
                                      : QStringLiteral("sealProblem"));
            row->addWidget(seal);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(1);
            // Both ends of a deep path stay readable; the tool tip holds it whole.
            auto* path = new DSElidedLabel;
            path->setFont(DS::Font::small());
            DS::setTextColor(path, DS::Color::text1());
            path->setFullText(qs(scope.scopeURL.string()));
            path->setObjectName(QStringLiteral("scopePath"));
            auto* caption = plain(qs(MHLVerifyText::scopeCaption(scope)), DS::Font::xsmall(),
                                  DS::Color::text3());
            caption->setObjectName(QStringLiteral("scopeCaption"));
            // A scope with many kinds of problems lists them all.
            caption->setWordWrap(true);
            texts->addWidget(path);
            texts->addWidget(caption);
            row->addLayout(texts, 1);
            column->addWidget(line);
        }
    }
    addWidget(m_content);
}

MHLVerifyFilesSection::MHLVerifyFilesSection(MHLVerifyViewModel& model, QWidget* parent)
    : DSSection(QStringLiteral("Files"), Options{QStringLiteral("doc.text.magnifyingglass"), true},
                parent)
    , m_model(model) {
    setObjectName(QStringLiteral("files"));
    std::vector<DSChoice> choices;
    for (const auto filter : MHLVerifyViewModel::allFilters)
        choices.emplace_back(static_cast<int>(filter),
                             QString::fromUtf8(MHLVerifyViewModel::toString(filter)));
    m_filter = new DSSegmented(choices);
    m_filter->setObjectName(QStringLiteral("filter"));
    m_filter->setFixedWidth(380);
    m_filter->setSelection(static_cast<int>(m_model.filter()));
    connect(m_filter, &DSChoiceRow::edited, &m_model, [this](const QVariant& value) {
        m_model.setFilter(static_cast<MHLVerifyViewModel::ResultFilter>(value.toInt()));
    });
    connect(&m_model, &MHLVerifyViewModel::filterChanged, m_filter,
            [this] { m_filter->setSelection(static_cast<int>(m_model.filter())); });

    auto* text = new DSButton(QStringLiteral("Text Report"), DSButton::Variant::neutral,
                              DSButton::Options{QStringLiteral("square.and.arrow.up"), true});
    text->setObjectName(QStringLiteral("textReport"));
    connect(text, &DSButton::clicked, &m_model,
            [this] { m_model.exportReport(MHLVerifyViewModel::ReportKind::text); });
    auto* csv = new DSButton(QStringLiteral("CSV"), DSButton::Variant::neutral,
                             DSButton::Options{{}, true});
    csv->setObjectName(QStringLiteral("csvReport"));
    connect(csv, &DSButton::clicked, &m_model,
            [this] { m_model.exportReport(MHLVerifyViewModel::ReportKind::csv); });
    // The filter and the report buttons share one line where it is wide
    // enough; in a narrow window the buttons wrap below the filter, together.
    auto* reports = new QWidget;
    auto* reportRow = new QHBoxLayout(reports);
    reportRow->setContentsMargins(0, 0, 0, 0);
    reportRow->setSpacing(8);
    reportRow->addWidget(text);
    reportRow->addWidget(csv);
    auto* tools = new WrappingHStack(8);
    tools->setObjectName(QStringLiteral("fileTools"));
    tools->addWidget(m_filter);
    tools->addWidget(reports);
    addHeadRight(tools);

    m_rows = new MHLVerifyFileTable(m_model, this);
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("fileTable"));
    DS::setAccessibleName(m_table, QStringLiteral("Files"));
    m_table->setModel(m_rows);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setSortingEnabled(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // One line a row until a detail needs more; only the rows in view are
    // measured (fitShownRows), never the hundreds of thousands of a drive.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
    // Titles start where their cells' text starts: the cell text margin of
    // the style, and the card's padding at the outer edges.
    const int textMargin =
        m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1;
    auto* header = new CardInsetHeader(textMargin, m_table);
    header->setSectionsClickable(true);
    header->setHighlightSections(true);
    m_table->setHorizontalHeader(header);
    header->setSectionResizeMode(MHLVerifyFileTable::file, QHeaderView::Stretch);
    header->setSectionResizeMode(MHLVerifyFileTable::detail, QHeaderView::Stretch);
    header->resizeSection(MHLVerifyFileTable::status, 100);
    header->resizeSection(MHLVerifyFileTable::scope, 110);
    header->setMinimumSectionSize(70);
    m_table->setShowGrid(false);
    m_table->setFrameShape(QFrame::NoFrame);
    auto* delegate = new CardInsetDelegate(cardInset - textMargin, MHLVerifyFileTable::columnCount_, m_table);
    m_table->setItemDelegate(delegate);
    m_delegate = delegate;
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The card shows through the cells.
    QPalette palette = m_table->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_table->setPalette(palette);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_table->setFixedHeight(minTableHeight);
    addWidget(m_table);

    // Rows are fitted again whenever other rows come into view or the
    // detail column changes width: after a scroll, a resize of the table
    // or its columns, and new rows.
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MHLVerifyFilesSection::fitShownRowsSoon);
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (column == MHLVerifyFileTable::detail) fitShownRowsSoon();
    });
    connect(m_rows, &QAbstractItemModel::modelReset, this, &MHLVerifyFilesSection::fitShownRowsSoon);
    m_table->viewport()->installEventFilter(this);
}

bool MHLVerifyFilesSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table->viewport() && event->type() == QEvent::Resize) fitShownRowsSoon();
    return DSSection::eventFilter(watched, event);
}

void MHLVerifyFilesSection::fitShownRowsSoon() {
    if (m_fitPending) return;
    m_fitPending = true;
    // Once the view has laid its columns and rows out for what changed.
    QTimer::singleShot(0, this, [this] {
        m_fitPending = false;
        fitShownRows();
    });
}

void MHLVerifyFilesSection::fitShownRows() {
    const auto* delegate = static_cast<const CardInsetDelegate*>(m_delegate);
    QHeaderView* rows = m_table->verticalHeader();
    // A row that grows pushes others out of view, one that shrinks brings
    // others in; a few rounds settle it.
    for (int round = 0; round < 8; ++round) {
        const int first = m_table->rowAt(0);
        if (first < 0) break;
        int last = m_table->rowAt(m_table->viewport()->height() - 1);
        if (last < 0) last = m_rows->rowCount() - 1;
        bool changed = false;
        for (int row = first; row <= last; ++row) {
            const int height = delegate->neededHeight(*m_table, row);
            if (rows->sectionSize(row) == height) continue;
            rows->resizeSection(row, height);
            changed = true;
        }
        if (!changed) break;
    }
    fitHeight();
}

void MHLVerifyFilesSection::fitHeight() {
    QHeaderView* header = m_table->horizontalHeader();
    const int around = std::max(header->height(), header->sizeHint().height()) + 2 * m_table->frameWidth();
    const int rows = m_table->verticalHeader()->length();
    // Every row where they all fit; otherwise as many one-line rows as
    // fit, so that the view ends on a row's edge while none in it wraps.
    const int most = maxTableHeight - around;
    const int body = rows <= most ? rows : most / rowHeight * rowHeight;
    const int height = std::clamp(around + body, minTableHeight, maxTableHeight);
    if (m_table->height() != height || m_table->minimumHeight() != height) m_table->setFixedHeight(height);
}

} // namespace reelkit
