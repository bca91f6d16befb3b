#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>

namespace reelkit {

namespace DS {
/// A label showing `text` as plain text (never rich text) in `font` and `color`.
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color,
                  QWidget* parent = nullptr);
/// Sets the colour `widget` draws its text in.
void setTextColor(QWidget* widget, const QColor& color);
/// Names `widget` for a screen reader. Qt tells the reader of a new name on
/// every call, and a reader speaks it again where its focus is: a control
/// renamed on each refresh of a page (a run's progress) would be read out
/// over and over. The name is set only when it differs.
void setAccessibleName(QWidget* widget, const QString& name);
/// The same for the description a reader gives after the name.
void setAccessibleDescription(QWidget* widget, const QString& description);
/// Sets the colour `field` draws its text in, and its placeholder's: the
/// same colour at half its opacity.
void setFieldTextColor(QLineEdit* field, const QColor& color);
/// Lays `layout`'s text out in lines at most `width` wide, broken between
/// words and inside a word only where one word alone is wider: `lineStep`
/// apart, or each line its own height when it is 0. Returns their height.
double wrapLines(QTextLayout& layout, double width, double lineStep = 0);
/// `text`, one row of a list, shortened to `width` where it repeats the
/// rows `before` and `after` it (empty for none): the part that tells it
/// from them is kept whole while it fits, and what it shares with them is
/// cut in its middle, so that rows sharing a long start and end still read
/// apart ("Clip/A001C001_R1AB.mxf" and "…C002_R1AB.mxf", not both
/// "Clip/A001…_R1AB.mxf"). Where that part is too wide, or leaves no room
/// for the whole of the shared end, because the rows differ both early and
/// late ("A003C004_R2EC/A003C004_R2EC.mxf" beside "…C003…"), a run of
/// characters that differs from each neighbour is kept whole instead, the
/// last one (in the file name) before the first, and the text on either
/// side of it is cut in its middle ("CLIP…C004_2…mxf"); where not even a
/// pair of runs fits, the run that differs from the row before. Without
/// neighbours, or where not even one run fits with an ellipsis, it is cut
/// in its middle. Never wider than `width`.
QString elideApart(const QString& text, const QString& before, const QString& after,
                   const QFontMetrics& metrics, int width);
/// The same for `text` shown together with `others` (several path fields
/// of one task): the part that tells it from all of them is kept whole
/// while it fits, else one run that differs from each, else the run that
/// differs from the first other it can keep. Texts equal to it, and blank
/// ones, tell nothing apart and are passed over.
QString elideApart(const QString& text, const QStringList& others, const QFontMetrics& metrics, int width);
/// Each of `texts` shortened to `width` apart from all the others.
QStringList elideApart(const QStringList& texts, const QFontMetrics& metrics, int width);
} // namespace DS

/// A hairline across its container, with 10 of space above and below.
class DSDivider : public QWidget {
    Q_OBJECT

public:
    explicit DSDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// Plain text on as many lines as the width it is given makes it take:
/// broken between words, and inside a word only where that word alone is
/// wider (a name typed without spaces), so nothing of it is ever cut or
/// shortened. It asks for its whole text on one line and takes any width
/// down to `least` (or its whole text, where that is narrower).
class DSWrappedText : public QLabel {
    Q_OBJECT

public:
    explicit DSWrappedText(const QFont& font, int least = 0, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int oneLine() const;

    int m_least;
};

/// An explanatory note in small italics; it wraps onto as many lines as it
/// needs and is never cut off.
class DSMutedNote : public QLabel {
    Q_OBJECT

public:
    explicit DSMutedNote(const QString& text, QWidget* parent = nullptr);
};

} // namespace reelkit
