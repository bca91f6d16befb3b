#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/SettingsStore.h"
#include "labels/view_model/TagsmithViewModel.h"
#include "printing/FakeUsbBackend.h"
#include "project/ProjectSettings.h"
#include "support/FakeDialogService.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace reelkit::test {

/// Mounted volumes as a test sets them.
class FakeVolumes final : public TagsmithVolumeProviding {
public:
    std::vector<TagsmithMountedVolume> volumes;
    int calls = 0;
    std::vector<TagsmithMountedVolume> mountedVolumes() override {
        ++calls;
        return volumes;
    }
};

inline TagsmithMountedVolume volumeNamed(std::string name, std::optional<std::string> path = {},
                                         std::optional<std::int64_t> capacity = {}) {
    TagsmithMountedVolume volume;
    volume.name = std::move(name);
    volume.path = std::move(path);
    volume.capacityBytes = capacity;
    volume.sourceDescription = "mountinfo";
    return volume;
}

/// A label view model over temporary settings, fake volumes and panels, the
/// real export backend and a fake USB bus. Nothing is built until model().
class TagsmithViewModelFixture : public ::testing::Test {
protected:
    TagsmithViewModelFixture() {
        project.job = "1234";
        project.client = "Nightfall";
        project.project = "Acme";
        project.selectedDates = {"2025-03-03", "2025-03-07"};
    }

    SettingsStore& store() {
        if (!m_store)
            m_store = std::make_unique<SettingsStore>(
                defaults, SettingsStore::Locations{dir / "support", dir / "home"});
        return *m_store;
    }

    TagsmithViewModel::Dependencies dependencies() {
        TagsmithViewModel::Dependencies deps;
        deps.projectSettings = [this] { return project; };
        deps.volumes = volumes;
        deps.exporter = std::make_shared<TagsmithExportBackend>();
        deps.syncJobs = [this] { return syncJobs; };
        deps.usb = bus.usb();
        deps.volumeRoots = VolumePaths({"/media/u"});
        deps.startVolumePolling = false;
        deps.logScheduler = scheduler;
        return deps;
    }

    TagsmithViewModel& model() {
        if (!m_model)
            m_model = std::make_unique<TagsmithViewModel>(store(), dialogs, dependencies());
        return *m_model;
    }

    void rebuild() {
        m_model.reset();
        m_store.reset();
    }

    /// The committed log lines as (severity, message).
    std::vector<std::pair<LogSeverity, std::string>> logLines() {
        scheduler->advance(std::chrono::milliseconds(60));
        std::vector<std::pair<LogSeverity, std::string>> lines;
        for (const auto& line : model().log().lines())
            lines.emplace_back(line.severity, line.message.toStdString());
        return lines;
    }

    std::vector<std::string> logMessages() {
        std::vector<std::string> messages;
        for (const auto& [severity, message] : logLines())
            messages.push_back(message);
        return messages;
    }

    bool logged(LogSeverity severity, const std::string& message) {
        for (const auto& line : logLines())
            if (line.first == severity && line.second == message) return true;
        return false;
    }

    /// Adds a drive of `copy` and names it.
    Uuid addNamed(const std::string& name, Copy copy = Copy::master) {
        model().addDrive(copy);
        const Uuid id = model().settings().set.drives.back().id;
        model().updateDriveName(id, name);
        return id;
    }

    std::vector<std::string> stems() {
        std::vector<std::string> result;
        for (const auto& label : model().renderedLabels())
            result.push_back(label.id());
        return result;
    }

    TempDir dir;
    MemoryUserDefaults defaults;
    FakeDialogService dialogs;
    ProjectSettings project;
    std::shared_ptr<FakeVolumes> volumes = std::make_shared<FakeVolumes>();
    std::vector<TagsmithSyncImportJob> syncJobs;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    FakeUsbClock usbClock;
    FakeUsbBus bus{usbClock};

private:
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<TagsmithViewModel> m_model;
};

} // namespace reelkit::test
