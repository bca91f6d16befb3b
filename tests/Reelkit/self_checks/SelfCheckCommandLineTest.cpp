// The self-check modes as the program runs them: a child process started
// with the flag, its report read from standard output.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "platform/ChildProcess.h"
#include "platform/MountTable.h"
#include "platform/QSettingsUserDefaults.h"
#include "sync/SyncVolumes.h"

namespace reelkit {
namespace {

struct SelfCheckRun {
    int code = -1;
    std::string out;
};

/// The program with `arguments`, its temporary folder and its settings
/// inside `home`.
SelfCheckRun selfCheckRun(const test::TempDir& home, std::vector<std::string> arguments,
                          const std::filesystem::path& executable = REELKIT_APP_BINARY,
                          std::vector<std::pair<std::string, std::string>> environment = {}) {
    ChildSpec spec;
    spec.executable = executable;
    spec.arguments = std::move(arguments);
    environment.insert(environment.begin(), {{"TMPDIR", home.makeDir("tmp").string()},
                                             {"HOME", home.path().string()},
                                             {"XDG_CONFIG_HOME", (home / "config").string()},
                                             {"QT_QPA_PLATFORM", "offscreen"}});
    spec.environment = ChildSpec::environmentWith(environment);
    ChildRunLimits limits;
    limits.timeout = std::chrono::seconds(120);
    const auto result = runChild(spec, limits);
    EXPECT_FALSE(result.timedOut);
    return {result.exit.kind == ProcessExit::Kind::exited ? result.exit.value : -1, result.standardOutput};
}

/// Each line of `out` matches its pattern, and there are as many lines.
void selfCheckExpectLines(const std::string& out, const std::vector<std::string>& patterns) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < out.size();) {
        const auto end = out.find('\n', start);
        lines.push_back(out.substr(start, end - start));
        start = end == std::string::npos ? out.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), patterns.size()) << out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i] << "\n !~ " << patterns[i];
}

bool selfCheckHasRsync32() {
    if (!std::filesystem::exists("/usr/bin/rsync")) return false;
    ChildSpec spec;
    spec.executable = "/usr/bin/rsync";
    spec.arguments = {"--version"};
    const auto out = runChild(spec).standardOutput;
    return std::regex_search(out, std::regex(R"(version (3\.[2-9]|[4-9]\.))")) && out.find("xxh64") != std::string::npos;
}

TEST(SelfCheckCommandLineTest, CopyEngineModeWinsOverALaterFlagAndPassesWithRealRsync) {
    if (!selfCheckHasRsync32()) GTEST_SKIP() << "GNU rsync 3.2 or later is not installed";
    test::TempDir home;
    const auto run = selfCheckRun(home, {"--verify-phase5", "--verify-phase4"});
    // Where the temporary folder cannot clone, the check says so with the
    // file system's name; it is never reported as passed.
    const auto filesystem = SyncEngine::filesystemTypeName(home / "tmp", MountTable::current()).value_or("unknown");
    const bool skipped = run.out.find("\u25cb") != std::string::npos;
    std::vector<std::string> clone{"    cloned 262144 bytes", "\u2713 clonefile on APFS \\(TemporaryDirectory\\)"};
    if (skipped)
        clone = {"\u25cb clonefile on APFS \\(TemporaryDirectory\\) \u2014 skipped: the " + filesystem +
                 " file system of the temporary folder cannot clone files"};
    std::vector<std::string> expected{"=== Phase 4 verification ===",
                                      "    path=/usr/bin/rsync",
                                      "    flavor=gnu version=[0-9.]+",
                                      "    supportsXxh64Choice=true",
                                      "    supportsInfoProgress2=true",
                                      "\u2713 rsync discovery"};
    expected.insert(expected.end(), clone.begin(), clone.end());
    expected.insert(expected.end(),
                    {"\u2713 copy\\(\\) convenience \\(clonefile primary\\)", "    streamed = 0x[0-9a-f]{16}",
                     "    one-shot = 0x[0-9a-f]{16}", "\u2713 xxh64 streaming vs one-shot equivalence",
                     "    xxh64\\(\"\", seed=0\\) = 0xef46db3751d8e999", "\u2713 xxh64 reference vector",
                     "    bundled rsync advertises xxh64 in Checksum list",
                     "\u2713 xxh64 matches rsync --checksum-choice=xxh64",
                     skipped ? "=== ALL PASS, 1 SKIPPED \\(clonefile on APFS \\(TemporaryDirectory\\)\\) ==="
                             : "=== ALL PASS ==="});
    selfCheckExpectLines(run.out, expected);
    EXPECT_EQ(run.code, 0);
}

