#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

namespace reelkit {

/// One line of plain text shortened in the middle to the width it gets, so
/// that both ends of a long path or name stay readable; the tool tip then
/// holds the whole text. It asks for the whole text's width and accepts any.
/// A hint shown in its place (what to do while there is no path yet) wraps
/// onto further lines instead, and is never shortened.
class DSElidedLabel : public QLabel {
public:
    explicit DSElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    /// Texts shown together with this one (the paths of the other rows of a
    /// list): shortened, it keeps in view what tells it from them.
    void setShortenedApartFrom(const QStringList& others);
    const QString& fullText() const noexcept { return m_full; }
    /// Shows `text` whole, wrapped to the width, until the next setFullText().
    void setHint(const QString& text);
    bool isHint() const noexcept { return m_hint; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_full;
    QStringList m_others;
    bool m_hint = false;
};

} // namespace reelkit
