/*
 * Draws a storage plan's results as two widget sections: totals (summary tiles, a per-show table,
 * a card pull list) and checks, which end in a note on the rates. Both build their fixed widgets
 * in the constructor; refresh then fills them again, reusing tiles and lines rather than
 * rebuilding them. The tables are laid out by hand: setLines stores the texts and ends in place,
 * which asks widthsFor for the columns and gives each line the height of its tallest cell.
 * heightForWidth does the same sums, so the height a parent layout is told agrees with what place
 * sets.
 */
#include "planner/CardwiseResultSections.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>

#include "design/DSCard.h"
#include "design/DSIcon.h"
#include "design/DSKeyboard.h"
#include "design/DSSideBySide.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "planner/core/CardwiseReport.h"
#include "platform/QtText.h"

namespace reelkit {

namespace {

// The capitals must already be in the text, as only weight and spacing are set here. Tracking is
// in pixels: AbsoluteSpacing adds a fixed gap, not a percentage of the glyph's width.
QFont resultSectionsCapsFont(double size, double tracking) {
    QFont font = DS::Font::system(size, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// The room left is tested before adding, because signed overflow is undefined. count > 0 is asked
// first, since INT64_MAX - count would itself overflow for a negative count. With the sum at
// INT64_MAX - 2, a count of 5 gives INT64_MAX, and further positive counts leave it there.
std::int64_t resultSectionsCardSum(const CardwiseCardCounts& cards) {
    std::int64_t sum = 0;
    for (const auto& [id, count] : cards) {
        (void)id;
        // Saturates like the calculator's own sums.
        sum = count > 0 && sum > INT64_MAX - count ? INT64_MAX : sum + count;
    }
    return sum;
}

// Looks the id up without inserting it. A missing card reads as 0, which the pull list needs for a
// show that does not use the card.
std::int64_t resultSectionsCount(const CardwiseCardCounts& cards, const std::string& id) {
    const auto found = cards.find(id);
    return found == cards.end() ? 0 : found->second;
}

// A cell of a text table: what it needs is its text, whatever width the
// table gives it (a plain label's need grows with the width it was given).
class TextTableCell final : public QLabel {
public:
    TextTableCell(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
        : QLabel(parent) {
        // Left to guess the format, QLabel would draw a text that looks like markup as rich text,
        // and it would no longer match the plain width measured in sizeHint.
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(font);
        DS::setTextColor(this, color);
    }

    // The advance is rounded up, since a column a fraction of a pixel too narrow would clip the
    // last glyph.
    QSize sizeHint() const override {
        return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))), QLabel::sizeHint().height()};
    }
};

// A cell whose text is shown whole, on as many lines as its width makes
// it take.
class WrapCell final : public DSWrappedText {
public:
    WrapCell(const QFont& font, QWidget* parent)
        : DSWrappedText(font, 0, parent) {
        DS::setTextColor(this, DS::Color::text1());
    }
};

} // namespace

// --- Table lines ---------------------------------------------------------

CardwiseTextTable::CardwiseTextTable(const QStringList& titles, QWidget* parent)
    : QWidget(parent)
    , m_header(new QWidget(this))
    , m_cells(static_cast<int>(titles.size())) {
    // The table has no layout of its own, so a parent layout asks for heightForWidth only when the
    // policy says so. Without the flag it would go by sizeHint's height, and names that wrap would
    // run past the bottom.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Sets the nominal widths from the titles alone: 200 for the first column and 140 for the
    // others. setLines does not change them; widthsFor starts from them each time.
    for (int i = 0; i < titles.size(); ++i) {
        auto* cell = new TextTableCell(titles[i].toUpper(), resultSectionsCapsFont(9.5, 0.5), DS::Color::text4(), m_header);
        // A title wider than its column in this font widens the column.
        m_widths.push_back(std::max(i == 0 ? 200 : 140, cell->sizeHint().width()));
        m_titles.push_back(cell);
    }
}

