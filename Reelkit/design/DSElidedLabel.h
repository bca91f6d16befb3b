#pragma once

#include <QLabel>
#include <QString>

namespace reelkit {

/// One line of plain text shortened in the middle to the width it gets, so
/// that both ends of a long path or name stay readable; the tool tip then
/// holds the whole text. It asks for the whole text's width and accepts any.
class DSElidedLabel : public QLabel {
public:
    explicit DSElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const noexcept { return m_full; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_full;
};

} // namespace reelkit
