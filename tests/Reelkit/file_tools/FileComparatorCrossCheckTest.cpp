// The comparison agrees with rsync's and diff's view of the same two trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "file_tools/file_comparator/FileComparatorEngine.h"
#include "platform/ChildProcess.h"
#include "support/TempDir.h"

using namespace reelkit;
using Engine = FileComparatorEngine;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

// Paths relative to the drive's root, with a "/" at the end of a folder. Sets make the order in
// which a tool lists its findings irrelevant, and the defaulted comparison needs all three to
// match.
struct Findings {
    std::set<std::string> missing, extra, sizeDiffers;
    friend bool operator==(const Findings&, const Findings&) = default;
};

// Prints the three groups in a fixed order, missing, extra and size, so that two findings can be
// compared line by line in a failure message.
std::string describe(const Findings& f) {
    std::string text;
    for (const auto* set : {&f.missing, &f.extra, &f.sizeDiffers}) {
        text += "{";
        for (const auto& item : *set) text += item + " ";
        text += "} ";
    }
    return text;
}

std::string output(const fs::path& program, std::vector<std::string> arguments) {
    ChildSpec spec;
    spec.executable = program;
    spec.arguments = std::move(arguments);
    // The exit status is not looked at: diff ends with 1 when the trees differ, which is the
    // expected case here.
    return runChild(spec).standardOutput;
}

// Covers a matching file, a size difference (12 bytes against 5), items on one side only, and
// NAME, which is a folder on REF and a file on DRV. The state and .DS_Store files differ in text
// but not in size, so only a comparison of contents would notice them.
void buildFixture(const TempDir& dir) {
    for (const char* drive : {"REF", "DRV"}) {
        const std::string d = drive;
        dir.write(d + "/A001/C001.mov", "same");
        dir.write(d + "/A001/C002.mov", d == "REF" ? "long content" : "short");
        dir.write(d + "/_gsdata_/state", d);
        dir.write(d + "/.DS_Store", d);
        dir.write(d + "/.hidden/x", "h");
    }
    dir.write("REF/A001/C003.mov", "only on ref");
    dir.write("REF/Sub/deep.mov", "only on ref");
    dir.write("DRV/extra.mov", "only on drive");
    dir.write("DRV/ExtraDir/e.mov", "only on drive");
    dir.write("REF/NAME/inside.mov", "folder on ref");
    dir.write("DRV/NAME", "file on drive");
    // Nothing excludes the .mhl file from the rsync run, so the comparison must report it as
    // missing too.
    dir.write("REF/A001/A001.mhl", "seal");
}

Findings fromEngine(const TempDir& dir) {
    Engine::ScanOptions options;
    options.readSize = true;
    // The scans are keyed by the folder's path as text, and the same text picks the reference and
    // later the result.
    Engine::Scans scans{{(dir / "REF").string(), Engine::scanDrive(dir / "REF", options)},
                        {(dir / "DRV").string(), Engine::scanDrive(dir / "DRV", options)}};
    Findings found;
    auto result = Engine::compare(scans, (dir / "REF").string(), {true, false, false});
    for (const auto& message : result[(dir / "DRV").string()]) {
        auto rest = [&](std::string_view prefix) { return message.substr(prefix.size()); };
        // The prefix of a message decides its group. "Size mismatch: " is 15 characters long, and
        // the path runs from there to " (Ref:".
        if (message.rfind("Missing item (exists on ref): ", 0) == 0)
            found.missing.insert(rest("Missing item (exists on ref): "));
        else if (message.rfind("Extra item (not on reference): ", 0) == 0)
            found.extra.insert(rest("Extra item (not on reference): "));
        else if (message.rfind("Size mismatch: ", 0) == 0)
            found.sizeDiffers.insert(message.substr(15, message.find(" (Ref:") - 15));
    }
    return found;
}

