#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "StillsTestImages.h"
#include "platform/StillMetadataLibrary.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using test::namesIn;
using test::TempDir;
using test::stills::barred;
using test::stills::runTool;
using test::stills::save;
namespace fs = std::filesystem;

const std::string moduleName = "libreelkit_still_metadata.so";

// The file a loaded module came from.
fs::path fileOf(const ReelkitStillMetadataFunctions* functions) {
    Dl_info info{};
    if (!functions || ::dladdr(reinterpret_cast<const void*>(functions->read), &info) == 0 ||
        !info.dli_fname)
        return {};
    return fs::weakly_canonical(info.dli_fname);
}

// The copy the build made, found without any folder of a program.
fs::path builtModule() {
    const auto candidates = StillMetadataLibrary::candidates({});
    return candidates.empty() ? fs::path() : candidates.back();
}

// Where the program lies comes first: an installed copy must not open a
// module that a later build left in the build folder.
TEST(StillMetadataLibraryTest, LooksBesideTheProgramThenInTheInstallThenInTheBuild) {
    const fs::path folder = "/opt/reelkit/bin";
    const auto candidates = StillMetadataLibrary::candidates(folder);
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0], folder / moduleName);
    EXPECT_EQ(candidates[1], fs::path("/opt/reelkit/lib/reelkit") / moduleName);
    EXPECT_EQ(candidates[2], builtModule());
    EXPECT_TRUE(fs::exists(builtModule())) << builtModule();
}

// A module of another build is refused by its build id before its entry is
// called (the foreign modules' entry would end the test); the version number
// of its table alone would not tell.
TEST(StillMetadataLibraryTest, RefusesAModuleOfAnotherBuild) {
    for (const char* foreign : {FOREIGN_MODULE_OTHER_ID, FOREIGN_MODULE_NO_ID}) {
        SCOPED_TRACE(foreign);
        for (const char* place : {"bin", "lib/reelkit"}) {
            SCOPED_TRACE(place);
            TempDir dir;
            fs::create_directories(dir / place);
            fs::copy_file(foreign, dir / place / moduleName);
            const auto opened = StillMetadataLibrary::open(StillMetadataLibrary::candidates(dir / "bin"));
            EXPECT_EQ(opened.functions, nullptr);
            EXPECT_EQ(opened.error, (dir / place / moduleName).lexically_normal().string() +
                                        " is from another build of Reelkit");
        }
    }
}

TEST(StillMetadataLibraryTest, OpensTheFirstCandidateThatExists) {
    struct Case {
        const char* name;
        bool copyBesideProgram;
        bool junkBesideProgram;
        bool opens;
        bool fromProgramFolder;
    };
    const std::vector<Case> cases{
        {"nothing beside the program: the build's copy", false, false, true, false},
        {"a copy beside the program wins", true, false, true, true},
        // A broken file found first is reported, not passed over for another
        // copy the user did not mean.
        {"a file that is no library beside the program", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.copyBesideProgram) fs::copy_file(builtModule(), dir / moduleName);
        if (c.junkBesideProgram) dir.write(moduleName, "not a library");
        const auto opened =
            StillMetadataLibrary::open(StillMetadataLibrary::candidates(dir.path()));
        EXPECT_EQ(opened.functions != nullptr, c.opens) << opened.error;
        if (c.opens) {
            EXPECT_TRUE(opened.error.empty()) << opened.error;
            EXPECT_EQ(opened.functions->version, reelkitStillMetadataVersion);
            EXPECT_EQ(fileOf(opened.functions),
                      fs::weakly_canonical(c.fromProgramFolder ? dir / moduleName : builtModule()));
        } else {
            EXPECT_NE(opened.error.find((dir / moduleName).string()), std::string::npos)
                << opened.error;
        }
    }
}

TEST(StillMetadataLibraryTest, NamesEveryPlaceLookedWhenNoneHasTheModule) {
    TempDir dir;
    const auto opened =
        StillMetadataLibrary::open({dir / "a" / moduleName, dir / "b" / moduleName});
    EXPECT_EQ(opened.functions, nullptr);
    EXPECT_EQ(opened.error, moduleName + " is in none of " + (dir / "a" / moduleName).string() +
                                ", " + (dir / "b" / moduleName).string());
}

