/*
 * Checks the cameras whose modes are described by compact text rows of name, width, height and
 * optional rate. The first tests exercise the helpers alone: parsing rows, turning names into
 * slugs and tiers, and reading squeezes and the anamorphic flag from a name. The later ones look
 * up finished modes in the catalogue and compare ids, sizes in millimetres, rates and squeezes
 * with expected figures. The last test does the same for a body of another maker that shares
 * figures with the Monstro rows.
 */
#include <gtest/gtest.h>

#include "cameras/CameraDatabase.h"
#include "cameras/REDFormatRows.h"

namespace tarsil {
namespace {

namespace DB = CameraDatabase;
using detail::REDAnamorphicStyle;
using detail::REDFormatRow;

// Turns a failed look-up into an exception naming the mode, so a misspelt id fails that test
// instead of dereferencing null.
const ImagerMode& modeOf(const char* camera, std::optional<std::string> variant, const char* mode) {
    const auto* found = DB::imagerMode(camera, variant, mode);
    if (!found) throw std::runtime_error(std::string("missing mode ") + mode);
    return *found;
}

TEST(REDFormatRowsTest, ParserKeepsDropsAndIgnores) {
    struct Case {
        const char* text;
        std::vector<REDFormatRow> rows;
    };
    // Fields are name, width, height and rate, split at the bar. A row is dropped when width or
    // height is missing, not fully numeric or too large for 64 bits; a bad or missing rate only
    // leaves the rate empty. One leading plus is accepted, two are not, and a space before a
    // number is rejected. Names are kept as written, even empty or with a leading space. In the
    // multi-line case the blank line and row C vanish while B and D survive.
    const Case cases[] = {
        {"8K 17:9|8192|4320|120", {{"8K 17:9", 8192, 4320, 120.0}}},
        {"6K 16:9 (HD)|5568|3132", {{"6K 16:9 (HD)", 5568, 3132, std::nullopt}}},
        {"A|10|20|fast", {{"A", 10, 20, std::nullopt}}},
        {"A|10|20|29.97|extra|more", {{"A", 10, 20, 29.97}}},
        {" 2K|2048|1080|60", {{" 2K", 2048, 1080, 60.0}}},
        {"|1|2|3", {{"", 1, 2, 3.0}}},
        {"A|+10|-20|", {{"A", 10, -20, std::nullopt}}},
        {"A|10||60", {}},
        {"A|10", {}},
        {"A|1O|20|60", {}},
        {"A| 10|20|60", {}},
        {"A|++10|20", {}},
        {"A|99999999999999999999|20", {}},
        {"A|1|2|3\n\nB|4|5\nC|x|6|7\nD|7|8|9",
         {{"A", 1, 2, 3.0}, {"B", 4, 5, std::nullopt}, {"D", 7, 8, 9.0}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::parseREDRows(c.text), c.rows) << c.text;
}

TEST(REDFormatRowsTest, SlugsAndTiers) {
    // Slugs end up in mode ids, so changing this rule changes ids. Letters become lower case, a
    // colon becomes x, and other runs of punctuation or spaces collapse into one hyphen with none
    // left at the end: "8K 2.4:1 (WS)" gives 8k-2-4x1-ws.
    const std::pair<const char*, const char*> slugs[] = {
        {"8K 17:9", "8k-17x9"},
        {"8K 3:2 (1.8x, 1.6x)", "8k-3x2-1-8x-1-6x"},
        {"4.5K Full Format", "4-5k-full-format"},
        {"5K Full Height 1.7:1", "5k-full-height-1-7x1"},
        {"8K 2.4:1 (WS)", "8k-2-4x1-ws"},
        {"V-RAPTOR [X] 8K/VV", "v-raptor-x-8k-vv"},
        {"", ""},
    };
    for (const auto& [name, slug] : slugs)
        EXPECT_EQ(detail::redSlug(name), slug) << name;
    // The tier is the first word of the name, ignoring leading spaces, or "Other" when there is no
    // word.
    const std::pair<const char*, const char*> tiers[] = {{"7.5K Full Format", "7.5K"},
                                                         {"1K 16:9 (HD)", "1K"},
                                                         {"  4.5K WS", "4.5K"},
                                                         {"", "Other"},
                                                         {"   ", "Other"}};
    for (const auto& [name, tier] : tiers)
        EXPECT_EQ(detail::redTier(name), tier) << name;
}

TEST(REDFormatRowsTest, SqueezeAndAnamorphicRules) {
    using S = REDAnamorphicStyle;
    struct Case {
        const char* name;
        S style;
        std::vector<double> squeezes;
        bool anamorphic;
    };
    // The style decides how a name is read. With modern, the factors in parentheses are used and
    // sorted upwards, so (1.8x, 1.6x) gives 1.6, 1.8, and a name without them gives 1.0. The other
    // styles go by the format name instead. For plain, "ANA" must be in capitals.
    const Case cases[] = {
        {"8K 6:5 (2x)", S::modern, {2.0}, true},
        {"8K 17:9", S::modern, {1.0}, false},
        {"8K 3:2 (1.8x, 1.6x)", S::modern, {1.6, 1.8}, true},
        {"8K 4:3 (2x, 1.8x)", S::modern, {1.8, 2.0}, true},
        {"8K Full Format", S::monstroHelium, {1.0, 1.25, 1.3, 2.0}, false},
        {"6K Full Format", S::monstroHelium, {1.0, 1.25, 1.3, 2.0}, false},
        {"8K 3:2", S::monstroHelium, {1.0, 1.3, 1.8, 2.0}, false},
        {"8K 4:3", S::monstroHelium, {1.0, 1.3, 1.8, 2.0}, true},
        {"8K 6:5", S::monstroHelium, {1.0, 1.3, 2.0}, true},
        {"7K 5:4", S::monstroHelium, {1.0, 1.3, 2.0}, true},
        {"5K Full Height 6:5", S::legacyBase, {1.0, 1.3, 2.0}, true},
        {"5K Full Height 1.7:1", S::legacyBase, {1.0, 1.3, 2.0}, false},
        {"4K ANA", S::plain, {1.0, 2.0}, true},
        {"4K HD", S::plain, {1.0}, false},
        {"4K ana", S::plain, {1.0}, false},
    };
    for (const auto& c : cases) {
        const auto squeezes = detail::redSqueezes(c.name, c.style);
        EXPECT_EQ(squeezes, c.squeezes) << c.name;
        // The squeeze list alone does not settle the flag: monstroHelium gives 8K 3:2 and 8K 4:3
        // the same four factors, but only 4:3 is anamorphic.
        EXPECT_EQ(detail::redAnamorphicNative(c.name, c.style, squeezes), c.anamorphic) << c.name;
    }
}

TEST(REDFormatRowsTest, MonstroRowLookUp) {
    // Names must match exactly: the suffix (WS) makes the look-up fail although 5K 2.4:1 exists.
    EXPECT_FALSE(detail::monstroRow("5K 2.4:1 (WS)"));
    EXPECT_EQ(detail::monstroRow("5K 2.4:1"), (REDFormatRow{"5K 2.4:1", 5120, 2160, 120.0}));
    EXPECT_EQ(detail::monstroRow("8K Full Format"),
              (REDFormatRow{"8K Full Format", 8192, 4320, 60.0}));
}

TEST(REDCamerasTest, ModeCountsPerBody) {
    const auto red = DB::cameras(CameraManufacturer::red);
    // Listed in catalogue order, one count per software variant, or a single count for a body
    // without variants. Reordering bodies or variants therefore fails here, as does adding or
    // dropping a row.
    const std::pair<const char*, std::vector<std::size_t>> expected[] = {
        {"red-vraptor-xl", {42, 42, 39}},
        {"red-vraptor", {42, 42, 39}},
        {"red-vraptor-xe", {42}},
        {"red-komodo-x", {13}},
        {"red-komodo", {11}},
        {"red-monstro", {113}},
        {"red-helium", {113}},
        {"red-gemini", {62}},
        {"red-dragon-x", {24}},
        {"red-dragon-4-5k", {25}},
        {"red-mysterium-x-5k", {16}},
        {"red-one", {11}},
    };
    // Must stop the test on a mismatch, because the loop indexes the expected table with positions
    // from the catalogue list.
    ASSERT_EQ(red.size(), std::size(expected));
    std::size_t total = 0;
    for (std::size_t i = 0; i < red.size(); ++i) {
        const auto& camera = *red[i];
        EXPECT_EQ(camera.id, expected[i].first);
        std::vector<std::size_t> counts;
        // A body with variants is counted through these only, so its own mode list does not enter
        // the total.
        if (camera.softwareVariants.empty()) counts.push_back(camera.imagerModes.size());
        for (const auto& variant : camera.softwareVariants)
            counts.push_back(variant.imagerModes.size());
        EXPECT_EQ(counts, expected[i].second) << camera.id;
        for (auto n : counts)
            total += n;
        EXPECT_EQ(camera.frameLineFileSupport, FrameLineFileSupport::referenceExportsOnly);
    }
    // Equals the sum of the table above and has to be updated along with it.
    EXPECT_EQ(total, 676u);
}

TEST(REDCamerasTest, DerivedModeFigures) {
    struct Case {
        const char* camera;
        std::optional<std::string> variant;
        const char* mode;
        std::int64_t w, h;
        double widthMM, heightMM;
        std::optional<double> maxFPS;
        std::vector<double> squeezes;
        bool anamorphic;
    };
    // Millimetres scale with photosites from the full sensor. The red-helium 5K row is 29.9 * 5120
    // / 8192 = 18.6875 wide; on red-monstro 40.96 / 8192 is 0.005 mm per photosite, so 7296 gives
    // 36.48. The long decimals are the doubles this arithmetic produces, not extra precision.
    const Case cases[] = {
        {"red-komodo",
         std::nullopt,
         "red-komodo-6k-6k-17x9",
         6144,
         3240,
         27.033599999999996,
         14.256,
         40,
         {1.0},
         false},
        {"red-helium",
         std::nullopt,
         "red-helium-8k-s35-5k-2-4x1",
         5120,
         2160,
         18.6875,
         7.884999999999999,
         120,
         {1.0, 1.3, 2.0},
         false},
        {"red-monstro",
         std::nullopt,
         "red-monstro-8k-vv-7-5k-16x9-hd",
         7296,
         4104,
         36.480000000000004,
         20.520000000000003,
         60,
         {1.0, 1.3, 2.0},
         false},
        {"red-one",
         std::nullopt,
         "red-mysterium-x-4-5k-4k-ana",
         2816,
         2304,
         15.21142857142857,
         12.5,
         30,
         {1.0, 2.0},
         true},
        {"red-dragon-x",
         std::nullopt,
         "red-dragon-x-6k-s35-5k-2x1",
         5632,
         2816,
         28.141666666666666,
         14.08,
         std::nullopt,
         {1.0, 1.3, 2.0},
         false},
        {"red-vraptor",
         "vraptor-8k-s35",
         "red-vraptor-8k-s35-2k-2-4x1",
         2048,
         864,
         6.5525,
         2.764,
         600,
         {1.0},
         false},
        {"red-vraptor-xl",
         "vraptor-xl-x-8k-vv",
         "red-vraptor-x-8k-vv-2k-2-4x1",
         2048,
         852,
         10.24,
         4.26,
         600,
         {1.0},
         false},
        {"red-vraptor-xe",
         std::nullopt,
         "red-vraptor-xe-8k-vv-4k-8x1",
         4096,
         492,
         20.48,
         2.46,
         500,
         {1.0},
         false},
        {"red-monstro",
         std::nullopt,
         "red-monstro-8k-vv-8k-full-format",
         8192,
         4320,
         40.96,
         21.6,
         60,
         {1.0, 1.25, 1.3, 2.0},
         false},
        {"red-helium",
         std::nullopt,
         "red-helium-8k-s35-8k-full-format",
         8192,
         4320,
         29.9,
         15.769999999999998 /* multiplied first */,
         60,
         {1.0, 1.25, 1.3, 2.0},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto& m = modeOf(c.camera, c.variant, c.mode);
        EXPECT_EQ(m.activePhotositesW, c.w);
        EXPECT_EQ(m.activePhotositesH, c.h);
        // Compared exactly, so the order of multiplication and division matters: the full
        // red-helium height comes out as 15.769999999999998, not 15.77. Rearranging the formula
        // can break this without changing the result in any useful sense.
        EXPECT_EQ(m.sensorWidthMM, c.widthMM);
        EXPECT_EQ(m.sensorHeightMM, c.heightMM);
        // Guards the front() call below, which is undefined on an empty list.
        ASSERT_EQ(m.recordingFormats.size(), 1u);
        const auto& f = m.recordingFormats.front();
        // The raster id is the mode id plus a fixed suffix, so renaming a row changes both.
        EXPECT_EQ(f.resolution.id, std::string(c.mode) + "-r3d");
        EXPECT_EQ(f.codecs, std::vector<Codec>{Codec::redcodeRaw});
        // The red-dragon-x case expects no rate at all, which is distinct from a rate of zero.
        EXPECT_EQ(f.maxFPS, c.maxFPS);
        EXPECT_FALSE(f.maxFPSByCodec);
        EXPECT_EQ(f.supportedLensSqueezes, c.squeezes);
        EXPECT_EQ(m.isAnamorphicNative, c.anamorphic);
    }
    const auto& full = modeOf("red-monstro", std::nullopt, "red-monstro-8k-vv-8k-full-format");
    EXPECT_EQ(full.recordingFormats[0].resolution.displayName, "8K Full Format (8192 x 4320)");
    EXPECT_EQ(full.resolutionTier, "8K");
    EXPECT_EQ(full.coverage, SensorCoverage::vistaVision);
    EXPECT_EQ(full.fullSensorPhotositesW, 8192);
    EXPECT_EQ(full.fullSensorWidthMM, 40.96);
    // The S35 variant lacks the three 7K anamorphic rows.
    EXPECT_FALSE(DB::imagerMode("red-vraptor", std::string("vraptor-8k-s35"),
                                "red-vraptor-8k-s35-7k-6x5-2x"));
    // The same row is found in the VV variant, which shows that the look-up above fails because of
    // the variant and not because of a wrong slug.
    EXPECT_TRUE(
        DB::imagerMode("red-vraptor", std::string("vraptor-8k-vv"), "red-vraptor-8k-vv-7k-6x5-2x"));
}

TEST(PanavisionCamerasTest, DXL2TakesMonstroRows) {
    const auto* dxl2 = DB::camera("panavision-dxl2");
    // Stops here when the body is missing, since the pointer is dereferenced below.
    ASSERT_TRUE(dxl2);
    EXPECT_EQ(DB::cameras(CameraManufacturer::panavision).size(), 1u);
    ASSERT_EQ(dxl2->imagerModes.size(), 39u);
    for (std::size_t i = 0; i < dxl2->imagerModes.size(); ++i) {
        const auto& m = dxl2->imagerModes[i];
        // Position matters: only the last six of the 39 modes, 33 to 38, carry a note. Inserting a
        // mode before them shifts that boundary.
        EXPECT_EQ(m.verificationNote.has_value(), i >= 33) << m.id;
        EXPECT_EQ(m.coverage, SensorCoverage::largeFormat) << m.id;
    }
    struct Case {
        const char* mode;
        std::int64_t w, h;
        double widthMM, heightMM;
        double maxFPS;
        std::vector<double> squeezes;
        bool anamorphic;
    };
    // These ids write a ratio as 16-9, not 16x9 as the slugs above do. Sizes again follow 0.005 mm
    // per photosite, so 4800 gives 24 mm. The squeezes differ from those of red-monstro: its 8K
    // Full Format also lists 2.0, while dxl2-lf-8k-ff stops at 1.3.
    const Case cases[] = {
        {"dxl2-lf-5k-16-9-hd", 4800, 2700, 24.0, 13.500000000000002, 96, {1.0, 1.3}, false},
        {"dxl2-lf-5k-2-4-1-ws", 5120, 2160, 25.6, 10.8, 120, {1.0}, false},
        {"dxl2-lf-3k-2-4-1-ws", 3072, 1296, 15.36, 6.48, 200, {1.0}, false},
        {"dxl2-lf-8k-6-5", 5184, 4320, 25.92, 21.6, 60, {1.0, 2.0}, true},
        {"dxl2-lf-8k-ff", 8192, 4320, 40.96, 21.6, 60, {1.0, 1.25, 1.3}, false},
        {"dxl2-lf-3k-16-9-hd", 2880, 1620, 14.4, 8.1, 150, {1.0}, false},
        {"dxl2-lf-8k-3-2", 6480, 4320, 32.4, 21.6, 60, {1.0}, false},
        {"dxl2-lf-7-5k-2-4-1-ws", 7680, 3240, 38.4, 16.2, 75, {1.0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto& m = modeOf("panavision-dxl2", std::nullopt, c.mode);
        EXPECT_EQ(m.activePhotositesW, c.w);
        EXPECT_EQ(m.activePhotositesH, c.h);
        // Allows a few units in the last place, unlike the exact comparison in the test before.
        EXPECT_DOUBLE_EQ(m.sensorWidthMM, c.widthMM);
        EXPECT_DOUBLE_EQ(m.sensorHeightMM, c.heightMM);
        EXPECT_EQ(m.recordingFormats[0].maxFPS, c.maxFPS);
        EXPECT_EQ(m.recordingFormats[0].supportedLensSqueezes, c.squeezes);
        EXPECT_EQ(m.isAnamorphicNative, c.anamorphic);
    }
    // This one height is pinned to its exact double, since the tolerant check above would also
    // accept 13.5.
    EXPECT_EQ(modeOf("panavision-dxl2", std::nullopt, "dxl2-lf-5k-16-9-hd").sensorHeightMM,
              13.500000000000002);
    // The display name keeps the (WS) suffix and then adds the size in photosites.
    EXPECT_EQ(modeOf("panavision-dxl2", std::nullopt, "dxl2-lf-5k-2-4-1-ws")
                  .recordingFormats[0]
                  .resolution.displayName,
              "5K 2.4:1 (WS) (5120 x 2160)");
}

} // namespace
} // namespace tarsil
