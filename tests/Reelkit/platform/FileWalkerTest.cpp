/*
 * Runs FileWalker over small real directory trees and compares what its callbacks report with what
 * is expected: order, links, cycles, errors, stopping and cancelling. Most checks go through
 * walkOrder, which turns a walk into a list of tagged strings, so that one comparison covers the
 * entries, their order and the closing of directories. The file system is handed to the walker as
 * a FileSystemAccess, which lets a test make chosen paths fail, or note which properties are read,
 * while real files are walked underneath.
 */
#include "platform/FileWalker.h"

#include "support/FailingFileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace reelkit {
namespace {

using test::FailingFileSystem;

// The shape carries the expectations: "a" holds a folder and a file, so that descending before the
// next sibling shows, ".hidden" shows that dot files are reported, and "link" leads to a folder of
// the same tree.
void buildTree(const test::TempDir& dir) {
    dir.write("b.txt", "bb");
    dir.write("a/x.txt", "x");
    dir.write("a/deep/y.txt", "y");
    dir.write("c/z.txt", "z");
    dir.write(".hidden", "");
    std::filesystem::create_directory_symlink(dir / "a", dir / "link");
}

// Gives one string per reported entry and "done <path>" per finished directory. The root's
// relative path is empty, so its end reads "done " with nothing after it. The walk must complete
// here, so walks that are stopped or cancelled need callbacks of their own.
std::vector<std::string> walkOrder(const test::TempDir& dir, FileWalkOptions options,
                                   const FileSystemAccess& fs = systemFileSystem(),
                                   std::vector<std::string>* errors = nullptr) {
    std::vector<std::string> seen;
    FileWalker::Callbacks callbacks;
    callbacks.onEntry = [&](const FileWalkEntry& entry) {
        std::string tag = entry.relativePath;
        // An entry without a status is tagged before its kind is asked for. The cycle tag is
        // separate from both, as a followed link that closes a cycle shows no "(link)".
        if (!entry.status) tag += " (unreadable)";
        else if (entry.isSymlink()) tag += " (link)";
        if (entry.cycle) tag += " (cycle)";
        seen.push_back(tag);
        // Any folder named "c" is reported but not entered, so neither "c/z.txt" nor "done c" may
        // appear in a list made here.
        return entry.name == "c" ? WalkAction::skipDescendants : WalkAction::proceed;
    };
    callbacks.onDirectoryDone = [&](const FileWalkEntry& entry) { seen.push_back("done " + entry.relativePath); };
    callbacks.onListError = [&](const FileWalkEntry& entry, std::error_code) {
        // Proceeding after a listing error is what lets such a walk still end as completed.
        if (errors) errors->push_back(entry.relativePath);
        return WalkAction::proceed;
    };
    EXPECT_EQ(FileWalker(options, fs).walk(dir.path(), callbacks), WalkOutcome::completed);
    return seen;
}

TEST(FileWalkerTest, DepthFirstSortedWithoutFollowingLinks) {
    test::TempDir dir;
    buildTree(dir);
    FileWalkOptions options;
    options.sortByName = true;
    // "." sorts before the letters, so ".hidden" leads. "a/deep" is walked to its end before
    // "a/x.txt", and "link" is named without anything below it.
    EXPECT_EQ(walkOrder(dir, options),
              (std::vector<std::string>{".hidden", "a", "a/deep", "a/deep/y.txt", "done a/deep", "a/x.txt",
                                        "done a", "b.txt", "c", "link (link)", "done "}));
}

TEST(FileWalkerTest, NamesSortByTheirBytes) {
    // Names alike in their first eight bytes, a name that is the start of
    // another, bytes above ASCII, and case.
    const std::vector<std::string> few = {"clip0001", "clip0001.mov", "clip0001-b.mov", "clip000",
                                          "clip00010", "\xc3\xa9t\xc3\xa9", "Zed", "a.x", "a-b",
                                          "a", "b", "B", "~", "clip0002"};
    // A card's folder: many names, in groups alike well past eight bytes.
    auto many = few;
    // 37 and 1000 share no factor, so i * 37 % 1000 differs for all 150 values and no name comes
    // up twice. For i = 28 the name is "A001C038_36.mov". A repeated name would be one file on
    // disk but two in the expected list.
    for (int i = 0; i < 150; ++i)
        many.push_back("A001C0" + std::to_string(i % 30 + 10) + "_" + std::to_string(i * 37 % 1000) + ".mov");

    FileWalkOptions options;
    options.sortByName = true;
    options.kindsOnly = true;
    for (const auto& names : {few, many}) {
        SCOPED_TRACE(names.size());
        test::TempDir dir;
        for (const auto& name : names) dir.write(name, "x");
        std::vector<std::string> walked;
        FileWalker::Callbacks callbacks;
        callbacks.onEntry = [&](const FileWalkEntry& entry) {
            walked.push_back(entry.name);
            return WalkAction::proceed;
        };
        EXPECT_EQ(FileWalker(options).walk(dir.path(), callbacks), WalkOutcome::completed);
        auto sorted = names;
        // std::string compares its characters as unsigned bytes, so the name starting with 0xc3
        // belongs after "~" even where char is signed.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(walked, sorted);
    }
}

TEST(FileWalkerTest, FollowedLinksAreEnteredButCyclesCut) {
    test::TempDir dir;
    buildTree(dir);
    // This link leads back to the root, which is an ancestor of "a", so following it without a
    // check would not end.
    std::filesystem::create_directory_symlink(dir.path(), dir / "a/up");
    FileWalkOptions options;
    options.sortByName = true;
    options.followLinks = true;
    const auto seen = walkOrder(dir, options);
    // "link" leads to "a", which is not one of its own ancestors, so it is entered although "a" is
    // walked as well. The link "up" is then met by both ways and must be cut on each.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "link/x.txt"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "a/up (cycle)"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "link/up (cycle)"), seen.end());
}

TEST(FileWalkerTest, ProblemsWithOneEntryDoNotEndTheWalk) {
    test::TempDir dir;
    buildTree(dir);
    FailingFileSystem fs;
    // The folder itself is still reported and still gets its "done a". Just its contents are
    // missing, and onListError names it once.
    fs.unlistable.insert(dir / "a");
    fs.unstatable.insert(dir / "b.txt");
    FileWalkOptions options;
    options.sortByName = true;
    std::vector<std::string> errors;
    EXPECT_EQ(walkOrder(dir, options, fs, &errors),
              (std::vector<std::string>{".hidden", "a", "done a", "b.txt (unreadable)", "c", "link (link)",
                                        "done "}));
    EXPECT_EQ(errors, std::vector<std::string>{"a"});

    // A root that cannot be listed is reported the same way.
    errors.clear();
    fs.unlistable.insert(dir.path());
    // With no listing there are no entries, but the root still closes, and the error carries its
    // empty relative path.
    EXPECT_EQ(walkOrder(dir, options, fs, &errors), std::vector<std::string>{"done "});
    EXPECT_EQ(errors, std::vector<std::string>{""});
}

/// The system's listings and properties, noting whose properties are read;
/// the listing withholds the kind of `unknownKind`, as some file systems do.
class CountingFileSystem final : public FileSystemAccess {
public:
    std::string unknownKind;
    // Mutable because status() is const in the interface and still has to note the call.
    mutable std::vector<std::string> statted;

