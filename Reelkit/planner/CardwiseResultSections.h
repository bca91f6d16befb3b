#pragma once

#include <string>
#include <vector>

#include <QStringList>

#include "design/DSSection.h"
#include "planner/CardwiseFormat.h"
#include "planner/CardwiseViewModel.h"

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace reelkit {

class DSMutedNote;

/// Lines of text cells under a header: the first cell 200 wide, the others
/// 140, or as wide as their title. In a narrower table the figures give up
/// their spare room first, then the first cell, whose text then takes more
/// lines (a word too long for it breaks inside); no text is cut or
/// shortened. In a wider one, a name or list that
/// would take more than one line takes the line's spare room. Lines are kept
/// by position and only their texts change. A list column breaks its lists
/// only after a separator (setListColumn).
class CardwiseTextTable : public QWidget {
    Q_OBJECT

public:
    CardwiseTextTable(const QStringList& titles, QWidget* parent = nullptr);

    /// Cells of `column` hold lists joined by `separator`; too long for
    /// the column, they go on over more lines. Set before the first lines.
    void setListColumn(int column, const QString& separator) {
        m_listColumn = column;
        m_listSeparator = separator;
    }
    void setLines(const std::vector<QStringList>& lines);
    /// The texts shown, line by line (for tests and the page's own checks).
    std::vector<QStringList> lines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int spacing = 4;
    /// The most room a name or list column keeps for its longest word:
    /// a longer word breaks inside itself where the table has no more.
    static constexpr int leastWordWidth = 110;

    /// Whether the cells of `column` wrap their text (the name and the list).
    bool wraps(int column) const;
    /// The least width of each column: its title, every figure whole, and
    /// the longest word of a name or item of a list, as far as the
    /// column's own width and leastWordWidth go.
    std::vector<int> leastWidths() const;
    /// The width each name or list column needs to show its longest text on
    /// one line (0 for the figures).
    std::vector<int> wholeWidths() const;
    std::vector<int> widthsFor(int width) const;
    int nominalWidth() const;
    int lineHeight(const std::vector<QLabel*>& cells, const std::vector<int>& widths) const;
    void place();

    QWidget* m_header;
    int m_cells;
    std::vector<int> m_widths;
    std::vector<QLabel*> m_titles;
    std::vector<std::vector<QLabel*>> m_lines;
    std::vector<QStringList> m_texts;
    int m_listColumn = -1;
    QString m_listSeparator;
};

/// The Totals section: six fact boxes, the per-show table with two or more
/// shows, and the card pull list. A fact that leaves cameras out (no rate,
/// no card) says beneath it how many cameras it takes in.
class CardwiseTotalsSection : public DSSection {
    Q_OBJECT

public:
    explicit CardwiseTotalsSection(const CardwiseNumberStyle& style, QWidget* parent = nullptr);

    void refresh(const CardwiseSettings& settings, const CardwiseRateTable& table, const CardwiseResult& result,
                 std::int64_t cameraCount, const CardwiseViewModel& model);

private:
    struct Fact {
        QLabel* title = nullptr;
        QLabel* value = nullptr;
        QLabel* caption = nullptr;
    };

    CardwiseNumberStyle m_style;
    QLabel* m_showCount = nullptr;
    std::vector<Fact> m_facts;
    QWidget* m_perShowBlock = nullptr;
    CardwiseTextTable* m_perShow = nullptr;
    DSMutedNote* m_noCards = nullptr;
    CardwiseTextTable* m_pullList = nullptr;
};

/// The Checks section: the checks in their order (or the all-clear line, or
/// a note while there are no cameras), then what the rates are, worded
/// from the rate table that is loaded.
class CardwiseChecksSection : public DSSection {
    Q_OBJECT

public:
    explicit CardwiseChecksSection(const CardwiseNumberStyle& style = {}, QWidget* parent = nullptr);

    void refresh(const CardwiseRateTable& table, bool hasCameras, const std::vector<CardwiseViewModel::Check>& checks);

    /// What the rates shown are: how many rows the table holds, for which
    /// makers' cameras, and how many of them are verified, derived, gross
    /// or unverified, all counted from the table; says only what holds for
    /// the rows and cards it has.
    static std::string rateNote(const CardwiseRateTable& table, const CardwiseNumberStyle& style = {});

private:
    struct Line {
        QWidget* line = nullptr;
        QLabel* icon = nullptr;
        QLabel* text = nullptr;
    };

    void setLine(std::size_t index, const QString& icon, const QColor& color, const QString& text);

    DSMutedNote* m_noCameras = nullptr;
    QVBoxLayout* m_lineColumn = nullptr;
    std::vector<Line> m_lines;
    DSMutedNote* m_rateNote = nullptr;
    CardwiseNumberStyle m_style;
};

} // namespace reelkit
