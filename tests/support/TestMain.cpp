// Test entry point: every test process runs with a throw-away home folder,
// so no test can read or write the user's settings, data or volumes.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QStandardPaths>
#ifdef REELKIT_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    std::string home = (std::filesystem::temp_directory_path() / "reelkit-test-home-XXXXXX").string();
    if (!::mkdtemp(home.data())) return 2;
    ::setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::unsetenv(name);
    const std::string runtime = home + "/runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("TZ", "UTC", 0);
    // The updater's launch check stays off the network under the tests.
    ::setenv("REELKIT_UNIT_TEST_RUN", "1", 1);
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QStandardPaths::setTestModeEnabled(true);
    TestApplication application(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("Reelkit"));
    TestApplication::setApplicationName(QStringLiteral("ReelkitTests"));

    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
