// The real application, headless, started on a settings file it cannot use
// as it is: it opens, says why, and leaves the file as it found it.
#include <sys/mount.h>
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
    std::string runUntilUp(const std::string& configFolder = {}) {
        QProcess app;
        auto environment = QProcessEnvironment::systemEnvironment();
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
        EXPECT_TRUE(app.waitForStarted(10000));
        const auto socket = runtime / ("reelkit-instance-" + std::to_string(::getuid()));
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
