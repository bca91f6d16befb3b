#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QMainWindow>

#include "app/AppInfo.h"

namespace {

/// Qt aborts when its platform plugin finds no display; say why instead.
bool displayAvailable() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv) {
    if (!displayAvailable()) {
        std::fputs("Reelkit needs a graphical display: no X11 or Wayland display was found "
                   "(DISPLAY and WAYLAND_DISPLAY are not set).\n",
                   stderr);
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Reelkit"));
    QApplication::setApplicationName(QStringLiteral("Reelkit"));
    QApplication::setApplicationVersion(QString::fromStdString(reelkit::AppInfo::version()));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Reelkit"));
    window.setMinimumSize(800, 600);
    window.resize(1280, 850);
    window.show();
    return application.exec();
}
