#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include "rf/FreqCandidateAnalyzer.h"

class QVBoxLayout;

namespace reelkit {

/// One ranked candidate as a compact row of fixed-width cells; clicking it
/// selects it, clicking the selected row again clears the selection.
class FreqCandidateRow : public QAbstractButton {
    Q_OBJECT

public:
    FreqCandidateRow(const FreqCandidateAnalyzer::Candidate& candidate, bool selected,
                     QWidget* parent = nullptr);

    const std::string& candidateID() const { return m_id; }
    bool isSelected() const { return m_selected; }
    const std::array<QString, 8>& cells() const { return m_cells; }
    QColor statusColor() const { return m_statusColor; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_id;
    bool m_selected;
    std::array<QString, 8> m_cells;
    QColor m_statusColor;
};

/// The ranked quiet windows: a heading row and at most `limit` candidate
/// rows in the order given. The selection belongs to the caller.
class FreqCandidateTable : public QWidget {
    Q_OBJECT

public:
    /// Cell widths, RANGE to RANK; each cell is padded 2 left and right.
    static constexpr std::array<int, 8> columnWidths{130, 52, 52, 52, 46, 44, 74, 40};
    static const std::array<QString, 8>& headings();

    explicit FreqCandidateTable(QWidget* parent = nullptr);

    /// Rebuilds the rows when anything shown differs.
    void setCandidates(const std::vector<FreqCandidateAnalyzer::Candidate>& candidates,
                       const std::optional<std::string>& selectedID, std::size_t limit);
    const std::vector<FreqCandidateRow*>& rows() const { return m_rows; }

    /// The eight texts of a candidate's row.
    static std::array<QString, 8> cellTexts(const FreqCandidateAnalyzer::Candidate& candidate);
    static QString statusWord(FreqCandidateAnalyzer::Status status);
    static QColor statusColor(FreqCandidateAnalyzer::Status status);

Q_SIGNALS:
    /// The user's new selection: the clicked row, or none when it was selected.
    void selectionEdited(const std::optional<std::string>& id);

private:
    QVBoxLayout* m_column;
    std::vector<FreqCandidateAnalyzer::Candidate> m_shown;
    std::optional<std::string> m_selected;
    std::vector<FreqCandidateRow*> m_rows;
};

} // namespace reelkit
