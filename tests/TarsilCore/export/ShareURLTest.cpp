/*
 * Exercises two ways of writing a project state: a share link, and the JSON project file. A link
 * is the state's compact JSON in unpadded base64url behind a fixed prefix, and decoding undoes
 * those layers to give a state or an empty result. References to outside files are dropped both
 * when a link is written and when it is read, while the project file keeps them. Bad links give an
 * empty result, whereas bad numbers or bad project files throw.
 */
#include <gtest/gtest.h>

#include <limits>

#include <QByteArray>

#include "export/FrameLineExporter.h"
#include "export/JSONStateExporter.h"
#include "export/ShareURL.h"
#include "platform/JsonRecord.h"
#include "ExportTestStates.h"

namespace tarsil {
namespace {

// The payload starts at prefix.size(), so the tests below cut and measure links by this length.
constexpr std::string_view prefix = "tarsilflt://state?d=";

/// A state that names outside files, as a user's own project may.
ProjectState stateWithReferences() {
    // Starts from the shared custom state, so the two file references and the format name are the
    // only differences from it.
    ProjectState state = export_test::customState();
    state.frameLeader.logoSource = *LogoSource::custom("file:///dev/zero");
    state.imageExport.colorBoxReferenceURL = "file:///home/other/secret.png";
    export_test::editLine(state, FrameLineID::b, [](FrameLine& line) { line.formatName = "B <wide> & \"tall\""; });
    return state;
}

// Builds a payload without going through ShareURL::encode, so a test can choose the alphabet and
// padding, or carry JSON that encode would not write.
std::string payloadOf(const std::string& json, QByteArray::Base64Options options) {
    const auto bytes = QByteArray::fromStdString(json).toBase64(options);
    return bytes.toStdString();
}

TEST(ShareURL, LinkRoundTripsWithoutOutsideReferences) {
    const ProjectState state = stateWithReferences();
    const std::string link = ShareURL::encode(state);
    ASSERT_EQ(link.rfind(prefix, 0), 0u) << link;
    // The search begins after the prefix because the prefix itself contains '/' and '='.
    EXPECT_EQ(link.find_first_of("+/=", prefix.size()), std::string::npos) << link;

    const auto back = ShareURL::decode(link);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->frameLeader.logoSource.isCustom());
    EXPECT_FALSE(back->imageExport.colorBoxReferenceURL);
    // Comparing whole states shows that the references are the only thing a link loses.
    EXPECT_EQ(*back, state.withoutExternalReferences());
}

TEST(ShareURL, DecodeDropsReferencesAnIncomingLinkCarries) {
    // A link made by hand (or by an older build) that still names files.
    const std::string link = std::string(prefix) + payloadOf(stateWithReferences().encodeCompact(),
                                                            QByteArray::Base64UrlEncoding |
                                                                QByteArray::OmitTrailingEquals);
    const auto back = ShareURL::decode(link);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->frameLeader.logoSource.isCustom());
    EXPECT_FALSE(back->imageExport.colorBoxReferenceURL);
    // Dropping the references must leave ordinary text alone, including quotes, '&' and angle
    // brackets that need care in JSON or in a URL.
    EXPECT_EQ(back->frameLine(FrameLineID::b).formatName, "B <wide> & \"tall\"");
}

