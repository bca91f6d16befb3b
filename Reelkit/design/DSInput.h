#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <optional>

namespace reelkit {

/// A flat one-line text field, 28 high. `edited` is emitted for the user's
/// changes only; setValue() with the current text does nothing, so a
/// two-way binding never loops.
class DSInput : public QLineEdit {
    Q_OBJECT

public:
    struct Options {
        QString placeholder;
        bool monospaced = false;
        /// Right-aligns the text; it does not restrict what can be typed.
        bool numeric = false;
        /// Exactly this wide; without it the field fills the row.
        std::optional<int> width;
    };

    explicit DSInput(QWidget* parent = nullptr);
    explicit DSInput(const Options& options, QWidget* parent = nullptr);

    void setValue(const QString& text);
    /// How wide the field must be to show `text` whole.
    int widthFor(const QString& text) const;
    /// From now on the field asks to be as wide as its text (its
    /// placeholder while it is empty) needs, from `least` up to `most`; a
    /// layout may give it less, down to `least`. Where the field does not
    /// show its whole text the tool tip shows it, else `help`. Call again
    /// after a new placeholder.
    void fitToText(int least, int most, const QString& help = {});

    /// Takes at most `count` characters (Unicode code points, as stored
    /// texts count them), unlike setMaxLength(), which counts UTF-16 units
    /// and so halves the room for emoji and other characters beyond the
    /// Basic Multilingual Plane. Typed or pasted text past it is cut,
    /// never inside a character.
    void setMaxCharacters(int count);
    /// A path field: while the user is not editing it, a text too long
    /// for it is shown shortened in the middle, so that both ends (the
    /// drive and the folder that tell two paths apart) stay in view, and
    /// the tool tip holds it whole. Editing shows the whole text.
    void setShortenedInMiddle(bool on);
    /// Path fields shown together (a task's destinations): where this one
    /// is shortened, the part of its path that tells it from theirs stays
    /// in view rather than its plain middle, so that paths alike at both
    /// ends still read apart. Replaces any fields set before; a field that
    /// goes away is passed over.
    void setShortenedApartFrom(const QList<DSInput*>& others);
    /// Makes each of `fields` a path field shortened apart from the others.
    static void shortenApart(const QList<DSInput*>& fields);
    /// What the field draws of its text when shortened; null when it
    /// draws its text as a line edit does.
    QString shortenedText() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void edited(const QString& text);
    /// Focus entered (true) or left (false) the field.
    void focusChanged(bool focused);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Fit {
        int least = 0;
        int most = 0;
        QString help;
    };

    void updateTextColor();
    int fittedWidth() const;
    void refit();
    void updateFitTip();

    std::optional<Fit> m_fit;
    bool m_shortenedInMiddle = false;
    QList<QPointer<DSInput>> m_apartFrom;
    QList<QMetaObject::Connection> m_apartWatch;
    /// The tool tip set for a shortened path, given way to any other.
    QString m_shortenedTip;
};

/// A read-only value box the size of a DSInput: the value (or the
/// placeholder while it is empty) on one line, shortened in the middle so
/// both ends of a long path stay visible; the shown text is selectable.
class DSValueField : public QLabel {
    Q_OBJECT

public:
    struct Options {
        QString placeholder;
        bool monospaced = false;
        std::optional<int> width;
    };

    explicit DSValueField(const QString& value = {}, QWidget* parent = nullptr);
    DSValueField(const QString& value, const Options& options, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const { return m_value; }
    /// What the box shows at its current width.
    QString shownText() const { return text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QString m_value;
    QString m_placeholder;
};

} // namespace reelkit
