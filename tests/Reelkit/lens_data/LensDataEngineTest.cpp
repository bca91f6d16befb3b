#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "lens_data/LensDataEngine.h"

namespace reelkit {
namespace {

using Engine = LensDataEngine;
using Unit = Engine::Unit;
using Row = Engine::Row;

TEST(LensDataHex, ReadsHexFormsAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::int64_t value;
    };
    const Case cases[] = {
        {"0x1F4", 500},
        {"0X1f4", 500},
        {"+1F4", 500},
        {" 1F4\t", 500},
        {"\xC2\xA0"
         "1F4",
         500}, // no-break space
        {"-10", -16},
        {"0x-10", -16},
        {"FFFF", 65535},
        {"7FFFFFFFFFFFFFFF", INT64_MAX},
        {"-8000000000000000", INT64_MIN},
        {"8000000000000000", 0}, // beyond the signed range
        {"1F4\n", 0},
        {"G1", 0},
        {"0x", 0},
        {"", 0},
        {"+", 0},
        {"-0x10", 0},
        {"1 F4", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Engine::hexToDecimal(c.text), c.value);
    }
}

TEST(LensDataCsv, ScalesEachAxis) {
    struct Case {
        Row row;
        Unit unit;
        const char* line;
    };
    const Case cases[] = {
        {{"01:00:00:00", "0", "1F4", "0", "0"}, Unit::imperial, "01:00:00:00,1.0,1.4,18,0"},
        {{"01:00:00:00", "0", "1F4", "0", "0"}, Unit::metric, "01:00:00:00,0.3,1.4,18,0"},
        {{"t", "FFFF", "0", "FFFF", "2A"}, Unit::imperial, "t,0.0,22.0,100,42"},
        {{"t", "8000", "271", "8000", "-1"}, Unit::imperial, "t,1.25,11.7,59,-1"},
        {{"t", "8000", "271", "8000", "0"}, Unit::metric, "t,0.38,11.7,59,0"},
        {{"t", "1", "3E8", "1", "0"}, Unit::imperial, "t,2.0,1.4,18,0"},
        {{"a,\"b\"", "0", "0", "0", "0"}, Unit::imperial, "\"a,\"\"b\"\"\",0.0,1.4,18,0"},
        {{"a\nb", "0", "0", "0", "0"}, Unit::imperial, "\"a\nb\",0.0,1.4,18,0"},
        {{"a\rb", "0", "0", "0", "0"}, Unit::imperial, "\"a\rb\",0.0,1.4,18,0"},
        // A timecode from the file that a spreadsheet would run.
        {{"=HYPERLINK(\"x\")", "0", "0", "0", "0"}, Unit::imperial,
         "\"'=HYPERLINK(\"\"x\"\")\",0.0,1.4,18,0"},
        {{"-1+1", "0", "0", "0", "0"}, Unit::metric, "'-1+1,0.0,1.4,18,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string header = c.unit == Unit::imperial
                                       ? "Timecode,Focus (ft),Iris (T),Zoom(mm),Aux\r\n"
                                       : "Timecode,Focus (m),Iris (T),Zoom(mm),Aux\r\n";
        EXPECT_EQ(Engine::csv({c.row}, c.unit), header + c.line + "\r\n");
    }
    EXPECT_EQ(Engine::csv({}, Unit::metric), "Timecode,Focus (m),Iris (T),Zoom(mm),Aux\r\n");
}

TEST(LensDataFilename, DateAndTimeAreCompacted) {
    struct Case {
        const char* input;
        Unit unit;
        const char* output;
    };
    const Case cases[] = {
        {"FIZ_2024-03-05_14-22-10.xml", Unit::imperial, "FIZ_20240305_142210_Imperial.csv"},
        {"2024-03-05_14-22-10.xml", Unit::metric, "20240305_142210_Metric.csv"},
        {"A_B_20240305_142210.xml", Unit::imperial, "A_B_20240305_142210_Imperial.csv"},
        {"take_01.xml", Unit::imperial, "take_01_Imperial.csv"},
        {"take", Unit::imperial, "take_Imperial.csv"},
        {"a.b.xml", Unit::metric, "a.b_Metric.csv"},
        {"FIZ_2024-03-5_14-22-10.xml", Unit::imperial, "FIZ_2024-03-5_14-22-10_Imperial.csv"},
        // Any numeric characters count, not only ASCII digits.
        {"x_\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4\xD9\xA0\xD9\xA3\xD9\xA0\xD9\xA5_142210.xml",
         Unit::imperial,
         "x_\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4\xD9\xA0\xD9\xA3\xD9\xA0\xD9\xA5_142210_Imperial.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Engine::outputFilename(c.input, c.unit), c.output);
    }
}

TEST(LensDataXML, RowsFromDocuments) {
    struct Case {
        const char* label;
        const char* xml;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"a sample",
         "<?xml version=\"1.0\"?><fiz><data><time>01:00:00:00</time>"
         "<lens><iris>8000</iris><focus>1F4</focus><zoom>0x10</zoom><aux>2</aux></lens></data></"
         "fiz>",
         {{"01:00:00:00", "8000", "1F4", "0x10", "2"}}},
        {"no time or no lens: no row",
         "<fiz><data><lens/></data><data><time>1</time></data>"
         "<data><time>2</time><lens/></data></fiz>",
         {{"2", "0", "0", "0", "0"}}},
        {"empty time",
         "<fiz><data><time></time><lens><focus> 1F4 </focus></lens></data></fiz>",
         {{"00:00:00:00", "0", " 1F4 ", "0", "0"}}},
        {"string values are all their text; first child only",
         "<fiz><data><time>01:<b>02</b>:03:<![CDATA[04]]></time><time>x</time>"
         "<lens><iris>1<i>2</i></iris><iris>9</iris></lens></data></fiz>",
         {{"01:02:03:04", "12", "0", "0", "0"}}},
        {"data at any depth, not the root, direct children only",
         "<data><time>r</time><lens/><group><data><time>a</time><lens/></data>"
         "<data><wrap><time>b</time><lens/></wrap></data></group></data>",
         {{"a", "0", "0", "0", "0"}}},
        {"names are case-sensitive", "<fiz><Data><time>1</time><lens/></Data></fiz>", {}},
        {"no data at all", "<fiz><sample/></fiz>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Engine::parseXML(c.xml), c.rows);
    }
}

TEST(LensDataXML, MalformedBytesThrowTheReadersMessage) {
    for (const char* xml : {"<fiz><data></fiz>", "", "not xml at all", "<fiz><data a=1/></fiz>"}) {
        SCOPED_TRACE(xml);
        try {
            Engine::parseXML(xml);
            ADD_FAILURE() << "no error";
        } catch (const LensDataXMLError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with("The XML is not well formed: "))
                << error.what();
        }
    }
}

TEST(LensDataXML, DeepNestingIsRefusedBeforeItCosts) {
    std::string xml;
    for (int i = 0; i < 200000; ++i)
        xml += "<a>";
    xml += "<data><time>1</time><lens/></data>";
    for (int i = 0; i < 200000; ++i)
        xml += "</a>";
    try {
        Engine::parseXML(xml);
        FAIL() << "expected a refusal";
    } catch (const LensDataXMLError& error) {
        EXPECT_EQ(
            std::string(error.what()),
            "The XML is not well formed: elements nest deeper than 256 levels (at byte 771).");
    }
    // Nesting that copies one text into many rows is refused too.
    std::string copies = "<r>";
    for (int i = 0; i < 100; ++i)
        copies += "<data><lens/><time>";
    copies += std::string(10000, 'x');
    for (int i = 0; i < 100; ++i)
        copies += "</time></data>";
    copies += "</r>";
    EXPECT_THROW(Engine::parseXML(copies), LensDataXMLError);
}

// The rows as a document tree gives them: the reader reads as a stream,
// and must find exactly what the tree holds.
std::string treeStringValue(const pugi::xml_node& node) {
    std::string text;
    for (const auto& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
        if (child.type() == pugi::node_element) text += treeStringValue(child);
    }
    return text;
}

std::vector<Row> treeRows(const std::string& xml) {
    pugi::xml_document document;
    if (!document.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata)) return {};
    std::vector<Row> rows;
    for (const auto& found : document.document_element().select_nodes(".//data")) {
        const auto data = found.node();
        const auto time = data.child("time");
        const auto lens = data.child("lens");
        if (!time || !lens) continue;
        Row row{treeStringValue(time), "0", "0", "0", "0"};
        if (row.timecode.empty()) row.timecode = "00:00:00:00";
        std::string* axes[] = {&row.irisHex, &row.focusHex, &row.zoomHex, &row.auxHex};
        const char* names[] = {"iris", "focus", "zoom", "aux"};
        for (int axis = 0; axis < 4; ++axis)
            if (const auto element = lens.child(names[axis]))
                *axes[axis] = treeStringValue(element);
        rows.push_back(row);
    }
    return rows;
}

TEST(LensDataXML, TheStreamFindsWhatTheDocumentTreeHolds) {
    const char* documents[] = {
        "<fiz>\n  <data>\n    <time>01:00:00:00</time>\n    <lens>\n      <iris>0x1F4</iris>\n"
        "      <focus> 1F4 </focus>\n    </lens>\n  </data>\n</fiz>\n",
        "<fiz><data><time> </time><lens><zoom>\n</zoom><aux><![CDATA[ 2 "
        "]]></aux></lens></data></fiz>",
        "<fiz><data><time>a<!-- c -->b<?pi "
        "x?>c</time><lens><iris>&#x31;&amp;&lt;</iris></lens></data></fiz>",
        "<fiz><data><lens><focus>1</focus></lens><time>late</time></data></fiz>",
        "<fiz><data><time>o<data><time>i</time><lens/></data></time><lens><aux>x</aux></lens></"
        "data></fiz>",
        "<fiz><data><time>1</time><lens><iris>1</iris><data><time>2</time><lens/></data></lens></"
        "data></fiz>",
        "<fiz><x><data/><data><time/><lens/></data></x><data><time>\r\nq\r</time><lens "
        "a='1'/></data></fiz>",
        "<p:fiz "
        "xmlns:p='u'><p:data><time>1</time><lens/></p:data><data><time>2</time><lens/></data></"
        "p:fiz>",
    };
    for (const char* xml : documents) {
        SCOPED_TRACE(xml);
        EXPECT_EQ(Engine::parseXML(xml), treeRows(xml));
    }
    // A declared encoding is honoured: the texts are UTF-8 whatever it is.
    EXPECT_EQ(Engine::parseXML(
                  "<?xml version='1.0' encoding='ISO-8859-1'?><fiz><data><time>\xe9</time><lens/>"
                  "</data></fiz>")
                  .front()
                  .timecode,
              "\xc3\xa9");
}

TEST(LensDataXML, EntityDeclarationsAreRefusedNotExpanded) {
    const std::string laughs = "<?xml version='1.0'?><!DOCTYPE fiz [<!ENTITY a 'aaaaaaaaaa'>"
                               "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]>"
                               "<fiz><data><time>&b;</time><lens/></data></fiz>";
    EXPECT_THROW(Engine::parseXML(laughs), LensDataXMLError);
    const std::string outside = "<?xml version='1.0'?><!DOCTYPE fiz SYSTEM 'file:///etc/passwd'>"
                                "<fiz><data><time>&x;</time><lens/></data></fiz>";
    EXPECT_THROW(Engine::parseXML(outside), LensDataXMLError);
}

} // namespace
} // namespace reelkit
