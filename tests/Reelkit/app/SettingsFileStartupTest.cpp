// The real application, headless, started on a settings file it cannot use
// as it is: it opens, says why, and leaves the file as it found it.
#include <sys/mount.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QProcess>

#include "platform/QSettingsUserDefaults.h"
#include "support/OpenCounter.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SettingsFileStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime = home.makeDir("runtime");
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        settings = home.makeDir("config/Reelkit") / "Reelkit.ini";
    }

    /// Starts the program, waits until it answers other copies (its window
    /// is up by then), asks it to end and returns what it wrote.
    /// `configFolder`, when given, is the settings folder as printf(1)
    /// writes it ("conf\\377"): the environment QProcess hands over is
    /// text, so bytes that are not UTF-8 go through the shell.
    std::string runUntilUp(const std::string& configFolder = {},
                           const std::vector<std::pair<QString, QString>>& added = {}) {
        QProcess app;
        auto environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [variable, value] : added) environment.insert(variable, value);
        const auto set = [&](const char* name, const fs::path& value) {
            environment.insert(QString::fromLatin1(name), QString::fromStdString(value.string()));
        };
        set("HOME", home.path());
        set("XDG_CONFIG_HOME", home / "config");
        set("XDG_DATA_HOME", home / "data");
        set("XDG_CACHE_HOME", home / "cache");
        set("XDG_RUNTIME_DIR", runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        if (configFolder.empty()) {
            app.start(QStringLiteral(REELKIT_APP_BINARY), {});
        } else {
            app.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("XDG_CONFIG_HOME=\"$(printf \"$1\")\"; export XDG_CONFIG_HOME; exec \"$0\""),
                       QStringLiteral(REELKIT_APP_BINARY), QString::fromStdString(configFolder)});
        }
        return waitUntilUp(app, runtime, ::getuid());
    }

    /// Waits until `app` answers other copies at its socket in `runtimeFolder`
    /// as user `uid` (its window is up by then), asks it to end and returns
    /// what it wrote.
    static std::string waitUntilUp(QProcess& app, const fs::path& runtimeFolder, uid_t uid) {
        EXPECT_TRUE(app.waitForStarted(10000));
        const auto socket = runtimeFolder / ("reelkit-instance-" + std::to_string(uid));
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!fs::exists(socket) && app.state() == QProcess::Running &&
               std::chrono::steady_clock::now() < deadline)
            app.waitForFinished(100);
        EXPECT_TRUE(fs::exists(socket)) << "the application never finished opening";
        app.terminate();
        EXPECT_TRUE(app.waitForFinished(60000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        return app.readAll().toStdString();
    }

    test::TempDir home;
    fs::path runtime;
    fs::path settings;
};

TEST_F(SettingsFileStartupTest, ASettingsFileThatCannotBeReadIsLeftAsItWas) {
    const std::string stored = "[General]\nReelkit.master=@ByteArray({})\nsidebarCollapsed=true\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::function<void()> check;
        const char* cause;
    };
    const Case cases[] = {
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); },
         [&] { EXPECT_EQ(fs::symlink_status(settings).type(), fs::file_type::fifo); },
         "it is a named pipe, not a file"},
        {"folder",
         [&] {
             fs::create_directory(settings);
             std::ofstream(settings / "kept") << stored;
         },
         [&] { EXPECT_EQ(test::readText(settings / "kept"), stored); },
         "it is a folder, not a file"},
        {"no permission",
         [&] {
             std::ofstream(settings) << stored;
             fs::permissions(settings, fs::perms::none, fs::perm_options::replace);
         },
         [&] {
             EXPECT_EQ(fs::status(settings).permissions(), fs::perms::none);
             fs::permissions(settings, fs::perms::owner_read);
             EXPECT_EQ(test::readText(settings), stored);
         },
         "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string_view(c.cause) == "Permission denied" && ::geteuid() == 0) {
            std::cout << "[  SKIPPED ] " << c.name
                      << ": root reads a file whatever its permissions\n";
            continue;
        }
        std::error_code ignored;
        fs::remove_all(settings, ignored);
        c.make();
        const auto output = runUntilUp();
        const std::string said = "Reelkit couldn't read its settings file ~/config/Reelkit/Reelkit.ini (" +
                                 std::string(c.cause) + "), so it started with default settings";
        EXPECT_NE(output.find(said), std::string::npos) << output;
        c.check();
        // Nothing else was written beside it either, but the instance lock.
        EXPECT_EQ(test::namesIn(settings.parent_path()),
                  (std::vector<std::string>{"Reelkit.ini", "Reelkit.ini.instance.lock"}));
    }
}

