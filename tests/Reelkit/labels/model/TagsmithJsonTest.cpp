/*
 * Exercises label sets and their settings as JSON, in both directions. Two literal records, one
 * rich and one minimal, supply most of the input, and small helpers make edited copies of them.
 * The copies go to fromJson, which throws JsonRecordError on bad input, or as text to
 * decodeRecord, which reports failure as an empty result. Together the tests pin defaults,
 * clamping, strict rejection, size limits, equal round trips and the replacement of repeated drive
 * ids.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LabelTestSupport.h"
#include "labels/model/TagsmithSettings.h"
#include "platform/JsonRecord.h"
#include "project/ProjectSettings.h"

namespace reelkit {
namespace {

using Json = nlohmann::ordered_json;
using Pointer = Json::json_pointer;

/// A set file as another installation wrote it, with every optional member.
const char* const fullSettings = R"({
  "set": {
    "project": {"name": "1234 Nightfall | Acme", "date": "Mar 3-7, 2025",
                "dailiesCodecs": ["DNxHD 36"], "defaultAudio": "audio",
                "includesOCNByDefault": true},
    "drives": [
      {"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "name": "A001", "volumeName": "A001_SSD",
       "copy": "master", "order": 0, "audio": "mos",
       "contentOverride": {"includeOCN": true, "includeDailies": false, "includeAudio": true},
       "copyUnassigned": false, "codecOverride": "PRORES 422 HQ"},
      {"id": "0B4A1C4E-8E5B-4B8D-9B0E-7A3C2D1E0F99", "name": "B001", "copy": "clone",
       "order": 2, "audio": "none"}
    ],
    "printWarningLabel": true,
    "boxName": "Shipment 4",
    "printBoxLabels": false,
    "roleLabels": {"master": "House", "clone": ""},
    "redElements": ["warningBody", "boxCount"],
    "samsungFormatLimit": true,
    "driveLabelCopies": 2,
    "boxLabelCopies": 3,
    "fonts": {"text": "DejaVu Sans", "code": "DejaVu Sans Mono", "uppercase": true},
    "logo": {"pngData": "iVBORw0KGgo=", "placement": "right", "onDriveLabels": false,
             "onBoxLabels": true, "scale": 1.5}
  },
  "tapeSize": "dk62mm",
  "futureKey": 1
})";

/// Only what a set must have.
const char* const minimalSet = R"({
  "project": {"name": "", "date": "", "dailiesCodecs": [], "defaultAudio": "none",
              "includesOCNByDefault": false},
  "drives": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "A001", "copy": "vfx",
              "order": 7, "audio": "audio"}],
  "printWarningLabel": false
})";

Json parsed(const char* text) { return Json::parse(text); }

// Takes the record by value, so the caller's base stays unchanged for the next case. Indexing by
// pointer creates a missing object member, which lets "/roleLabels/vfx" add a role that the base
// record does not have.
Json with(Json json, const std::string& pointer, Json value) {
    json[Pointer(pointer)] = std::move(value);
    return json;
}

// Erases through the parent, since erase takes a key and not a pointer. For "/project" the parent
// is the empty pointer, meaning the whole record. The last step must name an object member: an
// array element would need a numeric index instead of the text from back().
Json without(Json json, const std::string& pointer) {
    const Pointer at(pointer);
    json[at.parent_pointer()].erase(at.back());
    return json;
}

TEST(TagsmithJsonTest, AbsentOptionalKeysReadAsDefaults) {
    const auto set = TagsmithSet::fromJson(parsed(minimalSet));
    ASSERT_EQ(set.drives.size(), 1u);
    const auto& drive = set.drives[0];
    EXPECT_EQ(drive.id.toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(drive.copy, Copy::vfx);
    EXPECT_EQ(drive.order, 7);
    EXPECT_FALSE(drive.volumeName);
    EXPECT_FALSE(drive.contentOverride);
    EXPECT_FALSE(drive.copyUnassigned);
    EXPECT_FALSE(drive.codecOverride);
    EXPECT_FALSE(set.boxName);
    // Absence means true here, unlike copyUnassigned above, so a zero-initialized field would give
    // the wrong default.
    EXPECT_TRUE(set.printBoxLabels);
    EXPECT_TRUE(set.roleLabels.empty());
    EXPECT_TRUE(set.redElements.empty());
    EXPECT_FALSE(set.samsungFormatLimit);
    EXPECT_EQ(set.driveLabelCopies, 1);
    EXPECT_EQ(set.boxLabelCopies, 1);
    EXPECT_EQ(set.fonts, TagsmithFonts{});
    EXPECT_FALSE(set.logo);
}

TEST(TagsmithJsonTest, NullOptionalMembersReadAsAbsent) {
    auto json = parsed(minimalSet);
    json["boxName"] = nullptr;
    json["logo"] = nullptr;
    // Null counts as absent for members with a plain default too: the count becomes 1, neither 0
    // nor an error.
    json["driveLabelCopies"] = nullptr;
    json["drives"][0]["codecOverride"] = nullptr;
    const auto set = TagsmithSet::fromJson(json);
    EXPECT_FALSE(set.boxName);
    EXPECT_FALSE(set.logo);
    EXPECT_EQ(set.driveLabelCopies, 1);
    EXPECT_FALSE(set.drives[0].codecOverride);
}

TEST(TagsmithJsonTest, CopyCountsAndLogoScaleAreClamped) {
    struct Case {
        // Held as Json rather than an integer so that the last row can pass 4.0, which is stored
        // as a float but still reads as the count 4.
        Json copies;
        std::int64_t expectedCopies;
        double scale, expectedScale;
    };
    // Values out of range are pulled to the nearest limit rather than refused. Copies stay within
    // 1 to 10, so -3 becomes 1 and 25 becomes 10; scale stays within 0.25 to 2.0, so 5 becomes 2.0
    // and -1 becomes 0.25. The rows with 10, 0.25 and 2.0 show that the limits themselves pass
    // unchanged.
    const std::vector<Case> cases = {
        {0, 1, 5, 2.0},   {-3, 1, 0.1, 0.25}, {25, 10, 2.0, 2.0},
        {10, 10, 0.25, 0.25}, {4, 4, 1.0, 1.0}, {4.0, 4, -1, 0.25},
    };
    for (const auto& c : cases) {
        auto json = parsed(fullSettings)["set"];
        json["driveLabelCopies"] = c.copies;
        json["boxLabelCopies"] = c.copies;
        json["logo"]["scale"] = c.scale;
        const auto set = TagsmithSet::fromJson(json);
        EXPECT_EQ(set.driveLabelCopies, c.expectedCopies) << c.copies;
        EXPECT_EQ(set.boxLabelCopies, c.expectedCopies) << c.copies;
        EXPECT_EQ(set.logo->scale, c.expectedScale) << c.scale;
    }
    auto json = parsed(fullSettings)["set"];
    // pngData is the only member a logo must have. Empty image bytes still make a logo, which is
    // not the same as having none.
    json["logo"] = Json::object({{"pngData", ""}});
    const auto logo = *TagsmithSet::fromJson(json).logo;
    EXPECT_EQ(logo.scale, 1.0);
    EXPECT_EQ(logo.placement, TagsmithLogoPlacement::left);
    EXPECT_TRUE(logo.onDriveLabels);
    EXPECT_TRUE(logo.onBoxLabels);
    EXPECT_TRUE(logo.pngData.empty());
}

TEST(TagsmithJsonTest, RedElementsCollapseAndWriteSorted) {
    auto json = with(parsed(minimalSet), "/redElements", Json::array({"boxRows", "boxRows"}));
    auto set = TagsmithSet::fromJson(json);
    // The elements are held in a std::set, so a repeated name is dropped silently, whereas an
    // unknown name fails the record.
    EXPECT_EQ(set.redElements, std::set<TagsmithElement>{TagsmithElement::boxRows});

    set.redElements = {TagsmithElement::warningBody, TagsmithElement::boxCount};
    EXPECT_EQ(set.toJson()["redElements"], Json::array({"boxCount", "warningBody"}));
    // Declaration order differs from text order here: driveName before boxRows.
    set.redElements = {TagsmithElement::driveName, TagsmithElement::boxRows,
                       TagsmithElement::driveHeader};
    EXPECT_EQ(set.toJson()["redElements"], Json::array({"boxRows", "driveHeader", "driveName"}));
}

TEST(TagsmithJsonTest, EveryFailureFailsTheWholeRecord) {
    struct Case {
        std::string what;
        Json json;
    };
    const auto set = parsed(fullSettings)["set"];
    // Each row but the last spoils one member of a record that is otherwise readable. Some sit
    // close to valid input: the malformed UUID is one digit short, and the unpadded Base64 has 11
    // characters where a multiple of four is needed. A count of 1e30 is whole but does not fit 64
    // bits, so it is refused instead of clamped to 10, and 12.5 is refused instead of rounded.
    const std::vector<Case> cases = {
        {"no project", without(set, "/project")},
        {"no drives", without(set, "/drives")},
        {"no printWarningLabel", without(set, "/printWarningLabel")},
        {"project without date", without(set, "/project/date")},
        {"project audio unknown", with(set, "/project/defaultAudio", "loud")},
        {"project codecs not strings", with(set, "/project/dailiesCodecs", Json::array({1}))},
        {"drive without id", without(set, "/drives/1/id")},
        {"drive without name", without(set, "/drives/0/name")},
        {"drive without copy", without(set, "/drives/0/copy")},
        {"drive without order", without(set, "/drives/0/order")},
        {"drive without audio", without(set, "/drives/0/audio")},
        {"unknown role", with(set, "/drives/1/copy", "boss")},
        {"role in capitals", with(set, "/drives/1/copy", "MASTER")},
        {"unknown audio", with(set, "/drives/1/audio", "stereo")},
        {"malformed UUID", with(set, "/drives/0/id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5")},
        {"UUID in braces", with(set, "/drives/0/id", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}")},
        {"fractional order", with(set, "/drives/0/order", 12.5)},
        {"order as text", with(set, "/drives/0/order", "12")},
        {"fractional copies", with(set, "/driveLabelCopies", 12.5)},
        {"copies beyond 64 bits", with(set, "/boxLabelCopies", 1e30)},
        {"name not a string", with(set, "/drives/0/name", 5)},
        {"unassigned not a boolean", with(set, "/drives/0/copyUnassigned", "no")},
        {"override missing a switch", without(set, "/drives/0/contentOverride/includeAudio")},
        {"boxName not a string", with(set, "/boxName", false)},
        {"printBoxLabels not a boolean", with(set, "/printBoxLabels", 1)},
        {"roleLabels not an object", with(set, "/roleLabels", Json::array())},
        {"role label not a string", with(set, "/roleLabels/vfx", 3)},
        {"unknown red element", with(set, "/redElements", Json::array({"boxRows", "logo"}))},
        {"redElements not a list", with(set, "/redElements", "boxRows")},
        {"fonts not an object", with(set, "/fonts", "DejaVu Sans")},
        {"font not a string", with(set, "/fonts/text", true)},
        {"logo without pngData", without(set, "/logo/pngData")},
        {"logo bytes not Base64", with(set, "/logo/pngData", "not base64!")},
        {"logo bytes unpadded", with(set, "/logo/pngData", "iVBORw0KGgo")},
        {"unknown placement", with(set, "/logo/placement", "center")},
        {"scale as text", with(set, "/logo/scale", "1.0")},
        {"drives not a list", with(set, "/drives", Json::object())},
        {"drive not an object", with(set, "/drives/0", "A001")},
        {"set not an object", Json::array()},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(TagsmithSet::fromJson(c.json), JsonRecordError) << c.what;
        // Repeats the damage one level up. decodeRecord turns the exception into an empty result,
        // so one bad drive costs the whole settings record and is not skipped.
        Json settings = {{"set", c.json}, {"tapeSize", "dk62mm"}};
        EXPECT_FALSE(decodeRecord<TagsmithSettings>(settings.dump())) << c.what;
    }
}

TEST(TagsmithJsonTest, ErrorsNameWhereTheSetWentWrong) {
    const auto set = parsed(fullSettings)["set"];
    try {
        TagsmithSet::fromJson(with(set, "/drives/1/copy", "boss"));
        // Reached only when nothing was thrown; without it, a reader that accepted the role would
        // pass the test.
        FAIL() << "read a set with an unknown role";
    } catch (const JsonRecordError& error) {
        // Drives are counted from 1 in messages, so index 1 in the pointer above is reported as
        // drive 2.
        EXPECT_EQ(std::string(error.what()), "drive 2: member \"copy\" has the unknown value \"boss\"");
    }
}

TEST(TagsmithJsonTest, SettingsTapeSize) {
    const auto set = parsed(minimalSet);
    // Passing std::nullopt leaves the tapeSize key out altogether, which differs from passing a
    // Json null, since that would write the key.
    const auto read = [&](std::optional<Json> tape) {
        Json json = {{"set", set}};
        if (tape) json["tapeSize"] = *tape;
        return decodeRecord<TagsmithSettings>(json.dump());
    };
    // Fatal, because the next lines dereference the result of the same call.
    ASSERT_TRUE(read(std::nullopt));
    EXPECT_EQ(read(std::nullopt)->tapeSize, TagsmithTapeSize::tze24mm);
    EXPECT_EQ(read(std::nullopt)->set, TagsmithSet::fromJson(set));
    EXPECT_EQ(read(Json("dk12mm"))->tapeSize, TagsmithTapeSize::dk12mm);
    // Only an absent tapeSize falls back to tze24mm. One that is present but unreadable fails the
    // record, so a set is never given another tape silently.
    EXPECT_FALSE(read(Json("DK62MM")));
    EXPECT_FALSE(read(Json("tze18mm")));
    EXPECT_FALSE(read(Json(62)));
    EXPECT_FALSE(decodeRecord<TagsmithSettings>(R"({"tapeSize": "dk62mm"})"));
    EXPECT_FALSE(decodeRecord<TagsmithSettings>("not json"));
}

TEST(TagsmithJsonTest, EveryRecordReadsBackEqual) {
    const auto settings = TagsmithSettings::fromJson(parsed(fullSettings));
    ASSERT_EQ(settings.set.drives.size(), 2u);
    EXPECT_EQ(settings.tapeSize, TagsmithTapeSize::dk62mm);
    ASSERT_TRUE(settings.set.logo);
    // Twelve Base64 characters with one pad character give 12 / 4 * 3 - 1 = 8 bytes, here the PNG
    // signature.
    EXPECT_EQ(settings.set.logo->pngData,
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));

    EXPECT_EQ(TagsmithSettings::fromJson(settings.toJson()), settings);
    // This pass goes through text and decodeRecord, while the one above hands the Json value over
    // directly.
    EXPECT_EQ(decodeRecord<TagsmithSettings>(dumpSorted(settings.toJson())), settings);
    EXPECT_EQ(TagsmithSet::fromJson(settings.set.toJson()), settings.set);
    // Nested records are also sent round on their own, so a failure points to the type that lost a
    // member.
    EXPECT_EQ(ProjectRef::fromJson(settings.set.project.toJson()), settings.set.project);
    for (const auto& drive : settings.set.drives) EXPECT_EQ(Drive::fromJson(drive.toJson()), drive);
    EXPECT_EQ(TagsmithFonts::fromJson(settings.set.fonts.toJson()), settings.set.fonts);
    EXPECT_EQ(TagsmithLogo::fromJson(settings.set.logo->toJson()), *settings.set.logo);
    // Only the first drive of fullSettings has a contentOverride, so this dereference depends on
    // that record.
    const auto& spec = *settings.set.drives[0].contentOverride;
    EXPECT_EQ(ContentSpec::fromJson(spec.toJson()), spec);

    // A record built in code must be readable too, not only one that came from text.
    const auto defaults = TagsmithSettings::defaults(ProjectSettings{});
    EXPECT_EQ(TagsmithSettings::fromJson(defaults.toJson()), defaults);
}

TEST(TagsmithJsonTest, WritingLeavesOutAbsentMembersAndWritesIdsInUpperCase) {
    const auto set = TagsmithSet::fromJson(parsed(minimalSet));
    const auto json = set.toJson();
    for (const auto* key : {"boxName", "logo"}) EXPECT_FALSE(json.contains(key)) << key;
    // Members with a default value are written out even though the input lacked them; only those
    // without a value are left out, and never as null.
    for (const auto* key : {"printBoxLabels", "roleLabels", "redElements", "samsungFormatLimit",
                            "driveLabelCopies", "boxLabelCopies", "fonts"})
        EXPECT_TRUE(json.contains(key)) << key;
    const auto& drive = json["drives"][0];
    for (const auto* key : {"volumeName", "contentOverride", "codecOverride"})
        EXPECT_FALSE(drive.contains(key)) << key;
    EXPECT_EQ(drive["copyUnassigned"], false);
    // Neither font name has a value, so uppercase is the one member written.
    EXPECT_EQ(json["fonts"], Json({{"uppercase", false}}));

    const auto full = TagsmithSettings::fromJson(parsed(fullSettings));
    // The input spells this id in lower case, so the capitals come from writing and not from
    // keeping the original text.
    EXPECT_EQ(full.toJson()["set"]["drives"][0]["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Unknown members are accepted on reading but not kept, so reading and then writing a record
    // drops them.
    EXPECT_FALSE(full.toJson().contains("futureKey"));
}

TEST(TagsmithJsonTest, DefaultRecordTakesTheProjectHeader) {
    ProjectSettings project;
    project.client = "Nightfall";
    // The project settings supply the header only. Drives start empty, and the tape is the same
    // size that an absent tapeSize reads as.
    const auto settings = TagsmithSettings::defaults(project);
    EXPECT_EQ(settings.set.project.name, "Nightfall");
    EXPECT_TRUE(settings.set.drives.empty());
    EXPECT_FALSE(settings.set.printWarningLabel);
    EXPECT_TRUE(settings.set.printBoxLabels);
    EXPECT_EQ(settings.tapeSize, TagsmithTapeSize::tze24mm);
}

// A file that cannot be opened gives an empty string without an error here; the caller's check of
// the decoded record is what reports it. LABELS_FIXTURE_DIR has to be defined by the build.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(LABELS_FIXTURE_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(TagsmithJsonTest, RepeatedDriveIdsGetFreshOnesSoEveryDriveKeepsItsLabel) {
    const auto settings = decodeRecord<TagsmithSettings>(fixture("duplicate-drive-ids.json"));
    ASSERT_TRUE(settings);
    const auto& drives = settings->set.drives;
    ASSERT_EQ(drives.size(), 3u);
    const auto original = Uuid::fromString("7F6A3C1E-2B4D-4E8F-9A0B-1C2D3E4F5A6B");
    // The first holder of the id keeps it. The later ones get ids that cannot be known beforehand,
    // so they are only required to differ from the original and from each other.
    EXPECT_EQ(drives[0].id, original);
    EXPECT_NE(drives[1].id, original);
    EXPECT_NE(drives[2].id, original);
    EXPECT_NE(drives[1].id, drives[2].id);
    EXPECT_EQ(test::namesOf(drives), (std::vector<std::string>{"A001", "A002", "A003"}));
    for (const auto& drive : drives)
        EXPECT_EQ(settings->set.derivedDriveInfo(drive.id)->contentLine.empty(), false);
    // Information is looked up by id, so with a shared id the third drive could not be told from
    // the first. Number 3 shows that the lookup reached its own entry.
    EXPECT_EQ(settings->set.derivedDriveInfo(drives[2].id)->number, 3);
}

// Copies the one minimal drive count times. Fresh ids keep the replacement of repeated ids out of
// the size tests; name and order stay the same in all copies.
Json setWithDrives(std::size_t count) {
    auto json = parsed(minimalSet);
    const auto drive = json["drives"][0];
    json["drives"] = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        auto copy = drive;
        copy["id"] = Uuid::random().toString();
        json["drives"].push_back(copy);
    }
    return json;
}

TEST(TagsmithJsonTest, OversizedSetsAreRefusedWithAClearError) {
    // Exactly the maximum must still be readable; refusal starts one drive later.
    EXPECT_EQ(TagsmithSet::fromJson(setWithDrives(TagsmithSet::maximumDrives)).drives.size(),
              TagsmithSet::maximumDrives);
    try {
        TagsmithSet::fromJson(setWithDrives(TagsmithSet::maximumDrives + 1));
        FAIL() << "read a set with too many drives";
    } catch (const JsonRecordError& error) {
        // The message is spelled out with 1001 and 1000, so a change to maximumDrives has to be
        // matched here.
        EXPECT_EQ(std::string(error.what()), "the set has 1001 drives; a label set holds at most 1000");
    }

    auto json = parsed(minimalSet);
    // A run of 'A' is valid Base64 as long as its length is a multiple of four. Every four
    // characters decode to three bytes, so 8000000 characters give 6000000.
    json["logo"] = {{"pngData", std::string(TagsmithLogo::maximumBase64Length, 'A')}};
    EXPECT_EQ(TagsmithSet::fromJson(json).logo->pngData.size(),
              TagsmithLogo::maximumBase64Length / 4 * 3);
    // Four more characters rather than one keep the text well-formed, so only the size limit can
    // refuse it. That limit counts Base64 characters, not decoded bytes.
    json["logo"]["pngData"] = std::string(TagsmithLogo::maximumBase64Length + 4, 'A');
    try {
        TagsmithSet::fromJson(json);
        FAIL() << "read a set with an oversized logo";
    } catch (const JsonRecordError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "logo: the logo takes 8000004 bytes of Base64 text; a label logo may take at "
                  "most 8000000");
    }
}

} // namespace
} // namespace reelkit
