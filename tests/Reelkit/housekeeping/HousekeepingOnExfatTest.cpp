// The housekeeping engines on a drive as users carry them: exFAT through
// FUSE, blind to case, without hard links, its names limited to 255 bytes.
#include "housekeeping/HousekeepingEngine.h"
#include "platform/FileTrash.h"

#include "TrashFixtures.h"
#include "support/ExfatDrive.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include <fmt/format.h>

namespace reelkit {
namespace {
namespace fs = std::filesystem;
using namespace HousekeepingEngine;
using Files = std::map<std::string, std::string>; // path below the case folder -> content

/// Every regular file below `folder`, trash cans left out.
Files filesBelow(const fs::path& folder) {
    Files out;
    // The iterator is written out because `disable_recursion_pending` has to be called on it,
    // before the next increment would step into the folder.
    for (auto it = fs::recursive_directory_iterator(folder);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && isVolumeTrashName(it->path().filename().string())) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            out[it->path().lexically_relative(folder).string()] = test::readText(it->path());
    }
    return out;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must lie within the text, so a `%` cut short at the end is copied as it
        // stands. Decoding goes byte by byte: `%E6%9D%B1` gives three bytes that together form one
        // UTF-8 character.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

/// The volume Trash below `top` as original path (below `folder`) ->
/// content; every item must have its restore record and every record its
/// item.
Files trashedBelow(const fs::path& top, const fs::path& folder) {
    Files out;
    const auto trash = top / fmt::format(".Trash-{}", ::geteuid());
    // No Trash folder means an empty result, which is what a case that trashes nothing expects.
    if (!fs::exists(trash)) return out;
    const auto items = test::namesIn(trash / "files");
    const auto records = test::namesIn(trash / "info");
    // Equal numbers, together with a record found for each item below, mean that no record is left
    // without its item.
    EXPECT_EQ(items.size(), records.size());
    for (const auto& name : items) {
        const auto record = trash / "info" / (name + ".trashinfo");
        EXPECT_TRUE(fs::exists(record)) << name;
        EXPECT_LE(record.filename().string().size(), 255u);
        const auto text = test::readText(record);
        const auto at = text.find("\nPath=");
        if (at == std::string::npos) {
            ADD_FAILURE() << "no Path in " << record;
            continue;
        }
        const auto end = text.find('\n', at + 6);
        // "\nPath=" is 6 bytes long, so the value starts at `at + 6`. On a volume the path is
        // relative to its top: `CARD/DAY1/A001.drx` is joined to `top` and then cut to
        // `DAY1/A001.drx` below the case folder.
        const fs::path original = top / percentDecoded(text.substr(at + 6, end - at - 6));
        out[original.lexically_relative(folder).string()] = test::readText(trash / "files" / name);
    }
    return out;
}

// One shape for all engines: `done` takes the files moved to the Trash or, for proxies, the files
// renamed.
struct Counts {
    int done = 0;
    int failed = 0;
    bool operator==(const Counts&) const = default;
};

// With `.trashinfo` added, the record's name would be 260 bytes, so the stored name has to be
// shortened.
const std::string longDRX = std::string(246, 'B') + ".drx";     // 250 bytes
const std::string longCDL = std::string(242, 'L') + "C003.cdl"; // 250 bytes
// 252 bytes, still a valid name, and it must be matched to `longCDL` in full before any shortening
// in the Trash.
const std::string longCDLVersion = std::string(242, 'L') + "C003_1.cdl";
const std::string longProxy = std::string(242, 'P') + "_001.mov"; // 250 bytes
const std::string longProxyFixed = std::string(242, 'P') + ".mov";
/// Over 255 bytes, which exFAT takes (it counts UTF-16 units) and Linux
/// passes through FUSE.
std::string wide(int characters, std::string_view tail) {
    // Each character is three bytes in UTF-8 but a single UTF-16 unit, so 100 of them and `.drx`
    // are 304 bytes and only 104 units.
    std::string out;
    for (int i = 0; i < characters; ++i)
        out += "\u6771";
    return out + std::string(tail);
}
const std::string wideDRX = wide(100, ".drx"); // 304 bytes
const std::string wideCDL = wide(100, ".cdl");
const std::string wideProxy = wide(96, "_001.mov"); // 296 bytes
// 292 bytes, so the name is over 255 bytes after renaming as well as before.
const std::string wideProxyFixed = wide(96, ".mov");

struct Case {
    const char* name;
    std::function<Counts(const fs::path&, FileTrash&, const Log&)> run;
    Files before;
    Files left;    // what stays on the drive, under its name there
    Files trashed; // what is in the Trash, under its original name
    Counts counts;
};

std::vector<Case> cases() {
    const auto drx = [](const fs::path& folder, FileTrash& trash, const Log& log) {
        const auto r = trashDRXFiles(folder, trash, log);
        return Counts{r.moved, r.failed};
    };
    const auto cdl = [](bool keepOriginals) {
        // `keepOriginals` is captured by value because the outer call has already returned when
        // the engine runs.
        return [keepOriginals](const fs::path& folder, FileTrash& trash, const Log& log) {
            const auto r = trashCDLFiles(folder, keepOriginals, trash, log);
            return Counts{r.moved, r.failed};
        };
    };
    // Renaming does not use the Trash, so its case lists nothing as trashed and both tests leave
    // out their Trash steps for it.
    const auto proxies = [](const fs::path& folder, FileTrash&, const Log& log) {
        const auto r = fixRedProxies(folder, false, "", log);
        return Counts{r.fixed, r.failed};
    };
    // All folders of a case share one Trash at the top of the drive, so the two A001.drx files
    // need different stored names there, and so do UPPER.DRX and upper.drx, which are one name to
    // a drive blind to case. In the renaming case A001_001.mov becomes A001.mov and the old file
    // becomes A001.mov.backup. For c002_001.mov the file in the way is C002.mov, and its backup
    // takes the proxy's spelling, c002.mov.backup.
    return {
        {"DRX trashing",
         drx,
         {{"DAY1/A001.drx", "a1"},
          {"DAY2/A001.drx", "a2"},
          {"DAY1/" + longDRX, "long"},
          {"DAY1/UPPER.DRX", "upper"},
          {"DAY2/upper.drx", "lower"},
          {"DAY1/A001.mov", "clip"},
          {"DAY2/" + wideDRX, "wide"}},
         {{"DAY1/A001.mov", "clip"}},
         {{"DAY1/A001.drx", "a1"},
          {"DAY2/A001.drx", "a2"},
          {"DAY1/" + longDRX, "long"},
          {"DAY1/UPPER.DRX", "upper"},
          {"DAY2/upper.drx", "lower"},
          {"DAY2/" + wideDRX, "wide"}},
         {6, 0}},
        {"CDL trashing, every file",
         cdl(false),
         {{"A001C003.cdl", "c1"},
          {"sub/A001C003.cdl", "c2"},
          {longCDL, "long"},
          {"notes.txt", "n"},
          {wideCDL, "wide"}},
         {{"notes.txt", "n"}},
         {{"A001C003.cdl", "c1"}, {"sub/A001C003.cdl", "c2"}, {longCDL, "long"}, {wideCDL, "wide"}},
         {4, 0}},
        {"CDL trashing, versions only",
         cdl(true),
         {{"A001C003.cdl", "base"},
          {"A001C003_001.cdl", "v1"},
          {"A001C0031.cdl", "another clip"},
          {"sub/A001C003_v2.cdl", "other v2"},
          {"sub/A001C003.cdl", "other base"},
          {longCDL, "long"},
          {longCDLVersion, "long v1"}},
         {{"A001C003.cdl", "base"},
          {"A001C0031.cdl", "another clip"},
          {"sub/A001C003.cdl", "other base"},
          {longCDL, "long"}},
         {{"A001C003_001.cdl", "v1"}, {"sub/A001C003_v2.cdl", "other v2"}, {longCDLVersion, "long v1"}},
         {3, 0}},
        {"proxy renaming",
         proxies,
         {{"A001_001.mov", "proxy A"},
          {"A001.mov", "old A"},
          {"c002_001.mov", "proxy c"},
          {"C002.mov", "old C"},
          {"B003_002.MXF", "proxy B"},
          {longProxy, "long"},
          {wideProxy, "wide"}},
         {{"A001.mov", "proxy A"},
          {"A001.mov.backup", "old A"},
          {"c002.mov", "proxy c"},
          {"c002.mov.backup", "old C"},
          {"B003.mxf", "proxy B"},
          {longProxyFixed, "long"},
          {wideProxyFixed, "wide"}},
         {},
         {5, 0}},
    };
}

struct HousekeepingOnExfat : ::testing::Test {
    test::TempDir dir;
    // Declared after `dir`, whose path it is made from, so it is destroyed first.
    std::unique_ptr<test::ExfatDrive> drive;
    void SetUp() override {
        std::string why;
        drive = test::ExfatDrive::make(dir.path(), why);
        // A skip in `SetUp` keeps the test body from running, so the tests can use `drive` without
        // checking it.
        if (!drive) GTEST_SKIP() << "no exFAT drive: " << why;
    }
    fs::path makeCase(const Case& c) const {
        const auto folder = drive->root() / "CARD";
        // The map is sorted, and `.` comes before `_`, so A001C003.cdl is written before
        // A001C003_001.cdl and the base is not newer than its version.
        for (const auto& [path, content] : c.before) {
            fs::create_directories((folder / path).parent_path());
            std::ofstream(folder / path) << content;
        }
        // If the drive took two names of a case for the same file, one content would be lost and
        // the comparison would show it before the engine runs.
        EXPECT_EQ(filesBelow(folder), c.before) << "the drive did not take the case as written";
        return folder;
    }
    void clear() const {
        // Removes the volume's Trash along with the case folder, so the next case starts on an
        // empty drive.
        for (const auto& entry : fs::directory_iterator(drive->root()))
            fs::remove_all(entry.path());
    }
};

TEST_F(HousekeepingOnExfat, EveryFileEndsRenamedOrRestorableFromTheTrash) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto folder = makeCase(c);
        FreedesktopTrash trash(dir / "home/.local/share/Trash", ::geteuid());
        std::vector<std::string> lines;
        const auto counts =
            c.run(folder, trash, [&](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(counts, c.counts) << testing::PrintToString(lines);
        EXPECT_EQ(filesBelow(folder), c.left);
        EXPECT_EQ(trashedBelow(drive->root(), folder), c.trashed);

        // A standard Trash tool finds each item under its full name and puts
        // it back where it was.
        if (!c.trashed.empty() && test::haveTrashList()) {
            std::set<std::string> expected;
            for (const auto& [path, content] : c.trashed)
                expected.insert((folder / path).string());
            EXPECT_EQ(test::trashListed(dir / "home/.local/share", folder), expected);
            // Each call answers 0 and so restores the first item offered. The list gets shorter
            // every time, so 0 stays a valid choice until all items are back.
            for (std::size_t i = 0; i < c.trashed.size(); ++i) {
                const auto restore =
                    fmt::format("cd '{}' && echo 0 | HOME='{}' XDG_DATA_HOME='{}' "
                                "trash-restore '{}' >/dev/null 2>&1",
                                folder.string(), (dir / "home").string(),
                                (dir / "home/.local/share").string(), folder.string());
                EXPECT_EQ(std::system(restore.c_str()), 0);
            }
            // Files that were never trashed have not changed, so after the last restore the folder
            // must match its starting state exactly.
            EXPECT_EQ(filesBelow(folder), c.before) << "restored";
        }
        clear();
    }
}

// A Trash that cannot be used there: every file stays, and no Trash folder
// is left behind.
TEST_F(HousekeepingOnExfat, AFailedMoveKeepsTheFileAndLeavesNoTrash) {
    for (const auto& c : cases()) {
        if (c.trashed.empty()) continue;
        SCOPED_TRACE(c.name);
        const auto folder = makeCase(c);
        // The id is not that of the user running the test, so a Trash folder for it cannot be
        // owned on this drive and every move is refused.
        FreedesktopTrash foreign(dir / "home/.local/share/Trash", ::geteuid() + 4242);
        std::vector<std::string> lines;
        const auto counts =
            c.run(folder, foreign, [&](const std::string& line) { lines.push_back(line); });
        // Each file that would have been trashed counts as one failure, and nothing counts as
        // done.
        EXPECT_EQ(counts, (Counts{0, static_cast<int>(c.trashed.size())}));
        EXPECT_EQ(filesBelow(folder), c.before);
        // Only the case folder may be at the top of the drive; a half-made `.Trash-` folder would
        // show up here.
        EXPECT_EQ(test::namesIn(drive->root()), std::vector<std::string>{"CARD"});
        clear();
    }
}

} // namespace
} // namespace reelkit
