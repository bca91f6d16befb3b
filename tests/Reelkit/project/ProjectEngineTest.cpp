/*
 * Checks how project settings and shoot days become folder names, then an ordered list of
 * directories, then folders on disk. The earlier tests compare the exact strings and byte lengths
 * that naming and planning return. The later ones run createProject on real directories and
 * compare the returned counts and errors, the lines given to the log callback, and the tree found
 * on disk. That tree is held against plannedDirectories, so planning and creation have to agree.
 * Several expected counts rest on the default settings, which plan 11 folders per day.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "project/ProjectEngine.h"
#include "project/ProjectSettings.h"
#include "support/ExfatDrive.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using Group = ProjectEngine::GroupType;
using Strings = std::vector<std::string>;

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

/// The example project: "2026-058", "Night Harbour", upper-casing on.
ProjectSettings nightHarbour() {
    ProjectSettings settings;
    settings.job = "2026-058";
    settings.client = "Night Harbour";
    return settings;
}

/// Settings that plan no group folder and no DIT subfolder.
ProjectSettings bareDays() {
    // Clears the folder switches that are on by default. A new folder option that defaults to on
    // has to be cleared here too, or the exact folder lists in the tests using this would grow.
    ProjectSettings s;
    s.origOnline = s.dnxdh = s.audioDefault = false;
    s.documents = s.ditFraming = s.ditLogs = s.ditLuts = s.ditResolve = s.ditStills = false;
    s.skipDitRoot = true;
    return s;
}

std::string firstDayFolder(const ProjectSettings& settings,
                           year_month_day day = 2026y / March / 13) {
    return ProjectEngine::plan(settings, {day}).front().dayFolderName;
}

// --- names -----------------------------------------------------------------

TEST(ProjectEngineTest, SanitisesNameComponents) {
    // A run of spaces, forbidden characters or control characters becomes one underscore, and dots
    // and separators are trimmed from both ends, while the dots inside a..b stay. Zero-width
    // characters vanish without leaving an underscore, so dot, U+200B, dot ends up empty. A
    // decomposed accent is not composed, and an invalid byte turns into U+FFFD. The last input is
    // split into two literals because a hex escape takes in the hex digits after it, and the b of
    // byte is one.
    const std::pair<std::string, std::string> cases[] = {
        {"Night Harbour", "Night_Harbour"},
        {"My Job / Client", "My_Job_Client"},
        {"  /.Night Harbour./ ", "Night_Harbour"},
        {"a*b?c\"d<e>f|g\\h:i", "a_b_c_d_e_f_g_h_i"},
        {"Tab\tNew\nLine\r\n", "Tab_New_Line"},
        {"a..b", "a..b"},
        {"...", ""},
        {" / : | ", ""},
        {"", ""},
        {"Bell\x07", "Bell"},
        {"Ctl\u0085X\u009F", "Ctl_X"},
        {"zero\u200Bwidth", "zerowidth"},
        {"\uFEFFJob\u00AD", "Job"},
        {".\u200B.", ""},
        {"no\u00A0break", "no_break"},
        {"ideo\u3000space", "ideo_space"},
        {"line\u2028para\u2029end", "line_para_end"},
        {"Café Noir", "Café_Noir"},
        {"東京 映画社", "東京_映画社"},
        {"Ki\u0301lo", "Ki\u0301lo"},
        {"bad\xFF"
         "byte",
         "bad\uFFFDbyte"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(ProjectEngine::sanitizeNameComponent(name), expected) << name;
}

// The limit counts bytes, but a cut may fall only between whole visible characters. Cutting
// between code points would still give valid UTF-8, yet could strip an accent from its letter or
// leave half a flag.
TEST(ProjectEngineTest, CutsAtByteLimitsOnClusterBoundaries) {
    const std::string eAcute = "e\u0301";            // 3 bytes, one character
    const std::string flag = "\U0001F1EF\U0001F1F5"; // 8 bytes, one character
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // 18 bytes
    // With limit 10, three accented letters take 9 bytes and a fourth would need 12, so one byte
    // stays unused. The flag needs 2 + 8 = 10 bytes and is dropped whole at 9. The family at 17 of
    // its 18 bytes gives an empty string, as no part of a joined sequence is kept.
    const struct {
        std::string text;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {repeat(eAcute, 4), 10, repeat(eAcute, 3)},
        {repeat(eAcute, 4), 8, repeat(eAcute, 2)},
        {repeat("東", 86), 255, repeat("東", 85)},
        {"ab" + flag, 9, "ab"},
        {"ab" + flag, 10, "ab" + flag},
        {family + "x", 18, family},
        {family + "x", 17, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectEngine::cutToBytes(c.text, c.limit), c.expected)
            << c.text << " " << c.limit;
}

TEST(ProjectEngineTest, NamesTheDayFolder) {
    const auto with = [](auto change) {
        auto s = nightHarbour();
        change(s);
        return firstDayFolder(s);
    };
    EXPECT_EQ(with([](auto&) {}), "2026-058_NIGHT_HARBOUR_20260313");
    EXPECT_EQ(with([](auto& s) { s.datePrefix = s.dateDashes = true; }),
              "2026-03-13_2026-058_NIGHT_HARBOUR");
    EXPECT_EQ(with([](auto& s) {
                  s.datePrefix = s.dateDashes = true;
                  s.dateFormat = ProjectDateFormat::mdy;
              }),
              "03-13-2026_2026-058_NIGHT_HARBOUR");
    EXPECT_EQ(with([](auto& s) { s.dateFormat = ProjectDateFormat::dmy; }),
              "2026-058_NIGHT_HARBOUR_13032026");
    EXPECT_EQ(with([](auto& s) { s.dateFormat = ProjectDateFormat::mdy; }),
              "2026-058_NIGHT_HARBOUR_03132026");
    EXPECT_EQ(with([](auto& s) { s.autoUppercase = false; }), "2026-058_Night_Harbour_20260313");
    // A job of " / " sanitises to nothing and is dropped together with its underscore, so the name
    // starts at the client. Upper-casing has to reach beyond ASCII, turning é into É.
    EXPECT_EQ(with([](auto& s) {
                  s.job = " / ";
                  s.client = "café noir";
                  s.project = "Ōtaki Films";
              }),
              "CAFÉ_NOIR_ŌTAKI_FILMS_20260313");
    EXPECT_EQ(firstDayFolder(ProjectSettings{}), "20260313");
    // Custom folder names are never upper-cased.
    auto s = nightHarbour();
    // With origOnline left on, its own folder would come first and the list would hold two names.
    s.origOnline = false;
    s.origCustom = true;
    s.customOrig = "raw a";
    EXPECT_EQ(ProjectEngine::planSubfolders(s, "20260313").first.front().folders,
              Strings{"raw_a_20260313"});
}

// The free text is shortened while the date and day label stay whole, since they tell the days of
// one job apart. An underscore and eight digits take 9 bytes, leaving 255 - 9 = 246 for the job,
// whether the date comes first or last.
TEST(ProjectEngineTest, LongNamesGiveWayToTheDateAndLabel) {
    ProjectSettings s;
    s.job = std::string(300, 'x');
    s.datePrefix = true;
    EXPECT_EQ(firstDayFolder(s), "20260313_" + std::string(246, 'X'));

    s.datePrefix = false;
    EXPECT_EQ(firstDayFolder(s), std::string(246, 'X') + "_20260313");

    // 86 CJK characters are 258 bytes: the name must still fit in 255.
    s.job = repeat("東", 86);
    // The suffix _20260313_DAY01_OF_DAY01 is 24 bytes, so 231 bytes remain, exactly 77 characters
    // of three bytes.
    s.dayOfDayFormat = true;
    const auto name = firstDayFolder(s);
    EXPECT_EQ(name, repeat("東", 77) + "_20260313_DAY01_OF_DAY01");
    EXPECT_LE(name.size(), ProjectEngine::maxNameBytes);

    s.job = repeat("e\u0301", 100);
    s.dayOfDayFormat = false;
    EXPECT_EQ(firstDayFolder(s), repeat("E\u0301", 82) + "_20260313");
}

// The first number is the offset if it is switched on and at least 1, otherwise 1; the last is
// first + count - 1, so offset 5 with three days ends at DAY07. Two digits are a minimum width,
// not a limit: offset 99 with two days goes on to DAY100. dayLabel sets no upper bound, unlike
// reading from JSON, which stops the offset at 99.
TEST(ProjectEngineTest, LabelsAndNumbersDays) {
    const struct {
        bool offsetOn;
        std::int64_t offset;
        std::size_t count;
        Strings expected;
    } cases[] = {
        {false, 5, 2, {"DAY01_OF_DAY02", "DAY02_OF_DAY02"}},
        {true, 3, 1, {"DAY03_OF_DAY03"}},
        {true, 5, 3, {"DAY05_OF_DAY07", "DAY06_OF_DAY07", "DAY07_OF_DAY07"}},
        {true, 1, 1, {"DAY01_OF_DAY01"}},
        {true, -4, 1, {"DAY01_OF_DAY01"}},
        {true, 99, 2, {"DAY99_OF_DAY100", "DAY100_OF_DAY100"}},
        {true, 150, 1, {"DAY150_OF_DAY150"}},
    };
    for (const auto& c : cases) {
        ProjectSettings s;
        s.dayOfDayFormat = true;
        s.startOffsetEnabled = c.offsetOn;
        s.startOffsetValue = c.offset;
        Strings labels;
        for (std::size_t i = 0; i < c.count; ++i)
            labels.push_back(ProjectEngine::dayLabel(s, i, c.count));
        EXPECT_EQ(labels, c.expected) << c.offset;
    }
    ProjectSettings off;
    EXPECT_EQ(ProjectEngine::dayLabel(off, 0, 3), "");

    ProjectSettings s;
    s.dayOfDayFormat = true;
    // Days are numbered by their place in the list and the total is the length of the list, so
    // planning them one at a time would label both DAY01_OF_DAY01.
    const auto days = ProjectEngine::plan(s, {2026y / March / 13, 2026y / March / 14});
    EXPECT_EQ(days[0].dayFolderName, "20260313_DAY01_OF_DAY02");
    EXPECT_EQ(days[1].dayFolderName, "20260314_DAY02_OF_DAY02");
    EXPECT_TRUE(ProjectEngine::plan(s, {}).empty());
}

// --- group folders ---------------------------------------------------------

TEST(ProjectEngineTest, PlansTheDefaultGroups) {
    // The first half of the pair holds the dated group folders, the second the folders that go
    // inside the DIT folder, which carry no date. The group order matters because numbering
    // follows it.
    const auto [groups, dit] = ProjectEngine::planSubfolders(ProjectSettings{}, "20260313");
    const std::vector<ProjectEngine::GroupPlan> expected{
        {Group::ocn, {"ORIGINAL_CAMERA_NEGATIVE_ONLINE_20260313"}},
        {Group::transcode, {"AVID_DNxHD_36_MXF_1080P_OFFLINE_20260313"}},
        {Group::audio, {"AUDIO_20260313"}},
        {Group::dit, {"DIT_20260313"}},
    };
    EXPECT_EQ(groups, expected);
    EXPECT_EQ(
        dit, (Strings{"DOCUMENTS", "FRAMING_CHARTS", "LOGS", "LUTS", "RESOLVE_PROJECT", "STILLS"}));
}

TEST(ProjectEngineTest, PlansEveryOptionInOrder) {
    // The date text is appended as given, so "d" keeps the expected names short. Custom names are
    // sanitised: " ./ " and the empty second DIT name come out empty and yield no folder, so H264
    // is directly followed by Dailies_Web. Custom transcodes come after the built-in ones, whereas
    // the custom DIT name leads its list.
    ProjectSettings s;
    s.origOcn = s.origCustom = true;
    s.customOrig = "ARRI RAW";
    s.dnxhr = s.proresProxy = s.proresLt = true;
    s.customTranscode = s.customTranscode2Enabled = s.customTranscode3Enabled = true;
    s.customTranscodeValue = "H264";
    s.customTranscode2Value = " ./ ";
    s.customTranscode3Value = "Dailies:Web";
    s.customDit = s.customDit2 = s.silverstack = true;
    s.customDitValue = "Reports";
    s.customDit2Value = "";
    const auto [groups, dit] = ProjectEngine::planSubfolders(s, "d");
    const std::vector<ProjectEngine::GroupPlan> expected{
        {Group::ocn, {"ORIGINAL_CAMERA_NEGATIVE_ONLINE_d", "OCN_d", "ARRI_RAW_d"}},
        {Group::transcode,
         {"AVID_DNxHD_36_MXF_1080P_OFFLINE_d", "AVID_DNxHR_LB_MXF_1080P_OFFLINE_d",
          "PRORES_422_PROXY_1080P_OFFLINE_d", "PRORES_422_LT_1080P_OFFLINE_d", "H264_d",
          "Dailies_Web_d"}},
        {Group::audio, {"AUDIO_d"}},
        {Group::dit, {"DIT_d"}},
    };
    EXPECT_EQ(groups, expected);
    EXPECT_EQ(dit, (Strings{"Reports", "DOCUMENTS", "FRAMING_CHARTS", "LOGS", "LUTS",
                            "RESOLVE_PROJECT", "SILVERSTACK_LIBRARY", "STILLS"}));
}

TEST(ProjectEngineTest, AudioTakesTheFirstChoiceOnly) {
    // Default wins over MOS, and MOS over custom, so switching on several still plans one folder.
    // In the fourth row the chosen custom name sanitises to nothing, and the audio group is left
    // out altogether.
    const struct {
        bool def, mos, custom;
        std::string name;
        Strings expected;
    } cases[] = {
        {true, true, true, "Sound", {"AUDIO_d"}},
        {false, true, true, "Sound", {"MOS_d"}},
        {false, false, true, "Sound Roll", {"Sound_Roll_d"}},
        {false, false, true, "...", {}},
        {false, false, false, "Sound", {}},
    };
    for (const auto& c : cases) {
        ProjectSettings s = bareDays();
        s.audioDefault = c.def;
        s.audioMos = c.mos;
        s.audioCustom = c.custom;
        s.customAudio = c.name;
        const auto groups = ProjectEngine::planSubfolders(s, "d").first;
        if (c.expected.empty()) {
            EXPECT_TRUE(groups.empty()) << c.name;
        } else {
            ASSERT_EQ(groups.size(), 1u);
            EXPECT_EQ(groups[0].type, Group::audio);
            EXPECT_EQ(groups[0].folders, c.expected);
        }
    }
    // A group whose only folder is an empty custom name is left out.
    ProjectSettings s = bareDays();
    s.origCustom = true;
    s.customOrig = " ";
    EXPECT_TRUE(ProjectEngine::planSubfolders(s, "d").first.empty());
}

TEST(ProjectEngineTest, NumbersGroupsButNeverDitSubfolders) {
    // The group number has two digits. A group with several folders adds a second number, giving
    // 01_1 and 01_2, while a group with one folder gets just 02_. Parents come before their
    // children in the list, the order in which they have to be made.
    ProjectSettings s;
    s.origOcn = true;
    s.enableNumbering = true;
    const fs::path out = "/out";
    const auto dirs = ProjectEngine::plannedDirectories(s, {2026y / March / 13}, out);
    const fs::path day = out / "20260313";
    EXPECT_EQ(dirs, (std::vector<fs::path>{
                        day,
                        day / "01_1_ORIGINAL_CAMERA_NEGATIVE_ONLINE_20260313",
                        day / "01_2_OCN_20260313",
                        day / "02_AVID_DNxHD_36_MXF_1080P_OFFLINE_20260313",
                        day / "03_AUDIO_20260313",
                        day / "04_DIT_20260313",
                        day / "04_DIT_20260313" / "DOCUMENTS",
                        day / "04_DIT_20260313" / "FRAMING_CHARTS",
                        day / "04_DIT_20260313" / "LOGS",
                        day / "04_DIT_20260313" / "LUTS",
                        day / "04_DIT_20260313" / "RESOLVE_PROJECT",
                        day / "04_DIT_20260313" / "STILLS",
                    }));

    // The reset also clears the numbering switch, hence its second setting below. With no camera
    // or transcode folder planned, audio moves up to 01 and DIT to 02: numbers follow the groups
    // present and leave no gaps.
    s = ProjectSettings{};
    s.origOnline = s.dnxdh = false;
    s.documents = s.ditFraming = s.ditLogs = s.ditResolve = s.ditStills = false;
    s.enableNumbering = true;
    EXPECT_EQ(ProjectEngine::plannedDirectories(s, {2026y / March / 13}, out),
              (std::vector<fs::path>{day, day / "01_AUDIO_20260313", day / "02_DIT_20260313",
                                     day / "02_DIT_20260313" / "LUTS"}));
}

TEST(ProjectEngineTest, SkippingTheDitRootPutsSubfoldersInTheDay) {
    ProjectSettings s = bareDays();
    s.ditLogs = s.ditLuts = true;
    const fs::path out = "/out";
    EXPECT_EQ(ProjectEngine::plannedDirectories(s, {2026y / March / 13}, out),
              (std::vector<fs::path>{out / "20260313", out / "20260313" / "LOGS",
                                     out / "20260313" / "LUTS"}));
}

TEST(ProjectEngineTest, LongCustomNamesLeaveRoomForDateAndNumber) {
    ProjectSettings s = bareDays();
    s.customTranscode = s.customTranscode2Enabled = true;
    s.dnxdh = true;
    s.customTranscodeValue = repeat("映", 90);
    s.customTranscode2Value = std::string(300, 'p');
    s.customDit = true;
    s.customDitValue = repeat("ß", 200);
    s.dateDashes = true;
    for (bool numbering : {false, true}) {
        s.enableNumbering = numbering;
        const auto [groups, dit] = ProjectEngine::planSubfolders(s, "2026-03-13");
        // Five bytes cover a prefix such as 01_2_. The planned names do not contain the prefix
        // yet, but have to leave room for it.
        const auto reserve = numbering ? 5u : 0u;
        ASSERT_EQ(groups.size(), 1u);
        // The date suffix takes 11 bytes. Without numbering 244 are left, enough for 81 three-byte
        // characters; with it 239 are left, enough for 79.
        EXPECT_EQ(groups[0].folders[1], repeat("映", (255 - 11 - reserve) / 3) + "_2026-03-13");
        EXPECT_EQ(groups[0].folders[2], std::string(255 - 11 - reserve, 'p') + "_2026-03-13");
        // DIT subfolders get neither date nor number, so the full 255 bytes are open to them: 127
        // two-byte characters make 254.
        EXPECT_EQ(dit, Strings{repeat("ß", 127)});
    }
}

// --- creation --------------------------------------------------------------

class ProjectCreationTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so tests share neither this directory nor the
    // collected lines.
    test::TempDir dir;
    std::vector<std::string> lines;
    ProjectEngine::LogFn log = [this](const std::string& line) { lines.push_back(line); };
    std::vector<year_month_day> days{2026y / March / 13, 2026y / March / 14};

    /// What `find out -type d | sort` lists, without the output folder itself.
    std::vector<fs::path> foldersOnDisk() const {
        // The iterator does not descend into linked directories by default, but is_directory()
        // follows a link, so the is_symlink() check is needed to keep the link itself out of the
        // result.
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            if (entry.is_directory() && !entry.is_symlink()) found.push_back(entry.path());
        // Directory iteration has no defined order; sorting here and in sortedPlan makes the two
        // lists comparable.
        std::sort(found.begin(), found.end());
        return found;
    }
    std::vector<fs::path> sortedPlan(const ProjectSettings& s) const {
        auto planned = ProjectEngine::plannedDirectories(s, days, dir.path());
        std::sort(planned.begin(), planned.end());
        return planned;
    }
    long countLines(std::string_view prefix) const {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.starts_with(prefix); });
    }
};

TEST_F(ProjectCreationTest, CreatesExactlyThePlannedFoldersThenFindsThemAll) {
    ProjectSettings s = nightHarbour();
    s.origOcn = s.enableNumbering = s.dayOfDayFormat = s.silverstack = true;
    s.customDit = true;
    s.customDitValue = "Reports";
    const auto planned = sortedPlan(s);
    // Each day has 14 folders: the day itself, two for camera originals, one each for transcode,
    // audio and DIT, and eight inside DIT, which are the six defaults plus Reports and
    // SILVERSTACK_LIBRARY.
    ASSERT_EQ(planned.size(), 2u * 14u);

    const auto first = ProjectEngine::createProject(s, days, dir.path(), log);
    // The fields are folders created, folders that already existed, and error texts. A folder that
    // fails counts in neither number.
    EXPECT_EQ(first, (ProjectEngine::CreateResult{28, 0, {}}));
    EXPECT_EQ(foldersOnDisk(), planned);
    EXPECT_EQ(lines.size(), 28u);
    EXPECT_EQ(countLines("Created: "), 28);
    EXPECT_EQ(lines.front(),
              "Created: " + (dir / "2026-058_NIGHT_HARBOUR_20260313_DAY01_OF_DAY02").string());

    lines.clear();
    const auto second = ProjectEngine::createProject(s, days, dir.path(), log);
    EXPECT_EQ(second, (ProjectEngine::CreateResult{0, 28, {}}));
    EXPECT_EQ(countLines("Exists: "), 28);
}

TEST_F(ProjectCreationTest, CreatesNamesThatPassTheCharacterCountButNotTheByteLimit) {
    // 86 characters look short enough for a limit of 255, but they are 258 bytes in UTF-8, more
    // than common file systems accept in one name. Creation succeeds only if names are cut by
    // bytes, with room for date and number.
    ProjectSettings s;
    s.job = repeat("東", 86);
    s.customTranscode = s.customDit = s.enableNumbering = true;
    s.customTranscodeValue = repeat("映", 86);
    s.customDitValue = repeat("画", 86);
    const auto result = ProjectEngine::createProject(s, days, dir.path(), log);
    // errors.front() is evaluated only when the expectation fails, and then the vector is not
    // empty.
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();
    EXPECT_EQ(foldersOnDisk(), sortedPlan(s));
}

TEST_F(ProjectCreationTest, AFileWhereADayFolderGoesFailsOnlyThatDay) {
    ProjectSettings s;
    // A plain file takes the place of the first day folder. The engine reports it and still tries
    // the ten folders below, so the first day yields 11 errors and the second day its 11 created
    // folders.
    dir.write("20260313", "not a folder");
    const auto result = ProjectEngine::createProject(s, days, dir.path(), log);

    const auto dayPath = (dir / "20260313").string();
    ASSERT_EQ(result.errors.size(), 11u);
    EXPECT_EQ(result.errors[0], "Path exists but is not a directory: " + dayPath);
    EXPECT_EQ(lines[0], "ERROR: Path exists but is not a directory: " + dayPath);
    const auto online = dayPath + "/ORIGINAL_CAMERA_NEGATIVE_ONLINE_20260313";
    EXPECT_EQ(result.errors[1], "Failed to create " + online + ": Not a directory");
    for (std::size_t i = 1; i < result.errors.size(); ++i)
        EXPECT_TRUE(result.errors[i].starts_with("Failed to create " + dayPath + "/"))
            << result.errors[i];
    EXPECT_EQ(result.created, 11);
    EXPECT_TRUE(fs::is_directory(dir / "20260314" / "DIT_20260314" / "STILLS"));
}

TEST_F(ProjectCreationTest, AFileWhereASubfolderGoesFailsOnlyThatFolder) {
    ProjectSettings s;
    days.resize(1);
    fs::create_directories(dir / "20260313");
    // Of the day's 11 folders one exists, one is blocked by this file and the other nine are
    // created. The blocked folder has no planned children, so it causes a single error.
    dir.write("20260313/AUDIO_20260313", "");
    const auto result = ProjectEngine::createProject(s, days, dir.path(), log);
    EXPECT_EQ(result.errors, Strings{"Path exists but is not a directory: " +
                                     (dir / "20260313/AUDIO_20260313").string()});
    EXPECT_EQ(result.existing, 1);
    EXPECT_EQ(result.created, 9);
    EXPECT_EQ(countLines("ERROR: "), 1);
    EXPECT_TRUE(fs::is_directory(dir / "20260313" / "DIT_20260313" / "LUTS"));
}

// A day folder, or a folder inside one, that is a link leads out of the
// output folder: nothing is made through it, and the log says why.
TEST_F(ProjectCreationTest, LinksInTheTreeAreNotFollowed) {
    ProjectSettings s = bareDays();
    s.ditLogs = true;
    days.resize(1);
    test::TempDir elsewhere;
    const auto dayPath = dir / "20260313";
    for (const bool dayIsLink : {true, false}) {
        SCOPED_TRACE(dayIsLink ? "the day folder" : "a folder inside the day");
        // remove_all deletes a link itself and not what it points to, so the second round starts
        // anew and the other directory is untouched.
        fs::remove_all(dayPath);
        lines.clear();
        const fs::path link = dayIsLink ? dayPath : dayPath / "LOGS";
        // For a linked day the parent is the output folder, which is already there; for a linked
        // LOGS this makes the real day folder that holds the link.
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(elsewhere.path(), link);
        const auto result = ProjectEngine::createProject(s, days, dir.path(), log);
        EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "a folder was made through the link";
        ASSERT_FALSE(result.errors.empty());
        // The last error is the one to check, because a linked day must also end the work below
        // it: an error about LOGS would come later and name another path.
        EXPECT_EQ(result.errors.back(), "Path is a link and is not followed: " + link.string());
        // A link to a directory passes any check that follows links, so this makes sure it is not
        // reported as an existing folder.
        EXPECT_EQ(countLines("Exists: "), dayIsLink ? 0 : 1) << "only the real day folder exists";
    }
}

TEST_F(ProjectCreationTest, NoDaysMeansNoFoldersAndNoLines) {
    EXPECT_EQ(ProjectEngine::createProject(ProjectSettings{}, {}, dir.path(), log),
              ProjectEngine::CreateResult{});
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(foldersOnDisk().empty());
}

TEST_F(ProjectCreationTest, TheSameDayTwiceFindsItsFoldersOnTheSecondPass) {
    ProjectSettings s = bareDays();
    s.ditLogs = true;
    // Repeated days are not merged. These settings plan two folders per day, so the second pass
    // finds the two made by the first.
    days = {2026y / March / 13, 2026y / March / 13};
    const auto result = ProjectEngine::createProject(s, days, dir.path(), log);
    EXPECT_EQ(result, (ProjectEngine::CreateResult{2, 2, {}}));
    EXPECT_EQ(lines, (Strings{"Created: " + (dir / "20260313").string(),
                              "Created: " + (dir / "20260313/LOGS").string(),
                              "Exists: " + (dir / "20260313").string(),
                              "Exists: " + (dir / "20260313/LOGS").string()}));
}

// On a drive blind to case, a folder asked for under another case is the
// folder already there: it is kept as it is, and the log names it as the
// drive lists it.
TEST_F(ProjectCreationTest, AFolderUnderAnotherCaseIsFoundAndNamedAsListed) {
    // An exFAT drive may not be available on the machine running the tests, so the test is then
    // skipped with the reason.
    std::string why;
    const auto drive = test::ExfatDrive::make(dir.path(), why);
    if (!drive) GTEST_SKIP() << "no exFAT drive: " << why;
    const auto& root = drive->root();
    ProjectSettings s = bareDays();
    s.ditLogs = true;
    s.job = "Day 01";
    s.client = "S\u00fcd"; // upper-cased beyond ASCII too
    s.autoUppercase = false;
    days.resize(1);
    EXPECT_EQ(ProjectEngine::createProject(s, days, root, log),
              (ProjectEngine::CreateResult{2, 0, {}}));
    const auto day = root / "Day_01_S\u00fcd_20260313";
    // The note shows later that the folder was kept and not replaced. The temporary stream closes
    // at the end of the statement, so the text is written out before the next run.
    std::ofstream(day / "LOGS" / "notes.txt") << "kept";
    // A day whose log folder was made by hand in lower case.
    fs::create_directories(root / "Day_01_S\u00fcd_20260314" / "logs");

    s.autoUppercase = true; // now asks for DAY_01_…
    days = {2026y / March / 13, 2026y / March / 14};
    lines.clear();
    const auto again = ProjectEngine::createProject(s, days, root, log);
    // Two days with two folders each are found and none is created, although the names now asked
    // for differ in case, Ü against ü included.
    EXPECT_EQ(again, (ProjectEngine::CreateResult{0, 4, {}}));
    EXPECT_EQ(lines, (Strings{"Exists: " + day.string(), "Exists: " + (day / "LOGS").string(),
                              "Exists: " + (root / "Day_01_S\u00fcd_20260314").string(),
                              "Exists: " + (root / "Day_01_S\u00fcd_20260314" / "logs").string()}));
    Strings listed;
    // The listing is what settles the question, since on this drive a path opens under either
    // case.
    for (const auto& entry : fs::directory_iterator(root))
        listed.push_back(entry.path().filename().string());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (Strings{"Day_01_S\u00fcd_20260313", "Day_01_S\u00fcd_20260314"}));
    EXPECT_EQ(test::readText(day / "LOGS" / "notes.txt"), "kept");

    // A new folder inside one listed under another case is made there, and
    // named with its parent as listed.
    s.ditStills = true;
    s.skipDitRoot = true;
    days.resize(1);
    lines.clear();
    // The day and LOGS are found and STILLS is missing, which gives one created and two existing.
    EXPECT_EQ(ProjectEngine::createProject(s, days, root, log),
              (ProjectEngine::CreateResult{1, 2, {}}));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Created: " + (day / "STILLS").string()),
              lines.end())
        << testing::PrintToString(lines);

    // A file where a folder goes, listed under another case: refused, kept,
    // and named as it is on the drive.
    fs::remove(day / "STILLS");
    // The STILLS folder has to be removed first: on a drive blind to case, the name stills would
    // lead to that folder and no file could be written.
    std::ofstream(day / "stills") << "a file";
    lines.clear();
    const auto refused = ProjectEngine::createProject(s, days, root, log);
    EXPECT_EQ(refused.errors,
              Strings{"Path exists but is not a directory: " + (day / "stills").string()});
    EXPECT_EQ(test::readText(day / "stills"), "a file");
}

} // namespace
} // namespace reelkit