// Tells which columns may take several lines. setLines makes its wrapping cells for the same two
// columns, so a change here needs the same change there.
bool CardwiseTextTable::wraps(int column) const { return column == 0 || column == m_listColumn; }

// Finds the narrowest width each column can be squeezed to. A column of figures keeps its title
// and its widest figure whole; a wrapping column keeps its title and its longest word, that word
// counting for no more than leastWordWidth.
std::vector<int> CardwiseTextTable::leastWidths() const {
    const auto textWidth = [](const QLabel* label) { return label->sizeHint().width(); };
    std::vector<int> least;
    for (int i = 0; i < m_cells; ++i) {
        const auto at = static_cast<std::size_t>(i);
        int width = textWidth(m_titles[at]);
        if (wraps(i)) {
            // Narrower than its longest word (or list item), a text would
            // break inside it: only where the column has no more room.
            int word = 0;
            // setLines changes m_lines before m_texts, so the two can differ in length for a
            // moment; the smaller count keeps both indexes valid.
            for (std::size_t l = 0; l < std::min(m_lines.size(), m_texts.size()); ++l) {
                const QFontMetricsF metrics(m_lines[l][at]->font());
                // Read from m_texts and not from the label, whose list text has a no-break space
                // in its separators and would not split on them. value(i) gives an empty string
                // where a line has fewer texts than columns.
                const QString text = m_texts[l].value(i);
                const bool list = i == m_listColumn;
                for (const QString& part : list ? text.split(m_listSeparator) : text.split(QLatin1Char(' '))) {
                    // A list item is measured together with the separator's mark, which stays on
                    // the item's line when the list breaks: "12 / 3" is measured as "12/" and
                    // "3/".
                    const QString piece = list ? part + m_listSeparator.trimmed() : part;
                    word = std::max(word, static_cast<int>(std::ceil(metrics.horizontalAdvance(piece))) + 1);
                }
            }
            // A name typed without spaces (a show's code) is one long
            // word: it breaks where the cell ends rather than widen the
            // table past the page.
            width = std::max(width, std::min({word, m_widths[at], leastWordWidth}));
        } else {
            for (const auto& cells : m_lines) width = std::max(width, textWidth(cells[at]));
        }
        // Capped at the nominal width, so that what a column can give up in widthsFor is never
        // negative.
        least.push_back(std::min(width, m_widths[at]));
    }
    return least;
}

// Columns that do not wrap stay at 0, so widthsFor never finds them wanting more room.
std::vector<int> CardwiseTextTable::wholeWidths() const {
    std::vector<int> whole(m_widths.size(), 0);
    for (const auto& cells : m_lines)
        for (int i = 0; i < m_cells; ++i) {
            if (!wraps(i)) continue;
            auto& w = whole[static_cast<std::size_t>(i)];
            w = std::max(w, cells[static_cast<std::size_t>(i)]->sizeHint().width());
        }
    return whole;
}

