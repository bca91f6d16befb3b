// A stand-in for the program's updater, for the network-module tests: makes
// the live transport as the check model does when the program starts, says
// whether the network libraries are loaded yet, fetches URL and says what
// came of it. Copied into a folder of its own, it looks for the module
// there first, as the real program does beside itself.
//   update_network_probe URL
// prints one line each:
//   made: network module loaded|not loaded, Qt network loaded|not loaded
//   ok STATUS BODY | failed MESSAGE
//   after: (as "made")
#include <fstream>
#include <iostream>
#include <string>

#include <QCoreApplication>

#include "update/UpdateTransport.h"

using namespace reelkit;

namespace {

bool mapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) != std::string::npos) return true;
    }
    return false;
}

std::string loaded() {
    return std::string("network module ") + (mapped("libreelkit_update_network.so") ? "loaded" : "not loaded") +
           ", Qt network " + (mapped("libQt6Network.so") ? "loaded" : "not loaded");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 64;
    const auto transport = liveUpdateTransport(true);
    std::cout << "made: " << loaded() << "\n";
    int code = 0;
    try {
        const auto [body, response] = transport(UpdateHTTPRequest{QUrl(QString::fromUtf8(argv[1])), {}});
        std::cout << "ok " << response.status.value_or(0) << " " << body.toStdString() << "\n";
    } catch (const std::exception& error) {
        std::cout << "failed " << error.what() << "\n";
        code = 1;
    }
    std::cout << "after: " << loaded() << "\n";
    return code;
}
