// How the reader gathers the text of the values it keeps: one buffer for
// the value being read, reused by the next, fed in as many pieces as the
// XML gives (references, comments, CDATA sections, nested elements, feed
// pieces of the reader), and the names it tells apart by their shape.
#include "mhl/MHLManifestParser.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace reelkit {
namespace {

using F = MHLHashFormat;
using K = MHLParseError::Kind;

// Pastes the entries in unescaped, so a case can hold references, comments and CDATA sections
// exactly as the parser is to meet them.
std::string withEntries(const std::string& hashes) {
    return "<?xml version=\"1.0\"?><hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\"><hashes>" + hashes +
           "</hashes></hashlist>";
}

// Leaves size, dates and previous path unset. Since whole entries are compared, a field the parser
// fills unexpectedly fails the test.
MHLFileEntry entryOf(std::string path, std::vector<MHLHashRecord> hashes,
                  std::vector<std::string> unusable = {}) {
    MHLFileEntry entry;
    entry.relativePath = std::move(path);
    entry.hashes = std::move(hashes);
    entry.unusableHashNames = std::move(unusable);
    return entry;
}

// The text in what labels a failing case; files is the complete list of entries expected, in
// document order.
struct ValueTextCase {
    const char* what;
    std::string xml;
    std::vector<MHLFileEntry> files;
};

TEST(MHLManifestValueTextTest, ValuesReadWholeAndOnlyTheirOwnText) {
    const std::string hex = "abcdef0123456789";
    // Both helpers take the entry by value and return the changed copy, so they can wrap entryOf
    // inside the table.
    auto withDates = [](MHLFileEntry entry, std::optional<std::int64_t> size, std::optional<std::string> date) {
        entry.size = size;
        entry.lastModificationDate = std::move(date);
        return entry;
    };
    auto renamed = [](MHLFileEntry entry, std::string previous) {
        entry.previousPath = std::move(previous);
        return entry;
    };
    // In the first case the path gathers a, /, b&c from CDATA, a less-than sign, d from the nested
    // element and .mov, while the comment adds nothing. Its checksum gathers A, B, cD, e, F, 01
    // and 23456789, lowered to the value of hex. In the case on blanks, no-break and em spaces are
    // cut from the ends of checksums but kept in the path, where they belong to the name.
    const std::vector<ValueTextCase> cases = {
        {"a value in pieces: references, a comment, CDATA, a nested element",
         withEntries("<hash><path>&#x61;<!-- c -->/<![CDATA[b&c]]>&lt;<x>d</x>.mov</path>"
            "<xxh64>&#x41;B<!-- c --><![CDATA[cD]]>&#101;F<n>01</n>23456789</xxh64></hash>"),
         {entryOf("a/b&c<d.mov", {{F::xxh64, hex, std::nullopt, std::nullopt}})}},
        {"a blank value after a full one, and in the next entry, stays blank",
         withEntries("<hash><path>a</path><xxh64>ABCDEF0123456789</xxh64><md5> </md5></hash>"
            "<hash><path>b</path><sha1/><xxh3>\n</xxh3></hash>"),
         {entryOf("a", {{F::xxh64, hex, std::nullopt, std::nullopt}}, {"md5"}),
          entryOf("b", {}, {"sha1", "xxh3"})}},
        {"text between a file entry's elements is no part of a value",
         withEntries("<hash>before<path>a</path>between<xxh64>" + hex + "</xxh64>after</hash>"),
         {entryOf("a", {{F::xxh64, hex, std::nullopt, std::nullopt}})}},
        {"blanks of any script at either end of a checksum, none inside a name",
         withEntries("<hash><path> &#xA0;a&#x2003;</path><xxh64>&#xA0; ABCDEF0123456789&#x2003;\t</xxh64>"
            "<c4>&#x3000;c4AbC </c4></hash>"),
         {entryOf(" \u00a0a\u2003", {{F::xxh64, hex, std::nullopt, std::nullopt},
                                  {F::c4, "c4AbC", std::nullopt, std::nullopt}})}},
        {"attributes in either order",
         withEntries("<hash><path lastmodificationdate=\"t\" size=\"3\">a</path>"
            "<xxh64 hashdate=\"d\" action=\"failed\">" + hex + "</xxh64>"
            "<md5 action=\"verified\" hashdate=\"e\">00</md5></hash>"),
         {withDates(entryOf("a", {{F::xxh64, hex, "failed", "d"}, {F::md5, "00", "verified", "e"}}), 3, "t")}},
        {"only the first path and previous path count",
         withEntries("<hash><path>a</path><path>b</path><previousPath>p</previousPath>"
            "<previousPath>q</previousPath></hash>"),
         {renamed(entryOf("a", {}), "p")}},
        {"the names of every format",
         withEntries("<hash><path>a</path><xxh64>1</xxh64><xxh3>2</xxh3><xxh128>3</xxh128><md5>4</md5>"
            "<sha1>5</sha1><c4>6</c4></hash>"),
         {entryOf("a", {{F::xxh64, "1", std::nullopt, std::nullopt},
                     {F::xxh3, "2", std::nullopt, std::nullopt},
                     {F::xxh128, "3", std::nullopt, std::nullopt},
                     {F::md5, "4", std::nullopt, std::nullopt},
                     {F::sha1, "5", std::nullopt, std::nullopt},
                     {F::c4, "6", std::nullopt, std::nullopt}})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MHLManifestParser::parseManifest(c.xml, "0001_a.mhl").files, c.files);
    }
}

// XML names are case-sensitive, so XXH64 and Md5 are refused too. xxh32 is a kind the reader
// knows, but not one a 2.0 file entry may hold.
TEST(MHLManifestValueTextTest, NamesShapedLikeChecksumKindsAreNotThem) {
    for (const std::string name : {"xxh63", "xxh33", "xxh65", "sha2", "xxh4", "xxh129", "md4", "c5", "XXH64", "Md5",
                                   "xxh32"}) {
        SCOPED_TRACE(name);
        try {
            // Argument 0 fills both tags, which keeps the document well formed, so the name alone
            // gets it refused.
            MHLManifestParser::parseManifest(withEntries(fmt::format("<hash><path>a</path><{0}>00</{0}></hash>", name)),
                                             "0001_a.mhl");
            ADD_FAILURE() << "read";
        } catch (const MHLParseError& error) {
            EXPECT_EQ(error.kind(), K::illegalHashElement);
            EXPECT_EQ(error.what(),
                      fmt::format("0001_a.mhl: <{}> is not a checksum element permitted by MHL 2.0.", name));
        }
    }
    // In a chain entry they are kept as other elements, each under its own
    // name, however long the one before.
    const auto chain = MHLManifestParser::parseChain(
        "<ascmhldirectory><hashlist sequencenr=\"1\"><path>0001_a.mhl</path><xxh63>AB</xxh63>"
        "<a-rather-long-note>1</a-rather-long-note><x>2</x><xxh32>CD</xxh32><path>b</path></hashlist>"
        "</ascmhldirectory>",
        "ascmhl_chain.xml");
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].manifestFileName, "0001_a.mhl");
    // Unknown elements keep the case of their text, AB, while the known xxh32 is lowered to cd.
    // The second path element is ignored and is not listed here.
    EXPECT_EQ(chain[0].unknownElements, (std::vector<std::pair<std::string, std::string>>{
                                            {"xxh63", "AB"}, {"a-rather-long-note", "1"}, {"x", "2"}}));
    EXPECT_EQ(chain[0].hashes, (std::vector<MHLHashRecord>{{F::xxh32, "cd", std::nullopt, std::nullopt}}));
}