// rsync lists a whole missing folder's content and a deleted folder's content;
// the comparison does the same with its keys.
Findings fromRsync(const TempDir& dir) {
    // The slash after each path compares the contents of the folders; without it rsync would look
    // for REF inside DRV. "-n" makes this a dry run, so "--delete" lists deletions and removes
    // nothing.
    std::istringstream lines(output("/usr/bin/rsync", {"-rn", "-i", "--delete", "--size-only", "--exclude=_gsdata_",
                                                       "--exclude=.DS_Store", (dir / "REF").string() + "/",
                                                       (dir / "DRV").string() + "/"}));
    Findings found;
    for (std::string line; std::getline(lines, line);) {
        // Both line forms have their path at column 12. "*deleting" is padded to that width, and
        // an itemized line has eleven flag characters and a blank. Nine plus signs mark a new
        // item; otherwise "f" at 1 and "s" at 3 mean a file whose size differs.
        if (line.rfind("*deleting   ", 0) == 0) {
            found.extra.insert(line.substr(12));
        } else if (line.size() > 12 && line.substr(2, 9) == "+++++++++") {
            found.missing.insert(line.substr(12));
        } else if (line.size() > 12 && line[1] == 'f' && line[3] == 's') {
            found.sizeDiffers.insert(line.substr(12));
        }
    }
    // rsync shows a folder that replaces a file only as the new folder; the
    // file it replaces is what the comparison calls extra.
    for (const auto& item : found.missing)
        if (item.back() == '/' && fs::is_regular_file(dir / "DRV" / item.substr(0, item.size() - 1)))
            found.extra.insert(item.substr(0, item.size() - 1));
    return found;
}

} // namespace

TEST(FileComparatorCrossCheck, AgreesWithRsync) {
    if (!fs::exists("/usr/bin/rsync")) GTEST_SKIP() << "no rsync";
    TempDir dir;
    buildFixture(dir);
    const Findings engine = fromEngine(dir), rsync = fromRsync(dir);
    EXPECT_EQ(engine, rsync) << describe(engine) << "\n" << describe(rsync);
    // Two empty findings would also be equal, so known entries are checked by name.
    EXPECT_TRUE(engine.sizeDiffers.count("A001/C002.mov"));
    EXPECT_TRUE(engine.missing.count("NAME/") && engine.extra.count("NAME"));
}

TEST(FileComparatorCrossCheck, AgreesWithDiffOnTopLevelDifferences) {
    if (!fs::exists("/usr/bin/diff")) GTEST_SKIP() << "no diff";
    TempDir dir;
    buildFixture(dir);
    // diff compares contents, so the two names with differing text must be excluded here or they
    // would appear as differences.
    std::istringstream lines(output("/usr/bin/diff", {"-rq", "--no-dereference", "-x", "_gsdata_", "-x", ".DS_Store",
                                                     (dir / "REF").string(), (dir / "DRV").string()}));
    // diff names the first item that differs; the comparison names it too.
    const Findings engine = fromEngine(dir);
    // An "Only in" line can name a missing or an extra item, so it is looked up in all findings
    // together.
    std::set<std::string> all(engine.missing);
    all.insert(engine.extra.begin(), engine.extra.end());
    all.insert(engine.sizeDiffers.begin(), engine.sizeDiffers.end());
    int checked = 0;
    for (std::string line; std::getline(lines, line); ++checked) {
        std::string relative;
        if (line.rfind("Only in ", 0) == 0) {
            const auto colon = line.find(": ");
            // "Only in " is 8 characters long. For "Only in <REF>/A001: C003.mov" the folder is
            // "<REF>/A001"; without the side's path and the slash it is "A001", giving
            // "A001/C003.mov".
            std::string folder = line.substr(8, colon - 8);
            const std::string name = line.substr(colon + 2);
            const std::string side = folder.rfind((dir / "REF").string(), 0) == 0 ? (dir / "REF").string()
                                                                                  : (dir / "DRV").string();
            folder = folder.substr(side.size());
            if (!folder.empty() && folder[0] == '/') folder = folder.substr(1);
            relative = (folder.empty() ? "" : folder + "/") + name;
            // diff prints folders without a slash at the end, while the comparison's keys have
            // one, so the disk decides whether to add it.
            const bool isDir = fs::is_directory(fs::path(side) / relative);
            EXPECT_TRUE(all.count(relative + (isDir ? "/" : ""))) << line;
        } else if (line.rfind("Files ", 0) == 0) {
            // Skips "Files ", the path of REF and the slash after it; the relative path then ends
            // at " and ".
            const auto start = 6 + (dir / "REF").string().size() + 1;
            relative = line.substr(start, line.find(" and ") - start);
            EXPECT_TRUE(engine.sizeDiffers.count(relative)) << line;
        } else if (line.rfind("File ", 0) == 0) {
            // A file against a folder: the comparison's keys differ, so it
            // reports both the missing folder and the extra file.
            EXPECT_TRUE(engine.missing.count("NAME/") && engine.extra.count("NAME")) << line;
        } else {
            ADD_FAILURE() << "unexpected diff line: " << line;
        }
    }
    // The fixture gives seven lines: five items on one side only, one differing file and NAME. A
    // diff that printed nothing would otherwise pass.
    EXPECT_GT(checked, 4);
}