/// A read-only file system mounted over a folder for as long as it lives.
class ReadOnlyMount {
public:
    /// Mounts a small file system at `folder`, lets `fill` write into it and
    /// makes it read-only; why not, when this system does not let it mount.
    ReadOnlyMount(const fs::path& folder, const std::function<void()>& fill) : m_folder(folder) {
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
            m_refused = std::strerror(errno);
            return;
        }
        m_mounted = true;
        fill();
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            m_refused = std::strerror(errno);
    }
    ~ReadOnlyMount() {
        if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
    const std::string& refused() const noexcept { return m_refused; }

private:
    fs::path m_folder;
    bool m_mounted = false;
    std::string m_refused;
};

// Nothing can be saved to a read-only settings folder, whether or not the
// instance lock was left in it: the program opens on the settings the file
// holds (defaults when there is none), says why nothing is saved, and
// writes nothing.
TEST_F(SettingsFileStartupTest, AReadOnlySettingsFolderIsReadAndNeverWritten) {
    const std::string stored = R"([General]
Reelkit.module.project=@ByteArray({\"job_name\":\"Night Shoot\"})
)";
    const struct {
        const char* name;
        bool settingsFile;
        bool lockLeft;
    } cases[] = {
        {"without an instance lock", true, false},
        {"with the instance lock left there", true, true},
        {"without a settings file", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadOnlyMount mount(settings.parent_path(), [&] {
            if (c.settingsFile) std::ofstream(settings) << stored;
            if (c.lockLeft) std::ofstream(settings.string() + ".instance.lock") << "1\nhost\n";
        });
        if (!mount.refused().empty()) GTEST_SKIP() << "cannot mount a read-only file system here (" << mount.refused() << ")";
        const auto before = test::namesIn(settings.parent_path());

        {
            QSettingsUserDefaults defaults(settings.string());
            EXPECT_EQ(defaults.unwritable(), std::optional<std::string>("Read-only file system"));
            EXPECT_EQ(defaults.unreadable(), std::nullopt);
            EXPECT_EQ(defaults.data("Reelkit.module.project"),
                      c.settingsFile ? std::optional<std::string>(R"({"job_name":"Night Shoot"})") : std::nullopt);
            defaults.setText("sidebarCollapsed", "true");
            defaults.flush();
            // Said once, across the window, rather than as a failure at each change.
            EXPECT_EQ(defaults.lastSaveError(), std::nullopt);
        }

        const auto output = runUntilUp();
        const std::string said =
            c.settingsFile ? "Reelkit can't write to its settings folder ~/config/Reelkit (Read-only file system), so "
                             "it started with the settings in ~/config/Reelkit/Reelkit.ini and leaves that file as it is"
                           : "Reelkit can't write to its settings folder ~/config/Reelkit (Read-only file system), so "
                             "it started with default settings";
        EXPECT_NE(output.find(said), std::string::npos) << output;
        EXPECT_EQ(output.find("cannot start"), std::string::npos) << output;
        EXPECT_EQ(output.find("No such file"), std::string::npos) << output;
        if (c.settingsFile) {
            EXPECT_EQ(test::readText(settings), stored);
        }
        EXPECT_EQ(test::namesIn(settings.parent_path()), before);
    }
}

// A drive that keeps no locks (a network home without its lock service):
// the program opens, says that a second copy elsewhere cannot be kept from
// these settings, and saves them all the same.
TEST_F(SettingsFileStartupTest, ASettingsDriveThatKeepsNoLocksOpensSaysSoAndSaves) {
    std::ofstream(settings) << "[General]\nsidebarCollapsed=true\n";
    QString sanitizerOptions = qEnvironmentVariable("ASAN_OPTIONS");
    // The sanitizer's runtime need not come first among preloaded libraries.
    if (!sanitizerOptions.isEmpty()) sanitizerOptions += QLatin1Char(':');
    sanitizerOptions += QStringLiteral("verify_asan_link_order=0");
    const auto config = QString::fromStdString((home / "config").string());
    const auto output = runUntilUp({}, {{QStringLiteral("LD_PRELOAD"), QStringLiteral(NO_LOCKS_PRELOAD)},
                                        {QStringLiteral("ASAN_OPTIONS"), sanitizerOptions},
                                        {QStringLiteral("REELKIT_TEST_NO_LOCKS_UNDER"), config}});
    EXPECT_NE(output.find("The drive that holds Reelkit's settings file, " + settings.string() +
                          ", cannot lock files (No locks available), so a second copy of Reelkit started "
                          "elsewhere on these settings"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("cannot start"), std::string::npos) << output;
    EXPECT_EQ(output.find("Couldn't save"), std::string::npos) << output;
    const auto saved = test::readText(settings);
    EXPECT_NE(saved.find("sidebarCollapsed=true"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Reelkit.housekeepingKeyMigration.v1=true"), std::string::npos) << saved;
}

/// The account that system services run as, which has no home.
constexpr uid_t nobody = 65534;

/// A settings folder that cannot be made (a system or guest account, a
/// kiosk, a home this account may not write) starts the program with
/// default settings and a note that says why none are saved; nothing is
/// written anywhere in the home.
TEST_F(SettingsFileStartupTest, AnAccountWhoseSettingsFolderCannotBeMadeOpensWithDefaultsAndSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "running the program as another account takes root";
    // The account must reach the program, and its own runtime folder.
    fs::permissions(home.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    QProcess reach;
    reach.setChildProcessModifier([] {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(120);
    });
    reach.start(QStringLiteral("/usr/bin/test"), {QStringLiteral("-x"), QStringLiteral(REELKIT_APP_BINARY)});
    reach.waitForFinished(10000);
    if (reach.exitCode() != 0) GTEST_SKIP() << "the account nobody cannot reach the program " << REELKIT_APP_BINARY;

    const fs::path systemHome = "/nonexistent";
    const bool systemHomeMissing = !fs::exists(systemHome);
    const struct Case {
        const char* name;
        fs::path home;
        std::function<void()> make;
        std::string why;
    } cases[] = {
        {"system account", systemHomeMissing ? systemHome : home / "nonexistent", [] {},
         "the home folder " + (systemHomeMissing ? systemHome : home / "nonexistent").string() +
             " is not there and cannot be made: Permission denied"},
        {"home of another account", home / "others", [&] { fs::create_directory(home / "others"); },
         (home / "others" / ".config").string() + " is not there and cannot be made: Permission denied"},
        {"settings folder of another account", home / "shared",
         [&] { fs::create_directories(home / "shared" / ".config"); },
         (home / "shared" / ".config" / "Reelkit").string() + " is not there and cannot be made: Permission denied"},
    };
    const auto runFolder = home.makeDir("nobody-run");
    ASSERT_EQ(::chown(runFolder.c_str(), nobody, nobody), 0);
    fs::permissions(runFolder, fs::perms::owner_all, fs::perm_options::replace);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const auto before = systemHomeMissing || c.home != systemHome ? std::vector<std::string>{} : test::namesIn(c.home);
        QProcess app;
        // As the account's own session would have it: nothing of this one's.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(c.home.string()));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runFolder.string()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* sanitizer : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(sanitizer))
                environment.insert(QString::fromLatin1(sanitizer), qEnvironmentVariable(sanitizer));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(120);
        });
        app.start(QStringLiteral(REELKIT_APP_BINARY), {});
        const auto output = waitUntilUp(app, runFolder, nobody);
        const std::string said = "Reelkit can't make its settings folder ~/.config/Reelkit (" + c.why +
                                 "), so it started with default settings: changes made now are not saved.";
        EXPECT_NE(output.find(said), std::string::npos) << output;
        EXPECT_EQ(output.find("cannot start"), std::string::npos) << output;
        if (c.home != systemHome) {
            // Nothing was made in the home, by the settings or anything else.
            std::vector<std::string> inside;
            if (fs::exists(c.home))
                for (const auto& entry : fs::recursive_directory_iterator(c.home)) inside.push_back(entry.path().string());
            EXPECT_EQ(inside, c.name == std::string_view("settings folder of another account")
                                  ? std::vector<std::string>{(c.home / ".config").string()}
                                  : std::vector<std::string>{});
        } else {
            EXPECT_FALSE(fs::exists(systemHome));
        }
    }
}

// A file where the settings folder would be made says what it is: the
// folder a variable names, or one on the way to it.
TEST_F(SettingsFileStartupTest, AFileWhereTheSettingsFolderBelongsIsNamed) {
    const struct {
        const char* name;
        std::string configFolder;
        std::string shown;
        std::string why;
    } cases[] = {
        {"XDG_CONFIG_HOME is a file", (home / "config-file").string(), "~/config-file",
         "the XDG_CONFIG_HOME folder " + (home / "config-file").string() + " is a file, not a folder"},
        {"a file on the way", (home / "config-file" / "inner").string(), "~/config-file/inner",
         (home / "config-file").string() + " is a file, not a folder"},
    };
    std::ofstream(home / "config-file") << "not a folder";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = runUntilUp(c.configFolder);
        const std::string said = "Reelkit can't make its settings folder " + c.shown + "/Reelkit (" + c.why +
                                 "), so it started with default settings";
        EXPECT_NE(output.find(said), std::string::npos) << output;
        EXPECT_EQ(output.find("lock"), std::string::npos) << output;
        EXPECT_EQ(test::readText(home / "config-file"), "not a folder");
    }
}

// The start opens the settings file once and parses what that read gave:
// nothing opens it again by name, so a named pipe swapped in after the
// first look cannot hold the start up.
TEST_F(SettingsFileStartupTest, TheStartOpensTheSettingsFileOnce) {
    std::ofstream(settings) << "[General]\nsidebarCollapsed=true\n";
    test::OpenCounter counter(settings.parent_path());
    ASSERT_TRUE(counter.watching());
    const auto output = runUntilUp();
    const int opens = counter.opensOf("Reelkit.ini");
    EXPECT_EQ(opens, 1) << output;
    EXPECT_NE(test::readText(settings).find("sidebarCollapsed=true"), std::string::npos);
}

// A settings folder whose name holds bytes that are not UTF-8 is the one
// the user's settings are read from and saved to, not a look-alike.
TEST_F(SettingsFileStartupTest, ASettingsFolderThatIsNotUTF8KeepsItsBytes) {
    const fs::path config = home / "conf\xff\xfe";
    const auto file = config / "Reelkit" / "Reelkit.ini";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[General]\nsidebarCollapsed=true\n";
    const auto output = runUntilUp((home / "conf\\377\\376").string());
    EXPECT_EQ(output.find("couldn't read"), std::string::npos) << output;
    const auto saved = test::readText(file);
    EXPECT_NE(saved.find("sidebarCollapsed=true"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Reelkit.housekeepingKeyMigration.v1=true"), std::string::npos) << saved;
    EXPECT_TRUE(fs::exists(file.string() + ".instance.lock"));
    for (const auto& name : test::namesIn(home.path()))
        EXPECT_EQ(name.find("\xEF\xBF\xBD"), std::string::npos) << "a folder named with U+FFFD: " << name;
}

// Root may write any file, so a save that followed the link would overwrite
// what it leads to; the link is replaced instead.
TEST_F(SettingsFileStartupTest, ALinkedSettingsFileIsReadAndItsTargetNeverWritten) {
    const std::string shared = R"([General]
Reelkit.module.project=@ByteArray({\"job_name\":\"Night Shoot\"})
)";
    const auto target = home.write("team/shared.ini", shared);
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    fs::create_symlink(target, settings);

    const auto output = runUntilUp();
    EXPECT_EQ(output.find("couldn't read"), std::string::npos) << output;
    EXPECT_NE(output.find("The settings file ~/config/Reelkit/Reelkit.ini is a link to " + target.string() +
                          ": Reelkit saves its settings in a file of its own in the link's place"),
              std::string::npos)
        << output;
    EXPECT_EQ(test::readText(target), shared);
    ASSERT_FALSE(fs::is_symlink(settings));
    // The file in the link's place carries on what the link led to, and
    // what the start wrote.
    const auto own = test::readText(settings);
    EXPECT_NE(own.find("Night Shoot"), std::string::npos) << own;
    EXPECT_NE(own.find("Reelkit.housekeepingKeyMigration.v1=true"), std::string::npos) << own;
}

} // namespace
} // namespace reelkit
