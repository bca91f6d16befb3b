#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QWidget;

namespace reelkit {

/// Makes a widget take folder drops: while a drag of local files hovers over
/// it, an accent border of the given corner radius shows over the widget
/// (always laid out, so nothing moves); a drop hands the distinct folders,
/// in drop order, to the callback. A drop that yields no folder calls
/// nothing; drags without local files are refused and never highlight.
class DirectoryDropTarget : public QObject {
    Q_OBJECT

public:
    using Perform = std::function<void(const QStringList& folders)>;

    DirectoryDropTarget(QWidget* target, double cornerRadius, Perform perform);

    bool isTargeted() const { return m_targeted; }

Q_SIGNALS:
    void targetedChanged(bool targeted);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Highlight;
    void setTargeted(bool targeted);

    QPointer<QWidget> m_target;
    Highlight* m_highlight;
    Perform m_perform;
    bool m_targeted = false;
};

/// Attaches a DirectoryDropTarget to `target`; the target owns it.
DirectoryDropTarget* directoryDropTarget(QWidget* target, double cornerRadius,
                                         DirectoryDropTarget::Perform perform);

} // namespace reelkit