TEST(MHLManifestValueTextTest, LegacyFieldsCountOnceAndAreNoChecksums) {
    const auto manifest = MHLManifestParser::parseManifest(
        "<hashlist version=\"1.0\"><hash><file>a</file><file>b</file><size>1</size><size>2</size>"
        "<md5>AB</md5><hashdate>d</hashdate><hashdate>e</hashdate><creationdate>c</creationdate></hash>"
        "<hash><file>c</file><sha1> </sha1></hash></hashlist>",
        "old.mhl");
    ASSERT_EQ(manifest.files.size(), 2u);
    EXPECT_EQ(manifest.files[0].relativePath, "a");
    EXPECT_EQ(manifest.files[0].size, 1);
    // The hashdate element follows the md5 in the document and still ends up in its record, so a
    // checksum is not final until the whole entry has been read.
    EXPECT_EQ(manifest.files[0].hashes, (std::vector<MHLHashRecord>{{F::md5, "ab", "original", "d"}}));
    // Taken for checksums, size, hashdate and creationdate would turn up here as unusable names.
    EXPECT_TRUE(manifest.files[0].unusableHashNames.empty());
    EXPECT_EQ(manifest.files[1].relativePath, "c");
    EXPECT_TRUE(manifest.files[1].hashes.empty());
    EXPECT_EQ(manifest.files[1].unusableHashNames, std::vector<std::string>{"sha1"});
}

