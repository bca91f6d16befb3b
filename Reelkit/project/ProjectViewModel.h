#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QObject>
#include <QString>

#include "core/LogBuffer.h"
#include "project/ProjectCalendar.h"
#include "project/ProjectSettings.h"

namespace reelkit {

class DialogService;
class SettingsStore;

/// The project module ("Plotwell"): owns the current project settings and
/// stores every change at once, takes part in the universal settings
/// exchange, previews the first day folder and creates the shoot's folder
/// tree on a worker thread. Main thread only.
class ProjectViewModel : public QObject {
    Q_OBJECT

public:
    /// `store` and `dialogs` must outlive the view model.
    /// @param logScheduler how the log waits; the event loop when null.
    ProjectViewModel(SettingsStore& store, ProjectCalendar calendar, DialogService& dialogs,
                     std::shared_ptr<LogScheduler> logScheduler = nullptr,
                     QObject* parent = nullptr);
    /// Waits for a running creation to finish.
    ~ProjectViewModel() override;

    static constexpr std::string_view previewPlaceholder = "Preview will appear here";

    const ProjectSettings& settings() const noexcept { return m_settings; }
    /// Stores and announces `settings` when it differs from the current one.
    void setSettings(const ProjectSettings& settings);

    LogBuffer& log() noexcept { return m_log; }
    bool isCreating() const noexcept { return m_creating; }
    const ProjectCalendar& calendar() const noexcept { return m_calendar; }

    /// The start-offset field's text: at most two digits.
    const QString& startOffsetText() const noexcept { return m_startOffsetText; }
    /// Keeps the first two digits of `text`; when they read as a number,
    /// stores it clamped to 1...99 as the start offset.
    void setStartOffsetText(const QString& text);
    /// Rewrites the field's text from the stored start offset.
    void syncStartOffsetText();

    std::int64_t startOffsetStepperValue() const noexcept { return m_settings.startOffsetValue; }
    /// Stores `value` as it is and shows it in the field.
    void setStartOffsetStepperValue(std::int64_t value);

    /// The stored shoot days that read as dates, earliest first.
    std::vector<std::chrono::year_month_day> selectedDates() const;
    /// The shoot days as the calendar shows them.
    std::set<std::chrono::year_month_day> dateSelection() const;
    /// Stores `days` as the shoot days, earliest first.
    void setDateSelection(const std::set<std::chrono::year_month_day>& days);

    /// No creation running, an output directory and at least one stored day.
    bool canCreate() const noexcept;
    /// The first day folder's name, or previewPlaceholder without days.
    QString previewName() const;

    void browseOutputDirectory();
    /// Checks the inputs, alerting on the first problem, then starts the
    /// creation on a worker and returns at once.
    void createProject();
    void selectToday();
    void clearDates();

Q_SIGNALS:
    void settingsChanged();
    void isCreatingChanged(bool creating);
    void startOffsetTextChanged();

private:
    std::optional<std::string> snapshotData() const;
    bool applyData(std::string_view data);
    void setCreating(bool creating);
    void alert(const std::string& title, const std::string& message);

    SettingsStore& m_store;
    DialogService& m_dialogs;
    ProjectCalendar m_calendar;
    ProjectSettings m_settings;
    LogBuffer m_log;
    bool m_creating = false;
    QString m_startOffsetText = QStringLiteral("1");
    // Last, so that it is joined before anything the creation uses goes.
    std::jthread m_worker;
};

} // namespace reelkit
