// A stand-in Reelkit process for the single-instance tests:
//   probe serve LOCK NAME [foreign] [patient]   first copy that finished launching;
//                                  "foreign": answers only another account; "patient":
//                                  gives a copy that connects a minute to ask; prints
//                                  "not answering" when it cannot answer
//   probe hang LOCK NAME [stubborn] first copy that never finishes launching
//   probe second LOCK NAME ANSWER RELAUNCH [foreign]   a second copy (replace|cancel|fail,
//                                  ok|fail); "foreign": trusts another account than its own
// LOCK and NAME "-" take the application's defaults (from XDG_RUNTIME_DIR).
// With PROBE_WRITE_DENIED set, lock files that are there cannot be opened
// for writing, as files of another account (root, say, whom no permission
// stops). With PROBE_LOCK_ERROR=N and PROBE_LOCK_UNDER=FOLDER, locking a
// file under FOLDER fails with errno N, as on a drive that keeps no locks.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <string_view>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <QCoreApplication>

#include "app/SingleInstanceGuard.h"

using reelkit::SingleInstanceGuard;

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 4) return 64;
    const std::string mode = argv[1];
    SingleInstanceGuard::Options options = SingleInstanceGuard::defaultOptions();
    if (std::string(argv[2]) != "-") options.lockPath = argv[2];
    if (std::string(argv[3]) != "-") options.serverName = QString::fromLocal8Bit(argv[3]);
    options.answerTimeout = std::chrono::milliseconds(1000);
    options.terminateGrace = std::chrono::milliseconds(300);
    if (std::getenv("PROBE_WRITE_DENIED"))
        options.openFile = [](const char* path, int flags, mode_t mode) {
            // Files that are there only: the folder is still the user's.
            if ((flags & O_ACCMODE) != O_RDONLY && ::access(path, F_OK) == 0) {
                errno = EACCES;
                return -1;
            }
            return ::open(path, flags, mode);
        };
    if (const char* error = std::getenv("PROBE_LOCK_ERROR")) {
        const std::string under = std::getenv("PROBE_LOCK_UNDER") ? std::getenv("PROBE_LOCK_UNDER") : "";
        options.lockOpenFile = [number = std::atoi(error), under](const char* path, int fd, int operation) {
            if (std::string_view(path).starts_with(under + "/")) {
                errno = number;
                return -1;
            }
            return ::flock(fd, operation);
        };
    }
    if (mode == "second" && argc >= 6) {
        const std::string answer = argv[4];
        const bool relaunchWorks = std::string(argv[5]) == "ok";
        options.askToReplace = [answer](const QString&, const QString&) {
            std::cout << "asked" << std::endl;
            if (answer == "replace") return SingleInstanceGuard::ReplaceAnswer::replace;
            if (answer == "cancel") return SingleInstanceGuard::ReplaceAnswer::cancel;
            return SingleInstanceGuard::ReplaceAnswer::couldNotAsk;
        };
        options.relaunchAfter = [relaunchWorks](pid_t) { return relaunchWorks; };
        if (argc >= 7 && std::string(argv[6]) == "foreign") options.trustedUid = ::getuid() + 1;
    }
    if (mode == "serve") {
        for (int i = 4; i < argc; ++i) {
            if (std::string(argv[i]) == "foreign") options.trustedUid = ::getuid() + 1;
            if (std::string(argv[i]) == "patient") options.answerTimeout = std::chrono::minutes(1);
        }
    }
    SingleInstanceGuard guard(options);
    if (const auto status = guard.run(std::cerr)) {
        std::cout << "exit " << *status << std::endl;
        return *status;
    }
    std::cout << "proceed" << std::endl;
    if (mode == "serve") {
        QObject::connect(&guard, &SingleInstanceGuard::activationRequested,
                         [] { std::cout << "activated" << std::endl; });
        if (!guard.startAnswering()) std::cout << "not answering" << std::endl;
        std::cout << "ready" << std::endl;
        return application.exec();
    }
    if (mode == "hang") {
        if (argc >= 5 && std::string(argv[4]) == "stubborn") std::signal(SIGTERM, SIG_IGN);
        std::cout << "ready" << std::endl;
        for (;;) ::pause();
    }
    return 0;
}
