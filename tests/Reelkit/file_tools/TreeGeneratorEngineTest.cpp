#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "file_tools/tree_generator/TreeGeneratorEngine.h"
#include "platform/ChildProcess.h"
#include "support/FailingFileSystem.h"
#include "support/TempDir.h"

using namespace reelkit;
using TreeEngine = TreeGeneratorEngine;
using test::readText;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

fs::path sized(const TempDir& dir, const fs::path& relative, std::uintmax_t size) {
    auto path = dir.write(relative, "");
    fs::resize_file(path, size);
    return path;
}

std::string treeGolden(const char* name) { return readText(fs::path(FILE_TOOLS_FIXTURES_DIR) / name); }

} // namespace

TEST(TreeGeneratorEngine, WritesTheCardIndexByteForByte) {
    TempDir dir;
    sized(dir, "CARD_01/A001/clip1.mov", 1 << 20);
    sized(dir, "CARD_01/A001/clip2.mov", 2 << 20);
    sized(dir, "CARD_01/notes.txt", 1536);
    const auto output = dir / "CARD_01/INDEX_OF_CARD_01.txt";
    TreeEngine::Options options{false, "INDEX_OF_CARD_01.txt"};
    EXPECT_EQ(TreeEngine::generate(dir / "CARD_01", output, options), 3 * (1 << 20) + 1536);
    EXPECT_EQ(readText(output), treeGolden("CARD_01_index.txt"));
}

TEST(TreeGeneratorEngine, OrderHiddenItemsAndLinks) {
    TempDir dir;
    const auto root = dir.makeDir("Root");
    sized(dir, "Root/a.mov", 10);
    sized(dir, "Root/B.mov", 20);
    sized(dir, "Root/.DS_Store", 6);
    sized(dir, "Root/1.txt", 1);
    sized(dir, "Root/Sub/deep/x.bin", 2048);
    fs::create_symlink("Sub", root / "toSub");
    fs::create_symlink("a.mov", root / "toFile");
    fs::create_symlink("nowhere", root / "dangling");
    const auto output = dir / "out.txt";

    TreeEngine::generate(root, output, {false, ""});
    const std::string linkSize = std::to_string(fs::path("a.mov").string().size()) + ".0 B";
    EXPECT_EQ(readText(output), "Root [2.0 KB]\n"
                                "\u251C\u2500\u2500 .DS_Store [6.0 B]\n"
                                "\u251C\u2500\u2500 1.txt [1.0 B]\n"
                                "\u251C\u2500\u2500 B.mov [20.0 B]\n"
                                "\u251C\u2500\u2500 Sub [2.0 KB]\n"
                                "\u2502   \u2514\u2500\u2500 deep [2.0 KB]\n"
                                "\u2502       \u2514\u2500\u2500 x.bin [2.0 KB]\n"
                                "\u251C\u2500\u2500 a.mov [10.0 B]\n"
                                "\u251C\u2500\u2500 dangling [missing]\n"
                                "\u251C\u2500\u2500 toFile [" + linkSize + "]\n"
                                "\u2514\u2500\u2500 toSub [2.0 KB]\n"
                                "    \u2514\u2500\u2500 deep [2.0 KB]\n"
                                "        \u2514\u2500\u2500 x.bin [2.0 KB]\n");
    EXPECT_EQ(TreeEngine::directorySize(root, false), 2048 + 10 + 20 + 6 + 1);
    EXPECT_EQ(TreeEngine::directorySize(root, true), 2048 + 10 + 20 + 1);

    TreeEngine::generate(root, output, {true, "B.mov"});
    const std::string hidden = readText(output);
    EXPECT_EQ(hidden.find(".DS_Store"), std::string::npos);
    EXPECT_EQ(hidden.find("B.mov"), std::string::npos);
    EXPECT_EQ(hidden.rfind("Root [2.0 KB]\n", 0), 0u);
}

