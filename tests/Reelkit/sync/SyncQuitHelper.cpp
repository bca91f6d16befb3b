// The application core running one slot, quitting on SIGTERM or SIGINT as
// the application does: what the quit tests send their signals to.
//
// sync_quit_helper COPIER SOURCE DESTINATION WORKDIR [RSYNC] [--full] [--also=DESTINATION]...
//                  [--kill-at=WHEN]
// COPIER is rsync, native or inline; --full compares whole files (rsync);
// --also adds a destination, run after the ones before it. Prints "copying"
// once the copy shows, then "ended" after the view model has gone. With
// --kill-at the process kills itself (a crash, a power cut) at that moment
// of its last destination's run: "step-N" once its seal took write step N,
// "sealed" once the generation is written, "last-look" just before the
// run's word.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>

#include "core/SettingsStore.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "sync/SyncViewModel.h"

int main(int argc, char** argv) {
    using namespace reelkit;
    namespace fs = std::filesystem;
    if (argc < 5) return 2;
    const std::string copier = argv[1];
    const fs::path work = argv[4];

    QCoreApplication application(argc, argv);
    TerminationSignals termination({SIGTERM, SIGINT});
    QObject::connect(&termination, &TerminationSignals::received, &application, [] { QCoreApplication::quit(); });

    MemoryUserDefaults defaults;
    SettingsStore store(defaults, SettingsStore::Locations{work / "support", work / "home"},
                        [] { return std::chrono::system_clock::time_point{}; });
    test::FakeDialogService dialogs;
    auto rsync = RsyncRunner::discover({}, std::chrono::seconds(5));
    bool full = false;
    std::string killAt;
    std::vector<std::string> destinations{argv[3]};
    for (int i = 5; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--full") full = true;
        else if (argument.starts_with("--kill-at=")) killAt = argument.substr(10);
        else if (argument.starts_with("--also=")) destinations.push_back(argument.substr(7));
        else if (rsync) rsync->url = argument;
    }
    {
        SyncViewModel model(store, dialogs, [rsync] { return rsync; });
        model.setRsyncResolver([rsync](const SyncSettings&) { return rsync; });
        auto settings = model.settings();
        settings.sync1Source = argv[2];
        settings.sync1Destinations = destinations;
        settings.sync1DestinationsEnabled.assign(destinations.size(), true);
        settings.simultaneousSyncEnabled = false;
        settings.setVerification(copier == "inline" ? SyncVerification::inline_
                                 : full             ? SyncVerification::full
                                                    : SyncVerification::quick);
        settings.useNativeCp = copier == "native";
        settings.sealDestinationsEnabled = true;
        settings.dateMismatchWarningEnabled = false;
        settings.globalLoggingEnabled = false;
        model.setSettings(settings);
        model.refreshRestingStates();

        if (!killAt.empty())
            model.setRunMomentHook([killAt, last = destinations.size() - 1](int, std::size_t index, SyncRunMoment moment,
                                                                            std::int64_t told) {
                const bool now =
                    index == last &&
                    ((moment == SyncRunMoment::sealWriteStep && killAt == "step-" + std::to_string(told)) ||
                     (moment == SyncRunMoment::sealed && killAt == "sealed") ||
                     (moment == SyncRunMoment::lastLook && killAt == "last-look"));
                if (now) ::kill(::getpid(), SIGKILL);
            });
        bool announced = false;
        QObject::connect(&model, &SyncViewModel::slotStatesChanged, &model, [&](int slot) {
            if (slot != 1 || announced || !model.slotStates()[0][0].is<SyncJobState::Copying>()) return;
            announced = true;
            std::puts("copying");
            std::fflush(stdout);
        });
        QObject::connect(&model, &SyncViewModel::slotRunFinished, &application, [] { QCoreApplication::quit(); });
        if (!model.runSlot(1, false).isStarted()) return 3;
        application.exec();
    }
    std::puts("ended");
    std::fflush(stdout);
    return 0;
}
