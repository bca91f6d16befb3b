#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <vector>

class QWidget;

namespace reelkit {

class SettingsStore;

/// Keeps the main window where the user left it: restores the stored client
/// geometry once the window is first shown, refits it when screens change,
/// and stores it again after every move or resize and at quit. Nothing is
/// stored before the restore, and nothing while in full screen. On Wayland,
/// where windows cannot place themselves, only the size comes back.
class MainWindowFramePersistence : public QObject {
    Q_OBJECT

public:
    static constexpr const char* defaultsKey = "Reelkit.mainWindow";

    /// `store` must outlive this object.
    MainWindowFramePersistence(SettingsStore& store, QObject* parent = nullptr);

    /// Binds to a window (the same window again does nothing).
    void attach(QWidget* window);
    void restoreIfNeeded();
    /// Re-fits the window onto the screens as they are now.
    void refit();

    /// The screens' available areas, the primary screen first; tests replace it.
    std::function<std::vector<QRectF>()> visibleScreens;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void saveFrame();
    void applyFrame(const QRectF& frame);
    QSizeF minimumSize() const;

    SettingsStore& m_store;
    QPointer<QWidget> m_window;
    bool m_didRestore = false;
    bool m_applyingFrame = false;
};

} // namespace reelkit
