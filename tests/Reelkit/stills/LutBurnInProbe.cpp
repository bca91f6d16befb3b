// A stand-in LUT burn-in page for the metadata-module tests: lists the
// stills given as a drop would and prints one line per still once its facts
// are read, "info WxH" or "failed MESSAGE". Copied into a folder of its own,
// it looks for the module there first, as the real program does.
//   lut_burn_in_probe DATA_FOLDER STILL...
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <iostream>

#include "platform/DialogService.h"
#include "stills/lut_burn_in/LutBurnInViewModel.h"

using namespace reelkit;

namespace {

class ProbeOwner final : public LutBurnInSettingsOwner {
public:
    LutBurnInSettings settings;
    const LutBurnInSettings& lutBurnInSettings() const override { return settings; }
    void setLutBurnInSettings(const LutBurnInSettings& next) override { settings = next; }
    void onLutBurnInSettingsChanged(QObject*, std::function<void()>) override {}
};

class ProbeDialogs final : public DialogService {
public:
    std::optional<std::filesystem::path> chooseFileToOpen(const FilePanelRequest&) override { return {}; }
    std::vector<std::filesystem::path> chooseFilesToOpen(const FilePanelRequest&) override { return {}; }
    std::optional<std::filesystem::path> chooseFileToSave(const FilePanelRequest&) override { return {}; }
    std::optional<std::filesystem::path> chooseFolder(const FilePanelRequest&) override { return {}; }
    std::optional<std::filesystem::path> chooseFileOrFolder(const FilePanelRequest&) override { return {}; }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 64;
    QCoreApplication application(argc, argv);
    ProbeOwner owner;
    ProbeDialogs dialogs;
    LutBurnInSetup setup;
    setup.dataFolder = std::filesystem::path(argv[1]);
    LutBurnInViewModel model(owner, dialogs, setup);
    std::vector<std::filesystem::path> stills(argv + 2, argv + argc);
    model.addPaths(stills);
    const auto waiting = [&] {
        return std::any_of(model.jobs().begin(), model.jobs().end(), [](const LutBurnInJob& job) {
            return std::holds_alternative<LutBurnInJob::Pending>(job.status) && !job.info;
        });
    };
    QElapsedTimer timer;
    timer.start();
    while (waiting() && timer.elapsed() < 20'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    for (const auto& job : model.jobs()) {
        if (const auto* failed = std::get_if<LutBurnInJob::Failed>(&job.status))
            std::cout << "failed " << failed->message << "\n";
        else if (job.info)
            std::cout << "info " << job.info->pixelSize.width << "x" << job.info->pixelSize.height << "\n";
        else
            std::cout << "unread\n";
    }
    return 0;
}
