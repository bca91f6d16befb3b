#include <gtest/gtest.h>

#include <QMimeData>

#include "core/AutoReferenceScanner.h"
#include "core/DroppedPath.h"
#include "core/MasterConfig.h"
#include "platform/MountTable.h"
#include "platform/VolumePaths.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using AutoReferenceScanner::Filters;

QUrl urlOf(const fs::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}
QString text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

TEST(DroppedPathTest, FoldersInDropOrderWithoutDuplicates) {
    test::TempDir dir;
    const auto shoot = dir.makeDir("Shoot");
    const auto other = dir.makeDir("Other");
    const auto first = dir.write("Shoot/a.mov", "a");
    const auto second = dir.write("Shoot/b.mov", "b");
    // Two files of a folder and the folder itself: the folder once, where it first appears.
    EXPECT_EQ(DroppedPath::dedupedDirectories(
                  {urlOf(first), urlOf(other), urlOf(second), urlOf(shoot), urlOf(dir / "gone")}),
              (QStringList{text(shoot), text(other)}));
    EXPECT_EQ(DroppedPath::dedupedDirectories({urlOf(shoot / "." / "")}), QStringList{text(shoot)});
}

TEST(DroppedPathTest, DropWithoutFilesIsRefusedAndNeverCompletes) {
    QMimeData textOnly;
    textOnly.setText("/media/card");
    QMimeData webOnly;
    webOnly.setUrls({QUrl("https://example.com/x")});
    int calls = 0;
    const auto count = [&](const QStringList&) { ++calls; };
    EXPECT_FALSE(DroppedPath::directories(textOnly, count));
    EXPECT_FALSE(DroppedPath::directories(webOnly, count));
    EXPECT_EQ(calls, 0);

    test::TempDir dir;
    QMimeData files;
    files.setUrls({QUrl("https://example.com/x"), urlOf(dir.path())});
    QStringList received;
    EXPECT_TRUE(
        DroppedPath::directories(files, [&](const QStringList& folders) { received = folders; }));
    EXPECT_EQ(received, QStringList{text(dir.path())});
}

MountEntry mountAt(const std::string& point, const std::string& type = "exfat") {
    MountEntry entry;
    entry.mountPoint = point;
    entry.fsType = type;
    entry.source = "/dev/sdx1";
    return entry;
}

TEST(AutoReferenceScannerTest, MountedVolumesAreTheDirectChildrenOfTheRoots) {
    const VolumePaths roots({"/media/dit", "/mnt"});
    const MountTable mounts({mountAt("/", "ext4"), mountAt("/media/dit/b_card"),
                             mountAt("/media/dit/SHOW_02"), mountAt("/media/dit/SHOW_02/inner"),
                             mountAt("/mnt/A001"), mountAt("/mnt"), mountAt("/home", "ext4"),
                             mountAt("/media/dit/SHOW_02")});
    const std::vector<fs::path> expected{"/mnt/A001", "/media/dit/SHOW_02", "/media/dit/b_card"};
    EXPECT_EQ(AutoReferenceScanner::mountedVolumes(roots, mounts), expected);
    EXPECT_TRUE(AutoReferenceScanner::mountedVolumes(roots, MountTable()).empty());
}

TEST(AutoReferenceScannerTest, FiltersCameraRollsHiddenStartupAndKnownVolumes) {
    const auto identity = [](const fs::path& p) { return p.lexically_normal(); };
    const std::vector<fs::path> candidates{"/media/dit/A001_C001", "/media/dit/.hidden_02",
                                           "/media/dit/.Trashes",  "/media/dit/Macintosh HD",
                                           "/media/dit/SHOW_01",   "/media/dit/SHOW_01",
                                           "/media/dit/Known",     "/media/dit/System"};
    struct Case {
        const char* name;
        Filters filters;
        std::optional<fs::path> startup;
        std::vector<fs::path> kept;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"camera rolls skipped",
         {.skipCameraRolls = true},
         std::nullopt,
         {"/media/dit/.hidden_02", "/media/dit/SHOW_01", "/media/dit/System"},
         {"Skipping camera roll: A001_C001"}},
        {"camera rolls kept",
         {},
         std::nullopt,
         {"/media/dit/A001_C001", "/media/dit/.hidden_02", "/media/dit/SHOW_01",
          "/media/dit/System"},
         {}},
        {"startup volume",
         {.skipStartupVolume = true},
         fs::path("/media/dit/System"),
         {"/media/dit/A001_C001", "/media/dit/.hidden_02", "/media/dit/SHOW_01"},
         {"Skipping startup volume: System"}},
    };
    for (const auto& c : cases) {
        const auto result = AutoReferenceScanner::filterExternalVolumes(
            candidates, {"/media/dit/Known"}, c.filters, c.startup, identity);
        EXPECT_EQ(result.volumes, c.kept) << c.name;
        EXPECT_EQ(result.skipNotes, c.notes) << c.name;
    }
}

TEST(AutoReferenceScannerTest, ExcludedFolderCoversItselfAndBelowButNotASiblingPrefix) {
    // A link that resolves below the excluded folder is excluded too.
    const auto resolve = [](const fs::path& p) {
        return p == "/media/dit/Alias" ? fs::path("/media/dit/Backup/inner") : p.lexically_normal();
    };
    const auto result = AutoReferenceScanner::filterExternalVolumes(
        {"/media/dit/Backup", "/media/dit/Backup2", "/media/dit/Alias"}, {},
        {.excludedDirectory = " \t/media/dit/Backup\t "}, std::nullopt, resolve);
    EXPECT_EQ(result.volumes, std::vector<fs::path>{"/media/dit/Backup2"});
    EXPECT_EQ(result.skipNotes,
              (std::vector<std::string>{"Skipping excluded directory: /media/dit/Backup",
                                        "Skipping excluded directory: /media/dit/Alias"}));
}

TEST(AutoReferenceScannerTest, FiltersComeFromTheMasterConfiguration) {
    MasterConfig config;
    config.skipCameraRolls = false;
    config.skipStartupVolume = true;
    config.autoRefExcludedDir = "/mnt/x";
    const auto filters = Filters::from(config);
    EXPECT_FALSE(filters.skipCameraRolls);
    EXPECT_TRUE(filters.skipStartupVolume);
    EXPECT_EQ(filters.excludedDirectory, "/mnt/x");
}

TEST(AutoReferenceScannerTest, ReferenceIsTheFirstCopyNumberOne) {
    struct Case {
        std::vector<std::string> paths;
        std::optional<fs::path> reference;
    };
    const Case cases[] = {
        {{"/media/SHOW_02", "/media/SHOW_1B", "/media/SHOW_01"}, fs::path("/media/SHOW_1B")},
        {{"/media/SHOW_001A/"}, fs::path("/media/SHOW_001A/")},
        {{"/media/SHOW_11", "/media/SHOW_1BB", "/media/SHOW1", "/media/SHOW_01/x"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutoReferenceScanner::pickReference(c.paths), c.reference);
}

} // namespace
} // namespace reelkit
