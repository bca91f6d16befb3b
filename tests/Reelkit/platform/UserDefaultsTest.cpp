#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>

#include "platform/QSettingsUserDefaults.h"
#include "platform/UserDefaults.h"
#include "support/OpenCounter.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

// Both stores must keep the kind of each value: a settings record is bytes,
// and a text under the same key must not read as one.
class UserDefaultsKindsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam())
            m_defaults = std::make_unique<QSettingsUserDefaults>((m_dir / "settings.ini").string());
        else
            m_defaults = std::make_unique<MemoryUserDefaults>();
    }
    test::TempDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
};

TEST_P(UserDefaultsKindsTest, ValuesKeepTheirKind) {
    auto& d = *m_defaults;
    d.setData("Reelkit.module.sync", R"({"a":1})");
    d.setText("Reelkit.text", "hello");
    d.setFlag("Reelkit.housekeepingKeyMigration.v1", true);

    EXPECT_EQ(d.data("Reelkit.module.sync"), R"({"a":1})");
    EXPECT_EQ(d.text("Reelkit.module.sync"), std::nullopt);
    EXPECT_EQ(d.data("Reelkit.text"), std::nullopt);
    EXPECT_EQ(d.text("Reelkit.text"), "hello");
    EXPECT_EQ(d.flag("Reelkit.housekeepingKeyMigration.v1"), true);
    EXPECT_EQ(d.flag("Reelkit.module.sync"), std::nullopt);
    EXPECT_TRUE(d.contains("Reelkit.text"));

    d.remove("Reelkit.text");
    EXPECT_FALSE(d.contains("Reelkit.text"));
    auto keys = d.keys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"Reelkit.housekeepingKeyMigration.v1",
                                              "Reelkit.module.sync"}));
}

TEST_P(UserDefaultsKindsTest, BytesSurviveVerbatim) {
    const std::string bytes("{\"name\":\"caf\xc3\xa9 \\n\"}\0tail", 24);
    m_defaults->setData("Reelkit.master", bytes);
    EXPECT_EQ(m_defaults->data("Reelkit.master"), bytes);
}

INSTANTIATE_TEST_SUITE_P(Stores, UserDefaultsKindsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "QSettings" : "Memory"; });

// The file QSettings keeps the user's settings in, named without making a
// QSettings (which would read it, and wait on a named pipe there).
TEST(QSettingsUserDefaultsTest, TheUsersFileIsTheOneQSettingsUses) {
    EXPECT_EQ(QSettingsUserDefaults::defaultPath().string(),
              QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Reelkit"),
                        QStringLiteral("Reelkit"))
                  .fileName()
                  .toStdString());
}

TEST(QSettingsUserDefaultsTest, ValuesPersistAcrossInstances) {
    test::TempDir dir;
    const auto file = (dir / "settings.ini").string();
    {
        QSettingsUserDefaults first(file);
        first.setData("Reelkit.module.project", R"({"job":"A"})");
        first.setFlag("sidebarCollapsed", false);
    }
    QSettingsUserDefaults second(file);
    EXPECT_EQ(second.data("Reelkit.module.project"), R"({"job":"A"})");
    EXPECT_EQ(second.flag("sidebarCollapsed"), false);
}