TEST(TreeGeneratorEngine, LinkLoopsEndAndAreListedOnce) {
    TempDir dir;
    const auto root = dir.makeDir("Loop");
    sized(dir, "Loop/A/f.bin", 1024);
    fs::create_symlink("..", root / "A/up");
    fs::create_symlink("../A", root / "A/again");
    fs::create_symlink(".", root / "self");
    const auto output = dir / "loop.txt";
    TreeEngine::generate(root, output, {});
    EXPECT_EQ(readText(output), "Loop [1.0 KB]\n"
                                "\u251C\u2500\u2500 A [1.0 KB]\n"
                                "\u2502   \u251C\u2500\u2500 again [1.0 KB]\n"
                                "\u2502   \u251C\u2500\u2500 f.bin [1.0 KB]\n"
                                "\u2502   \u2514\u2500\u2500 up [1.0 KB]\n"
                                "\u2514\u2500\u2500 self [1.0 KB]\n");
}

namespace {

// Asks for a stop when `trigger` is listed (the tree is read) or when a link
// at `trigger` is followed (the listing reaches it).
class StopAt final : public FileSystemAccess {
public:
    enum class When { listed, followed };
    StopAt(fs::path trigger, When when, std::stop_source& source)
        : m_trigger(std::move(trigger))
        , m_when(when)
        , m_source(source) {}
    std::error_code listDirectory(const fs::path& directory, bool followLinks,
                                  std::vector<std::string>& names) const override {
        if (directory == m_trigger && m_when == When::listed) m_source.request_stop();
        return systemFileSystem().listDirectory(directory, followLinks, names);
    }
    std::error_code status(const fs::path& path, bool followLinks, FileStatus& out) const override {
        if (path == m_trigger && followLinks && m_when == When::followed) m_source.request_stop();
        return systemFileSystem().status(path, followLinks, out);
    }

private:
    fs::path m_trigger;
    When m_when;
    std::stop_source& m_source;
};

} // namespace

TEST(TreeGeneratorEngine, CancelLeavesTheMarkerLine) {
    TempDir dir;
    const auto root = dir.makeDir("Root");
    sized(dir, "Root/A/a.txt", 1);
    sized(dir, "Root/B/b.txt", 1);
    sized(dir, "Root/C.txt", 1);
    sized(dir, "Elsewhere/e.txt", 1);
    fs::create_symlink("../Elsewhere", root / "BLink");
    struct Case {
        const char* what;
        fs::path trigger;
        StopAt::When when;
        std::string listing;
    };
    const Case cases[] = {
        // Stopped before anything was read: no entry is listed, and still
        // the listing must not pass for complete.
        {"before reading", root, StopAt::When::listed,
         "Root [0.0 B]\n"
         "[CANCELLED \u2014 TREE INCOMPLETE]\n"},
        // Stopped while the sizes are read: the root keeps the part it had,
        // and nothing below it is listed.
        {"while reading", root / "B", StopAt::When::listed,
         "Root [1.0 B]\n"
         "[CANCELLED \u2014 TREE INCOMPLETE]\n"},
        // Stopped while the listing follows a link: the folder it leads to
        // is written with the size read so far, and the next entry stops.
        {"while listing", root / "BLink", StopAt::When::followed,
         "Root [3.0 B]\n"
         "\u251C\u2500\u2500 A [1.0 B]\n"
         "\u2502   \u2514\u2500\u2500 a.txt [1.0 B]\n"
         "\u251C\u2500\u2500 B [1.0 B]\n"
         "\u2502   \u2514\u2500\u2500 b.txt [1.0 B]\n"
         "\u251C\u2500\u2500 BLink [0.0 B]\n"
         "[CANCELLED \u2014 TREE INCOMPLETE]\n"},
    };
    for (const Case& c : cases) {
        std::stop_source source;
        StopAt access(c.trigger, c.when, source);
        const auto output = dir / "out.txt";
        try {
            TreeEngine::generate(root, output, {}, source.get_token(), access);
            ADD_FAILURE() << c.what << ": not cancelled";
        } catch (const TreeGeneratorError& error) {
            EXPECT_EQ(error.kind(), TreeGeneratorError::Kind::cancelled) << c.what;
            EXPECT_STREQ(error.what(), "Tree generation cancelled.") << c.what;
        }
        EXPECT_EQ(readText(output), c.listing) << c.what;
    }
}