// Starts from the nominal widths and fits them to the given width. Five columns with no wide title
// take 200 + 4 × 140 + 4 × 12 = 808. At 700, 108 are missing: a last column that can go down to 60
// gives 80, and the one before it gives the other 28 if it can. Once every column is at its least,
// the rest stays missing and the lines run past the right edge.
std::vector<int> CardwiseTextTable::widthsFor(int width) const {
    std::vector<int> widths = m_widths;
    const std::vector<int> least = leastWidths();
    int missing = nominalWidth() - width;
    // The figures' spare room goes first, from the last column back, then
    // the first cell's, whose text then takes more lines.
    for (int i = m_cells - 1; i >= 0 && missing > 0; --i) {
        const auto at = static_cast<std::size_t>(i);
        const int give = std::min(missing, widths[at] - least[at]);
        widths[at] -= give;
        missing -= give;
    }
    // In a wider table, a name or a list that would take more than one line
    // takes the room that would stay empty beside the line, shared out
    // evenly, up to its whole width; what is left stays at the end.
    const std::vector<int> whole = wholeWidths();
    // Goes round until the room or the wants are used up. With 50 spare and two columns wanting 10
    // and 100, the first pass offers 25 each: 10 and 25 are taken, and the next pass gives the
    // remaining 15 to the second column. In a table no wider than nominal, spare is not positive
    // and the loop is skipped.
    for (int spare = -missing; spare > 0;) {
        std::vector<std::size_t> wanting;
        for (std::size_t i = 0; i < widths.size(); ++i)
            if (whole[i] > widths[i]) wanting.push_back(i);
        if (wanting.empty()) break;
        // The division gives 0 when fewer pixels than columns are left. A share of at least 1
        // makes every pass use some room, so the loop ends.
        const int share = std::max(1, spare / static_cast<int>(wanting.size()));
        for (const std::size_t i : wanting) {
            const int give = std::min({share, whole[i] - widths[i], spare});
            widths[i] += give;
            spare -= give;
        }
    }
    return widths;
}

// The 12 is the gap between two columns; minimumSizeHint and place use the same number, and all
// three must change together.
int CardwiseTextTable::nominalWidth() const {
    int width = 12 * (m_cells - 1);
    for (const int w : m_widths) width += w;
    return width;
}

// A wrapping cell's height depends on its column's width, while the others have the height of
// their size hint. The widths must be in column order, one for each cell.
int CardwiseTextTable::lineHeight(const std::vector<QLabel*>& cells, const std::vector<int>& widths) const {
    int height = 0;
    for (std::size_t i = 0; i < cells.size(); ++i)
        height = std::max(height, cells[i]->wordWrap() ? cells[i]->heightForWidth(widths[i])
                                                       : cells[i]->sizeHint().height());
    return height;
}

// The spacing is added before each line and not after the last, so a table without lines is just
// as high as its titles.
int CardwiseTextTable::heightForWidth(int width) const {
    const std::vector<int> widths = widthsFor(width);
    int height = lineHeight(m_titles, widths);
    for (const auto& cells : m_lines) height += spacing + lineHeight(cells, widths);
    return height;
}

QSize CardwiseTextTable::sizeHint() const { return {nominalWidth(), heightForWidth(nominalWidth())}; }

// The height is that of the titles alone; what the lines need is asked for through heightForWidth.
// Titles do not wrap, so it makes no difference that the nominal widths are passed here and not
// the least ones.
QSize CardwiseTextTable::minimumSizeHint() const {
    int width = 12 * (m_cells - 1);
    for (const int w : leastWidths()) width += w;
    return {width, lineHeight(m_titles, m_widths)};
}

void CardwiseTextTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Each line is a widget placed in the table's coordinates, and its cells are placed in the line's
// own, which is why their y is 0.
void CardwiseTextTable::place() {
    const std::vector<int> widths = widthsFor(width());
    const auto placeLine = [&](QWidget* line, const std::vector<QLabel*>& cells, int y) {
        const int height = lineHeight(cells, widths);
        line->setGeometry(0, y, width(), height);
        int x = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Figures and titles keep to the first line of a name that wraps.
            const int cellHeight =
                cells[i]->wordWrap() ? cells[i]->heightForWidth(widths[i]) : cells[i]->sizeHint().height();
            cells[i]->setGeometry(x, 0, widths[i], cellHeight);
            x += widths[i] + 12;
        }
        return height;
    };
    // placeLine returns a height without spacing, so the spacing goes both into the position
    // passed and into the sum added to y. A line's widget is found as the parent of its first
    // cell.
    int y = placeLine(m_header, m_titles, 0);
    for (std::size_t l = 0; l < m_lines.size(); ++l)
        y += spacing + placeLine(m_lines[l].front()->parentWidget(), m_lines[l], y + spacing);
}