// QSettings is the reader of the settings file (and wrote it before), so
// what the store writes must read back through it value for value.
TEST(QSettingsUserDefaultsTest, WrittenFileReadsBackThroughQSettings) {
    test::TempDir dir;
    const auto file = (dir / "Reelkit.ini").string();
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes += static_cast<char>(b);
    const std::vector<std::pair<std::string, std::string>> bytes = {
        {"Reelkit.module.sync",
         R"({"slots":[{"source":"/media/A001, \"B\"","on":true}],"x":"a=b;c"})"},
        {"every byte", allBytes},
        {"Reelkit.master", std::string("\\0\\x1f\n 12") + std::string(1, '\0') + "1f"},
        {"empty", ""},
    };
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"leading blank", " padded "},
        {"at sign", "@ByteArray(not bytes)"},
        {"unicode caf\xc3\xa9 \xe2\x86\x92", "na\xc3\xafve \xf0\x9f\x8e\xac, quoted \"x\"\ttab"},
        {"NSWindow Frame Reelkit/Main%1", "10 20 800 600 0 0 1440 900"},
        {"flag word", "true"},
    };
    {
        QSettingsUserDefaults store(file);
        for (const auto& [key, value] : bytes)
            store.setData(key, value);
        for (const auto& [key, value] : texts)
            store.setText(key, value);
        store.setFlag("sidebarCollapsed", true);
        store.setFlag("other", false);
    }
    const QSettings reader(QString::fromStdString(file), QSettings::IniFormat);
    EXPECT_EQ(reader.status(), QSettings::NoError);
    for (const auto& [key, value] : bytes) {
        const QVariant read = reader.value(QString::fromStdString(key));
        EXPECT_EQ(read.typeId(), QMetaType::QByteArray) << key;
        EXPECT_EQ(read.toByteArray().toStdString(), value) << key;
    }
    for (const auto& [key, value] : texts) {
        const QVariant read = reader.value(QString::fromStdString(key));
        EXPECT_EQ(read.typeId(), QMetaType::QString) << key;
        EXPECT_EQ(read.toString().toStdString(), value) << key;
    }
    EXPECT_EQ(reader.value("sidebarCollapsed").toString(), "true");
    EXPECT_EQ(reader.value("other").toString(), "false");
    EXPECT_EQ(reader.allKeys().size(), static_cast<qsizetype>(bytes.size() + texts.size() + 2));

    // And the store reads its own file the same way.
    QSettingsUserDefaults again(file);
    for (const auto& [key, value] : bytes)
        EXPECT_EQ(again.data(key), value) << key;
    for (const auto& [key, value] : texts)
        EXPECT_EQ(again.text(key), value) << key;
    EXPECT_EQ(again.flag("sidebarCollapsed"), true);
    EXPECT_EQ(again.flag("other"), false);
}

TEST(QSettingsUserDefaultsTest, ReadsAFileQSettingsWrote) {
    test::TempDir dir;
    const auto file = (dir / "Reelkit.ini").string();
    {
        QSettings writer(QString::fromStdString(file), QSettings::IniFormat);
        writer.setValue("Reelkit.module.project", QByteArray(R"({"job":"A, B"})"));
        writer.setValue("sidebarCollapsed", true);
        writer.setValue("name", QString::fromUtf8("caf\xc3\xa9; x"));
    }
    QSettingsUserDefaults store(file);
    EXPECT_EQ(store.data("Reelkit.module.project"), R"({"job":"A, B"})");
    EXPECT_EQ(store.flag("sidebarCollapsed"), true);
    EXPECT_EQ(store.text("name"), "caf\xc3\xa9; x");
}

// Writes beyond a file-size limit fail as on a full disk (EFBIG instead of
// ENOSPC) at the same point: part-way through the new file.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit lowered = m_previous;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

TEST(QSettingsUserDefaultsTest, AFullDiskKeepsTheLastGoodFileAndSaysSoOnce) {
    test::TempDir dir;
    const auto file = dir / "Reelkit.ini";
    const std::string sync = R"({"destinations":")" + std::string(300'000, 'd') + R"("})";
    std::vector<std::string> failures;
    QSettingsUserDefaults store(file.string());
    store.setSaveFailureHandler([&](const std::string& reason) { failures.push_back(reason); });
    int recovered = 0;
    store.setSaveRecoveredHandler([&] { ++recovered; });
    store.setData("Reelkit.module.sync", sync);
    store.setData("Reelkit.module.project", R"({"job":"A"})");
    store.flush();
    const std::string good = test::readText(file);
    ASSERT_GT(good.size(), 300'000u);

    {
        FileSizeLimit disk(64 * 1024);
        store.setData("Reelkit.module.project", R"({"job":"B"})");
        store.flush();
        store.setFlag("sidebarCollapsed", true);
        store.flush();
    }
    EXPECT_EQ(test::readText(file), good);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Reelkit.ini"), std::string::npos) << failures[0];
    EXPECT_TRUE(store.lastSaveError());
    // What the user changed is still in force while the application runs.
    EXPECT_EQ(store.data("Reelkit.module.project"), R"({"job":"B"})");
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"Reelkit.ini"});
    {
        QSettingsUserDefaults nextStart(file.string());
        EXPECT_EQ(nextStart.data("Reelkit.module.sync"), sync);
        EXPECT_EQ(nextStart.data("Reelkit.module.project"), R"({"job":"A"})");
    }

    // With room again the next change saves everything, and a later failure
    // is reported anew.
    EXPECT_EQ(recovered, 0);
    store.setText("name", "x");
    store.flush();
    EXPECT_FALSE(store.lastSaveError());
    store.setText("name", "x2");
    store.flush();
    EXPECT_EQ(recovered, 1);
    QSettingsUserDefaults afterwards(file.string());
    EXPECT_EQ(afterwards.data("Reelkit.module.project"), R"({"job":"B"})");
    EXPECT_EQ(afterwards.flag("sidebarCollapsed"), true);
    {
        FileSizeLimit disk(1024);
        store.setText("name", "y");
        store.flush();
    }
    EXPECT_EQ(failures.size(), 2u);
}

