/*
 * Checks the text that MHLSealEngine writes: dates, generation file names, escaped names, and
 * manifest and chain XML as a whole. An Environment is made first from a time point, a zone, a
 * host name and a version; its formatted dates and tool details then go into manifestXML together
 * with an ordered list of file and directory entries. chainXML takes the entries already listed
 * plus the new one. The golden test compares the output with fixed text, so it depends on neither
 * clock nor machine, while the last test parses the manifest back and validates both documents
 * against their schemas.
 */
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLSealEngine.h"

#include "support/MHLSchemaCheck.h"
#include "support/ScopedTZ.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace reelkit {
namespace {

using namespace std::chrono;
using namespace MHLSealEngine;
using F = MHLHashFormat;

// Builds a time point from whole seconds since the epoch plus nanoseconds. The cast to the clock's
// own duration is needed because system_clock's tick differs between standard libraries; where it
// is coarser than a nanosecond, the rest is dropped.
system_clock::time_point at(std::int64_t seconds, std::int64_t nanoseconds = 0) {
    return system_clock::time_point(duration_cast<system_clock::duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

// 2024-05-01T12:03:22Z
constexpr std::int64_t may1 = 1714565002;

using test::ScopedTZ;

TEST(MHLManifestWriterTest, DateFormsInEveryZone) {
    // With `micro` set, a fraction is written only if at least one whole microsecond is left: 999
    // ns gives no fraction at all. Digits are cut, not rounded, so 104233999 ns gives .104233 and
    // 999999999 ns gives .999999 without carrying into the next second.
    struct Case {
        const char* tz;
        system_clock::time_point when;
        bool micro;
        const char* expected;
    };
    // POSIX TZ strings count hours west of UTC, so their sign is the reverse of the ISO offset:
    // "<-0330>3:30" is -03:30, and 12:03:22 UTC becomes 08:33:22. The last case lies one second
    // before the epoch, which catches arithmetic that goes wrong on negative times.
    const Case cases[] = {
        {"UTC0", at(may1, 104233999), true, "2024-05-01T12:03:22.104233+00:00"},
        {"UTC0", at(may1, 999), true, "2024-05-01T12:03:22+00:00"},          // below a microsecond
        {"UTC0", at(may1, 999999999), true, "2024-05-01T12:03:22.999999+00:00"},
        {"UTC0", at(may1, 500000000), false, "2024-05-01T12:03:22+00:00"},  // modification dates
        {"<-0330>3:30", at(may1), true, "2024-05-01T08:33:22-03:30"},
        {"<+0530>-5:30", at(may1, 1000), true, "2024-05-01T17:33:22.000001+05:30"},
        {"<+0545>-5:45", at(may1), false, "2024-05-01T17:48:22+05:45"},
        {"<-10>10", at(-1, 0), false, "1969-12-31T13:59:59-10:00"},
    };
    for (const auto& c : cases) {
        // The zone must be in place before TimeZone::current() is called in the next statement,
        // and is replaced for each case.
        ScopedTZ zone(c.tz);
        EXPECT_EQ(Environment::isoString(c.when, TimeZone::current(), c.micro), c.expected) << c.tz;
    }
    // A fixed zone takes seconds east of UTC: -12600 is three and a half hours west, and must give
    // the same text as the named zone above.
    EXPECT_EQ(Environment::isoString(at(may1), TimeZone::fixed(-12600), false), "2024-05-01T08:33:22-03:30");
}

TEST(MHLManifestWriterTest, FileNameDateIsUTCWhileCreationDateIsLocal) {
    ScopedTZ zone("<+02>-2");
    // 00:30 local on 2 May is 22:30 UTC on 1 May.
    const auto environment = Environment::make(at(1714602600), TimeZone::current(), "", "1.0 (1)");
    EXPECT_EQ(environment.filenameDate, "2024-05-01_223000Z");
    EXPECT_EQ(environment.creationDate, "2024-05-02T00:30:00+02:00");
    // One date serves the manifest and its hashes alike, so they cannot disagree. It has no
    // fraction here because the time is a whole second.
    EXPECT_EQ(environment.hashDate, environment.creationDate);
    // An empty host name falls back to this one.
    EXPECT_EQ(environment.hostName, "localhost");
    EXPECT_EQ(environment.toolName, "Reelkit MHLVerify");
    // The generation number is padded to four digits, but a longer one is written in full, as
    // 12345 shows.
    EXPECT_EQ(generationFileName(3, "A001", environment.filenameDate), "0003_A001_2024-05-01_223000Z.mhl");
    EXPECT_EQ(generationFileName(12345, "A", "d"), "12345_A_d.mhl");
}

TEST(MHLManifestWriterTest, Escaping) {
    // Text that already looks like markup is escaped again, so "&lt;" reads back as those four
    // characters. CR must be a character reference because an XML parser turns a raw one into a
    // line feed. What XML cannot hold, such as a control character or a byte that is not valid
    // UTF-8, becomes U+FFFD (EF BF BD), so escaping can lose information.
    const std::pair<std::string, std::string> cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
        {"&lt;", "&amp;lt;"},
        {"cr\rtab\tlf\n", "cr&#13;tab&#9;lf\n"},
        {"caf\xC3\xA9 \xE2\x80\x94", "caf\xC3\xA9 \xE2\x80\x94"},
        {"bell\x07", "bell\xEF\xBF\xBD"},     // carried-over text stays readable
        {"latin1 \xE9", "latin1 \xEF\xBF\xBD"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(escaped(text), expected);

    // Tells beforehand whether a name would come through escaping unchanged. Tab, CR and LF pass,
    // since XML can express them; U+FFFF and a surrogate are refused although their bytes follow
    // the UTF-8 pattern.
    EXPECT_TRUE(isXMLRepresentable("Clip\t&\r\n\xC3\xA9.mov"));
    EXPECT_FALSE(isXMLRepresentable("bell\x07"));
    EXPECT_FALSE(isXMLRepresentable("latin1 \xE9"));
    EXPECT_FALSE(isXMLRepresentable("nonchar \xEF\xBF\xBF"));  // U+FFFF
    EXPECT_FALSE(isXMLRepresentable("surrogate \xED\xA0\x80"));
    // Unlike `escaped`, this keeps the value of each bad byte, as a backslash, x and two hex
    // digits, while the valid two-byte character after it stays as it is.
    EXPECT_EQ(printable("A\x07/b\xE9\xC3\xA9"), "A\\x07/b\\xE9\xC3\xA9");
}

/// One manifest with every kind of group and one chain with carried-over
/// entries, byte for byte.
TEST(MHLManifestWriterTest, GoldenManifestAndChain) {
    const auto environment =
        Environment::make(at(may1, 104233000), TimeZone::fixed(5 * 3600 + 1800), "dit-cart & <co>", "1.2 (34)");
    // One day before the creation time, in the same zone and without the fraction:
    // 2024-04-30T17:33:22+05:30.
    const auto modified = Environment::isoString(at(may1 - 86400), environment.timeZone, false);
    // Entries and the hashes within them are written in the order given here, so md5 comes before
    // xxh64 and the file before its folder. A directory carries two digests, content first and
    // structure second.
    std::vector<OrderedEntry> entries{
        FileEntry{"Clip/A001 & \"B\".mov", 1234, modified,
                  {{F::md5, "d41d8cd98f00b204e9800998ecf8427e", "verified"},
                   {F::xxh64, "0123456789abcdef", "original"}}},
        DirectoryEntry{"Clip", modified, F::xxh64, "1111111111111111", "2222222222222222"},
    };
    // The pair holds the root's content and structure digests, in that order.
    const auto manifest = manifestXML(entries, {"3333333333333333", "4444444444444444"}, F::xxh64,
                                      {".DS_Store", "ascmhl", "ascmhl/", "*.tmp"}, environment);
    const std::string date = "2024-05-01T17:33:22.104233+05:30";
    EXPECT_EQ(environment.creationDate, date);
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
        "  <creatorinfo>\n"
        "    <creationdate>" + date + "</creationdate>\n"
        "    <hostname>dit-cart &amp; &lt;co&gt;</hostname>\n"
        "    <tool version=\"1.2 (34)\">Reelkit MHLVerify</tool>\n"
        "  </creatorinfo>\n"
        "  <processinfo>\n"
        "    <process>in-place</process>\n"
        "    <roothash>\n"
        "      <content>\n"
        "        <xxh64 hashdate=\"" + date + "\">3333333333333333</xxh64>\n"
        "      </content>\n"
        "      <structure>\n"
        "        <xxh64 hashdate=\"" + date + "\">4444444444444444</xxh64>\n"
        "      </structure>\n"
        "    </roothash>\n"
        "    <ignore>\n"
        "      <pattern>.DS_Store</pattern>\n"
        "      <pattern>ascmhl</pattern>\n"
        "      <pattern>ascmhl/</pattern>\n"
        "      <pattern>*.tmp</pattern>\n"
        "    </ignore>\n"
        "  </processinfo>\n"
        "  <hashes>\n"
        "    <hash>\n"
        "      <path size=\"1234\" lastmodificationdate=\"2024-04-30T17:33:22+05:30\">Clip/A001 &amp; &quot;B&quot;.mov</path>\n"
        "      <md5 action=\"verified\" hashdate=\"" + date + "\">d41d8cd98f00b204e9800998ecf8427e</md5>\n"
        "      <xxh64 action=\"original\" hashdate=\"" + date + "\">0123456789abcdef</xxh64>\n"
        "    </hash>\n"
        "    <directoryhash>\n"
        "      <path lastmodificationdate=\"2024-04-30T17:33:22+05:30\">Clip</path>\n"
        "      <content>\n"
        "        <xxh64 hashdate=\"" + date + "\">1111111111111111</xxh64>\n"
        "      </content>\n"
        "      <structure>\n"
        "        <xxh64 hashdate=\"" + date + "\">2222222222222222</xxh64>\n"
        "      </structure>\n"
        "    </directoryhash>\n"
        "  </hashes>\n"
        "</hashlist>\n";
    // Compares every byte, so indentation, attribute order and the final newline count as well.
    EXPECT_EQ(manifest, expected);

    // Existing entries out of order, one with two hashes and an unknown
    // element; equal numbers keep their order.
    MHLChainEntry second{2, "0002_A_x.mhl", {{F::md5, "aa", std::nullopt, std::nullopt},
                                             {F::c4, "c4Xy", std::string("original"), std::nullopt}},
                         {{"note", "a & b"}}};
    MHLChainEntry first{1, "0001_A_x.mhl", {{F::c4, "c4Ab", std::nullopt, std::nullopt}}, {}};
    MHLChainEntry firstAgain{1, "0001_B.mhl", {}, {}};
    // The two entries numbered 1 must come out before number 2, though they are passed after it,
    // and the new entry goes last with its digest as c4. The action "original" on an existing hash
    // is not written to the chain, an entry without hashes keeps just its path, and the unknown
    // element follows the hashes.
    const auto chain = chainXML({second, first, firstAgain}, {3, "0003_A_y.mhl", "c4New"});
    EXPECT_EQ(chain,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n"
              "  <hashlist sequencenr=\"1\">\n"
              "    <path>0001_A_x.mhl</path>\n"
              "    <c4>c4Ab</c4>\n"
              "  </hashlist>\n"
              "  <hashlist sequencenr=\"1\">\n"
              "    <path>0001_B.mhl</path>\n"
              "  </hashlist>\n"
              "  <hashlist sequencenr=\"2\">\n"
              "    <path>0002_A_x.mhl</path>\n"
              "    <md5>aa</md5>\n"
              "    <c4>c4Xy</c4>\n"
              "    <note>a &amp; b</note>\n"
              "  </hashlist>\n"
              "  <hashlist sequencenr=\"3\">\n"
              "    <path>0003_A_y.mhl</path>\n"
              "    <c4>c4New</c4>\n"
              "  </hashlist>\n"
              "</ascmhldirectory>\n");
}

/// Names with markup characters, non-ASCII text, CR and TAB survive our
/// reader and satisfy the published schema.
TEST(MHLManifestWriterTest, TrickyNamesReadBackAndValidate) {
    const std::string names[] = {"a&b.mov", "x<y>z.mov", "q\"uote'.mov", "caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.mov",
                                 "cr\rname.mov", "tab\tname.mov"};
    std::vector<OrderedEntry> entries;
    for (const auto& name : names)
        entries.push_back(FileEntry{name, 1, "2024-05-01T12:03:22+00:00", {{F::xxh64, "0123456789abcdef", "original"}}});
    entries.push_back(DirectoryEntry{"caf\xC3\xA9", "2024-05-01T12:03:22+00:00", F::xxh64, "1111111111111111",
                                     "2222222222222222"});
    const auto environment = Environment::make(at(may1), TimeZone::fixed(0), "host", "1 (1)");
    const auto text = manifestXML(entries, {"3333333333333333", "4444444444444444"}, F::xxh64,
                                  {".DS_Store", "*&<>\"pattern"}, environment);

    const auto manifest = MHLManifestParser::parseManifest(text, "0001_A_x.mhl");
    // Must stop the test on a mismatch, because the loop below indexes the files by name position.
    // The directory entry is not counted among them.
    ASSERT_EQ(manifest.files.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(manifest.files[i].relativePath, names[i]);
    EXPECT_EQ(manifest.ignorePatterns.back(), "*&<>\"pattern");

    test::TempDir dir;
    const auto manifestFile = dir.write("0001_A_x.mhl", text);
    // A chain with no earlier entries, whose only path holds markup characters, so the chain's
    // escaping is validated too.
    const auto chainFile = dir.write("ascmhl_chain.xml", chainXML({}, {1, "0001_A&<\"x>.mhl", "c4abc"}));
    test::expectValid(manifestFile, "ASCMHL.xsd");
    test::expectValid(chainFile, "ASCMHLDirectory.xsd");
}

} // namespace
} // namespace reelkit
