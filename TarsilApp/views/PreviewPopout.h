#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

class QShortcut;

namespace tarsil::app {

class PreviewPanel;
class ProjectViewModel;

/// Owns one top-level window of a kind, so that at most one is open. While
/// the window is open it holds the view model (weakly) with its "window
/// open" flag raised; Esc closes the window unless it is in full screen.
/// Windows open at 80 % of the available screen's width and 85 % of its
/// height, in the tool's dark palette.
class PopoutWindowController : public QObject {
    Q_OBJECT

public:
    /// The available area of the screen the window opens on; none without
    /// a screen (tests can set a fixed one).
    using ScreenArea = std::function<std::optional<QSizeF>()>;

    ~PopoutWindowController() override;

    /// Opens the window, or brings the open one forward.
    void show(ProjectViewModel& model);
    QWidget* window() const { return m_window; }
    /// Toggles full screen of the open window; nothing while closed.
    void toggleFullScreen();
    void setScreenArea(ScreenArea area) { m_screenArea = std::move(area); }

    /// 80 % by 85 % of the available area, or of 1440 x 900 without one.
    static QSizeF contentSize(std::optional<QSizeF> available);

protected:
    struct Kind {
        QString title;
        QSize minimumSize;
    };
    PopoutWindowController(Kind kind, QObject* parent);

    /// The window's content for `model`.
    virtual QWidget* makeContent(ProjectViewModel& model) = 0;
    /// Raises or lowers the view model's flag for this window.
    virtual void setOpenFlag(ProjectViewModel& model, bool open) = 0;
    /// Anything else to undo on the view model when the window closes.
    virtual void didClose(ProjectViewModel&) {}

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closed();

    Kind m_kind;
    QPointer<QWidget> m_window;
    QPointer<ProjectViewModel> m_model;
    QPointer<QShortcut> m_escape;
    ScreenArea m_screenArea;
};

/// The preview in a window of its own ("Cadrio Preview"), at least 720 x 480.
class PreviewPopoutController : public PopoutWindowController {
    Q_OBJECT

public:
    /// The process's one instance, made on first use and kept until the
    /// application object goes (its window is closed before that).
    static PreviewPopoutController& shared();

    explicit PreviewPopoutController(QObject* parent = nullptr);
    /// The preview panel inside the open window.
    PreviewPanel* panel() const;

protected:
    QWidget* makeContent(ProjectViewModel& model) override;
    void setOpenFlag(ProjectViewModel& model, bool open) override;
};

} // namespace tarsil::app
