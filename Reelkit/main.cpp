#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "core/AfterFirstFrame.h"
#include "core/AppInfo.h"
#include "app/AppModel.h"
#include "app/OpenFileLimit.h"
#include "app/Relauncher.h"
#include "app/SingleInstanceGuard.h"
#include "design/DSStyle.h"
#include "platform/AppPaths.h"
#include "platform/DialogService.h"
#include "platform/FileManagerRevealer.h"
#include "platform/FontRegistry.h"
#include "platform/LogText.h"
#include "platform/QSettingsUserDefaults.h"
#include "platform/TerminationSignals.h"
#include "self_checks/SelfCheckDispatch.h"
#include "self_checks/SelfCheckModes.h"
#include "update/UpdateCheckModel.h"
#include "update/UpdateWindow.h"
#include "window/MainWindow.h"
#include "window/MainWindowFramePersistence.h"

namespace {

/// Qt aborts when its platform plugin finds no display; say why instead.
bool displayAvailable() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

reelkit::SingleInstanceGuard::ReplaceAnswer askToReplace(const QString& header,
                                                         const QString& message) {
    // On a platform that shows nothing the question would wait forever.
    if (!reelkit::SingleInstanceGuard::dialogsCanBeShown(QGuiApplication::platformName()))
        return reelkit::SingleInstanceGuard::ReplaceAnswer::couldNotAsk;
    QMessageBox box(QMessageBox::Warning, header, message);
    box.setTextFormat(Qt::PlainText);
    auto* replace = box.addButton(QStringLiteral("Quit It and Open Reelkit"),
                                  QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(replace);
    box.exec();
    return box.clickedButton() == static_cast<QAbstractButton*>(replace)
               ? reelkit::SingleInstanceGuard::ReplaceAnswer::replace
                                          : reelkit::SingleInstanceGuard::ReplaceAnswer::cancel;
}

} // namespace

int main(int argc, char** argv) {
    using namespace reelkit;
    OpenFileLimit::raise(4096);

    // Self-checks run headless, before anything of the application exists.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (const auto flag = firstSelfCheckFlag(arguments))
        return runSelfCheck(*flag, selfCheckModes(arguments));

    if (!displayAvailable()) {
        std::fputs("Reelkit needs a graphical display: no X11 or Wayland display was found "
                   "(DISPLAY and WAYLAND_DISPLAY are not set).\n",
                   stderr);
        return 1;
    }

    // The font configuration, which the theme's first font reads, is read
    // beside the toolkit's start so that the first font does not wait for it.
    std::jthread fontConfiguration([] { FontRegistry::prepareConfiguration(); });
    QApplication application(argc, argv);
    // Qt's list of fonts and the theme's families, which need the toolkit,
    // are read beside the guard and the model. Joined before the toolkit
    // ends; a failure here is met again by the theme, which reads them too.
    std::jthread fontFamilies([] {
        try {
            (void)FontRegistry::families();
        } catch (...) {
        }
    });
    QApplication::setOrganizationName(QStringLiteral("Reelkit"));
    QApplication::setApplicationName(QStringLiteral("Reelkit"));
    QApplication::setApplicationVersion(QString::fromStdString(AppInfo::version()));
    // The accessibility bridge, made when the window's first widget is
    // named, waits for the session bus; connected now, beside the guard and
    // the model, it is there by then.
    std::jthread sessionBus([] { QDBusConnection::sessionBus(); });

    auto guardOptions = SingleInstanceGuard::defaultOptions();
    guardOptions.askToReplace = askToReplace;
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    guardOptions.relaunchAfter = [program](pid_t pid) { return Relauncher::relaunch(program, pid); };
    guardOptions.tell = [](const QString& header, const QString& message) {
        if (!SingleInstanceGuard::dialogsCanBeShown(QGuiApplication::platformName())) return;
        QMessageBox box(QMessageBox::Information, header, message);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    SingleInstanceGuard guard(std::move(guardOptions));
    if (const auto status = guard.run(std::cerr)) return *status;

    // A kill, a logout, a closed terminal or Ctrl-C ends the application at
    // once, asking nothing: often no one is at the screen to answer. Only
    // the window's close and Quit ask before stopping copies. Leaving the
    // event loop closes no window, so the close question never shows; the
    // model then stops every copy and waits for it, and the destinations
    // read Interrupted at the next launch. A second signal does not wait
    // for that. Made before the model so that it outlives the model's
    // shutdown.
    TerminationSignals termination({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&termination, &TerminationSignals::received, &application, [&termination] {
        termination.releaseHandlers();
        QCoreApplication::exit(0);
    });
    // What an update cut short left beside this install (a kill or a power
    // cut during its moves, an unpacking never finished) is put right before
    // anything reads the install, and before this run can start another.
    for (const auto& restored :
         UpdateInstaller::recoverInterrupted(UpdateInstallPolicy::runningInstallFolder()).restored)
        std::cerr << escapeLogControlCharacters(restored) << "\n";
    QSettingsUserDefaults defaults;
    // Also where no window is seen: the settings module's log and a note
    // across the window say it as well.
    if (const auto unreadable = SettingsStore::unreadableFileNote(defaults))
        std::cerr << escapeLogControlCharacters(*unreadable) << "\n";
    if (const auto linked = SettingsStore::linkedFileNote(defaults))
        std::cerr << escapeLogControlCharacters(*linked) << "\n";
    QtDialogService dialogs;
    // Probes, listings and scans the modules start wait for the window's
    // first frame; should that never come (a hidden or minimised start),
    // they go after a while all the same.
    AfterFirstFrame::hold();
    QTimer::singleShot(std::chrono::seconds(2), [] { AfterFirstFrame::release(); });
    AppModel::Options appOptions;
    appOptions.settingsLockNote = guard.settingsLockNote();
    AppModel app(defaults, SettingsStore::Locations{AppPaths::applicationSupport(), AppPaths::home()},
                 dialogs, std::move(appOptions));
    if (const auto& data = app.dataFolderNote()) std::cerr << escapeLogControlCharacters(*data) << "\n";
    // Control surfaces can reach the application before its window opens.
    app.startControlSurfaces();
    // The theme comes after the model, which draws nothing, so that the
    // fonts it asks for have been read beside the model meanwhile.
    DS::applyTheme(application);

    // The updater's one model; a validated build the user did not install
    // is deleted when the application quits, and quitting waits for an
    // install under way.
    UpdateCheckModel updates(defaults, UpdateCheckModel::liveSeams(
                                           &application, [] { QCoreApplication::quit(); },
                                           [](const std::string& installed) {
                                               return Relauncher::relaunch(installed, ::getpid());
                                           }));
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &updates,
                     [&updates] { updates.discardStagedUpdate(); });
    DesktopFileManagerRevealer revealer;

    MainWindow window(app, dialogs);
    // "Check for Updates…" shows the update window, then checks; the
    // window's first show runs the launch check.
    const UpdateWindowServices updateServices = UpdateWindow::liveServices(revealer);
    QObject::connect(&window, &MainWindow::checkForUpdatesRequested, &updates,
                     [&updates, updateServices] { UpdateWindow::checkFromMenu(updates, updateServices); });
    QObject::connect(&window, &MainWindow::firstShown, &updates, [&updates, updateServices] {
        AfterFirstFrame::run(&updates, [&updates, updateServices] {
            UpdateWindow::checkOnLaunch(updates, updateServices);
        });
    });
    MainWindowFramePersistence framePersistence(app.settingsStore());
    framePersistence.attach(&window);
    QObject::connect(&guard, &SingleInstanceGuard::activationRequested, &window,
                     &MainWindow::activate);
    window.show();
    guard.startAnswering();
    return application.exec();
}
