#pragma once

#include <QPushButton>
#include <QWidget>

namespace reelkit {

/// A capsule with a coloured dot (and its soft ring) and a short text,
/// coloured by its state. Painted by hand: a style sheet cannot draw the ring.
class DSStatePill : public QWidget {
    Q_OBJECT

public:
    enum class State { ok, idle, warn, err };

    DSStatePill(const QString& text, State state, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    /// A new text is announced to a screen reader while the pill shows
    /// (the state of the page in view): `announcement` where given, else
    /// the text after the label of the section that holds the pill.
    void setText(const QString& text, const QString& announcement = {});
    /// The same without telling a reader: for a text that another
    /// announcement tells at once (a run's result, told with its end).
    void setTextUntold(const QString& text);
    State state() const { return m_state; }
    void setState(State state);

    /// The dot, ring and text colour of a state.
    static QColor colorOf(State state);
    /// The capsule's fill for a state.
    static QColor backgroundOf(State state);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    State m_state;
};

/// A small tappable capsule; `clicked` is its action.
class DSChip : public QPushButton {
    Q_OBJECT

public:
    explicit DSChip(const QString& text, QWidget* parent = nullptr);
};

} // namespace reelkit
