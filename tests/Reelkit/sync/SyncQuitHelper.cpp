// The application core running one slot, quitting on SIGTERM or SIGINT as
// the application does: what the quit tests send their signals to.
//
// sync_quit_helper COPIER SOURCE DESTINATION WORKDIR [RSYNC]
// COPIER is rsync or inline. Prints "copying" once the copy shows, then
// "ended" after the view model has gone.

#include <csignal>
#include <cstdio>
#include <filesystem>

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
    if (rsync && argc > 5) rsync->url = argv[5];
    {
        SyncViewModel model(store, dialogs, [rsync] { return rsync; });
        model.setRsyncResolver([rsync](const SyncSettings&) { return rsync; });
        auto settings = model.settings();
        settings.sync1Source = argv[2];
        settings.sync1Destinations = {argv[3]};
        settings.sync1DestinationsEnabled = {true};
        settings.setVerification(copier == "inline" ? SyncVerification::inline_ : SyncVerification::quick);
        settings.sealDestinationsEnabled = true;
        settings.dateMismatchWarningEnabled = false;
        settings.globalLoggingEnabled = false;
        model.setSettings(settings);
        model.refreshRestingStates();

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