    std::error_code listDirectory(const std::filesystem::path& directory, bool followLinks,
                                  std::vector<std::string>& names) const override {
        return systemFileSystem().listDirectory(directory, followLinks, names);
    }
    // Lists with the real file system first and then takes the kind away from the matching entry,
    // so the walker has to read that entry's properties itself.
    std::error_code listDirectoryKinds(const std::filesystem::path& directory, bool followLinks,
                                       std::vector<ListedName>& entries) const override {
        const auto error = systemFileSystem().listDirectoryKinds(directory, followLinks, entries);
        for (auto& entry : entries)
            if (entry.name == unknownKind) entry.kind.reset();
        return error;
    }
    std::error_code status(const std::filesystem::path& path, bool followLinks,
                           FileStatus& out) const override {
        statted.push_back(path.filename().string());
        return systemFileSystem().status(path, followLinks, out);
    }
};

TEST(FileWalkerTest, KindsFromTheListingSpareEachEntrysProperties) {
    test::TempDir dir;
    buildTree(dir);
    FileWalkOptions options;
    options.sortByName = true;
    // Taken with every property read, before kindsOnly is set, as the measure for the cheaper
    // walk: both must give the same tags, the link's included.
    const auto everyProperty = walkOrder(dir, options);
    CountingFileSystem fs;
    fs.unknownKind = "b.txt";
    options.kindsOnly = true;
    EXPECT_EQ(walkOrder(dir, options, fs), everyProperty);
    // The root's own, then only the entry whose kind the listing withheld.
    EXPECT_EQ(fs.statted, (std::vector<std::string>{dir.path().filename().string(), "b.txt"}));

    // Without file paths, a file the listing typed has none; the others
    // (folders, entries whose properties were read) still do.
    options.filePaths = false;
    std::vector<std::string> withPath, withoutPath;
    FileWalker::Callbacks callbacks;
    callbacks.onEntry = [&](const FileWalkEntry& entry) {
        if (entry.path.empty()) {
            withoutPath.push_back(entry.relativePath);
        } else {
            EXPECT_EQ(entry.path, dir / entry.relativePath);
            withPath.push_back(entry.relativePath);
        }
        return WalkAction::proceed;
    };
    EXPECT_EQ(FileWalker(options, fs).walk(dir.path(), callbacks), WalkOutcome::completed);
    // This callback proceeds into "c", so "c/z.txt" turns up here, unlike in walkOrder. An
    // unfollowed link counts with the files, while "b.txt" has a path because its kind is still
    // withheld.
    EXPECT_EQ(withoutPath, (std::vector<std::string>{".hidden", "a/deep/y.txt", "a/x.txt", "c/z.txt", "link"}));
    EXPECT_EQ(withPath, (std::vector<std::string>{"a", "a/deep", "b.txt", "c"}));
}

TEST(FileWalkerTest, StopAndCancel) {
    test::TempDir dir;
    buildTree(dir);
    int visited = 0;
    FileWalker::Callbacks callbacks;
    callbacks.onEntry = [&](const FileWalkEntry&) {
        ++visited;
        return WalkAction::stop;
    };
    // The default options promise no order here, so the test counts the entries seen and does not
    // name the first one.
    EXPECT_EQ(FileWalker().walk(dir.path(), callbacks), WalkOutcome::stopped);
    EXPECT_EQ(visited, 1);

    std::stop_source source;
    // The callback itself says proceed, so just the stop token can end this walk, and the outcome
    // must be cancelled, not stopped.
    callbacks.onEntry = [&](const FileWalkEntry&) {
        source.request_stop();
        return WalkAction::proceed;
    };
    EXPECT_EQ(FileWalker().walk(dir.path(), callbacks, source.get_token()), WalkOutcome::cancelled);
}

} // namespace
} // namespace reelkit
