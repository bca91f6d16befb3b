#pragma once

#include "design/DSSection.h"

class QLabel;
class QTableView;
class QVBoxLayout;

namespace reelkit {

class DSSegmented;
class MHLVerifyFileTable;
class MHLVerifyViewModel;

/// The Scopes section: the verdict, the cancellation notice and one line
/// per verified scope with its seal and caption. Rebuilt when the report
/// changes. `model` must outlive it.
class MHLVerifyScopesSection : public DSSection {
    Q_OBJECT

public:
    explicit MHLVerifyScopesSection(MHLVerifyViewModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    MHLVerifyViewModel& m_model;
    QLabel* m_verdict;
    QWidget* m_content = nullptr;
};

/// The Files section: the filter, the two report buttons and the table of
/// file results, each detail shown whole over as many lines as it needs.
/// `model` must outlive it.
class MHLVerifyFilesSection : public DSSection {
    Q_OBJECT

public:
    explicit MHLVerifyFilesSection(MHLVerifyViewModel& model, QWidget* parent = nullptr);

    QTableView* table() const { return m_table; }
    /// The file path row `row` shows, shortened to its cell.
    QString shownFile(int row) const;

    /// Makes every row in view as tall as its wrapped detail needs, and
    /// the table as tall as its rows.
    void fitShownRows();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitShownRowsSoon();
    /// As tall as the rows, within the table's bounds.
    void fitHeight();

    MHLVerifyViewModel& m_model;
    DSSegmented* m_filter;
    MHLVerifyFileTable* m_rows;
    QTableView* m_table;
    QObject* m_delegate = nullptr;
    bool m_fitPending = false;
};

} // namespace reelkit
