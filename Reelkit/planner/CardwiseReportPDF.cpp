/*
 * Renders a report as a landscape Letter PDF and returns the bytes. data() sets up the buffer,
 * device and painter and hands them to a PdfWriter, whose render() draws the sections from top to
 * bottom. They share one cursor, m_y, which moves down as things are drawn; when a block does not
 * fit, breakPage() closes the page with its footer and repeats the open section's heading and the
 * open table's titles. Text is measured and drawn through the same layout code, so the height
 * reserved for a text is the height it takes.
 */
#include "planner/CardwiseReportPDF.h"

#include <array>
#include <cmath>
#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>
#include <numeric>
#include <utility>

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include "planner/CardwiseFormat.h"
#include "planner/core/CardwiseReport.h"
#include "platform/FontRegistry.h"
#include "platform/QtText.h"

namespace reelkit::CardwiseReportPDF {

namespace {

// Page geometry in points, origin top-left.
constexpr double pdfLeft = 36;
// A landscape Letter page is 792 points wide, which leaves 720 between margins of 36.
constexpr double pdfWidth = 720;
constexpr double pdfRight = pdfLeft + pdfWidth;
constexpr double pdfTop = 36;
// The body spans 36 to 554, so a block higher than 518 fits on no page.
constexpr double pdfBottom = 554;
constexpr double pdfFooterY = 566;
// Needed for the footer's room: 612 - 6 - 566 leaves it 40 points.
constexpr double pdfPageHeight = 612;
// Kept clear below the footer's last line.
constexpr double pdfFooterBottom = 6;

// Joins words that must not be parted: the layout breaks lines at ordinary spaces but not at this
// one.
const QString pdfNbsp = QStringLiteral("\u00a0");

// `width` includes a gap of 6 on the right; titles and cells are laid out in width - 6.
struct PdfColumn {
    QString title;
    double width;
    Qt::Alignment align;
};

// Draws one report once. It keeps references, so the device, painter and report must outlive it,
// and its cursor, page number and footer text are not reset for a second run.
class PdfWriter {
public:
    PdfWriter(QPdfWriter& device, QPainter& painter, const CardwiseReport& report)
        : m_device(device), m_painter(painter), m_report(report) {}

    void render() {
        // Comes first because any page break draws the footer lines prepared here.
        layFooter();
        startPage();
        title();
        summary();
        camerasTable();
        if (m_report.project.shows.size() > 1) perShowTable();
        pullList();
        cardNames();
        checks();
        footerRest();
        // breakPage() draws the footer only of pages that another one follows, so the last page
        // gets its own here, after footerRest(), which may itself add pages.
        footer();
    }

private:
    // Fonts: DejaVu Sans, whose digits share one advance, serves as both the
    // system and the digit font; it has no semibold, so semibold is bold.
    QFont font(double size, QFont::Weight weight) const {
        QFont f(FontRegistry::families().sans);
        f.setPointSizeF(size);
        f.setWeight(weight >= QFont::DemiBold ? QFont::Bold : QFont::Normal);
        f.setKerning(false);
        return f;
    }
    // Texts wrap at word boundaries, and inside a word only where the word
    // alone is wider than its box: a long name without spaces wraps instead
    // of running over the next cell or off the page. Every text is laid out
    // here, for measuring and for drawing alike.
    double lineSpacing(const QFont& f) const { return QFontMetricsF(f, &m_device).lineSpacing(); }
    // Sets the lines at steps of lineSpacing() rather than at each line's own height. measure()
    // and linesHeight() multiply the line count by that same step, so a change here has to be made
    // there too.
    void layOut(QTextLayout& layout, const QFont& f, double width, Qt::Alignment align) const {
        QTextOption option(align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const double step = lineSpacing(f);
        double y = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The floor of 1 keeps the width positive for a column no wider than its gap.
            line.setLineWidth(std::max(width, 1.0));
            line.setPosition(QPointF(0, y));
            y += step;
        }
        layout.endLayout();
    }
    // Gives the height rounded up to a whole point: two lines with a spacing of 10.2 need 20.4 and
    // count as 21. Empty text counts as 0, so callers that need a least height supply it
    // themselves.
    double measure(const QString& text, const QFont& f, double width, Qt::Alignment align = Qt::AlignLeft) const {
        if (text.isEmpty()) return 0;
        QTextLayout layout(text, f, &m_device);
        layOut(layout, f, width, align);
        return std::ceil(static_cast<double>(layout.lineCount()) * lineSpacing(f));
    }
    // Only the box's top left corner and width matter. Its height does not clip the text, so the
    // caller must have made room with ensure() or an equal check.
    void draw(const QString& text, const QFont& f, const QColor& colour, const QRectF& box,
              Qt::Alignment align = Qt::AlignLeft) {
        if (text.isEmpty()) return;
        QTextLayout layout(text, f, &m_device);
        layOut(layout, f, box.width(), align);
        m_painter.setFont(f);
        m_painter.setPen(colour);
        layout.draw(&m_painter, box.topLeft());
    }
    // The lines `text` wraps into at `width`, as draw() wraps it.
    QStringList lines(const QString& text, const QFont& f, double width) const {
        QTextLayout layout(text, f, &m_device);
        layOut(layout, f, width, Qt::AlignLeft);
        QStringList out;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            out << text.mid(line.textStart(), line.textLength());
        }
        return out;
    }

