#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TarsilApp/ProjectViewModel.h"
#include "cameras/CameraDatabase.h"
#include "export/FileNaming.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"

namespace tarsil::app::test {

/// Records every autosave write; optionally holds the first one until
/// released, to stand for a slow disk.
class RecordingWriter {
public:
    struct Write {
        std::filesystem::path path;
        std::string bytes;
    };

    ProjectViewModel::FileWriter function() {
        return [this](const std::filesystem::path& path, std::string_view bytes) {
            std::unique_lock lock(m_mutex);
            if (m_holdFirst && m_writes.empty()) {
                m_started = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_released; });
            }
            m_writes.push_back({path, std::string(bytes)});
        };
    }
    void holdFirstWrite() { m_holdFirst = true; }
    void waitUntilFirstWriteStarted() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_started; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    std::vector<Write> writes() {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holdFirst = false;
    bool m_started = false;
    bool m_released = false;
    std::vector<Write> m_writes;
};

/// A view model on a manual clock, autosaving (when asked) into a fresh
/// folder through a recording writer.
struct ViewModelHarness {
    reelkit::test::TempDir dir;
    std::shared_ptr<reelkit::test::ManualScheduler> scheduler = std::make_shared<reelkit::test::ManualScheduler>();
    RecordingWriter writer;

    std::filesystem::path autosaveFile() const { return dir / "TarsilFrameLineTool" / "autosave.json"; }

    /// `realFiles` writes through the atomic file write instead of the recorder.
    ProjectViewModel::Options options(bool autosave = true, bool realFiles = false) {
        ProjectViewModel::Options options;
        if (autosave) {
            std::filesystem::create_directories(autosaveFile().parent_path());
            options.autosaveFile = autosaveFile();
        }
        options.scheduler = scheduler;
        if (!realFiles) options.writeFile = writer.function();
        return options;
    }

    std::unique_ptr<ProjectViewModel> make(std::optional<ProjectState> initial = std::nullopt,
                                           bool autosave = false) {
        auto model = std::make_unique<ProjectViewModel>(std::move(initial), options(autosave));
        settle(*model);
        return model;
    }

    /// Lets every pending render and autosave run.
    void settle(ProjectViewModel& model) {
        scheduler->advance(std::chrono::seconds(2));
        model.waitForAutosaveWrites();
    }
};

/// The catalogue's default set-up with its file name.
inline ProjectState defaultSetup() { return CameraDatabase::defaultState(&FileNaming::compose); }

/// A set-up of the camera's first mode and raster; nothing changed besides.
inline ProjectState setupFor(const std::string& cameraID, double squeeze = 1.0) {
    ProjectState state = defaultSetup();
    const auto* camera = CameraDatabase::camera(cameraID);
    if (!camera) return state;
    state.cameraID = camera->id;
    state.softwareVariantID = camera->defaultSoftwareVariantID();
    const auto& mode = camera->imagerModesFor(state.softwareVariantID).front();
    state.imagerModeID = mode.id;
    state.resolutionID = mode.recordingFormats.front().resolution.id;
    state.codec = mode.recordingFormats.front().codecs.front();
    state.lensSqueeze = squeeze;
    return state;
}

} // namespace tarsil::app::test