// First matches the number of line widgets to the texts, then fills them. A line with too few
// texts gets blank cells. Texts beyond the last column are kept in m_texts but not drawn, and the
// pull list carries its card ids that way.
void CardwiseTextTable::setLines(const std::vector<QStringList>& lines) {
    while (m_lines.size() > lines.size()) {
        // Deleting the line's widget also deletes its cells, which are its Qt children. Their
        // pointers dangle until pop_back drops them, so nothing may use them in between.
        delete m_lines.back().front()->parentWidget();
        m_lines.pop_back();
    }
    while (m_lines.size() < lines.size()) {
        auto* line = new QWidget(this);
        std::vector<QLabel*> cells;
        // The kind of cell is chosen once, when the line is made, from m_listColumn as it stands
        // then; lines that are reused keep their cells.
        for (int i = 0; i < m_cells; ++i) {
            QLabel* cell = nullptr;
            if (i == 0)
                cell = new WrapCell(DS::Font::small(), line);
            else if (i == m_listColumn)
                cell = new WrapCell(DS::Font::monoSmall(), line);
            else
                cell = new TextTableCell({}, DS::Font::monoSmall(), DS::Color::text1(), line);
            cells.push_back(cell);
        }
        // A child widget made after its parent is already on screen stays hidden until it is shown
        // itself.
        line->show();
        m_lines.push_back(std::move(cells));
    }
    m_texts = lines;
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (int i = 0; i < m_cells; ++i) {
            QString text = i < lines[l].size() ? lines[l][i] : QString();
            // A list breaks after a separator, never before one: no line
            // of it starts with "/".
            if (i == m_listColumn && m_listSeparator.startsWith(QLatin1Char(' ')))
                text.replace(m_listSeparator, QChar(0x00A0) + m_listSeparator.mid(1));
            m_lines[l][static_cast<std::size_t>(i)]->setText(text);
        }
    // updateGeometry tells the parent layout that the needed size may have changed, but a resize
    // follows only if the table's size really changes. place is therefore called directly, so that
    // new texts get their columns at an unchanged size too.
    updateGeometry();
    place();
}

// Gives back the texts as they were passed in, with plain spaces in the separators, cut to the
// columns that are drawn.
std::vector<QStringList> CardwiseTextTable::lines() const {
    std::vector<QStringList> shown;
    for (const auto& texts : m_texts) shown.push_back(texts.mid(0, m_cells));
    return shown;
}

// --- Totals --------------------------------------------------------------