    void startPage() {
        // Beginning the painter already opened the first page; a new page here as well would leave
        // a blank one in front.
        if (m_page > 0) m_device.newPage();
        ++m_page;
        m_y = pdfTop;
        m_pageTop = m_y;
    }
    // A section that continues on the next page says so there, and a table
    // repeats its column titles, so that every page can be read on its own.
    void breakPage() {
        // The footer has to come before startPage(), which moves the painter to the next page and
        // raises the page number.
        footer();
        startPage();
        // Uses drawHeading() instead of heading(), which would clear m_section and check for room
        // again in the middle of a break.
        if (!m_section.isEmpty()) drawHeading(m_section + QStringLiteral(" (continued)"));
        if (m_openTable) drawTableHeader(*m_openTable);
        // What has just been repeated does not count as content: for ensure() the page is still
        // empty, so it does not break again before something new is drawn.
        m_pageTop = m_y;
    }
    // A block that does not fit goes to the next page, unless this page
    // holds nothing of it yet: then it would not fit on any page and is
    // drawn here.
    void ensure(double height) {
        // Reaching pdfBottom exactly still fits. At m_y 540 a block of 14 stays, while one of 15
        // moves to the next page.
        if (m_y + height > pdfBottom && m_y > m_pageTop) breakPage();
    }
    void stroke(double y) {
        m_painter.setPen(QPen(m_rule, 0.5));
        m_painter.drawLine(QPointF(pdfLeft, y), QPointF(pdfRight, y));
    }
    QString number(double value, int places) const {
        return qs(CardwiseFormat::number(value, places, m_report.numberStyle));
    }
    static QString fixed(double value, int places) { return qs(CardwiseFormat::fixed(value, places)); }
    // Switches to terabytes at 1000 GB, counted in decimal: 1500 becomes "1.50 TB" and 640 stays
    // "640 GB".
    QString size(double gb) const { return gb >= 1000 ? fixed(gb / 1000, 2) + " TB" : number(gb, 0) + " GB"; }
    static QString hours(double h) { return fixed(h, 1) + " h"; }
    static QString cardSum(const CardwiseCardCounts& cards) {
        std::int64_t sum = 0;
        for (const auto& [card, count] : cards) sum += count;
        return QString::number(sum);
    }

    void title() {
        const auto& header = m_report.header;
        const auto titleFont = font(18, QFont::Bold);
        const QString heading = qs(header.title());
        double h = measure(heading, titleFont, pdfWidth);
        draw(heading, titleFont, m_ink, {pdfLeft, m_y, pdfWidth, h});
        m_y += h;

        // An untitled plan's title already says what the document is.
        const QString kind = QStringLiteral("Cardwise storage plan");
        QStringList parts;
        // The second line joins only the parts that exist, so a missing kind or missing dates
        // leave no stray separators.
        if (heading != kind) parts << kind;
        QStringList dates;
        for (const auto& date : header.dates) dates << qs(date);
        if (!dates.isEmpty()) parts << dates.join(QStringLiteral(", "));
        const auto day = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(header.generated));
        parts << QStringLiteral("Generated ") + qs(CardwiseReport::displayDate(day));
        const auto small = font(10, QFont::Normal);
        const QString second = parts.join(QStringLiteral("  \u00b7  "));
        h = measure(second, small, pdfWidth);
        draw(second, small, m_muted, {pdfLeft, m_y, pdfWidth, h});
        m_y += h + 2;

        const auto& project = m_report.project;
        QStringList shows;
        for (const auto& show : project.shows)
            shows << (show.name.empty() ? QStringLiteral("Show") : qs(show.name)) + " " + number(show.trtMinutes, 1) +
                         " min";
        // Project settings in one wrapped sentence. Headroom is stored as a fraction, so 0.15 is
        // multiplied by 100 and reads "15% headroom".
        const QString third = number(project.projectFPS, 3) + " fps project  \u00b7  " +
                              number(project.headroom * 100, 1) + "% headroom  \u00b7  offload " +
                              number(project.offloadMBPerSecond, 0) + " MB/s" +
                              (project.verifyPass ? QStringLiteral(" + verify pass") : QString()) + "  \u00b7  " +
                              QString::number(project.shows.size()) + " show" +
                              (project.shows.size() == 1 ? QString() : QStringLiteral("s")) + ": " +
                              shows.join(QStringLiteral(", "));
        h = measure(third, small, pdfWidth);
        draw(third, small, m_ink, {pdfLeft, m_y, pdfWidth, h});
        m_y += h + 2 + 12;
    }

