/*
 * Checks how a label's project header and content line are derived from project settings.
 * ProjectRef works out the name, date text, codec list, default audio and OCN flag in separate
 * static functions, and make gathers the results in one reference. TagsmithContentResolver then
 * combines such a reference with a drive's switches, audio state and optional codec override into
 * one line of text. Most tests are tables whose rows are evaluated independently of each other.
 */
#include <gtest/gtest.h>

#include "labels/model/ProjectRef.h"
#include "project/ProjectSettings.h"

namespace reelkit {
namespace {

// A middle dot with a space on either side, which separates the parts of a content line.
const std::string dot = " \u00B7 ";

TEST(ProjectRefTest, ProjectNames) {
    struct Case {
        std::string job, client, company, expected;
    };
    // Job and client are joined by a space, and the company follows after a bar. Separators appear
    // only between parts that are present, so job 1234 without a client gives "1234 | Acme". Each
    // part is trimmed first, including Unicode blanks such as U+00A0 and U+2029, so a part made
    // only of blanks counts as absent.
    const std::vector<Case> cases = {
        {"1234", "Nightfall", "Acme", "1234 Nightfall | Acme"},
        {"", "", "Acme", "Acme"},
        {"", "", "", ""},
        {"", "Nightfall", "", "Nightfall"},
        {"", "Nightfall", "Acme", "Nightfall | Acme"},
        {"1234", "", "", "1234"},
        {"1234", "", "Acme", "1234 | Acme"},
        {" 1234\n", "\tNightfall ", "\u00A0Acme\u2029", "1234 Nightfall | Acme"},
        {"  ", "\n", " ", ""},
    };
    for (const auto& c : cases) {
        ProjectSettings settings;
        settings.job = c.job;
        settings.client = c.client;
        // The text after the bar comes from settings.project, which the table calls company.
        settings.project = c.company;
        EXPECT_EQ(ProjectRef::projectName(settings), c.expected)
            << c.job << "/" << c.client << "/" << c.company;
    }
}

TEST(ProjectRefTest, LabelDates) {
    struct Case {
        std::vector<std::string> dates;
        std::string expected;
    };
    // The earliest and latest valid dates make the text, whatever the input order, and days
    // between them are not listed. Month and year are written once where both ends share them:
    // 2025-03-03 to 2025-03-07 gives "Mar 3-7, 2025", while a range across a new year writes both
    // years. Entries that are not real dates in strict yyyy-mm-dd form drop out first, so
    // "garbage" beside one good date reads as a single day.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"2025-03-07"}, "Mar 7, 2025"},
        {{"2025-03-07", "2025-03-03", "2025-03-05"}, "Mar 3-7, 2025"},
        {{"2025-03-05", "2025-03-07", "2025-03-03"}, "Mar 3-7, 2025"},
        {{"2025-04-02", "2025-03-28"}, "Mar 28 - Apr 2, 2025"},
        {{"2024-12-30", "2025-01-03"}, "Dec 30, 2024 - Jan 3, 2025"},
        {{"2025-03-07", "2025-03-07"}, "Mar 7-7, 2025"},
        {{"2025-13-01", "2025-02-30", "tomorrow", "2025-3-7", ""}, ""},
        {{"garbage", "2025-09-14"}, "Sep 14, 2025"},
        {{"2024-02-29", "2024-02-01"}, "Feb 1-29, 2024"},
    };
    for (const auto& c : cases) {
        ProjectSettings settings;
        settings.selectedDates = c.dates;
        EXPECT_EQ(ProjectRef::labelDate(settings), c.expected) << c.expected;
    }
}

TEST(ProjectRefTest, CodecTokensOfTranscodeFolderNames) {
    struct Case {
        std::string folder, token;
    };
    // Underscores become spaces, runs of them collapse, leading vendor words go, and the trailing
    // MXF, 1080P and OFFLINE words go in any letter case. So "XAVC__Intra___mxf_1080p_OFFLINE"
    // ends as "XAVC Intra". A name that is only OFFLINE keeps it, while one made only of vendor
    // words or separators ends up empty.
    const std::vector<Case> cases = {
        {"AVID_DNxHD_36_MXF_1080P_OFFLINE", "DNxHD 36"},
        {"PRORES_422_PROXY_1080P_OFFLINE", "PRORES 422 PROXY"},
        {"Apple_ProRes_4444_1080P_OFFLINE", "ProRes 4444"},
        {"H264_offline", "H264"},
        {"XAVC__Intra___mxf_1080p_OFFLINE", "XAVC Intra"},
        {"OFFLINE", "OFFLINE"},
        {"avid apple Avid", ""},
        {"___", ""},
        {" _ _ ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectRef::normalizedCodecToken(c.folder), c.token) << c.folder;
}

TEST(ProjectRefTest, DailiesCodecsInProjectOrderWithCustomTokens) {
    ProjectSettings settings;
    settings.dnxdh = true;
    settings.dnxhr = true;
    settings.proresProxy = true;
    settings.proresLt = true;
    settings.customTranscode = true;
    settings.customTranscodeValue = "Apple_ProRes_4444_1080P_OFFLINE";
    settings.customTranscode2Enabled = true;
    // Normalizes to an empty token, so this enabled slot adds no entry to the list.
    settings.customTranscode2Value = " __ ";
    settings.customTranscode3Enabled = true;
    settings.customTranscode3Value = "AVID_DNxHD_36_MXF_1080P_OFFLINE";
    // Built-in codecs come first in a fixed order, then the custom slots by number. Duplicates
    // stay: the third slot's folder also normalizes to DNxHD 36, which the built-in switch has
    // already supplied.
    EXPECT_EQ(ProjectRef::dailiesCodecsFrom(settings),
              (std::vector<std::string>{"DNxHD 36", "DNxHR LB", "PRORES 422 PROXY",
                                        "PRORES 422 LT", "ProRes 4444", "DNxHD 36"}));
    // The same settings object carries on, with the slot values still filled in. This shows that
    // the switch, not the value, admits a token.
    settings.customTranscode = false;
    settings.customTranscode3Enabled = false;
    settings.dnxhr = settings.proresLt = false;
    EXPECT_EQ(ProjectRef::dailiesCodecsFrom(settings),
              (std::vector<std::string>{"DNxHD 36", "PRORES 422 PROXY"}));
}

TEST(ProjectRefTest, DefaultAudioRules) {
    struct Case {
        bool audioDefault, audioMos, audioCustom;
        std::string customAudio;
        AudioState expected;
    };
    // The first flag that is set decides, in the order default, MOS, custom. Custom counts as
    // audio only when its text holds more than blanks, and the text does nothing without the flag,
    // so "SOUND" with all flags off gives none.
    const std::vector<Case> cases = {
        {true, true, true, "", AudioState::audio},
        {false, true, true, "SOUND", AudioState::mos},
        {false, false, false, "SOUND", AudioState::none},
        {false, false, true, "SOUND", AudioState::audio},
        {false, false, true, "   ", AudioState::none},
        {false, false, true, "", AudioState::none},
    };
    for (const auto& c : cases) {
        ProjectSettings settings;
        settings.audioDefault = c.audioDefault;
        settings.audioMos = c.audioMos;
        settings.audioCustom = c.audioCustom;
        settings.customAudio = c.customAudio;
        EXPECT_EQ(ProjectRef::defaultAudioFrom(settings), c.expected) << c.customAudio;
    }
}

TEST(ProjectRefTest, OCNByDefaultRules) {
    struct Case {
        bool online, ocn, custom;
        std::string customOrig;
        bool expected;
    };
    // Either of the first two flags is enough alone. The custom flag also needs text that is not
    // blank, so " \n" does not count.
    const std::vector<Case> cases = {
        {true, false, false, "", true},
        {false, true, false, "", true},
        {false, false, false, "RAW", false},
        {false, false, true, "RAW", true},
        {false, false, true, " \n", false},
    };
    for (const auto& c : cases) {
        ProjectSettings settings;
        settings.origOnline = c.online;
        settings.origOcn = c.ocn;
        settings.origCustom = c.custom;
        settings.customOrig = c.customOrig;
        EXPECT_EQ(ProjectRef::includesOCN(settings), c.expected) << c.customOrig;
    }
}

TEST(ProjectRefTest, DefaultProjectSettingsMakeTheExpectedReference) {
    ProjectSettings settings;
    settings.job = "1234";
    settings.selectedDates = {"2025-03-03"};
    const auto ref = ProjectRef::make(settings);
    EXPECT_EQ(ref.name, "1234");
    EXPECT_EQ(ref.date, "Mar 3, 2025");
    // The codec, audio and OCN settings are not touched above, so these expectations also pin the
    // defaults of ProjectSettings.
    EXPECT_EQ(ref.dailiesCodecs, std::vector<std::string>{"DNxHD 36"});
    EXPECT_EQ(ref.defaultAudio, AudioState::audio);
    EXPECT_TRUE(ref.includesOCNByDefault);
}

TEST(ContentResolverTest, AllCombinationsOfTheContentLine) {
    ProjectRef project;
    project.dailiesCodecs = {"DNxHD 36", "PRORES 422 PROXY"};
    const std::string d = "DNxHD 36, PRORES 422 PROXY";
    struct Case {
        bool ocn, dailies, audio;
        AudioState state;
        // No value means the project's codecs. A value replaces the whole list and loses its
        // leading vendor words first, so "  AVID  " shrinks to nothing and the dailies part
        // disappears.
        std::optional<std::string> codecOverride;
        std::string expected;
    };
    // Parts come in the order OCN, dailies, audio. Dailies carry the "DAILIES: " prefix only when
    // no OCN part stands before them. An audio state of none writes nothing even when the audio
    // switch is on.
    const std::vector<Case> cases = {
        {true, true, true, AudioState::audio, {}, "OCN" + dot + d + dot + "AUDIO"},
        {true, true, true, AudioState::mos, {}, "OCN" + dot + d + dot + "MOS"},
        {true, true, false, AudioState::audio, {}, "OCN" + dot + d},
        {true, false, true, AudioState::audio, {}, "OCN" + dot + "AUDIO"},
        {true, false, true, AudioState::none, {}, "OCN"},
        {false, true, true, AudioState::audio, {}, "DAILIES: " + d + dot + "AUDIO"},
        {false, true, true, AudioState::none, {}, "DAILIES: " + d},
        {false, false, true, AudioState::mos, {}, "MOS"},
        {false, false, false, AudioState::audio, {}, ""},
        // An empty override leaves no dailies part, even with project codecs.
        {false, true, true, AudioState::mos, std::string(), "MOS"},
        {true, true, false, AudioState::none, "Apple ProRes 422 HQ", "OCN" + dot + "ProRes 422 HQ"},
        {false, true, false, AudioState::none, "  AVID  ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagsmithContentResolver::contentLine(project, c.state,
                                                       {c.ocn, c.dailies, c.audio},
                                                       c.codecOverride),
                  c.expected)
            << c.expected;
}

TEST(ContentResolverTest, AbbreviationDropsOnlyLeadingVendorWords) {
    EXPECT_EQ(TagsmithContentResolver::abbreviatedCodec("Apple ProRes 422 HQ"), "ProRes 422 HQ");
    // Splits on runs of blanks, tabs included, and joins what is left with single spaces. Dropping
    // stops at the first word that is not a vendor, which is why the next case keeps its last
    // word.
    EXPECT_EQ(TagsmithContentResolver::abbreviatedCodec("avid  APPLE\tDNxHR  SQ"), "DNxHR SQ");
    EXPECT_EQ(TagsmithContentResolver::abbreviatedCodec("ProRes by Apple"), "ProRes by Apple");
    EXPECT_EQ(TagsmithContentResolver::abbreviatedCodec("Avid"), "");
}

} // namespace
} // namespace reelkit