CardwiseTotalsSection::CardwiseTotalsSection(const CardwiseNumberStyle& style, QWidget* parent)
    : DSSection(QStringLiteral("Totals"), DSSection::Options{QStringLiteral("sum"), false}, parent)
    , m_style(style) {
    setObjectName(QStringLiteral("totalsSection"));
    m_showCount = DS::makeLabel({}, DS::Font::xsmall(), DS::Color::text3(), this);
    m_showCount->setObjectName(QStringLiteral("showCount"));
    addHeadRight(m_showCount);

    // Two rows of three facts; a row whose facts no longer fit side by side
    // stacks them.
    auto* grid = new QWidget(this);
    auto* rows = new QVBoxLayout(grid);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    DSSideBySide* cells = nullptr;
    // The order of the tiles matters, because refresh fills them by index. Index 1, the one in the
    // accent color, is the size with headroom.
    for (int i = 0; i < 6; ++i) {
        if (i % 3 == 0) {
            cells = new DSSideBySide(8, grid);
            rows->addWidget(cells);
        }
        auto* box = new DSCard(6, DS::Color::panel(), DS::Color::border1(), grid);
        box->setObjectName(QStringLiteral("fact%1").arg(i + 1));
        box->contentLayout()->setContentsMargins(10, 8, 10, 8);
        auto* line = new QHBoxLayout;
        Fact fact;
        fact.title = DS::makeLabel({}, DS::Font::xsmall(), DS::Color::text3(), box);
        fact.title->setObjectName(QStringLiteral("title"));
        fact.value = DS::makeLabel({}, DS::Font::monoSmall(), i == 1 ? DS::Color::accent() : DS::Color::text1(), box);
        fact.value->setObjectName(QStringLiteral("value"));
        line->addWidget(fact.title);
        line->addStretch(1);
        line->addWidget(fact.value);
        box->contentLayout()->addLayout(line);
        fact.caption = DS::makeLabel({}, DS::Font::xsmall(), DS::Color::warn(), box);
        fact.caption->setObjectName(QStringLiteral("caption"));
        // Hidden until refresh has a text for it, so that an empty caption takes no room in the
        // tile.
        fact.caption->hide();
        box->contentLayout()->addWidget(fact.caption);
        cells->addWidget(box, 1);
        // Heard as "Footage, nominal: 1.20 TB", its note after it.
        DS::readAsPair(box, fact.title, {fact.value});
        m_facts.push_back(fact);
    }
    addWidget(grid);

    m_perShowBlock = new QWidget(this);
    m_perShowBlock->setObjectName(QStringLiteral("perShow"));
    auto* perShow = new QVBoxLayout(m_perShowBlock);
    perShow->setContentsMargins(0, 8, 0, 0);
    perShow->setSpacing(4);
    m_perShow = new CardwiseTextTable({QStringLiteral("Show"), QStringLiteral("TRT"), QStringLiteral("Footage + headroom"),
                                       QStringLiteral("Offload"), QStringLiteral("Cards")},
                                      m_perShowBlock);
    perShow->addWidget(m_perShow);
    addWidget(m_perShowBlock);

    auto* pull = new QWidget(this);
    pull->setObjectName(QStringLiteral("pullList"));
    auto* pullColumn = new QVBoxLayout(pull);
    pullColumn->setContentsMargins(0, 8, 0, 0);
    pullColumn->setSpacing(4);
    pullColumn->addWidget(DS::makeLabel(QStringLiteral("CARD PULL LIST"), resultSectionsCapsFont(10.5, 0.6),
                                        DS::Color::text3(), pull));
    m_noCards = new DSMutedNote(QStringLiteral("No cards yet — give each camera a slot-A card."), pull);
    m_noCards->setObjectName(QStringLiteral("noCards"));
    pullColumn->addWidget(m_noCards);
    m_pullList = new CardwiseTextTable(
        {QStringLiteral("Card"), QStringLiteral("Per show"), QStringLiteral("Spares"), QStringLiteral("Total")}, pull);
    m_pullList->setObjectName(QStringLiteral("pullTable"));
    // This must be the same text that refresh joins the per-show counts with, or the list would
    // not split into items. It is set before the first setLines, when the lines' cells are chosen.
    m_pullList->setListColumn(1, QStringLiteral(" / "));
    pullColumn->addWidget(m_pullList);
    addWidget(pull);
}