    void summary() {
        const auto& total = m_report.total;
        const auto& coverage = m_report.coverage;
        std::int64_t cameras = 0;
        // Adds quantities, not groups: a group of three cameras and a single one make 4.
        for (const auto& group : m_report.groups) cameras += group.quantity;
        // A tile whose figure leaves cameras out says how many it takes in.
        const auto footage = qs(coverage.footageCaption());
        // Each tile is a label, a figure, whether the figure is drawn in the accent colour, and a
        // caption that is skipped when empty.
        const std::array<std::tuple<QString, QString, bool, QString>, 6> tiles{{
            {QStringLiteral("Footage, nominal"), size(total.nominalGB), false, footage},
            {QStringLiteral("With headroom"), size(total.footageGB), true, footage},
            {QStringLiteral("Offloaded"), size(total.offloadGB), false, footage},
            {QStringLiteral("Offload time"), hours(total.offloadHours), false, footage},
            {QStringLiteral("Cameras"), QString::number(cameras), false, qs(coverage.camerasCaption())},
            {QStringLiteral("Cards incl. spares"), cardSum(total.cards), false, qs(coverage.cardsCaption())},
        }};
        // Partial coverage makes all six tiles taller, because the captions start 35 points down.
        const double tileHeight = coverage.partial() ? 50 : 38;
        ensure(tileHeight + 6);
        // Six tiles with five gaps of 8 fill the page width: each is (720 - 40) / 6 = 113.33 wide,
        // and the next starts 728 / 6 = 121.33 further on.
        const double step = (pdfWidth + 8) / 6;
        const double tileWidth = (pdfWidth - 5 * 8) / 6;
        const auto labelFont = font(7, QFont::DemiBold);
        const auto valueFont = font(12, QFont::DemiBold);
        const auto captionFont = font(7, QFont::Normal);
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const auto& [label, value, emphasis, caption] = tiles[i];
            const double x = pdfLeft + static_cast<double>(i) * step;
            m_painter.setPen(QPen(m_rule, 0.75));
            m_painter.setBrush(Qt::NoBrush);
            m_painter.drawRect(QRectF(x, m_y, tileWidth, tileHeight));
            const QString upper = label.toUpper();
            draw(upper, labelFont, m_muted, {x + 8, m_y + 6, tileWidth - 16, measure(upper, labelFont, tileWidth - 16)});
            draw(value, valueFont, emphasis ? m_accent : m_ink,
                 {x + 8, m_y + 17, tileWidth - 16, measure(value, valueFont, tileWidth - 16)});
            if (!caption.isEmpty())
                draw(caption, captionFont, m_problem,
                     {x + 8, m_y + 35, tileWidth - 16, measure(caption, captionFont, tileWidth - 16)});
        }
        // The cursor moves only after the loop, since the tiles stand side by side at the same
        // m_y.
        m_y += tileHeight + 16;
    }

    QFont headingFont() const { return font(9, QFont::Bold); }
    // Has to equal the distance drawHeading() moves the cursor, or heading() would reserve the
    // wrong room.
    double headingHeight(const QString& name) const { return measure(name.toUpper(), headingFont(), pdfWidth) + 4; }
    // A section's heading stays on the page of its first block: `first` is
    // that block's height, so the heading is never left alone at the
    // bottom of a page.
    void heading(const QString& name, double first = 0) {
        // Cleared before the room check: a break made for the new heading must not repeat the
        // previous section as "(continued)".
        m_section.clear();
        // Asks for at least 40 points even when no first block is given. A heading of 15 with a
        // first block of 60 asks for 75.
        ensure(std::max(40.0, headingHeight(name) + first));
        drawHeading(name);
        // Set only after the heading is drawn, so that breaks from here on repeat it.
        m_section = name;
    }
    void drawHeading(const QString& name) {
        const auto f = headingFont();
        const QString upper = name.toUpper();
        const double h = measure(upper, f, pdfWidth);
        draw(upper, f, m_accent, {pdfLeft, m_y, pdfWidth, h});
        m_y += h + 4;
    }

    QFont headerFont() const { return font(7, QFont::DemiBold); }
    // The tallest wrapped title decides for the whole row; drawTableHeader() moves down by this
    // same height.
    double headerTitlesHeight(const std::vector<PdfColumn>& columns) const {
        double height = columns.empty() ? 9 : 0;
        for (const auto& column : columns)
            height = std::max(height, measure(column.title.toUpper(), headerFont(), column.width - 6, column.align));
        return height;
    }
    // The height of a table's column titles with the first row below them.
    double tableStartHeight(const std::vector<PdfColumn>& columns, const QStringList& firstRow) const {
        // The second term adds up what is drawn: the titles, 3 down to the rule, then the row with
        // the 6 that tableRow() asks for. With titles of 9 and a row of 22 that is 40, more than
        // the least of 24 + 9 = 33. Since the sum matches, the first row does not cause a break
        // right after its titles.
        return std::max(24 + headerTitlesHeight(columns), headerTitlesHeight(columns) + 3 + rowHeight(columns, firstRow) + 6);
    }
    // Draws without checking for room, because breakPage() calls it too; a new table goes through
    // tableHeader(), which checks first.
    void drawTableHeader(const std::vector<PdfColumn>& columns) {
        const auto f = headerFont();
        double x = pdfLeft;
        for (const auto& column : columns) {
            const QString upper = column.title.toUpper();
            draw(upper, f, m_muted, {x, m_y, column.width - 6, measure(upper, f, column.width - 6, column.align)},
                 column.align);
            x += column.width;
        }
        m_y += headerTitlesHeight(columns) + 3;
        stroke(m_y);
    }
    // Starts a table: its column titles, kept on one page with its first
    // row. The titles come again on every page the table continues on,
    // until endTable().
    void tableHeader(const std::vector<PdfColumn>& columns, const QStringList& firstRow = {}) {
        // Closed before the room check, so a break made here does not draw an earlier table's
        // titles above the new ones.
        m_openTable.reset();
        ensure(tableStartHeight(columns, firstRow));
        drawTableHeader(columns);
        // Keeps a copy of the columns, so the titles can be repeated whatever becomes of the
        // caller's list.
        m_openTable = columns;
    }
    void endTable() { m_openTable.reset(); }

    QFont rowFont() const { return font(8.5, QFont::Normal); }
    double rowHeight(const std::vector<PdfColumn>& columns, const QStringList& cells) const {
        const auto f = rowFont();
        // Pairs cells with columns up to the shorter list, so a missing cell or a surplus one is
        // never indexed. tableRow() pairs them in the same way.
        const std::size_t pairs = std::min<std::size_t>(columns.size(), static_cast<std::size_t>(cells.size()));
        double height = pairs == 0 ? 10 : 0;
        for (std::size_t i = 0; i < pairs; ++i)
            height = std::max(height, measure(cells[static_cast<int>(i)], f, columns[i].width - 6, columns[i].align));
        return height;
    }

    // Draws one row, whole on one page where it fits. The cell in `gbColumn` is drawn in the
    // problem colour when `noRate` is set; leaving either out gives a plain row.
    void tableRow(const std::vector<PdfColumn>& columns, const QStringList& cells, std::optional<std::size_t> gbColumn = {},
                  bool noRate = false) {
        const auto f = rowFont();
        const std::size_t pairs = std::min<std::size_t>(columns.size(), static_cast<std::size_t>(cells.size()));
        const double height = rowHeight(columns, cells);
        // The text starts 2 below the cursor and the rule lies 3 below the text, height + 5 in
        // all; the sixth point leaves room for the rule itself.
        ensure(height + 6);
        double x = pdfLeft;
        for (std::size_t i = 0; i < pairs; ++i) {
            const auto& cell = cells[static_cast<int>(i)];
            const bool red = gbColumn && *gbColumn == i && noRate;
            draw(cell, f, red ? m_problem : m_ink,
                 {x, m_y + 2, columns[i].width - 6, measure(cell, f, columns[i].width - 6, columns[i].align)},
                 columns[i].align);
            x += columns[i].width;
        }
        m_y += height + 5;
        stroke(m_y);
    }

    void camerasTable() {
        // With two or more shows the last column is titled for show 1 rather than as plain
        // footage.
        const bool several = m_report.project.shows.size() >= 2;
        const std::vector<PdfColumn> columns{
            {"Cams", 82, Qt::AlignLeft},       {"Camera", 112, Qt::AlignLeft},     {"Format", 160, Qt::AlignLeft},
            {"FPS", 40, Qt::AlignRight},       {"GB/min", 46, Qt::AlignRight},     {"Card plan", 132, Qt::AlignLeft},
            {"Min / card", 50, Qt::AlignRight}, {"Cards / cam", 50, Qt::AlignRight},
            {several ? "Show 1 TB" : "Footage", 48, Qt::AlignRight}};
        std::vector<QStringList> rows;
        for (const auto& group : m_report.groups) {
            // Quantity first, then the camera labels: two cameras labelled A and B give "2× A B".
            QString cams = QString::number(group.quantity) + QStringLiteral("\u00d7");
            if (!group.labels.empty()) {
                QStringList labels;
                for (const auto& label : group.labels) labels << qs(label);
                cams += " " + labels.join(' ');
            }
            // Without a rate there is no footage to show, not a footage of 0.
            rows.push_back({cams, qs(group.camera), qs(group.format), number(group.fps, 3),
                            group.gbPerMinute ? fixed(*group.gbPerMinute, 2) : QStringLiteral("no rate"),
                            qs(group.cardPlan), qs(group.recordMinutes), qs(group.cardsPerCamera),
                            group.gbPerMinute ? fixed(group.footageGB / 1000, 2) : QStringLiteral("\u2014")});
        }
        // Heading and table get the same first row, so the room reserved for the heading already
        // covers the table's start and no break falls between them.
        heading(QStringLiteral("Cameras"), tableStartHeight(columns, rows.empty() ? QStringList() : rows.front()));
        tableHeader(columns, rows.empty() ? QStringList() : rows.front());
        // Column 4 is "GB/min", which reads "no rate" in the problem colour when a group has none.
        // Rows were added in group order, so index i names the same group in both lists.
        for (std::size_t i = 0; i < rows.size(); ++i) tableRow(columns, rows[i], 4, !m_report.groups[i].gbPerMinute);
        endTable();
        m_y += 14;
    }

    void perShowTable() {
        const std::vector<PdfColumn> columns{{"Show", 160, Qt::AlignLeft},          {"TRT", 70, Qt::AlignRight},
                                             {"Nominal", 90, Qt::AlignRight},       {"With headroom", 100, Qt::AlignRight},
                                             {"Offloaded", 90, Qt::AlignRight},     {"Offload time", 90, Qt::AlignRight},
                                             {"Cards", 70, Qt::AlignRight}};
        const auto& shows = m_report.project.shows;
        std::vector<QStringList> rows;
        // Stops at the shorter list, so a show without totals gets no row instead of an index past
        // the end.
        for (std::size_t i = 0; i < std::min(shows.size(), m_report.showTotals.size()); ++i) {
            const auto& totals = m_report.showTotals[i];
            rows.push_back({shows[i].name.empty() ? QStringLiteral("\u2014") : qs(shows[i].name),
                            number(shows[i].trtMinutes, 1) + " min", size(totals.nominalGB), size(totals.footageGB),
                            size(totals.offloadGB), hours(totals.offloadHours), cardSum(totals.cards)});
        }
        const QStringList first = rows.empty() ? QStringList() : rows.front();
        heading(QStringLiteral("Per show"), tableStartHeight(columns, first));
        tableHeader(columns, first);
        for (const auto& cells : rows) tableRow(columns, cells);
        endTable();
        m_y += 14;
    }

    QString showLabel(std::size_t index) const {
        const auto& name = m_report.project.shows[index].name;
        // An unnamed show is called by its position counted from 1: index 1 becomes "Show 2". The
        // index must be below the number of shows.
        return name.empty() ? QStringLiteral("Show %1").arg(index + 1) : qs(name);
    }

    void pullList() {
        const QString title = QStringLiteral("Card pull list");
        if (m_report.pullList.empty()) {
            const auto f = font(9, QFont::Normal);
            const QString none = QStringLiteral("No cards assigned.");
            const double h = measure(none, f, pdfWidth);
            // The height of the single line goes into heading(), which keeps the line on the
            // heading's page.
            heading(title, h);
            draw(none, f, m_muted, {pdfLeft, m_y, pdfWidth, h});
            m_y += h + 14;
            return;
        }
        // Show columns that do not fit beside the card column continue in a
        // further table below, which repeats the card column; spares and
        // total close the last table.
        struct Part {
            std::vector<PdfColumn> columns;
            std::vector<QStringList> rows;
        };
        std::vector<Part> parts;
        const std::size_t shows = m_report.project.shows.size();
        std::size_t next = 0;
        // Beside the card column 720 - 160 = 560 points remain, enough for eight shows of 70. Six
        // shows leave 140, so spares and total (120) fit and the table closes. Seven leave only
        // 70, so a second table holds just the card column, spares and total. The loop ends
        // because each pass takes in shows or, with none left, has the full 560 free.
        for (bool closed = false; !closed;) {
            Part part{{{"Card", 160, Qt::AlignLeft}}, {}};
            // Remembers the first show of this part, so that the rows below take the same range of
            // shows as the columns.
            const std::size_t from = next;
            double room = pdfWidth - 160;
            for (; next < shows && room >= 70; ++next, room -= 70)
                part.columns.push_back({showLabel(next), 70, Qt::AlignRight});
            closed = next == shows && room >= 120;
            if (closed) {
                part.columns.push_back({"Spares", 60, Qt::AlignRight});
                part.columns.push_back({"Total", 60, Qt::AlignRight});
            }
            for (const auto& line : m_report.pullList) {
                QStringList cells{qs(line.card)};
                for (std::size_t i = from; i < next; ++i)
                    cells << (i < line.perShow.size() ? QString::number(line.perShow[i]) : QString());
                if (closed) cells << QString::number(line.spares) << QString::number(line.total);
                part.rows.push_back(cells);
            }
            parts.push_back(std::move(part));
        }
        // Both front() calls are valid: an empty pull list has returned above, and the loop makes
        // at least one part with a row for each card line.
        heading(title, tableStartHeight(parts.front().columns, parts.front().rows.front()));
        for (std::size_t p = 0; p < parts.size(); ++p) {
            if (p > 0) m_y += 8;
            tableHeader(parts[p].columns, parts[p].rows.front());
            for (const auto& cells : parts[p].rows) tableRow(parts[p].columns, cells);
            endTable();
        }
        m_y += 14;
    }

    // Draws `text` wrapped in (x, …, width). A text that does not fit goes
    // to the next page whole when it fits there; one taller than a page goes
    // line by line from where it is, so it never runs over the footer.
    // `beforeFirstLine` draws beside the first line a block `besideHeight`
    // high, which the text's block is at least as tall as.
    void wrapped(const QString& text, const QFont& f, double x, double width, double gap,
                 const std::function<void()>& beforeFirstLine = {}, const QColor& colour = Qt::black,
                 double besideHeight = 0) {
        wrappedLines(lines(text, f, width), f, x, width, gap, beforeFirstLine, colour, besideHeight);
    }
    // As wrapped(), for lines broken already, each at most `width` wide.
    void wrappedLines(const QStringList& textLines, const QFont& f, double x, double width, double gap,
                      const std::function<void()>& beforeFirstLine = {}, const QColor& colour = Qt::black,
                      double besideHeight = 0) {
        // Works line by line so that a text can run over several pages. `gap` is space the caller
        // wants below the text: it counts when checking for room, but the caller adds it to the
        // cursor.
        const double lineHeight = lineSpacing(f);
        const double h = std::max(linesHeight(textLines, f), besideHeight);
        // Breaks only if that helps: the block does not fit here, it would fit in the 518 points
        // of a bare page, and this page already has content of its own.
        if (m_y + h + gap > pdfBottom && h + gap <= pdfBottom - pdfTop && m_y > m_pageTop) breakPage();
        // Checked after the possible break, since a repeated heading takes room too and the block
        // may still not fit. In that case each line looks for its own room below.
        const bool whole = m_y + h + gap <= pdfBottom;
        bool first = true;
        int page = m_page;
        double besideBottom = 0;
        for (const auto& line : textLines) {
            if (!whole && m_y + lineHeight > pdfBottom && m_y > m_pageTop) breakPage();
            // Called only once the first line's page is settled, so the block beside it is drawn
            // at the same m_y. The page is noted because besideBottom means nothing on another
            // one.
            if (first && beforeFirstLine) {
                beforeFirstLine();
                page = m_page;
                besideBottom = m_y + besideHeight;
            }
            first = false;
            draw(line, f, colour, {x, m_y, width, std::ceil(lineHeight)});
            m_y += lineHeight;
        }
        // A text shorter than its neighbour ends at the neighbour's bottom: one line of 10 beside
        // a label of 33 moves the cursor by 33. After a break the cursor is on a new page and
        // stays where it is.
        if (m_page == page) m_y = std::max(m_y, besideBottom);
        if (whole) m_y = std::ceil(m_y);
    }
    // Must agree with measure(), as both heights are compared with the same page room.
    double linesHeight(const QStringList& textLines, const QFont& f) const {
        return std::ceil(static_cast<double>(textLines.size()) * lineSpacing(f));
    }
    // How wide `text` is drawn on one line.
    double advance(const QString& text, const QFont& f) const {
        // Wrapping is off, so the full length comes back even when it exceeds the page;
        // cardNameLines() compares it with the line width.
        QTextLayout layout(text, f, &m_device);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        return line.isValid() ? line.naturalTextWidth() : 0;
    }

    // One show's card names as lines at most `width` wide. Each camera's
    // group (its name, then its card names) stays on one line where it
    // fits; the "·" between two groups ends the line of the group before
    // it; a group wider than a line breaks only between its tokens, and a
    // token wider than a line anywhere.
    QStringList cardNameLines(const std::vector<QStringList>& groups, const QFont& f, double width) const {
        // `line` is the line still being filled and `out` holds the finished ones. Each group
        // needs at least one token, because the separator is added to its last; cardNames() leaves
        // out cameras without names for a show.
        QStringList out;
        QString line;
        const auto fits = [&](const QString& text) { return advance(text, f) <= width; };
        // Adds a token to the open line if it fits, otherwise starts a new line with it.
        const auto place = [&](const QString& token) {
            if (!line.isEmpty() && fits(line + pdfNbsp + token)) {
                line += pdfNbsp + token;
                return;
            }
            if (!line.isEmpty()) out << std::exchange(line, QString());
            if (fits(token)) {
                line = token;
                return;
            }
            // The token alone is too wide, so it is cut anywhere. Its last piece stays open, so
            // the next token can still follow on that line.
            QStringList pieces = lines(token, f, width);
            line = pieces.takeLast();
            out << pieces;
        };
        for (std::size_t g = 0; g < groups.size(); ++g) {
            QStringList tokens = groups[g];
            // The separator becomes part of the group's last token and so cannot begin the next
            // line. The last group gets none.
            if (g + 1 < groups.size()) tokens.last() += pdfNbsp + pdfNbsp + pdfNbsp + QStringLiteral("\u00b7");
            const QString group = tokens.join(pdfNbsp);
            const QString spaced = line.isEmpty() ? group : line + QStringLiteral("   ") + group;
            if (fits(spaced)) {
                line = spaced;
                continue;
            }
            // A group that does not fit behind the open line starts on a fresh one, even if its
            // first tokens would still have fitted.
            if (!line.isEmpty()) out << std::exchange(line, QString());
            for (const auto& token : tokens) place(token);
        }
        if (!line.isEmpty()) out << line;
        return out;
    }

    void cardNames() {
        // Points into the report's own list, which does not change while the PDF is drawn. Cameras
        // without a label or a first card name are left out.
        std::vector<const CardwiseReport::CameraLine*> named;
        for (const auto& camera : m_report.cameras)
            if (!camera.label.empty() && !camera.cardA.empty()) named.push_back(&camera);
        if (named.empty()) return;
        const auto labelFont = font(9, QFont::DemiBold);
        const auto textFont = font(8.5, QFont::Normal);
        bool headed = false;
        for (std::size_t s = 0; s < m_report.project.shows.size(); ++s) {
            std::vector<QStringList> groups;
            for (const auto* camera : named) {
                if (s >= camera->shows.size() || camera->shows[s].names.empty()) continue;
                QStringList tokens;
                if (!camera->name.empty()) tokens << qs(camera->name + ":");
                for (const auto& name : camera->shows[s].names) tokens << qs(name);
                // Makes each token unbreakable at its own spaces, so a card or camera name
                // containing some stays together where it fits.
                for (auto& token : tokens) token.replace(' ', pdfNbsp);
                groups.push_back(std::move(tokens));
            }
            if (groups.empty()) continue;
            // The names run from 126 to the right edge at 756, which is 630 wide. The label column
            // is 84 wide from 36, which leaves a gap of 6.
            const QStringList text = cardNameLines(groups, textFont, 630);
            const QString label = showLabel(s);
            // A long show name wraps in its column; the next show starts
            // below whichever of the two is taller.
            const double labelHeight = measure(label, labelFont, 84);
            // The heading waits for the first show that has names, because it needs that show's
            // height to stay on the same page.
            if (!headed) {
                const double first = std::max(linesHeight(text, textFont), labelHeight) + 4;
                // Up to 554 - 36 - 40 = 478 points the heading is kept with the whole first block.
                // A higher block would push the heading to a new page for nothing, so only the
                // usual 40 are asked for.
                heading(QStringLiteral("Card names"), first <= pdfBottom - pdfTop - 40 ? first : 0);
                headed = true;
            }
            // The label is drawn through the callback because wrappedLines() may still change the
            // page before the first line.
            wrappedLines(text, textFont, 126, 630, 4, [&] {
                draw(label, labelFont, m_ink, {pdfLeft, m_y, 84, labelHeight});
            }, m_ink, labelHeight);
            m_y += 6;
        }
        if (!headed) {
            heading(QStringLiteral("Card names"));
        }
        m_y += 8;
    }

    void checks() {
        if (m_report.checks.empty()) return;
        const auto f = font(9, QFont::Normal);
        // Measures the first check with its bullet, exactly as the loop below draws it, plus the
        // gap of 3 that wrapped() counts in.
        const double first = measure(QStringLiteral("\u2022  ") + qs(m_report.checks.front()), f, pdfWidth) + 3;
        heading(QStringLiteral("Checks"), first <= pdfBottom - pdfTop - 40 ? first : 0);
        for (const auto& check : m_report.checks) {
            wrapped(QStringLiteral("\u2022  ") + qs(check), f, pdfLeft, pdfWidth, 3);
            m_y += 3;
        }
    }

    QString footerText() const {
        return QStringLiteral("Cardwise \u00b7 ") + qs(m_report.rateBasisSummary()) + " \u00b7 " +
               number(m_report.project.headroom * 100, 1) + "% headroom on top \u00b7 decimal GB/TB \u00b7 rate data " +
               qs(m_report.header.dataBuilt) + " \u00b7 Reelkit " + qs(m_report.header.appVersion);
    }
    QFont footerFont() const { return font(8, QFont::Normal); }

    // The footer's lines as each page shows them. A footer longer than the
    // room below the body shows its first lines and says where the rest is;
    // the rest follows the body on the last pages (footerRest()).
    void layFooter() {
        const auto f = footerFont();
        // The 660 must match the width that footer() and footerRest() draw with, or lines broken
        // here would wrap again.
        const QStringList all = lines(footerText(), f, 660);
        const double lineHeight = lineSpacing(f);
        const auto room = static_cast<qsizetype>(std::floor((pdfPageHeight - pdfFooterBottom - pdfFooterY) / lineHeight));
        if (all.size() <= room) {
            m_footerLines = all;
            return;
        }
        // One line is given up for the notice. With a line height of 9.5 the 40 points hold four
        // lines, so a footer of six keeps three, adds the notice and leaves three for the end of
        // the report.
        const auto kept = std::max<qsizetype>(room - 1, 0);
        m_footerLines = all.mid(0, kept);
        m_footerLines << QStringLiteral("(the footer continues at the end of the report)");
        // Joined without a separator, since the pieces are cut directly one after another and keep
        // the spaces they were broken at.
        m_footerRest = all.mid(kept).join(QString());
    }

    // Draws at fixed positions and leaves m_y alone, so it can be called at any point of a page.
    void footer() {
        const auto f = footerFont();
        const double lineHeight = lineSpacing(f);
        double y = pdfFooterY;
        for (const auto& line : m_footerLines) {
            draw(line, f, m_muted, {pdfLeft, y, 660, std::ceil(lineHeight)});
            y += lineHeight;
        }
        const QString page = QStringLiteral("Page %1").arg(m_page);
        // Right-aligned over the full 720, while the footer lines stop at 660, which leaves the
        // last 60 points for the page number.
        draw(page, f, m_muted, {pdfLeft, pdfFooterY, pdfWidth, measure(page, f, pdfWidth, Qt::AlignRight)},
             Qt::AlignRight);
    }

    void footerRest() {
        // Empty whenever the whole footer fitted on each page, and then no extra section appears.
        if (m_footerRest.isEmpty()) return;
        // The heading goes with the text when the text fits on a page.
        const double h = measure(m_footerRest, footerFont(), 660) + 20;
        ensure(h <= pdfBottom - pdfTop ? h : 40);
        heading(QStringLiteral("Footer, continued"));
        wrapped(m_footerRest, footerFont(), pdfLeft, 660, 0, {}, m_muted);
    }

    QPdfWriter& m_device;
    QPainter& m_painter;
    const CardwiseReport& m_report;
    // Top of the next thing to be drawn, in points from the top of the page.
    double m_y = 0;
    int m_page = 0;
    QStringList m_footerLines;
    QString m_footerRest;
    // Holds a value only between tableHeader() and endTable(), so breaks outside a table repeat no
    // column titles.
    std::optional<std::vector<PdfColumn>> m_openTable;
    // The section being drawn, named again on a page it continues on.
    QString m_section;
    // Where this page's own content starts, below what a break repeated.
    double m_pageTop = pdfTop;
    const QColor m_ink = Qt::black;
    const QColor m_muted = QColor::fromRgbF(0.38f, 0.38f, 0.38f);
    const QColor m_rule = QColor::fromRgbF(0.82f, 0.82f, 0.82f);
    const QColor m_accent = QColor::fromRgbF(0.72f, 0.45f, 0.05f);
    const QColor m_problem = QColor::fromRgbF(0.70f, 0.18f, 0.10f);
};

} // namespace

// Builds the document in memory and returns it as raw bytes. It throws RenderError when the buffer
// cannot be opened or painting cannot begin, so a caller gets a full document or an exception.
std::string data(const CardwiseReport& report) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) throw RenderError::contextUnavailable();
    {
        QPdfWriter device(&buffer);
        device.setPageSize(QPageSize(QPageSize::Letter));
        device.setPageOrientation(QPageLayout::Landscape);
        // Without margins the origin is the corner of the page, as the fixed positions above
        // expect.
        device.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        // At 72 dots per inch one drawing unit is one point, so all sizes and positions can be
        // given in points.
        device.setResolution(72);
        device.setTitle(qs(report.header.title()));
        device.setCreator(QStringLiteral("Reelkit Cardwise"));
        QPainter painter;
        if (!painter.begin(&device)) throw RenderError::contextUnavailable();
        PdfWriter(device, painter, report).render();
        // Ending the painter finishes the document, and the scope then destroys the device while
        // the buffer it writes to is still open. The bytes are read only after that.
        painter.end();
    }
    buffer.close();
    return bytes.toStdString();
}

} // namespace reelkit::CardwiseReportPDF