TEST(TreeGeneratorEngine, ProblemsBecomeLinesOrErrors) {
    TempDir dir;
    const auto root = dir.makeDir("Root");
    sized(dir, "Root/Locked/x.bin", 5);
    sized(dir, "Root/z.bin", 3);
    test::FailingFileSystem failing;
    failing.unlistable.insert(root / "Locked");
    failing.unstatable.insert(root / "z.bin");
    const auto output = dir / "out.txt";
    TreeEngine::generate(root, output, {}, {}, failing);
    EXPECT_EQ(readText(output), "Root [0.0 B]\n"
                                "\u251C\u2500\u2500 Locked [0.0 B]\n"
                                "\u2502   [Error accessing directory: Permission denied]\n"
                                "\u2514\u2500\u2500 z.bin [access denied]\n");

    TempDir empty;
    TreeEngine::generate(empty.path(), dir / "empty.txt", {});
    EXPECT_EQ(readText(dir / "empty.txt"), empty.path().filename().string() + " [0.0 B]\n");

    struct Case {
        fs::path root, output;
        TreeGeneratorError::Kind kind;
        std::string text;
    } cases[] = {
        {dir / "absent", dir / "absent.txt", TreeGeneratorError::Kind::directoryMissing,
         "Directory doesn't exist: " + (dir / "absent").string()},
        {root, dir / "no/such/folder.txt", TreeGeneratorError::Kind::cannotOpenOutput,
         "Cannot open output file for writing: " + (dir / "no/such/folder.txt").string()},
    };
    for (const auto& c : cases) {
        try {
            TreeEngine::generate(c.root, c.output, {});
            ADD_FAILURE() << c.text;
        } catch (const TreeGeneratorError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.what(), c.text);
        }
        EXPECT_FALSE(fs::exists(c.output));
    }
}

namespace {

// A folder whose listing runs to about 180 KB: 700 files with long names.
fs::path treeWithLongNames(const TempDir& dir) {
    const auto root = dir.makeDir("Card");
    for (int i = 0; i < 700; ++i)
        sized(dir, fs::path("Card") / (std::to_string(i) + std::string(240, 'n')), 1);
    return root;
}

void expectWriteFailureLeavesNothing(const fs::path& root, const fs::path& output,
                                     const std::string& cause) {
    try {
        TreeEngine::generate(root, output, {});
        ADD_FAILURE() << "a listing that could not be written reported success";
    } catch (const TreeGeneratorError& error) {
        EXPECT_EQ(error.kind(), TreeGeneratorError::Kind::writeFailed);
        EXPECT_EQ(error.what(), "Cannot write " + output.string() + ": " + cause);
    }
    EXPECT_FALSE(fs::exists(output)) << "the partial listing was left behind";
}

} // namespace