void CardwiseTotalsSection::refresh(const CardwiseSettings& settings, const CardwiseRateTable& table,
                                    const CardwiseResult& result, std::int64_t cameraCount,
                                    const CardwiseViewModel& model) {
    const auto& project = settings.project;
    const auto shows = project.shows.size();
    m_showCount->setText(shows == 1 ? QStringLiteral("1 show") : QStringLiteral("%1 shows").arg(shows));
    const auto size = [this](double gb) { return qs(CardwiseFormat::size(gb, m_style)); };
    const auto coverage = CardwiseCoverage::of(settings.entries, result, table);
    const auto footage = qs(coverage.footageCaption());
    // One entry for each tile, in the tiles' order; the loop below runs over m_facts and reads
    // this array by the same index. The four figures that rest on footage share one caption, while
    // cameras and cards have their own.
    const std::tuple<QString, QString, QString> facts[] = {
        {QStringLiteral("Footage, nominal"), size(result.total.nominalGB), footage},
        {qs("With " + CardwiseFormat::number(project.headroom * 100, 1, m_style) + "% headroom"),
         size(result.total.footageGB), footage},
        {project.verifyPass ? QStringLiteral("Offload + verify") : QStringLiteral("Offload"),
         qs(CardwiseFormat::hours(result.total.offloadHours)), footage},
        {QStringLiteral("Offloaded data"), size(result.total.offloadGB), footage},
        {QStringLiteral("Cameras"), QString::number(cameraCount), qs(coverage.camerasCaption())},
        {QStringLiteral("Cards incl. spares"), QString::number(resultSectionsCardSum(result.total.cards)),
         qs(coverage.cardsCaption())},
    };
    for (std::size_t i = 0; i < m_facts.size(); ++i) {
        const auto& [title, value, caption] = facts[i];
        m_facts[i].title->setText(title);
        m_facts[i].value->setText(value);
        m_facts[i].caption->setText(caption);
        m_facts[i].caption->setVisible(!caption.isEmpty());
    }

    // With a single show the tiles already carry its figures. The lines are filled all the same,
    // so they are current whenever the block appears.
    m_perShowBlock->setVisible(shows >= 2);
    std::vector<QStringList> perShow;
    // Shows and their totals are paired by index, so both lists must be in the same order. The
    // smaller size keeps the index valid when the result holds another number of shows than the
    // settings.
    for (std::size_t i = 0; i < std::min(shows, result.shows.size()); ++i) {
        const auto& show = project.shows[i];
        const auto& totals = result.shows[i];
        perShow.push_back({show.name.empty() ? QStringLiteral("—") : qs(show.name),
                           qs(CardwiseFormat::number(show.trtMinutes, 1, m_style) + " min"), size(totals.footageGB),
                           qs(CardwiseFormat::hours(totals.offloadHours)),
                           QString::number(resultSectionsCardSum(totals.cards))});
    }
    m_perShow->setLines(perShow);

    // The result holds spares per entry, so they are added up by card id here: two entries with 1
    // and 2 spares of the same card give 3.
    std::map<std::string, std::int64_t> spares;
    for (const auto& entry : result.entries)
        for (const auto& [id, count] : entry.spares) spares[id] += count;
    std::vector<QStringList> pull;
    // Walking the table's cards, not the result's, puts the lines in the table's order. Cards the
    // plan does not use are passed over.
    for (const auto& card : table.cards()) {
        if (!result.total.cards.contains(card.id)) continue;
        // A card id listed twice in the table is one line.
        if (std::any_of(pull.begin(), pull.end(), [&](const QStringList& line) { return line.value(4) == qs(card.id); }))
            continue;
        // Every show in the result gets a figure, 0 included, so that a figure's position tells
        // its show: a card needed twice in the first and third of three shows reads "2 / 0 / 2".
        QStringList perShowCounts;
        for (const auto& totals : result.shows) perShowCounts << QString::number(resultSectionsCount(totals.cards, card.id));
        // The fifth text, the card id, lies outside the table's four columns and is not drawn. The
        // duplicate test above reads it with value(4), so it has to stay at that index.
        pull.push_back({qs(model.cardModel(card.id)), perShowCounts.join(QStringLiteral(" / ")),
                        QString::number(spares.contains(card.id) ? spares[card.id] : 0),
                        QString::number(resultSectionsCount(result.total.cards, card.id)), qs(card.id)});
    }
    m_noCards->setVisible(pull.empty());
    m_pullList->setVisible(!pull.empty());
    m_pullList->setLines(pull);
}

// --- Checks --------------------------------------------------------------