// Saves run off the calling thread; what they end in reaches the handlers
// through the event loop, in the order it happened.
TEST(QSettingsUserDefaultsTest, AFailedSaveIsToldThroughTheEventLoop) {
    test::TempDir dir;
    dir.makeDir("config");
    QSettingsUserDefaults store((dir / "config" / "Reelkit.ini").string());
    EXPECT_EQ(store.unwritable(), std::nullopt);
    // Once started, the folder the file belongs in becomes a file: no save
    // can succeed.
    std::filesystem::remove(dir / "config");
    dir.write("config", "not a folder");
    std::vector<std::string> failures;
    store.setSaveFailureHandler([&](const std::string& reason) { failures.push_back(reason); });
    store.setData("Reelkit.module.sync", "{}");
    store.setData("Reelkit.module.project", "{}");
    // The writer's thread posts the failure; the event loop tells it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (failures.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Reelkit.ini"), std::string::npos) << failures[0];
    store.flush();
    EXPECT_EQ(failures.size(), 1u); // once per spell of failures
    EXPECT_EQ(store.data("Reelkit.module.project"), "{}");
}

// A settings file that is there but cannot be read is the user's own: the
// store starts without values, says why, and never writes to it, however
// many changes are made.
TEST(QSettingsUserDefaultsTest, AFileThatCannotBeReadIsNeverWritten) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
        bool needsNonRoot = false;
    };
    const Case cases[] = {
        {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "it is a named pipe, not a file"},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "it is a folder, not a file"},
        {"link loop",
         [](const fs::path& p) {
             fs::create_symlink(p.filename().string() + ".other", p);
             fs::create_symlink(p.filename(), p.string() + ".other");
         },
         "Too many levels of symbolic links"},
        // Reading a process's memory from its start fails part-way as a
        // failing disk does: an I/O error after a successful open.
        {"I/O error", [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); },
         "Input/output error"},
        {"no permission",
         [](const fs::path& p) {
             std::ofstream(p) << "[General]\nReelkit.master=@ByteArray({})\n";
             fs::permissions(p, fs::perms::none);
         },
         "Permission denied", true},
        // Text QSettings reads only with a format error, silently dropping
        // what it cannot place.
        {"NUL bytes", [](const fs::path& p) { std::ofstream(p) << std::string(4096, '\0'); },
         "line 1 holds a NUL byte: it is not a text file"},
        {"a cut heading",
         [](const fs::path& p) { std::ofstream(p) << "[General]\nReelkit.master=@ByteArray({})\n[Gen\n"; },
         "line 3 opens a section heading without closing it with \"]\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && ::geteuid() == 0) {
            std::cout << "[  SKIPPED ] " << c.name
                      << ": root reads a file whatever its permissions\n";
            continue;
        }
        test::TempDir dir;
        const auto file = dir / "Reelkit.ini";
        c.make(file);
        const auto before = test::namesIn(dir.path());
        const auto kind = fs::symlink_status(file).type();
        const auto linked = fs::is_symlink(file) ? fs::read_symlink(file) : fs::path();
        const bool regular = kind == fs::file_type::regular && !c.needsNonRoot;
        const std::string content = regular ? test::readText(file) : std::string();
        {
            QSettingsUserDefaults store(file.string());
            ASSERT_TRUE(store.unreadable());
            EXPECT_EQ(*store.unreadable(), c.reason);
            EXPECT_TRUE(store.keys().empty());
            std::vector<std::string> failures;
            store.setSaveFailureHandler([&](const std::string& why) { failures.push_back(why); });
            store.setFlag("Reelkit.housekeepingKeyMigration.v1", true);
            store.setData("Reelkit.mainWindow", R"({"x":1})");
            store.flush();
            // In force while it runs, and no save is tried, so none fails.
            EXPECT_EQ(store.data("Reelkit.mainWindow"), R"({"x":1})");
            EXPECT_TRUE(failures.empty());
        }
        EXPECT_EQ(fs::symlink_status(file).type(), kind);
        if (!linked.empty()) {
            EXPECT_EQ(fs::read_symlink(file), linked);
        }
        EXPECT_EQ(test::namesIn(dir.path()), before);
        if (regular) EXPECT_EQ(test::readText(file), content);
        if (c.needsNonRoot) {
            fs::permissions(file, fs::perms::owner_read);
            EXPECT_EQ(test::readText(file), "[General]\nReelkit.master=@ByteArray({})\n");
        }
    }
}

