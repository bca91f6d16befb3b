/*
 * Feeds literal list texts to the plain-text and CSV parsers and compares the devices, warnings
 * and notices they return with exact expectations. Most cases go through a table: a text is
 * parsed, its devices are flattened to "name|host" strings, and whole lists are compared, so order
 * and wording count as well as content. Line numbers in the warnings refer to the input, which is
 * why blank lines, headers and line-break characters appear in the data. The last test closes the
 * loop by exporting devices in both forms and parsing the result back.
 */
#include "multi_ping/model/MultiPingDeviceListFormats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace reelkit;

namespace {

using Strings = std::vector<std::string>;
using Result = MultiPingDeviceListParser::Result;

// Begins with a space because cases build the full warning by appending it to "Line N". The
// comparison is exact, so a change of wording in the parser has to be made here too.
const std::string form = " skipped: expected NAME:IP_ADDRESS, NAME,IP_ADDRESS, or NAME IP_ADDRESS.";
const std::string missing = " skipped: name and host are required.";

Strings pairs(const Result& result) {
    Strings out;
    for (const auto& d : result.devices)
        out.push_back(d.name + "|" + d.host);
    return out;
}

struct Case {
    std::string text;
    Strings devices;
    Strings warnings;
};

TEST(MultiPingTextList, ReadsEachLineForm) {
    const std::vector<Case> cases{
        {"CAM 01:10.0.0.5", {"CAM 01|10.0.0.5"}, {}},
        {"CAM 01,10.0.0.5", {"CAM 01|10.0.0.5"}, {}},
        {"CAM 01 10.0.0.5", {"CAM 01|10.0.0.5"}, {}},
        {"CAM 01 : 10.0.0.5", {"CAM 01|10.0.0.5"}, {}},
        {"CAM 01 ALT 10.0.0.5 x", {"CAM 01 ALT|10.0.0.5"}, {}},
        {"10.0.0.5 CAM 01", {}, {"Line 1" + form}},
        {"10.0.0.5", {}, {"Line 1" + form}},
        {"cam.local spare", {"cam.local|spare"}, {}},
        {"cam.local:8554", {}, {"Line 1 skipped: \u201c8554\u201d is not an IP address or host name."}},
        // A name with a colon, as the TXT export writes it: the last colon
        // cuts when the first leaves no address.
        {"A:B:10.0.0.1", {"A:B|10.0.0.1"}, {}},
        {"A:B:cam.local", {"A:B|cam.local"}, {}},
        {"cam:fe80::1", {"cam|fe80::1"}, {}},
        {"A:B:10.0.0", {}, {"Line 1 skipped: \u201cB:10.0.0\u201d is not an IP address or host name."}},
        {":10.0.0.5\nCAM:", {}, {"Line 1" + missing, "Line 2" + missing}},
        {"CAM:-x", {}, {"Line 1 skipped: Host cannot begin with '-'."}},
        {"CAM:-c 5", {}, {"Line 1 skipped: \u201c5\u201d is not an IP address or host name."}},
        {"# comment\n#\n   # comment\n#7 10.0.0.7\n#note: nothing\n# backup.local",
         {"#7|10.0.0.7", "#|backup.local"},
         {}},
        {"\n\nbad", {}, {"Line 3" + form}},
        {"a:10.0.0.1\r\n\r\nbad\r\n", {"a|10.0.0.1"}, {"Line 3" + form}},
        {"a:10.0.0.1\u2028b:10.0.0.2\x0b"
         "bad",
         {"a|10.0.0.1", "b|10.0.0.2"},
         {"Line 3" + form}},
        // A tab or other control character inside a name becomes a space,
        // as everywhere a device gets its name.
        {"CAM\t\x01"
         "1:10.0.0.1",
         {"CAM 1|10.0.0.1"},
         {}},
    };
    for (const auto& c : cases) {
        const auto result = MultiPingDeviceListParser::parse(c.text);
        EXPECT_EQ(pairs(result), c.devices) << c.text;
        EXPECT_EQ(result.warnings, c.warnings) << c.text;
        // Notices are kept for a recognised status report, so an ordinary list has to leave them
        // empty.
        EXPECT_TRUE(result.notices.empty()) << c.text;
    }
}

// A list cut short mid-line ("Cam B:10") or mangled must not add a host that
// ping would read as another address: each such line is refused by number.
TEST(MultiPingTextList, HostsThatAreNoAddressAreRefusedByLine) {
    // The quoted host is the text the parser took for the host, so the expected warning also pins
    // where the line was cut: "a:cam.local:8554" reports "cam.local:8554", not "8554".
    const auto notAddress = [](int line, const std::string& host) {
        return "Line " + std::to_string(line) + " skipped: \u201c" + host + "\u201d is not an IP address or host name.";
    };
    const std::vector<Case> cases{
        {"Cam A:10.0.0.1\nCam B:10", {"Cam A|10.0.0.1"}, {notAddress(2, "10")}},
        {"a:10.0.0\nb:10.0.0.256\nc:999\nd:1.2.3.4.5", {}, {notAddress(1, "10.0.0"), notAddress(2, "10.0.0.256"),
                                                            notAddress(3, "999"), notAddress(4, "1.2.3.4.5")}},
        {"a:cam.local:8554\nb:a..b\nc:x.-y\nd:cam/1", {},
         {notAddress(1, "cam.local:8554"), notAddress(2, "a..b"), notAddress(3, "x.-y"), notAddress(4, "cam/1")}},
        {"a:localhost\nb:nas-1\nc:CAM_B.local\nd:kamera-s\u00fcd.local\ne:printer.\nf:fe80::1\ng:10.0.0.9\n"
         "h:fe80::1%eth0",
         {"a|localhost", "b|nas-1", "c|CAM_B.local", "d|kamera-s\u00fcd.local", "e|printer.", "f|fe80::1",
          "g|10.0.0.9", "h|fe80::1%eth0"},
         {}},
        {"a:fe80::1%\nb:fe80::1%e/0\nc:fe80:::1", {},
         {notAddress(1, "fe80::1%"), notAddress(2, "fe80::1%e/0"), notAddress(3, "fe80:::1")}},
    };
    for (const auto& c : cases) {
        const auto result = MultiPingDeviceListParser::parse(c.text);
        EXPECT_EQ(pairs(result), c.devices) << c.text;
        EXPECT_EQ(result.warnings, c.warnings) << c.text;
    }
    const auto csv = MultiPingCSVParser::parse("name,host\nCam A,::1\nCam B,10\n");
    EXPECT_EQ(pairs(csv), Strings{"Cam A|::1"});
    EXPECT_EQ(csv.warnings, Strings{notAddress(3, "10")});
}

TEST(MultiPingTextList, DevicesStartFreshWithNewIds) {
    const auto result = MultiPingDeviceListParser::parse("a:10.0.0.1\nb:10.0.0.1");
    ASSERT_EQ(result.devices.size(), 2u); // duplicates are the caller's
    // Both lines name the same host, yet each device gets its own id, so rows can be told apart
    // before duplicates are dealt with.
    EXPECT_NE(result.devices[0].id, result.devices[1].id);
    EXPECT_EQ(result.devices[0].status, MultiPingStatus::waiting);
}

TEST(MultiPingTextList, ReadsTheNameAndHostColumnsOfAStatusReport) {
    // Columns are counted in user-perceived characters, as the report pads.
    const auto row = [](std::string name, std::size_t nameWidth, std::string host) {
        // HOST starts at column 21 and STATUS 16 columns later, matching the header line below.
        // The caller passes the name's width because size() counts bytes: the first name has 10
        // characters but more bytes, and gets 11 spaces. Hosts here are ASCII, so size() is enough
        // for them. A width above 21 or a host longer than 16 would wrap the unsigned subtraction.
        return name + std::string(21 - nameWidth, ' ') + host + std::string(16 - host.size(), ' ') +
               "UP       --\n";
    };
    const std::string report = "MultiPing Status Report\n"
                               "Generated: 14 Dec 2026 at 10:00:00\n"
                               "\n"
                               "NAME                 HOST            STATUS   LATENCY\n" +
                               row("Came\u0301ra Su\u0308d", 10, "10.0.0.1") +
                               row("\u76f8\u673a\u4e00\u53f7", 4, "cam-2.local") +
                               "short\n"
                               "  \t   \n"
                               "Up: 1  Down: 1\n";
    const auto result = MultiPingDeviceListParser::parse(report);
    EXPECT_EQ(pairs(result),
              (Strings{"Came\u0301ra Su\u0308d|10.0.0.1", "\u76f8\u673a\u4e00\u53f7|cam-2.local"}));
    EXPECT_EQ(result.warnings,
              Strings{"Line 7 skipped: report row is too short to hold a HOST column."});
    EXPECT_EQ(result.notices, Strings{"MultiPing status report detected: using its NAME and HOST "
                                      "columns; other columns ignored."});

    const auto headerOnly = MultiPingDeviceListParser::parse("x\nNAME HOST STATUS");
    EXPECT_TRUE(headerOnly.devices.empty() && headerOnly.warnings.empty());
    EXPECT_EQ(headerOnly.notices.size(), 1u);

    // Tabs are no column boundary: an ordinary list.
    const auto tabs = MultiPingDeviceListParser::parse("NAME\tHOST\tSTATUS\nA:10.0.0.1");
    EXPECT_TRUE(tabs.notices.empty());
    EXPECT_EQ(pairs(tabs), Strings{"A|10.0.0.1"});
}

TEST(MultiPingCSVList, ReadsHeadersCommentsAndQuotedFields) {
    const std::vector<Case> cases{
        {"IP Address,Device Name\n10.0.0.5,CAM 01", {"CAM 01|10.0.0.5"}, {}},
        {"name,host", {}, {}},
        {"CAM 01,10.0.0.5\nCAM 02",
         {"CAM 01|10.0.0.5"},
         {"Line 2 skipped: expected NAME,HOST columns."}},
        {"\"CAM, one\",10.0.0.5,extra", {"CAM, one|10.0.0.5"}, {}},
        {"# spare cameras\n,,\nname,ip\n#1,10.0.0.5\n,10.0.0.6\nx,-y",
         {"#1|10.0.0.5"},
         {"Line 5" + missing, "Line 6 skipped: Host cannot begin with '-'."}},
        // Written where the comma is the decimal mark: the header shows the
        // semicolon.
        {"name;host\nCAM 01;10.0.0.5\n\"CAM; 02\";10.0.0.6", {"CAM 01|10.0.0.5", "CAM; 02|10.0.0.6"}, {}},
        {"# cameras; day 1\nCAM 01,10.0.0.5", {"CAM 01|10.0.0.5"}, {}},
        // A quoted name may hold a line break; the device (and any duplicate
        // check after it) sees the name on one line.
        {"name,host\n\"CAM\n01\",10.0.0.5\nnext,10.0.0.6",
         {"CAM 01|10.0.0.5", "next|10.0.0.6"},
         {}},
        // A quote that never closes takes the lines after it into its field:
        // said, so the list is never taken for the whole file.
        {"name,host\nCAM 01,10.0.0.5\n\"CAM 02,10.0.0.6\nCAM 03,10.0.0.7",
         {"CAM 01|10.0.0.5"},
         {"Line 3 opens a quote that never closes, so the rest of the file is read into one field.",
          "Line 3 skipped: expected NAME,HOST columns."}},
        // An unquoted line separator in a name is part of it, not a line end.
        {"name,host\nCAM\u2028A,10.0.0.5", {"CAM A|10.0.0.5"}, {}},
    };
    for (const auto& c : cases) {
        const auto result = MultiPingCSVParser::parse(c.text);
        EXPECT_EQ(pairs(result), c.devices) << c.text;
        EXPECT_EQ(result.warnings, c.warnings) << c.text;
    }
    // Both titles stand for the host, so there is no name column and no mapping.
    EXPECT_FALSE(MultiPingCSVParser::headerMapping({"ip", "address"}));
    // The pair is (name index, host index): "Label " is column 2 and " IP\n" is column 0, found
    // despite case and surrounding whitespace.
    EXPECT_EQ(MultiPingCSVParser::headerMapping({" IP\n", "x", "Label "}),
              (std::pair<std::size_t, std::size_t>{2, 0}));
    // A record is a comment when its first field starts with # after trimming and the other fields
    // are blank. A filled second field makes "#1" a device name.
    EXPECT_TRUE(MultiPingCSVParser::isCommentRecord({" # spare", "", " "}));
    EXPECT_FALSE(MultiPingCSVParser::isCommentRecord({"#1", "10.0.0.5"}));
}

TEST(MultiPingPresetExports, WriteTextAndCSVThatReadBack) {
    const std::vector<MultiPingPresetDevice> devices{
        {Uuid::random(), "Say \"hi\", cam", "10.0.0.1"}, {Uuid::random(), "A:B", "10.0.0.2"}};
    const auto csv = MultiPingPresetCSVCodec::exportCSV(devices);
    // Only the name with a comma and quotes is quoted, with its inner quotes doubled. The colon in
    // "A:B" means nothing in CSV.
    EXPECT_EQ(csv, "name,host\n\"Say \"\"hi\"\", cam\",10.0.0.1\nA:B,10.0.0.2\n");
    EXPECT_EQ(pairs(MultiPingCSVParser::parse(csv)),
              (Strings{"Say \"hi\", cam|10.0.0.1", "A:B|10.0.0.2"}));
    const auto text = MultiPingPresetTextCodec::exportText(devices);
    EXPECT_EQ(text, "Say \"hi\", cam:10.0.0.1\nA:B:10.0.0.2\n");
    EXPECT_EQ(pairs(MultiPingDeviceListParser::parse(text)),
              (Strings{"Say \"hi\", cam|10.0.0.1", "A:B|10.0.0.2"}));
    // An empty list gives empty text, but the CSV keeps its header line.
    EXPECT_EQ(MultiPingPresetTextCodec::exportText({}), "");
    EXPECT_EQ(MultiPingPresetCSVCodec::exportCSV({}), "name,host\n");

    // A name a spreadsheet would run is written as text, and reads back as
    // the name it was.
    const std::vector<MultiPingPresetDevice> formulas{
        {Uuid::random(), "=HYPERLINK(\"http://x\")", "10.0.0.3"},
        {Uuid::random(), "-cam", "10.0.0.4"},
        {Uuid::random(), "'@note", "10.0.0.5"}};
    const auto written = MultiPingPresetCSVCodec::exportCSV(formulas);
    // One apostrophe goes before a name starting with = or -, and reading takes one off. "'@note"
    // already looks like such a protected name, so it gets a second apostrophe; without it,
    // reading back would give "@note".
    EXPECT_EQ(written, "name,host\n\"'=HYPERLINK(\"\"http://x\"\")\",10.0.0.3\n'-cam,10.0.0.4\n"
                       "''@note,10.0.0.5\n");
    EXPECT_EQ(pairs(MultiPingCSVParser::parse(written)),
              (Strings{"=HYPERLINK(\"http://x\")|10.0.0.3", "-cam|10.0.0.4", "'@note|10.0.0.5"}));
}

} // namespace
