/*
 * Checks how MHLManifestParser turns manifest and chain XML into structs, and which relative paths
 * may be joined to a scope. The parser tests pass the document as a string together with a file
 * name, because the name supplies the generation number of a 2.0 manifest and the prefix of error
 * messages. Results are compared by value, refusals by the kind and usually the exact text of
 * MHLParseError. Small documents are written inline, many wrapped by v2, while two tests read
 * files from disk. No state is shared, so the order of the tests does not matter.
 */
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLScopePath.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reelkit {
namespace {

using F = MHLHashFormat;
using K = MHLParseError::Kind;

// Both arguments are pasted in unescaped, so they must be well-formed fragments. extraRoot lands
// ahead of the hashes element as its sibling, where the tests put processinfo.
std::string v2(const std::string& hashes, const std::string& extraRoot = "") {
    return "<?xml version=\"1.0\"?><hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">" +
           extraRoot + "<hashes>" + hashes + "</hashes></hashlist>";
}

// One refused document: chain selects parseChain over parseManifest, and message is the full
// expected text, file name prefix included.
struct ErrorCase {
    const char* fileName;
    std::string xml;
    bool chain;
    K kind;
    std::string message;
};

// The rows also fix the order of the checks: a.mhl has no leading number, yet broken XML, a wrong
// root or version 3.0 is reported as such and not as unnumberedManifest.
TEST(MHLManifestParserTest, EachErrorOnASmallFixture) {
    // An empty path element counts as a missing one, and the digits of A001.mhl give no generation
    // because they do not lead the name. In the legacy row //etc/passwd is reported as
    // /etc/passwd: one slash is taken off before the check, and what remains is still absolute.
    const std::vector<ErrorCase> cases = {
        {"a.mhl", "<hashlist version=\"2.0\"><hashes>", false, K::notXML,
         "a.mhl is not well-formed XML."},
        {"a.mhl", "", false, K::notXML, "a.mhl is not well-formed XML."},
        {"a.mhl", "<hashlist version=\"2.0\"/><hashlist version=\"2.0\"/>", false, K::notXML,
         "a.mhl is not well-formed XML."},
        {"a.mhl", "<manifest version=\"2.0\"/>", false, K::wrongRootElement,
         "a.mhl: expected <hashlist>, found <manifest>."},
        {"ascmhl_chain.xml", "<hashlist/>", true, K::wrongRootElement,
         "ascmhl_chain.xml: expected <ascmhldirectory>, found <hashlist>."},
        {"0001_a.mhl", v2("<hash><xxh64>00</xxh64></hash>"), false, K::missingPath,
         "0001_a.mhl: a hash entry has no <path> element."},
        {"0001_a.mhl", v2("<directoryhash><path></path></directoryhash>"), false, K::missingPath,
         "0001_a.mhl: a hash entry has no <path> element."},
        {"ascmhl_chain.xml", "<ascmhldirectory><hashlist><c4>c4x</c4></hashlist></ascmhldirectory>",
         true, K::missingPath, "ascmhl_chain.xml: a hash entry has no <path> element."},
        {"A001.mhl", v2("<hash><path>a.mov</path><md5>00</md5></hash>"), false, K::unnumberedManifest,
         "A001.mhl: manifest file name carries no generation number."},
        {"a.mhl", "<hashlist version=\"3.0\"/>", false, K::unsupportedVersion,
         "a.mhl: unsupported MHL version \"3.0\". This reader handles ASC MHL 2.0 and legacy MHL 1.x."},
        {"a.mhl", "<hashlist/>", false, K::unsupportedVersion,
         "a.mhl: unsupported MHL version (absent). This reader handles ASC MHL 2.0 and legacy MHL 1.x."},
        {"0001_a.mhl", v2("<hash><path>a.mov</path><xxh32>0badf00d</xxh32></hash>"), false,
         K::illegalHashElement, "0001_a.mhl: <xxh32> is not a checksum element permitted by MHL 2.0."},
        {"0001_a.mhl", v2("<hash><path>a.mov</path><metadata/><sha256>00</sha256></hash>"), false,
         K::illegalHashElement,
         "0001_a.mhl: <sha256> is not a checksum element permitted by MHL 2.0."},
        {"0001_a.mhl", v2("<hash><path>a.mov</path><md5 action=\"Original\">00</md5></hash>"), false,
         K::illegalAction,
         "0001_a.mhl: hash action \"Original\" is not one of original, verified, failed."},
        // The action is checked before the value.
        {"0001_a.mhl", v2("<hash><path>a.mov</path><md5 action=\"copied\"/></hash>"), false,
         K::illegalAction,
         "0001_a.mhl: hash action \"copied\" is not one of original, verified, failed."},
        {"old.mhl", "<hashlist version=\"1.1\"><hash><md5>00</md5></hash></hashlist>", false,
         K::missingFileElement, "old.mhl: a hash entry has no <file> element."},
        // Paths that would leave the folder of the history.
        {"0001_a.mhl", v2("<hash><path>../../etc/passwd</path><md5>00</md5></hash>"), false,
         K::unsafePath,
         "0001_a.mhl: the path \"../../etc/passwd\" does not stay inside the folder of the history "
         "(it has a \".\" or \"..\" component)."},
        {"0001_a.mhl", v2("<hash><path>/etc/passwd</path><md5>00</md5></hash>"), false, K::unsafePath,
         "0001_a.mhl: the path \"/etc/passwd\" does not stay inside the folder of the history (it is "
         "absolute)."},
        {"0001_a.mhl", v2("<directoryhash><path>Clips/../..</path></directoryhash>"), false,
         K::unsafePath,
         "0001_a.mhl: the path \"Clips/../..\" does not stay inside the folder of the history (it has "
         "a \".\" or \"..\" component)."},
        {"old.mhl", "<hashlist version=\"1.0\"><hash><file>//etc/passwd</file></hash></hashlist>",
         false, K::unsafePath,
         "old.mhl: the path \"/etc/passwd\" does not stay inside the folder of the history (it is "
         "absolute)."},
        {"ascmhl_chain.xml",
         "<ascmhldirectory><hashlist><path>../0001_x.mhl</path></hashlist></ascmhldirectory>", true,
         K::unsafePath,
         "ascmhl_chain.xml: the path \"../0001_x.mhl\" does not stay inside the folder of the history "
         "(it has a \".\" or \"..\" component)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        try {
            if (c.chain)
                MHLManifestParser::parseChain(c.xml, c.fileName);
            else
                MHLManifestParser::parseManifest(c.xml, c.fileName);
            // Reached when the parser accepts the document; without it such a row would pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const MHLParseError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// A version the reader can place decides the dialect, and the namespace counts when it cannot. So
// 1.1 with the 2.0 namespace is legacy, while 3.0 is accepted with that namespace and refused
// without it in the error table above. Blanks around the version are ignored, and the namespace is
// found under a prefix too.
TEST(MHLManifestParserTest, DialectFromVersionThenNamespace) {
    struct Case {
        std::string root;
        bool legacy;
    };
    const std::vector<Case> cases = {
        {"<hashlist version=\" 2.0 \">", false},
        {"<hashlist version=\"1.1\" xmlns=\"urn:ASC:MHL:v2.0\">", true},
        {"<hashlist version=\"0.9\">", true},
        {"<hashlist version=\"3.0\" xmlns=\"urn:ASC:MHL:v2.0\">", false},
        {"<hashlist xmlns:x=\"urn:other\" xmlns:m=\"urn:ASC:MHL:v2.0\">", false},
        {"<m:hashlist version=\"2.0\" xmlns:m=\"urn:ASC:MHL:v2.0\">", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        // rfind at position 0 is a starts-with test. The closing tag has to repeat the prefix, or
        // the document would not be well formed.
        const auto close = c.root.rfind("<m:", 0) == 0 ? "</m:hashlist>" : "</hashlist>";
        const auto manifest = MHLManifestParser::parseManifest(c.root + close, "0003_x.mhl");
        EXPECT_EQ(manifest.formatVersion.isLegacy(), c.legacy);
        // The name 0003_x.mhl makes a 2.0 manifest generation 3; a legacy one gets 1 in spite of
        // the digits.
        EXPECT_EQ(manifest.sequence, c.legacy ? 1 : 3);
    }
    EXPECT_EQ(MHLManifestParser::parseManifest("<hashlist version=\"1.1\"/>", "a.mhl").formatVersion,
              MHLFormatVersion::legacyV1("1.1"));
    // The version text takes part in equality; otherwise the check above would hold for any legacy
    // version.
    EXPECT_NE(MHLFormatVersion::legacyV1("1.0"), MHLFormatVersion::legacyV1("1.1"));
}

std::filesystem::path referenceDir() { return test::referenceDataDir(); }

TEST(MHLManifestParserTest, PublishedExampleManifestAndChainRead) {
    const auto dir = referenceDir() / "ascmhl" / "examples";
    // The parser is given text and name separately, so the name has to be repeated: its 0001 is
    // what yields sequence 1.
    const auto manifest = MHLManifestParser::parseManifest(
        test::readText(dir / "0001_TEST01_2019-10-11_155603.mhl"), "0001_TEST01_2019-10-11_155603.mhl");
    EXPECT_EQ(manifest.formatVersion, MHLFormatVersion::ascMHLv2());
    EXPECT_EQ(manifest.sequence, 1);
    EXPECT_EQ(manifest.creator.creationDate, "2019-10-11T15:56:03+02:00");
    EXPECT_EQ(manifest.creator.hostName, "donkey.local");
    EXPECT_EQ(manifest.creator.tool, "ascmhl-tool");
    EXPECT_EQ(manifest.creator.toolVersion, "0.0.3");
    EXPECT_EQ(manifest.process, "in-place");
    EXPECT_EQ(manifest.ignorePatterns, (std::vector<std::string>{"*.DS_Store", "/tmp"}));
    // ASSERT ends the test here, since indexing an empty vector below would be undefined
    // behaviour.
    ASSERT_EQ(manifest.rootContentHashes.size(), 1u);
    EXPECT_EQ(manifest.rootContentHashes[0].format, F::c4);
    EXPECT_EQ(manifest.rootContentHashes[0].value,
              "c44pdRyHLMvHsYbJnRpTrh5ohdWW6uVbm4mZx421aTN7y9MUKk74TqyshmTLgvnq2tcZex6khpxrYUq87Hczcmnyq3");
    ASSERT_EQ(manifest.files.size(), 3u);
    EXPECT_EQ(manifest.files[0].relativePath, "Clips/A002C006_141024_R2EC.mov");
    EXPECT_EQ(manifest.files[0].size, 5);
    EXPECT_EQ(manifest.files[0].lastModificationDate, "2019-10-11T15:56:03+02:00");
    EXPECT_EQ(manifest.files[0].hashes,
              (std::vector<MHLHashRecord>{{F::xxh64, "0ea03b369a463d9d", "original", std::nullopt}}));
    EXPECT_EQ(manifest.files[2].hashes[0].action, "failed");
    ASSERT_EQ(manifest.directories.size(), 1u);
    EXPECT_EQ(manifest.directories[0].relativePath, "Clips/");
    // The two values hold the same halves in opposite order, 7680e5f9 8f4a80fd against 8f4a80fd
    // 7680e5f9, so swapped content and structure lists would show.
    EXPECT_EQ(manifest.directories[0].contentHashes[0].value, "7680e5f98f4a80fd");
    EXPECT_EQ(manifest.directories[0].structureHashes[0].value, "8f4a80fd7680e5f9");

    const auto chain = MHLManifestParser::parseChain(test::readText(dir / "ascmhl_chain.xml"),
                                                     "ascmhl_chain.xml");
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].sequence, 1);
    EXPECT_EQ(chain[0].manifestFileName, "0001_TEST01_2019-10-11_155603.mhl");
    EXPECT_EQ(chain[0].hashes[0].format, F::c4);
}

TEST(MHLManifestParserTest, AscMHLv2EntriesAndChecksums) {
    // Sizes -5 and +7 are read, but the trailing blank in "12 " leaves that size unset without an
    // error. Unknown elements are skipped. Inside a directory entry xxh32 is accepted, though a
    // file entry may not hold it, and an empty md5 leaves no record.
    const auto manifest = MHLManifestParser::parseManifest(
        v2("<hash><path size=\"-5\" lastmodificationdate=\"then\">a.mov</path>"
           "<xxh64 hashdate=\"d\">\n ABCDEF0123456789 \n</xxh64><md5>  </md5>"
           "<c4>c4AbC</c4></hash>"
           "<hash><path size=\"12 \">b.mov</path></hash>"
           "<hash><path size=\"+7\">c.mov</path></hash>"
           "<directoryhash><path>Clips</path><content><xxh32>0BADF00D</xxh32><foo>1</foo>"
           "<md5></md5></content></directoryhash>"
           "<unknown/>",
           "<processinfo><ignore><pattern> *.tmp </pattern><pattern> </pattern></ignore></processinfo>"),
        "12_x.mhl");
    EXPECT_EQ(manifest.sequence, 12);
    EXPECT_EQ(manifest.ignorePatterns, std::vector<std::string>{"*.tmp"});
    ASSERT_EQ(manifest.files.size(), 3u);
    const auto& a = manifest.files[0];
    EXPECT_EQ(a.size, -5);
    EXPECT_EQ(a.lastModificationDate, "then");
    // Hex values are trimmed and lowered, but a C4 value keeps its case, because its base 58
    // digits differ by case. A missing action stays unset and is not taken to be original.
    EXPECT_EQ(a.hashes, (std::vector<MHLHashRecord>{{F::xxh64, "abcdef0123456789", std::nullopt, "d"},
                                                    {F::c4, "c4AbC", std::nullopt, std::nullopt}}));
    // A blank checksum is no error: it yields no record, but its name is kept, so the entry
    // differs from one that listed no checksum.
    EXPECT_EQ(a.unusableHashNames, std::vector<std::string>{"md5"});
    EXPECT_EQ(manifest.files[1].size, std::nullopt);
    EXPECT_TRUE(manifest.files[1].hashes.empty());
    EXPECT_EQ(manifest.files[2].size, 7);
    ASSERT_EQ(manifest.directories.size(), 1u);
    EXPECT_EQ(manifest.directories[0].contentHashes,
              (std::vector<MHLHashRecord>{{F::xxh32, "0badf00d", std::nullopt, std::nullopt}}));
}

// The last argument of parseManifest, false here, turns entry dates off, and the one before it is
// a callback for file entries. The ordinary result, stripped of those dates by hand, is what the
// undated read must equal.
TEST(MHLManifestParserTest, WithoutEntryDatesEverythingElseReadsAsEver) {
    // A verification reads manifests without the dates of file entries and
    // of their checksums: the rest, errors included, must not change.
    const std::string dated =
        "<hash><path size=\"5\" lastmodificationdate=\"2024-01-01T00:00:00Z\">a.mov</path>"
        "<xxh64 action=\"original\" hashdate=\"2024-01-02T00:00:00Z\">abcdef0123456789</xxh64>"
        "<md5 hashdate=\"x\">  </md5></hash>"
        "<hash><path lastmodificationdate=\"then\">b.mov</path><previousPath>old/b.mov</previousPath>"
        "<xxh64 action=\"verified\" hashdate=\"d\">0123456789abcdef</xxh64>"
        "<c4 action=\"failed\">c4AbC</c4></hash>"
        "<directoryhash><path>Clips</path><content><xxh64 hashdate=\"e\">0badf00d0badf00d</xxh64></content>"
        "</directoryhash>";
    // The date on this root hash, like the one in the directory entry, must survive: the loop
    // below clears the dates of files alone.
    const auto xml = v2(dated, "<processinfo><roothash><content><xxh64 hashdate=\"r\">1111222233334444</xxh64>"
                               "</content></roothash></processinfo>");
    auto expected = MHLManifestParser::parseManifest(xml, "0001_x.mhl");
    ASSERT_EQ(expected.files.size(), 2u);
    // Makes sure the ordinary read did find a date; otherwise the two reads could agree because
    // both had lost it.
    ASSERT_TRUE(expected.files[0].lastModificationDate);
    for (auto& file : expected.files) {
        file.lastModificationDate.reset();
        for (auto& hash : file.hashes) hash.hashDate.reset();
    }
    std::vector<MHLFileEntry> watched;
    const auto undated = MHLManifestParser::parseManifest(
        xml, "0001_x.mhl", [&](const MHLFileEntry& file) { watched.push_back(file); }, false);
    EXPECT_EQ(undated, expected);
    // The callback must see the entries once each, in document order and already without dates,
    // and they stay in the manifest as well.
    EXPECT_EQ(watched, expected.files);

    // Each entry carries a date beside its error, so that skipping dates cannot also skip the
    // checks of action, path or element name.
    const std::vector<std::pair<std::string, K>> refused = {
        {"<hash><path lastmodificationdate=\"t\">a</path><xxh64 action=\"bogus\" hashdate=\"d\">aa</xxh64></hash>",
         K::illegalAction},
        {"<hash><path lastmodificationdate=\"t\">../a</path><xxh64 hashdate=\"d\">aa</xxh64></hash>", K::unsafePath},
        {"<hash><xxh64 hashdate=\"d\">aa</xxh64></hash>", K::missingPath},
        {"<hash><path>a</path><xxh32 hashdate=\"d\">aa</xxh32></hash>", K::illegalHashElement},
    };
    for (const auto& [entries, kind] : refused) {
        std::string full, withoutDates;
        try {
            MHLManifestParser::parseManifest(v2(entries), "0001_x.mhl");
        } catch (const MHLParseError& error) {
            EXPECT_EQ(error.kind(), kind) << entries;
            full = error.what();
        }
        try {
            MHLManifestParser::parseManifest(v2(entries), "0001_x.mhl", {}, false);
        } catch (const MHLParseError& error) {
            withoutDates = error.what();
        }
        // Two reads that both succeeded would leave two equal empty strings, so the comparison
        // below proves nothing without this check.
        EXPECT_FALSE(full.empty()) << entries;
        EXPECT_EQ(withoutDates, full) << entries;
    }
}

// Blanks are legal in file names, so paths and previous paths are not trimmed: " take 1.mov"
// without its leading blank would name another file. The C4 value of a reference, by contrast,
// loses its outer blanks.
TEST(MHLManifestParserTest, PathsAsWrittenRenamesAndNestedReferences) {
    const auto manifest = MHLManifestParser::parseManifest(
        v2("<hash><path size=\"1\"> take 1.mov</path><xxh64>0123456789abcdef</xxh64></hash>"
           "<hash><path>clip.mov </path><xxh64 action=\"verified\">0123456789abcdef</xxh64>"
           "<previousPath>old name.mov </previousPath><metadata/></hash>"
           "<directoryhash><path> Sub </path><content/><structure/></directoryhash>"),
        "0002_a.mhl");
    ASSERT_EQ(manifest.files.size(), 2u);
    EXPECT_EQ(manifest.files[0].relativePath, " take 1.mov");
    EXPECT_EQ(manifest.files[0].previousPath, std::nullopt);
    EXPECT_EQ(manifest.files[1].relativePath, "clip.mov ");
    EXPECT_EQ(manifest.files[1].previousPath, std::optional<std::string>("old name.mov "));
    EXPECT_EQ(manifest.files[1].hashes.size(), 1u);
    EXPECT_EQ(manifest.directories.at(0).relativePath, " Sub ");

    // References stand beside the hashes element, not in it. This root declares no namespace, so
    // the version alone selects the dialect.
    const auto parent = MHLManifestParser::parseManifest(
        "<hashlist version=\"2.0\"><hashes/><references><hashlistreference>"
        "<path>Clips/ascmhl/0001_Clips.mhl</path><c4> c4abc </c4></hashlistreference></references></hashlist>",
        "0002_a.mhl");
    EXPECT_EQ(parent.references, (std::vector<MHLManifestReference>{{"Clips/ascmhl/0001_Clips.mhl", "c4abc"}}));

    // A previous path must stay inside the scope like any other.
    EXPECT_THROW(MHLManifestParser::parseManifest(
                     v2("<hash><path>a.mov</path><previousPath>../a.mov</previousPath></hash>"), "0001_a.mhl"),
                 MHLParseError);
}

TEST(MHLManifestParserTest, LegacyManifestFixture) {
    // MHL_FIXTURES_DIR must be a macro holding a string literal, since it is joined to the file
    // name at compile time.
    const auto manifest = MHLManifestParser::parseManifest(
        test::readText(MHL_FIXTURES_DIR "/legacy_v1.mhl"), "legacy_v1.mhl");
    EXPECT_EQ(manifest.formatVersion, MHLFormatVersion::legacyV1("1.1"));
    // The name legacy_v1.mhl has no leading digits, which a legacy manifest does not need: it
    // counts as generation 1.
    EXPECT_EQ(manifest.sequence, 1);
    EXPECT_EQ(manifest.creator.creationDate, "2014-10-24T10:00:00Z");
    EXPECT_EQ(manifest.creator.hostName, "cart-02");
    EXPECT_EQ(manifest.creator.toolVersion, "4.2");
    EXPECT_EQ(manifest.process, std::nullopt);
    EXPECT_TRUE(manifest.directories.empty());
    ASSERT_EQ(manifest.files.size(), 2u);

    const auto& clip = manifest.files[0];
    EXPECT_EQ(clip.relativePath, "clips/A001.mov");
    EXPECT_EQ(clip.size, 1024);
    EXPECT_EQ(clip.lastModificationDate, "2014-10-24T09:30:00Z");
    const std::optional<std::string> original = "original";
    const std::optional<std::string> date = "2014-10-24T10:05:00Z";
    // The date belongs to the legacy entry and not to a single checksum, so the three records
    // share it.
    EXPECT_EQ(clip.hashes, (std::vector<MHLHashRecord>{
                               {F::md5, "d41d8cd98f00b204e9800998ecf8427e", original, date},
                               {F::xxh32, "000000ff", original, date},
                               {F::xxh64, "efcdab8967452301", original, date}}));
    // In a legacy entry an unsupported checksum is noted by name and reading goes on, whereas
    // sha256 in a 2.0 file entry ends it with illegalHashElement.
    EXPECT_EQ(clip.unusableHashNames, std::vector<std::string>{"sha256"});

    const auto& notes = manifest.files[1];
    EXPECT_EQ(notes.relativePath, "notes.txt");
    EXPECT_EQ(notes.size, std::nullopt);
    // The action is filled in even where the records have no date. An xxh64 value of three digits
    // is kept, so its length is not checked here.
    EXPECT_EQ(notes.hashes, (std::vector<MHLHashRecord>{
                                {F::sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709", original, std::nullopt},
                                {F::xxh64, "abc", original, std::nullopt}}));
    EXPECT_EQ(notes.unusableHashNames, (std::vector<std::string>{"xxhash64", "xxhash"}));
}

// Entries come back ordered by sequence and not by place in the document: 0001.mhl is written
// second and returned first. An entry whose number does not read takes its position, counted from
// 1.
TEST(MHLManifestParserTest, ChainOrderUnknownElementsAndEmptyValues) {
    const auto chain = MHLManifestParser::parseChain(
        "<ascmhldirectory>"
        "<hashlist sequencenr=\"2\"><path>0002.mhl</path><c4>c4B</c4></hashlist>"
        "<hashlist sequencenr=\"1\"><path>0001.mhl</path><foo> bar </foo><xxh32>AB</xxh32><c4> </c4></hashlist>"
        "<hashlist sequencenr=\" 9\"><path>0003.mhl</path></hashlist>"
        "</ascmhldirectory>",
        "ascmhl_chain.xml");
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0].manifestFileName, "0001.mhl");
    EXPECT_EQ(chain[0].sequence, 1);
    // Unlike a manifest, a chain keeps unknown elements, with their text trimmed. The blank c4
    // shows up neither here nor among the hashes.
    EXPECT_EQ(chain[0].unknownElements, (std::vector<std::pair<std::string, std::string>>{{"foo", "bar"}}));
    EXPECT_EQ(chain[0].hashes, (std::vector<MHLHashRecord>{{F::xxh32, "ab", std::nullopt, std::nullopt}}));
    EXPECT_EQ(chain[1].sequence, 2);
    EXPECT_EQ(chain[2].manifestFileName, "0003.mhl");
    EXPECT_EQ(chain[2].sequence, 3);  // " 9" does not read, so its position counts
    EXPECT_TRUE(MHLManifestParser::parseChain("<ascmhldirectory/>", "c.xml").empty());
}

TEST(MHLManifestParserTest, GenerationNumberFromFileName) {
    // Zero is a valid number. Twenty digits overflow, as 12345678901234567890 exceeds the largest
    // std::int64_t, 9223372036854775807. Numeric characters outside ASCII belong to the leading
    // run but cannot be converted, so 1½ gives no number at all instead of 1.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"0012_A001_2024-06-01_120000Z.mhl", 12},
        {"7.mhl", 7},
        {"0000_x.mhl", 0},
        {"A001.mhl", std::nullopt},
        {"12345678901234567890_x.mhl", std::nullopt},
        {"\xd9\xa3_x.mhl", std::nullopt},   // ARABIC-INDIC DIGIT THREE counts but does not read
        {"1\xc2\xbd_x.mhl", std::nullopt},  // 1½
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(MHLManifestParser::leadingSequenceNumber(name), expected) << name;
}

// Whole components are judged, so .hidden and ..x pass, while a component equal to . or .. is
// refused wherever it stands, even in a/.., which would only lead back to the scope. Empty
// components, as in a//b or Clips/, are accepted, but an empty path is not.
TEST(MHLScopePathTest, OnlyPathsInsideTheScopeJoin) {
    // The explicit length 3 keeps the zero byte in the string; from the literal alone it would end
    // after a, and that path is accepted.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a.mov", true}, {"Clips/", true}, {"Clips/A001/x.mov", true}, {".hidden", true},
        {"..x/y", true}, {"a//b", true},  {"", false},       {"/abs", false},
        {".", false},    {"..", false},   {"a/./b", false},  {"a/../b", false},
        {"a/..", false}, {"./a", false},  {std::string("a\0b", 3), false},
    };
    // scopePathProblem returns no value for a good path, hence the negation. joinScopePath has to
    // agree with it, joining the accepted paths and throwing for the others.
    for (const auto& [path, safe] : cases) {
        EXPECT_EQ(!scopePathProblem(path).has_value(), safe) << path;
        if (safe)
            EXPECT_EQ(joinScopePath("/scope", path), std::filesystem::path("/scope") / path);
        else
            EXPECT_THROW(joinScopePath("/scope", path), MHLUnsafePathError) << path;
    }
}

} // namespace
} // namespace reelkit