// The file is opened once, without waiting, and what that one read gave is
// parsed: a named pipe swapped in after a first look can never hold up the
// start, because there is no second look.
TEST(QSettingsUserDefaultsTest, TheSettingsFileIsOpenedOnce) {
    test::TempDir dir;
    const auto file = dir.write("Reelkit.ini", "[General]\nReelkit.master=@ByteArray({})\nname=x\n");
    test::OpenCounter counter(dir.path());
    ASSERT_TRUE(counter.watching());
    {
        QSettingsUserDefaults store(file.string());
        EXPECT_EQ(store.text("name"), "x");
        store.setText("name", "y");
        store.flush();
    }
    const int opens = counter.opensOf("Reelkit.ini");
    EXPECT_EQ(opens, 1);
    EXPECT_NE(test::readText(file).find("name=y"), std::string::npos);
}

// A settings folder whose name is not UTF-8 is the folder the environment
// names, byte for byte: the settings are read from it and saved to it.
TEST(QSettingsUserDefaultsTest, ASettingsFolderKeepsTheBytesOfItsName) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const fs::path config = dir / "conf\xff\xfe";
    const auto file = config / "Reelkit" / "Reelkit.ini";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[General]\nname=kept\n";
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = previous ? previous : "";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    QStandardPaths::setTestModeEnabled(false);
    const auto path = QSettingsUserDefaults::defaultPath();
    {
        QSettingsUserDefaults store;
        EXPECT_EQ(store.text("name"), "kept");
        store.setText("name", "saved");
        store.flush();
        EXPECT_FALSE(store.lastSaveError());
    }
    QStandardPaths::setTestModeEnabled(true);
    if (previous)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(path, file);
    EXPECT_NE(test::readText(file).find("name=saved"), std::string::npos);
    EXPECT_EQ(test::namesIn(dir.path()), std::vector<std::string>{"conf\xff\xfe"});
}

// A link in the settings file's place is read through, and saves put a file
// of the store's own in its place: what it led to is never written, even by
// root, who could.
TEST(QSettingsUserDefaultsTest, ALinkIsReplacedAndWhatItLedToIsLeftAsItWas) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const std::string shared = R"([General]
Reelkit.module.project=@ByteArray({\"job\":\"A\"})
)";
    const auto target = dir.write("elsewhere/shared.ini", shared);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    const auto file = dir / "config" / "Reelkit.ini";
    fs::create_directories(file.parent_path());
    fs::create_symlink(target, file);
    {
        QSettingsUserDefaults store(file.string());
        EXPECT_FALSE(store.unreadable());
        EXPECT_EQ(store.linkTarget(), target.string());
        EXPECT_EQ(store.data("Reelkit.module.project"), R"({"job":"A"})");
        store.setText("name", "B");
        store.flush();
        EXPECT_FALSE(store.lastSaveError());
    }
    EXPECT_EQ(test::readText(target), shared);
    ASSERT_FALSE(fs::is_symlink(file));
    // The file that took its place holds everything, and is as private as
    // the one the link led to.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    QSettingsUserDefaults again(file.string());
    EXPECT_FALSE(again.linkTarget());
    EXPECT_EQ(again.data("Reelkit.module.project"), R"({"job":"A"})");
    EXPECT_EQ(again.text("name"), "B");
}

} // namespace
} // namespace reelkit