TEST(MHLManifestValueTextTest, ValuesAcrossTheReadersPiecesReadWhole) {
    // Thousands of entries, so that entries and values straddle the pieces
    // the XML is read in, and one value far longer than a piece, in text
    // and in an attribute, between blanks longer than a piece.
    const std::string longName(200000, 'n');
    const std::string blanks(150000, ' ');
    std::string entries;
    std::vector<MHLFileEntry> expected;
    // For i = 1500 the path is Clips/A015/frame_0001500.dpx. Paths and values differ from entry to
    // entry, so text taken from a neighbour cannot pass for the right one.
    for (int i = 0; i < 3000; ++i) {
        const auto path = fmt::format("Clips/A{:03}/frame_{:07}.dpx", i / 100, i);
        // Unsigned arithmetic wraps modulo 2 to the power 64, and the odd factor gives each i its
        // own value. It is written in upper case and expected below in lower case.
        const auto value = fmt::format("{:016X}", 0x9e3779b97f4a7c15ull * static_cast<unsigned>(i + 1));
        entries += fmt::format("<hash><path size=\"{}\">{}</path><xxh64 action=\"original\">{}</xxh64></hash>\n", i,
                               path, value);
        auto entry = entryOf(path, {{F::xxh64, fmt::format("{:016x}", 0x9e3779b97f4a7c15ull * static_cast<unsigned>(i + 1)),
                                  "original", std::nullopt}});
        entry.size = i;
        expected.push_back(std::move(entry));
        // The oversized entry lands at index 1501, with ordinary entries on both sides, so the
        // reader must also carry on correctly after it. Of its 300004 characters of md5 text, four
        // remain.
        if (i == 1500) {
            entries += "<hash><path lastmodificationdate=\"" + longName + "\">" + longName + "</path><md5>" + blanks +
                       "ABCD" + blanks + "</md5></hash>\n";
            auto big = entryOf(longName, {{F::md5, "abcd", std::nullopt, std::nullopt}});
            big.lastModificationDate = longName;
            expected.push_back(std::move(big));
        }
    }
    const auto manifest = MHLManifestParser::parseManifest(withEntries(entries), "0001_a.mhl");
    // The sizes must match before the loop indexes both lists: 3000 regular entries and the long
    // one make 3001.
    ASSERT_EQ(manifest.files.size(), expected.size());
    // Stops at the first difference, as one lost entry would shift those after it, and cuts the
    // path to 80 characters to keep the very long name out of the output.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (manifest.files[i] == expected[i]) continue;
        ADD_FAILURE() << "entry " << i << " reads as " << manifest.files[i].relativePath.substr(0, 80);
        break;
    }
}

TEST(MHLManifestValueTextTest, RoomMadeForEntriesIsBoundedByTheBytes) {
    // The reader makes room for the entries it expects from the closing tags
    // it finds; tags that are no entries (here in a comment) must not make
    // it take more than entries of the file's size could fill.
    std::string comment = "<!--";
    // At 7 bytes each, these closing tags make a comment of about 700000 bytes, followed by a
    // single real entry.
    for (int i = 0; i < 100000; ++i) comment += "</hash>";
    comment += "-->";
    const auto xml = withEntries(comment + "<hash><path>a</path></hash>");
    const auto manifest = MHLManifestParser::parseManifest(xml, "0001_a.mhl");
    ASSERT_EQ(manifest.files.size(), 1u);
    // The entry has 27 bytes, so the bound is about 700000 / 27, near 25900, far below the 100000
    // places that one per closing tag would take. Capacity is checked because the size is 1 either
    // way.
    EXPECT_LE(manifest.files.capacity(), xml.size() / std::string_view("<hash><path>a</path></hash>").size());
}

} // namespace
} // namespace reelkit
