#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QWidget>

#include "core/LogScheduler.h"

namespace tarsil::app {

class ProjectViewModel;

/// Takes the tool's status line away 3 s after a message appears, while the
/// page is shown. A different text starts a new 3 s wait; the same text
/// set again does not. Stopping (the page is left) clears a message that is
/// still the one being timed, so it is gone when the user comes back.
class StatusMessageTimer : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds showFor{3000};

    /// `clock` null: the event loop. `model` must outlive the timer.
    StatusMessageTimer(ProjectViewModel& model, std::shared_ptr<reelkit::LogScheduler> clock,
                       QObject* parent = nullptr);
    ~StatusMessageTimer() override;

    /// Starts timing the current message, or stops as described above.
    void setActive(bool active);
    bool isActive() const { return m_active; }

private:
    void messageChanged();
    void start(const std::string& text);
    /// Cancels the wait; clears the message if it is still the timed text.
    void stop();

    ProjectViewModel& m_model;
    std::shared_ptr<reelkit::LogScheduler> m_clock;
    std::optional<reelkit::LogScheduler::Token> m_task;
    std::string m_taskText;
    bool m_active = false;
};

/// The status line over the bottom of the page: the message in a capsule,
/// drawn over the panes without moving them and never taking a click.
class StatusOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr int bottomGap = 12;

    explicit StatusOverlay(QWidget* parent = nullptr);

    /// Shows `message`, or hides the overlay for none.
    void setMessage(const std::optional<QString>& message);
    QString message() const { return m_message; }
    /// The message as drawn: shortened at the end only where the page is
    /// too narrow for it.
    QString shownText() const;

    QSize sizeHint() const override;
    /// Sizes itself to its text (at most `width`) and sits centred 12 px
    /// above the bottom of a parent `width` × `height`.
    void place(int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_message;
};

} // namespace tarsil::app