TEST(StillMetadataLibraryTest, TheProgramsOwnModuleIsOpen) {
    ASSERT_NE(StillMetadataLibrary::find(), nullptr) << StillMetadataLibrary::error();
    EXPECT_EQ(&StillMetadataLibrary::get(), StillMetadataLibrary::find());
}

// A still tool whose module is missing or broken says so and writes
// nothing; beside a working module the same tool converts the still.
TEST(StillMetadataLibraryTest, AToolWithoutItsModuleSaysWhyAndWritesNothing) {
    struct Case {
        const char* name;
        const char* besideTool; // "module", "junk" or nothing
        bool converts;
    };
    const std::vector<Case> cases{
        {"a working module", "module", true},
        {"a file that is no library", "junk", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto tool = dir / "bin" / "still_metadata_probe";
        fs::create_directories(tool.parent_path());
        fs::copy_file(STILL_METADATA_PROBE, tool);
        const auto module = tool.parent_path() / moduleName;
        if (std::string(c.besideTool) == "module") fs::copy_file(builtModule(), module);
        if (std::string(c.besideTool) == "junk") dir.write("bin/" + moduleName, "not a library");
        const auto source = save(barred(64, 48, 0, 0), dir / "A001.jpg", "jpeg");

        const auto run = runTool(tool.string(), {source.string()});
        ASSERT_TRUE(run);
        const auto outputs = dir / "FrameExtract_Output";
        if (c.converts) {
            EXPECT_EQ(run->exitCode, 0) << run->output;
            EXPECT_TRUE(fs::exists(outputs)) << run->output;
        } else {
            EXPECT_NE(run->exitCode, 0) << run->output;
            EXPECT_NE(run->output.find("the still metadata module could not be opened: " + module.string()),
                      std::string::npos)
                << run->output;
            EXPECT_TRUE(!fs::exists(outputs) || fs::is_empty(outputs)) << run->output;
        }
    }
}

// The LUT burn-in page reads each still's facts on a thread of its own: a
// module that cannot be opened fails each still with the reason instead of
// ending the program; beside a working module the facts are read.
TEST(StillMetadataLibraryTest, TheLutPageWithoutItsModuleSaysWhyForEachStill) {
    struct Case {
        const char* name;
        const char* besideTool; // "module", "junk" or "foreign"
        const char* expected;
    };
    const std::vector<Case> cases{
        {"a working module", "module", "info 64x48\ninfo 64x48\n"},
        {"a file that is no library", "junk", nullptr},
        {"a module of another build", "foreign", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto tool = dir / "bin" / "lut_burn_in_probe";
        fs::create_directories(tool.parent_path());
        fs::copy_file(LUT_BURN_IN_PROBE, tool);
        const auto module = tool.parent_path() / moduleName;
        if (std::string(c.besideTool) == "module") fs::copy_file(builtModule(), module);
        if (std::string(c.besideTool) == "junk") dir.write("bin/" + moduleName, "not a library");
        if (std::string(c.besideTool) == "foreign") fs::copy_file(FOREIGN_MODULE_OTHER_ID, module);
        const auto jpeg = save(barred(64, 48, 0, 0), dir / "A001.jpg", "jpeg");
        const auto png = save(barred(64, 48, 0, 0), dir / "A002.png", "png");

        const auto run = runTool(tool.string(), {(dir / "data").string(), jpeg.string(), png.string()});
        ASSERT_TRUE(run);
        EXPECT_EQ(run->exitCode, 0) << run->output;
        if (c.expected) {
            EXPECT_EQ(run->output, c.expected);
        } else {
            const std::string line = "failed the still metadata module could not be opened: " + module.string();
            EXPECT_EQ(run->output.find(line), 0u) << run->output;
            EXPECT_NE(run->output.find(line, 1), std::string::npos) << run->output;
        }
        EXPECT_EQ(namesIn(dir.path()),
                  (std::vector<std::string>{"A001.jpg", "A002.png", "bin"}))
            << "nothing is written beside the stills";
    }
}

} // namespace
} // namespace reelkit
