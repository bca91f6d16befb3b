#pragma once

#include <QScrollArea>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace reelkit {

/// The head of a module page: title, optional subtitle, action controls at
/// the trailing end, and a hairline rule across the page.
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

private:
    QLabel* m_title;
    QLabel* m_subtitle;
    QHBoxLayout* m_actions;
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

} // namespace reelkit
