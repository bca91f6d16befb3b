/*
 * Finds the user's folders from the environment, with the password database and Qt behind it. The
 * config, cache and data folders share baseFolder(), which falls back on home(); reelkitData() and
 * frameLineAutosaveFile() build on applicationSupport(). Nothing is kept between calls, so a
 * changed variable shows in the next answer.
 */
#include "platform/AppPaths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace reelkit::AppPaths {
namespace {

// Takes the bytes Qt itself would use for the file name, so both name the same file.
std::filesystem::path encoded(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

/// An absolute folder named by `variable`; a relative one is invalid and
/// ignored, as the XDG base directories have it.
std::optional<std::filesystem::path> fromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    // An empty variable also fails this test, as its first byte is the terminator, and so counts
    // as unset.
    if (!value || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

/// The XDG base folder `variable`, else `fallback` inside the home folder;
/// Qt's own in its test mode, where tests keep their files apart.
std::filesystem::path baseFolder(const char* variable, const char* fallback,
                                 QStandardPaths::StandardLocation location) {
    // Asked first, so that a set XDG variable cannot lead a test into the user's real folders.
    if (QStandardPaths::isTestModeEnabled()) return encoded(QStandardPaths::writableLocation(location));
    if (auto folder = fromEnvironment(variable)) return *folder;
    return home() / fallback;
}

} // namespace

std::filesystem::path home() {
    if (auto folder = fromEnvironment("HOME")) return *folder;
    // The entry belongs to the C library; returning copies its text into a path.
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && user->pw_dir[0] == '/')
        return user->pw_dir;
    return encoded(QDir::homePath());
}

std::filesystem::path configHome() {
    return baseFolder("XDG_CONFIG_HOME", ".config", QStandardPaths::GenericConfigLocation);
}

std::filesystem::path cacheHome() {
    return baseFolder("XDG_CACHE_HOME", ".cache", QStandardPaths::GenericCacheLocation);
}

std::optional<std::filesystem::path> applicationSupport() {
    auto folder = baseFolder("XDG_DATA_HOME", ".local/share", QStandardPaths::GenericDataLocation);
    // Only Qt's answer in test mode can be empty, as the other two branches give a non-empty path.
    if (folder.empty()) return std::nullopt;
    return folder;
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
    // The error_code overload reports a failure without throwing, and a folder that already exists
    // is no error.
    std::filesystem::create_directories(folder, ignored);
    return folder / "autosave.json";
}

std::filesystem::path desktop() {
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (location.isEmpty()) return home() / "Desktop";
    return encoded(location);
}

} // namespace reelkit::AppPaths