TEST(TreeGeneratorEngine, AFullDiskFailsAndRemovesThePartialListing) {
    TempDir dir;
    const auto root = treeWithLongNames(dir);
    const auto small = dir.makeDir("small");
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                     << "); FileSizeLimitFailsAndRemovesThePartialListing covers the same path";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    expectWriteFailureLeavesNothing(root, small / "INDEX.txt", std::strerror(ENOSPC));
    // The same listing fits where there is room.
    TreeEngine::generate(root, dir / "INDEX.txt", {});
    EXPECT_GT(fs::file_size(dir / "INDEX.txt"), 150'000u);
}

TEST(TreeGeneratorEngine, FileSizeLimitFailsAndRemovesThePartialListing) {
    TempDir dir;
    const auto root = treeWithLongNames(dir);
    // Past the limit a write fails with EFBIG, once SIGXFSZ no longer ends
    // the process.
    struct Limit {
        rlimit saved{};
        void (*handler)(int) = SIG_DFL;
        Limit() {
            handler = std::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            small.rlim_cur = 64 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ~Limit() {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
    };
    {
        const Limit limit;
        expectWriteFailureLeavesNothing(root, dir / "INDEX.txt", std::strerror(EFBIG));
    }
}

TEST(TreeGeneratorEngine, APlantedLinkAtTheIndexNameIsNotFollowed) {
    TempDir dir;
    const auto root = dir.makeDir("Root");
    const auto victim = dir.write("victim.txt", "keep me");
    fs::create_symlink(victim, root / "INDEX.txt");
    EXPECT_THROW(TreeEngine::generate(root, root / "INDEX.txt", {false, "INDEX.txt"}), TreeGeneratorError);
    EXPECT_EQ(readText(victim), "keep me");
}

TEST(TreeGeneratorEngine, ShallowList) {
    TempDir dir;
    dir.makeDir("Day 01");
    sized(dir, "a.txt", 1536);
    sized(dir, ".hidden", 1);
    EXPECT_EQ(TreeEngine::shallowList(dir.path(), true),
              (std::vector<std::string>{"  [DIR] Day 01", "  [FILE] a.txt (1.5 KB)"}));
    EXPECT_EQ(TreeEngine::shallowList(dir.path(), false).front(), "  [FILE] .hidden (1.0 B)");
    EXPECT_EQ(TreeEngine::shallowList(dir / "absent", false),
              (std::vector<std::string>{"Error listing directory: " + (dir / "absent").string()}));
}

TEST(TreeGeneratorEngine, AgreesWithTreeWithoutSizes) {
    if (!fs::exists("/usr/bin/tree")) GTEST_SKIP() << "no tree";
    TempDir dir;
    const auto root = dir.makeDir("Card");
    for (const char* name : {"A001/CLIPS/C001.mov", "A001/CLIPS/c002.mov", "A001/B.txt", ".hidden/x", "b/1",
                             "b/.dot", "Z", "_under/u", "\xC3\xA9t\xC3\xA9/e"})
        sized(dir, fs::path("Card") / name, 3);
    dir.makeDir("Card/empty");
    // tree cuts a folder it has listed before, so the link leads outside.
    sized(dir, "Outside/Shots/s1.mov", 3);
    fs::create_symlink("../Outside/Shots", root / "linkDir");
    fs::create_symlink("Z", root / "linkFile");
    const auto output = dir / "index.txt";
    TreeEngine::generate(root, output, {});

    ChildSpec spec;
    spec.executable = "/usr/bin/tree";
    spec.arguments = {"-a", "-l", "-N", "--noreport", "--charset=UTF-8", "-n", root.string()};
    spec.environment = ChildSpec::environmentWith({{"LC_ALL", "C"}});
    std::istringstream theirs(runChild(spec).standardOutput);
    std::istringstream ours(readText(output));
    std::string mine, reference;
    std::getline(ours, mine);
    std::getline(theirs, reference);  // the root as given
    int lines = 0;
    while (std::getline(theirs, reference)) {
        ASSERT_TRUE(std::getline(ours, mine)) << reference;
        if (auto arrow = reference.find(" -> "); arrow != std::string::npos) reference.resize(arrow);
        // tree pads after the vertical bar with no-break spaces; the index uses blanks.
        for (std::size_t at; (at = reference.find("\xC2\xA0")) != std::string::npos;) reference.replace(at, 2, " ");
        mine.resize(mine.rfind(" ["));
        EXPECT_EQ(mine, reference);
        ++lines;
    }
    EXPECT_FALSE(std::getline(ours, mine)) << mine;
    EXPECT_GT(lines, 10);
}