CardwiseChecksSection::CardwiseChecksSection(const CardwiseNumberStyle& style, QWidget* parent)
    : DSSection(QStringLiteral("Checks"), DSSection::Options{QStringLiteral("checklist"), false}, parent)
    , m_style(style) {
    setObjectName(QStringLiteral("checksSection"));
    m_noCameras = new DSMutedNote(QStringLiteral("Checks appear once cameras are added."), this);
    m_noCameras->setObjectName(QStringLiteral("noChecks"));
    addWidget(m_noCameras);
    auto* lines = new QWidget(this);
    m_lineColumn = new QVBoxLayout(lines);
    m_lineColumn->setContentsMargins(0, 0, 0, 0);
    m_lineColumn->setSpacing(8);
    addWidget(lines);
    m_rateNote = new DSMutedNote({}, this);
    m_rateNote->setObjectName(QStringLiteral("rateNote"));
    addWidget(m_rateNote);
}

// Fills the line at index, making it if needed. One call adds at most one line, so index must not
// be greater than the number of lines; refresh keeps to this by counting up from 0.
void CardwiseChecksSection::setLine(std::size_t index, const QString& icon, const QColor& color, const QString& text) {
    if (index >= m_lines.size()) {
        Line made;
        made.line = new QWidget(this);
        made.line->setObjectName(QStringLiteral("checkLine"));
        auto* row = new QHBoxLayout(made.line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        made.icon = new QLabel(made.line);
        made.icon->setObjectName(QStringLiteral("icon"));
        made.text = DS::makeLabel({}, DS::Font::system(12), DS::Color::text1(), made.line);
        made.text->setObjectName(QStringLiteral("text"));
        made.text->setWordWrap(true);
        row->addWidget(made.icon, 0, Qt::AlignTop);
        row->addWidget(made.text, 1);
        m_lineColumn->addWidget(made.line);
        m_lines.push_back(made);
    }
    Line& line = m_lines[index];
    line.line->show();
    line.text->setText(text);
    // The label keeps its icon's name and color as properties, so the pixmap is drawn again only
    // when one of them differs. A new label has neither, which makes its first call draw it.
    if (line.icon->property("iconName") != icon || line.icon->property("iconColor") != color) {
        line.icon->setProperty("iconName", icon);
        line.icon->setProperty("iconColor", color);
        line.icon->setPixmap(DS::iconPixmap(icon, 11, color, devicePixelRatioF()));
    }
}

// There are three cases: without cameras only the muted note shows and the checks passed in are
// ignored; with cameras and no checks a single good line shows; otherwise there is one line for
// each check, in the order given.
void CardwiseChecksSection::refresh(const CardwiseRateTable& table, bool hasCameras,
                                    const std::vector<CardwiseViewModel::Check>& checks) {
    m_noCameras->setVisible(!hasCameras);
    std::size_t shown = 0;
    if (hasCameras && checks.empty()) {
        setLine(shown++, QStringLiteral("checkmark.circle"), DS::Color::ok(),
                QStringLiteral("Every camera has a rate in the rate table for its exact setting and a card that suits "
                               "it."));
    } else if (hasCameras) {
        for (const auto& check : checks) {
            const bool problem = check.severity == CardwiseViewModel::Check::Severity::problem;
            setLine(shown++, problem ? QStringLiteral("xmark.octagon") : QStringLiteral("exclamationmark.triangle"),
                    problem ? DS::Color::err() : DS::Color::warn(), qs(check.text));
        }
    }
    // Lines left over from a longer list are hidden and kept; setLine shows them again when they
    // are needed.
    for (std::size_t i = shown; i < m_lines.size(); ++i) m_lines[i].line->hide();
    m_rateNote->setText(qs(rateNote(table, m_style)));
}

// Puts the note together from what the table holds, leaving out the clauses that do not apply.
// Each added clause brings its own leading space. The last sentence has no period until the
// return, because the example in brackets may still follow it.
std::string CardwiseChecksSection::rateNote(const CardwiseRateTable& table, const CardwiseNumberStyle& style) {
    const auto& rates = table.rates();
    const auto count = [&](std::size_t n) { return CardwiseFormat::number(static_cast<double>(n), 0, style); };
    // "52 verified (…), 2,727 derived (…)": the rows of each confidence, in
    // the confidences' order, those without rows left out.
    const auto byConfidence = [&](std::size_t from, std::size_t to, bool explained) {
        static constexpr std::pair<CardwiseConfidence, std::string_view> meanings[] = {
            {CardwiseConfidence::verified, " (a maker's own figure)"},
            {CardwiseConfidence::derived, " (worked out from makers' figures)"},
            {CardwiseConfidence::gross, " (card-time figures that include overhead)"},
            {CardwiseConfidence::unverified, " (resting on an assumption no maker's figure confirms)"}};
        std::vector<std::string> parts;
        for (const auto& [confidence, meaning] : meanings) {
            const auto n = static_cast<std::size_t>(std::count_if(
                rates.begin() + static_cast<std::ptrdiff_t>(from), rates.begin() + static_cast<std::ptrdiff_t>(to),
                [&](const CardwiseRate& rate) { return rate.confidence == confidence; }));
            if (n > 0)
                parts.push_back(count(n) + " " + std::string(toString(confidence)) +
                                (explained ? std::string(meaning) : std::string()));
        }
        return CardwiseFormat::nameList(parts);
    };
    const auto cameras = table.cameras();
    const auto makers = cardwiseMakerNames(table);
    std::string note =
        rates.empty()
            ? std::string("The rate table holds no camera rates yet.")
            : "The rate table holds " + count(rates.size()) + (rates.size() == 1 ? " rate" : " rates") + " for " +
                  count(cameras.size()) + (cameras.size() == 1 ? " camera" : " cameras") + " (" +
                  CardwiseFormat::nameList(makers) + "): " + byConfidence(0, rates.size(), true) +
                  ". The checks give the caveat of each rate the plan uses.";
    // Looks for the part anywhere in a codec's name, with case counting, so one matching rate is
    // enough to add the clause.
    const auto anyCodec = [&](std::string_view part) {
        return std::any_of(rates.begin(), rates.end(),
                           [&](const CardwiseRate& rate) { return rate.codec.find(part) != std::string::npos; });
    };
    if (anyCodec("XAVC")) note += " XAVC codecs are VBR, so their figure is a ceiling.";
    // Several formats can share a camera name; each name is kept once, in the order it is first
    // met.
    std::vector<std::string> formula;
    for (const auto& format : table.formulaFormats())
        if (std::find(formula.begin(), formula.end(), format.cameraName) == formula.end())
            formula.push_back(format.cameraName);
    // The formula rates are taken to be the first rows of rates(), since byConfidence below counts
    // rows 0 up to formulaRows. A change to the table's order would make that breakdown wrong. The
    // smaller count keeps the range inside the table.
    const auto formulaRows = std::min(table.formulaRateCount(), rates.size());
    if (formulaRows > 0)
        note += " The " + count(formulaRows) + " REDCODE " + (formulaRows == 1 ? "rate" : "rates") + " of " +
                CardwiseFormat::nameList(formula) +
                " are worked out by formula from each format's constant and compression ratio (" +
                byConfidence(0, formulaRows, false) + ").";
    if (anyCodec("CinemaDNG")) note += " CinemaDNG is variable, so its figure is a planning maximum.";
    note += " Sizes are decimal GB. Headroom covers audio, container overhead and safety; card capacity is what each card actually holds";
    const auto& cards = table.cards();
    // Takes the first card that holds less than its label says. The optional is tested before it
    // is read, so cards without a usable figure are passed over.
    const auto example = std::find_if(cards.begin(), cards.end(), [](const CardwiseCard& card) {
        return card.usableGB && *card.usableGB < card.labelGB;
    });
    if (example != cards.end())
        note += " (" + example->model + ": " + CardwiseFormat::fixed(example->labelGB, 0) + " GB on the label, " +
                CardwiseFormat::fixed(*example->usableGB, 0) + " GB usable)";
    return note + ".";
}

} // namespace reelkit