TEST(SelfCheckCommandLineTest, ExposureModePassesAndLeavesTheUsersSettingsAsTheyWere) {
    test::TempDir home;
    const auto file = home / "config/Reelkit/Reelkit.ini";
    const std::string stored = R"({"base":{"fps":"25"}})";
    {
        QSettingsUserDefaults defaults(file.string());
        defaults.setData("Reelkit.module.exposure_delta", stored);
        defaults.setText("Reelkit.other", "kept");
    }
    const auto before = test::readText(file);
    ASSERT_FALSE(before.empty());

    const auto run = selfCheckRun(home, {"--verify-phase12"});
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(run.out.rfind("=== Phase 12 verification (Exposure Delta) ===\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("    confirmed key 'Reelkit.module.exposure_delta'\n"
                           "\u2713 UserDefaults key = 'Reelkit.module.exposure_delta'\n"
                           "\u2713 buildSummary reports Camera A brighter/darker direction\n"
                           "=== ALL PASS ===\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("    stops = 1.02"), std::string::npos) << run.out;
    EXPECT_EQ(test::readText(file), before);
    EXPECT_EQ(QSettingsUserDefaults(file.string()).data("Reelkit.module.exposure_delta"), stored);
}

TEST(SyncProgressCommandLineTest, PassesEndToEndWithRealRsync) {
    if (!selfCheckHasRsync32()) GTEST_SKIP() << "GNU rsync 3.2 or later is not installed";
    test::TempDir home;
    const auto run = selfCheckRun(home, {"--verify-sync-progress"});
    const std::regex expected(
        "== --verify-sync-progress ==\n"
        "  rsync: gnu [0-9.]+ at /usr/bin/rsync\n"
        "\u2713 create temp source\n"
        "  command: [^\n]*rsync [^\n]*/source/ [^\n]*/dest\n"
        "\u2713 source trailing slash is preserved\n"
        "\u2713 stdout reaches consumer \u2014 lines: [1-9][0-9]*\n"
        "\u2713 at least one parsed progress event \u2014 progress events: [1-9][0-9]*\n"
        "\u2713 rsync exited cleanly \\(no cancel\\) \u2014 exit 0\n"
        "\u2713 CR-framed progress before process exit \u2014 progress events before exit window: [1-9][0-9]*\n"
        "\u2713 CR progress probe exited cleanly \u2014 exit 0\n"
        "\u2713 status projection includes current file \u2014 clip001.mov\n"
        "\u2713 status projection includes live bytes \u2014 completed: 524288, total: 2097152\n"
        "\u2713 status projection uses active copy progress \u2014 progress: 0.25\n"
        "\u2713 cancel produces .cancelled outcome\n"
        "\u2713 no orphaned rsync processes \u2014 matching count: 0\n"
        "== summary: 12 passed, 0 failed ==\n");
    EXPECT_TRUE(std::regex_match(run.out, expected)) << run.out;
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(test::namesIn(home / "tmp").empty());
}

} // namespace
} // namespace reelkit

