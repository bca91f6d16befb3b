/*
 * Draws ranked candidates as a column of painted rows under a heading. The heading and the rows
 * share one cell painter and one set of column widths, which keeps their columns aligned.
 * setCandidates cuts the list to the limit, rebuilds the row widgets if something changed and
 * settles the layout at once. A click does not change the table itself: it emits the wanted
 * selection, and the highlight follows when the caller passes that selection back to
 * setCandidates.
 */
#include "rf/views/FreqCandidateTable.h"

#include <cmath>

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "design/DSTokens.h"
#include "platform/QtText.h"
#include "platform/TextFormat.h"
#include "rf/views/FreqFormat.h"
#include "design/DSText.h"

namespace reelkit {

namespace {

using CandidateStatus = FreqCandidateAnalyzer::Status;

// The sum of columnWidths, 490, plus 4 of padding for each of the eight cells, 32. It must be
// changed together with the widths.
constexpr int candidateRowWidth = 522;

// The cells of a row, each in its fixed box, padded 2 left and right.
void candidatePaintCells(QPainter& painter, const std::array<QString, 8>& cells, double top,
                         double height, const QFont& font, const QColor& color,
                         const QFont& lastFont, const QColor& lastColor, int lastIndex) {
    // The left edge of the current cell, padding included. The first cell's text box runs from 2
    // to 132, the second cell starts at 134 and its box at 136.
    double x = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int width = FreqCandidateTable::columnWidths[i];
        // The cell at lastIndex takes the second font and colour. The candidate rows pass 6, the
        // STATUS column; the heading passes -1, which matches no cell.
        const bool special = static_cast<int>(i) == lastIndex;
        painter.setFont(special ? lastFont : font);
        painter.setPen(special ? lastColor : color);
        const Qt::Alignment align = (i == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
        painter.drawText(QRectF(x + 2, top, width, height), align | Qt::TextSingleLine, cells[i]);
        x += width + 4;
    }
}

QFont candidateHeadingFont() {
    return DS::Font::system(9.5, QFont::DemiBold);
}

// The heading row of the table.
class FreqCandidateHeading final : public QWidget {
public:
    FreqCandidateHeading() {
        // The font height is rounded up and 6 is added, 3 above and 3 below the text, which is why
        // painting starts at 3 and uses the height less 6. A font height of 11.4 gives 18.
        setFixedSize(candidateRowWidth,
                     static_cast<int>(std::ceil(QFontMetricsF(candidateHeadingFont()).height())) +
                         6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        candidatePaintCells(painter, FreqCandidateTable::headings(), 3, height() - 6,
                            candidateHeadingFont(), DS::Color::text3(), candidateHeadingFont(),
                            DS::Color::text3(), -1);
    }
};

} // namespace

// The order must match columnWidths and cellTexts, since the painter pairs them by index. The
// texts are built on the first call and then reused.
const std::array<QString, 8>& FreqCandidateTable::headings() {
    static const std::array<QString, 8> texts{QStringLiteral("RANGE"),  QStringLiteral("WIDTH"),
                                              QStringLiteral("AVG"),    QStringLiteral("PEAK"),
                                              QStringLiteral("OCC"),    QStringLiteral("AGE"),
                                              QStringLiteral("STATUS"), QStringLiteral("RANK")};
    return texts;
}

QString FreqCandidateTable::statusWord(CandidateStatus status) {
    switch (status) {
    case CandidateStatus::clear:
        return QStringLiteral("Clear");
    case CandidateStatus::caution:
        return QStringLiteral("Caution");
    case CandidateStatus::busy:
        return QStringLiteral("Busy");
    case CandidateStatus::stale:
        return QStringLiteral("Stale");
    case CandidateStatus::partial:
        return QStringLiteral("Partial");
    // Leaves the switch for the return below, which also covers a value outside the enum.
    case CandidateStatus::unmeasured:
        break;
    }
    return QStringLiteral("Unmeasured");
}

QColor FreqCandidateTable::statusColor(CandidateStatus status) {
    switch (status) {
    case CandidateStatus::clear:
        return DS::Color::ok();
    case CandidateStatus::caution:
        return DS::Color::accent();
    case CandidateStatus::busy:
        return DS::Color::err();
    case CandidateStatus::stale:
        return DS::Color::text3();
    case CandidateStatus::partial:
        return DS::Color::pink();
    case CandidateStatus::unmeasured:
        break;
    }
    return DS::Color::text4();
}

std::array<QString, 8> FreqCandidateTable::cellTexts(const FreqCandidateAnalyzer::Candidate& c) {
    // A level that is not a number means there is nothing to show, and becomes a dash.
    const auto level = [](double value) {
        return std::isnan(value) ? QStringLiteral("\u2014") : qs(fixedDecimal(value, 0));
    };
    // The order is that of the headings. Occupancy is a fraction, so 0.25 reads as 25%, and it is
    // a dash for an unmeasured window, where a percentage would look like a measurement.
    return {qs(FreqFormat::mhz(c.startMHz) + "\u2013" + FreqFormat::mhz(c.endMHz)),
            qs(fixedDecimal(c.endMHz - c.startMHz, 0) + " MHz"),
            level(c.averageDB),
            level(c.peakDB),
            c.status == CandidateStatus::unmeasured ? QStringLiteral("\u2014")
                                                    : qs(fixedDecimal(c.occupancy * 100, 0) + "%"),
            qs(FreqFormat::age(c.ageSeconds)),
            statusWord(c.status),
            QStringLiteral("#") + QString::number(c.rank)};
}

// The texts and the status colour are worked out once here, so a row never follows later changes
// to its candidate; the table replaces it instead.
FreqCandidateRow::FreqCandidateRow(const FreqCandidateAnalyzer::Candidate& candidate, bool selected,
                                   QWidget* parent)
    : QAbstractButton(parent)
    , m_id(candidate.id())
    , m_selected(selected)
    , m_cells(FreqCandidateTable::cellTexts(candidate))
    , m_statusColor(FreqCandidateTable::statusColor(candidate.status)) {
    setCursor(Qt::PointingHandCursor);
    // The row can be reached with the Tab key, but a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The cells are painted rather than made of labels, so assistive tools need a name set by
    // hand: the frequency range.
    DS::setAccessibleName(this, m_cells[0]);
}

// With the Fixed size policy this hint is the row's actual size. Its width equals the heading's.
QSize FreqCandidateRow::sizeHint() const {
    return {candidateRowWidth,
            static_cast<int>(std::ceil(QFontMetricsF(DS::Font::monoSmall()).height())) + 6};
}

void FreqCandidateRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The highlight is filled first so that the text lands on top of it.
    if (m_selected) {
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(rounded, DS::Color::accentSoft());
    }
    candidatePaintCells(painter, m_cells, 3, height() - 6, DS::Font::monoSmall(),
                        DS::Color::text1(), DS::Font::system(9.5, QFont::DemiBold), m_statusColor,
                        6);
}

FreqCandidateTable::FreqCandidateTable(QWidget* parent)
    : QWidget(parent) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(2);
    // The layout fixes the table to its size hint, so the table's height follows the number of
    // rows and callers can read it.
    m_column->setSizeConstraint(QLayout::SetFixedSize);
    // The heading stays the first item for the table's lifetime. Rows are appended after it, and
    // setCandidates removes only those in m_rows.
    m_column->addWidget(new FreqCandidateHeading);
}

