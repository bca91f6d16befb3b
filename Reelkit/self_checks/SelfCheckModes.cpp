#include "self_checks/SelfCheckModes.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QGuiApplication>

#include "self_checks/Phase12Verifier.h"
#include "self_checks/Phase4Verifier.h"
#include "self_checks/Phase5Verifier.h"
#include "self_checks/Phase7Verifier.h"
#include "self_checks/Phase9Verifier.h"
#include "self_checks/SyncProgressVerifier.h"

namespace reelkit {
namespace {

/// Labels and the spectrum canvas are drawn with fonts, which need a GUI
/// application (a widget one for the canvas); no window is shown, so
/// off-screen does when nothing else is asked for.
std::unique_ptr<QGuiApplication> selfCheckGuiApplication(bool widgets = false) {
    if (QCoreApplication::instance()) return nullptr;
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "reelkit";
    static char* argv[] = {name, nullptr};
    if (widgets) return std::make_unique<QApplication>(argc, argv);
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

std::vector<SelfCheck> selfCheckModes(const std::vector<std::string>& arguments) {
    auto checks = builtSelfChecks();
    const auto provide = [&checks](std::string_view flag, std::function<int()> run) {
        for (auto& check : checks)
            if (check.flag == flag) check.run = std::move(run);
    };
    provide("--verify-phase4", [] { return Phase4Verifier::run(std::cout, Phase4Verifier::Setup::live()); });
    provide("--verify-phase12", [] { return Phase12Verifier::run(std::cout); });
    provide("--verify-phase9-hackrf", [arguments] {
        const auto application =
            Phase9Verifier::imageRendererRequested() ? selfCheckGuiApplication(true) : nullptr;
        return Phase9Verifier::run(std::cout, Phase9Verifier::Setup::live(arguments));
    });
    provide("--verify-sync-progress", [] { return SyncProgressVerifier::runFromCommandLine(); });
    provide("--verify-phase5", [] {
        const auto application = selfCheckGuiApplication();
        return Phase5Verifier::run(std::cout, Phase5Verifier::Setup::live());
    });
    provide("--verify-phase7", [] { return Phase7Verifier::runListing(std::cout, Phase7Verifier::Setup::live()); });
    provide("--verify-phase7-print", [] {
        const auto application = selfCheckGuiApplication();
        return Phase7Verifier::runPrintTest(std::cout, Phase7Verifier::Setup::live());
    });
    return checks;
}

} // namespace reelkit