// Without padding, a remainder of 1 byte takes 2 characters and a remainder of 2 takes 3. For
// example, 100 bytes give 33 full groups (132 characters) plus 2, so 134 % 4 is 2, which is 100 %
// 3 + 1.
TEST(ShareURL, PayloadLengthsPadBack) {
    // The three remainders of the JSON length modulo three.
    bool seen[3] = {false, false, false};
    ProjectState state = export_test::customState();
    for (int extra = 0; extra < 3; ++extra) {
        // The name is replaced by 0, 1 and then 2 letters, so the JSON grows one byte per pass and
        // the three lengths cover each remainder once.
        export_test::editLine(state, FrameLineID::a, [&](FrameLine& line) { line.formatName = std::string(extra, 'x'); });
        const auto json = state.encodeCompact();
        seen[json.size() % 3] = true;
        const std::string link = ShareURL::encode(state);
        const auto payloadLength = link.size() - prefix.size();
        EXPECT_EQ(payloadLength % 4, json.size() % 3 == 0 ? 0u : json.size() % 3 + 1);
        const auto back = ShareURL::decode(link);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, state);
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

// The host and path are ignored, the first "d" item wins over later ones, and the '+', '/' and '='
// of standard base64 are read as well. Since a padded value may itself hold '=', an item has to be
// split at its first '=' only.
TEST(ShareURL, DecodeAcceptsOtherHostsFirstItemAndStandardAlphabet) {
    const ProjectState state = export_test::customState();
    const std::string safe = payloadOf(state.encodeCompact(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const std::string standard = payloadOf(state.encodeCompact(), QByteArray::Base64Encoding);
    const std::string cases[] = {
        "tarsilflt://elsewhere?d=" + safe,
        "tarsilflt:?d=" + safe,
        "tarsilflt://state/some/path?x=1&d=" + safe + "&d=garbage",
        "tarsilflt://state?d=" + standard,
    };
    for (const auto& link : cases) {
        // Only the start of the link goes into the failure message, as the payload is long.
        SCOPED_TRACE(link.substr(0, 40));
        const auto back = ShareURL::decode(link);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, state);
    }
}

TEST(ShareURL, DecodeRefusesBrokenLinks) {
    const ProjectState state = export_test::customState();
    const std::string good = ShareURL::encode(state);
    const std::string payload = good.substr(prefix.size());
    // These 15 bytes make 20 base64 characters with no padding, so the refusal comes from the
    // JSON, where cameraID is a number, and not from the encoding.
    const std::string notAState = payloadOf("{\"cameraID\":12}", QByteArray::Base64UrlEncoding);
    const std::string cases[] = {
        "TARSILFLT://state?d=" + payload,      // scheme compared exactly
        "https://state?d=" + payload,
        "tarsilflt://state",                    // no query
        "tarsilflt://state?e=" + payload,       // no "d" item
        "tarsilflt://state?d",                  // item without value
        "tarsilflt://state?D=" + payload,
        "tarsilflt://state?d=" + payload + "*", // outside the alphabet
        "tarsilflt://state?d=" + payload.substr(0, payload.size() / 2),
        "tarsilflt://state?d=" + notAState,
        "tarsilflt://state?d=",
        "",
    };
    for (const auto& link : cases) {
        SCOPED_TRACE(link.substr(0, 40));
        EXPECT_FALSE(ShareURL::decode(link));
    }
    // The unchanged link still decodes, so each refusal above is due to the change made in that
    // case.
    ASSERT_TRUE(ShareURL::decode(good));
}

TEST(ShareURL, DecodeRefusesOverlongLinkBeforeDecoding) {
    ProjectState state = export_test::customState();
    // The title alone is as long as the limit and base64 adds a third, so the link is certain to
    // exceed it.
    state.frameLeader.title.text = std::string(ShareURL::maxLinkLength, 'x');
    const std::string link = ShareURL::encode(state); // writing is not capped
    ASSERT_GT(link.size(), ShareURL::maxLinkLength);
    EXPECT_FALSE(ShareURL::decode(link));

    // About 133,000 characters of payload for the title, plus the rest of the state, still fit the
    // limit.
    state.frameLeader.title.text = std::string(100000, 'x');
    const std::string fits = ShareURL::encode(state);
    ASSERT_LE(fits.size(), ShareURL::maxLinkLength);
    EXPECT_TRUE(ShareURL::decode(fits));
}

TEST(JSONStateExporter, ProjectFileIsSortedAndStable) {
    const JSONStateExporter exporter;
    EXPECT_EQ(exporter.displayName(), "Project State (JSON)");
    EXPECT_EQ(exporter.fileExtension(), "json");
    EXPECT_TRUE(exporter.isVerifiedFormat());

    const ProjectState state = stateWithReferences();
    const std::string text = exporter.exportState(state);
    EXPECT_EQ(text, exporter.exportState(state));
    // The project file keeps the user's own references; only links drop them.
    EXPECT_EQ(JSONStateExporter::decode(text), state);
    // The first positions of three keys stand for the sorted order: cameraID, codec, frameLines.
    const auto camera = text.find("\"cameraID\"");
    const auto codec = text.find("\"codec\"");
    const auto frameLines = text.find("\"frameLines\"");
    ASSERT_NE(camera, std::string::npos);
    EXPECT_LT(camera, codec);
    EXPECT_LT(codec, frameLines);
    EXPECT_NE(text.find('\n'), std::string::npos);
}

TEST(JSONStateExporter, WriterErrorsPassThroughUnwrapped) {
    ProjectState state = export_test::customState();
    // JSON has no form for NaN, so writing must fail instead of storing a value that could not be
    // read back.
    state.lensSqueeze = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(JSONStateExporter().exportState(state), reelkit::JsonRecordError);
    EXPECT_THROW(ShareURL::encode(state), reelkit::JsonRecordError);
    // A wrong type throws here, while ShareURL::decode turns the same kind of fault into an empty
    // result.
    EXPECT_THROW(JSONStateExporter::decode("{\"cameraID\": 3}"), reelkit::JsonRecordError);
}

} // namespace
} // namespace tarsil