void FreqCandidateTable::setCandidates(
    const std::vector<FreqCandidateAnalyzer::Candidate>& candidates,
    const std::optional<std::string>& selectedID, std::size_t limit) {
    // With 14 candidates and a limit of 10 the first 10 are copied; with 3, all 3. The smaller
    // number keeps the end iterator inside the list.
    std::vector<FreqCandidateAnalyzer::Candidate> shown(
        candidates.begin(),
        candidates.begin() + static_cast<std::ptrdiff_t>(std::min(limit, candidates.size())));
    // An unchanged list and selection keep the existing row widgets, and with them any keyboard
    // focus. This matters because the caller may pass the same data repeatedly.
    if (shown == m_shown && selectedID == m_selected && m_rows.size() == shown.size()) return;
    m_shown = std::move(shown);
    m_selected = selectedID;
    // A row may be the sender of the click that led here: let it finish first.
    for (FreqCandidateRow* row : m_rows) {
        // Deletion waits for the event loop, so the old row is taken out of the layout and hidden
        // now. Otherwise it would still count towards the height and stay visible beside the new
        // rows.
        m_column->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    for (const auto& candidate : m_shown) {
        // With no selection this comparison is false for each row. A selected ID beyond the limit
        // is remembered but highlights nothing.
        auto* row = new FreqCandidateRow(candidate, selectedID == candidate.id());
        connect(row, &FreqCandidateRow::clicked, this, [this, id = candidate.id()] {
            // m_selected is read at the time of the click: a click on the row already selected
            // asks for no selection, any other asks for its own ID.
            Q_EMIT selectionEdited(m_selected == id ? std::nullopt
                                                    : std::optional<std::string>(id));
        });
        m_column->addWidget(row);
        // Shown now, not on the next pass of the event loop: until then the
        // layout leaves it out and the caller would size the table without it.
        row->show();
        m_rows.push_back(row);
    }
    // Runs the layout now instead of on a later event, so the table's height already fits the new
    // rows when this returns.
    m_column->activate();
}

} // namespace reelkit
