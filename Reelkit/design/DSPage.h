#pragma once

#include <QScrollArea>
#include <QWidget>
#include <optional>

class QAbstractScrollArea;
class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace reelkit {

class FlowLayout;

/// The head of a module page: title, optional subtitle, action controls at
/// the trailing end, and a hairline rule across the page. Where the actions
/// would squeeze the title or wrap the subtitle past two lines, they move
/// under the title block, where they wrap onto further rows as needed.
class DSPageHead : public QWidget {
    Q_OBJECT

public:
    explicit DSPageHead(const QString& title, std::optional<QString> subtitle = std::nullopt,
                        QWidget* parent = nullptr);

    void setTitle(const QString& title);
    /// Nothing hides the subtitle line entirely.
    void setSubtitle(std::optional<QString> subtitle);
    /// Adds an action control at the trailing end, after those added before.
    void addAction(QWidget* action);

    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    /// True while the actions sit under the title block.
    bool actionsBelow() const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);

    QLabel* m_title;
    QLabel* m_subtitle;
    QBoxLayout* m_row;
    QWidget* m_actionsHolder;
    FlowLayout* m_actions;
};

/// The scrolling body of a module page: a column of sections, 18 apart,
/// with margins that scroll with the content, on the page background.
class DSPageBody : public QScrollArea {
    Q_OBJECT

public:
    explicit DSPageBody(QWidget* parent = nullptr);

    /// Adds `child` below the ones added before; the body takes ownership.
    void addWidget(QWidget* child);
    QWidget* content() const { return m_content; }

private:
    QWidget* m_content;
    QVBoxLayout* m_column;
};

namespace DS {
/// Marks `area` as content that is wider than a page by nature (a table of
/// the columns the user chose): it may scroll sideways, where a page and
/// its parts never do.
void setScrollsSideways(QAbstractScrollArea* area);
bool scrollsSideways(const QAbstractScrollArea* area);
} // namespace DS

} // namespace reelkit