namespace reelkit {
namespace {

TEST(LabelEncoderCommandLineTest, PassesAndLeavesItsDumps) {
    test::TempDir home;
    const auto run = selfCheckRun(home, {"--verify-phase5"});
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(run.out.rfind("=== Phase 5 verification (print encoders, mock) ===\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\n=== ALL PASS ===\n"), std::string::npos) << run.out;
    const auto folders = test::namesIn(home / "tmp");
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_NE(run.out.find("Raw command dumps: " + (home / "tmp" / folders[0]).string() + "\n"), std::string::npos);
    const auto dumps = test::namesIn(home / "tmp" / folders[0]);
    for (const char* prefix : {"brother-tze-24mm-180dpi-", "brother-tze-36mm-360dpi-",
                               "brother-dk-62mm-continuous-300dpi-", "brother-dk-12mm-continuous-300dpi-", "two-color-"})
        EXPECT_TRUE(std::any_of(dumps.begin(), dumps.end(), [&](const std::string& name) {
            return name.rfind(prefix, 0) == 0 && name.ends_with(".prn");
        })) << prefix;
}

// Machines that run the tests have no label printer and no receiver.
TEST(HardwareCommandLineTest, ModesWithoutTheirHardware) {
    struct Case {
        std::vector<std::string> arguments;
        int code;
        const char* lastLines;
    };
    const Case cases[] = {
        {{"--verify-phase7"}, 0,
         "No Brother label printers found over USB (awake and connected?).\n=== 0 printer(s) found ===\n"},
        {{"--verify-phase7-print"}, 1, "=== Phase 7.3 verification (USB print transport) ===\nNo printer connected.\n"},
        {{"--mock", "--verify-phase9-hackrf"}, 0, "\u2713 selected-channel RF assessment path works\n=== ALL PASS ===\n"},
        {{"--verify-phase9-hackrf"}, 1, "\u2717 selected-channel RF assessment path works - scan result missing\n"
                                        "=== 4 FAILED ===\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        test::TempDir home;
        const auto run = selfCheckRun(home, c.arguments);
        EXPECT_EQ(run.code, c.code) << run.out;
        EXPECT_TRUE(run.out.ends_with(c.lastLines)) << run.out;
    }
}

TEST(HardwareCommandLineTest, TheMockRFCheckCanDrawTheRealCanvas) {
    test::TempDir home;
    const auto run = selfCheckRun(home, {"--verify-phase9-hackrf", "--mock"}, REELKIT_APP_BINARY,
                                  {{"REELKIT_PHASE9_ENABLE_IMAGE_RENDERER", "1"}});
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n    rendered image check passed bytes=544000 diffBytes=[0-9]+\n"
                                                      "✓ spectrum canvas renders scan trace\n")))
        << run.out;
    EXPECT_EQ(run.out.find("headless"), std::string::npos) << run.out;
}

} // namespace
} // namespace reelkit

namespace reelkit {
namespace {

// A file system that can share blocks: an XFS image with reflink, mounted
// in a mount namespace of the child's own, so the mount goes with it.
TEST(CloneCommandLineTest, TheCloneCheckPassesWhereTheFileSystemCanClone) {
    if (!std::filesystem::exists("/usr/sbin/mkfs.xfs") || !std::filesystem::exists("/usr/bin/unshare"))
        GTEST_SKIP() << "xfsprogs or unshare is not installed";
    test::TempDir home;
    const auto image = home / "xfs.img";
    std::filesystem::resize_file(home.write("xfs.img", ""), 320u << 20);
    ChildSpec format;
    format.executable = "/usr/sbin/mkfs.xfs";
    format.arguments = {"-q", "-m", "reflink=1", image.string()};
    if (!runChild(format).exit.succeeded()) GTEST_SKIP() << "mkfs.xfs cannot make a reflink file system here";
    const auto mountPoint = home.makeDir("xfs");
    const std::string script = R"(mount -o loop "$1" "$2" || exit 77; mkdir "$2/tmp"; TMPDIR="$2/tmp" exec "$3" --verify-phase4)";
    const auto run = selfCheckRun(home,
                                  {"-m", "--propagation", "private", "/bin/sh", "-c", script, "sh", image.string(),
                                   mountPoint.string(), REELKIT_APP_BINARY},
                                  "/usr/bin/unshare");
    if (run.code == 77) GTEST_SKIP() << "a loop device cannot be mounted here";
    EXPECT_NE(run.out.find("    cloned 262144 bytes\n\u2713 clonefile on APFS (TemporaryDirectory)\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
}

} // namespace
} // namespace reelkit
