#include "platform/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace reelkit::AppPaths {

std::optional<std::filesystem::path> applicationSupport() {
    const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (location.isEmpty()) return std::nullopt;
    return std::filesystem::path(location.toStdString());
}

std::optional<std::filesystem::path> reelkitData() {
    auto base = applicationSupport();
    if (!base) return std::nullopt;
    return *base / "Reelkit";
}

std::optional<std::filesystem::path> frameLineAutosaveFile() {
    auto base = applicationSupport();
    if (!base) return std::nullopt;
    const auto folder = *base / "TarsilFrameLineTool";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder / "autosave.json";
}

std::filesystem::path home() { return std::filesystem::path(QDir::homePath().toStdString()); }

std::filesystem::path desktop() {
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (location.isEmpty()) return home() / "Desktop";
    return std::filesystem::path(location.toStdString());
}

} // namespace reelkit::AppPaths
