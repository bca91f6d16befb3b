#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/XmlEventReader.h"

namespace reelkit {
namespace {

/// Writes what it is handed as one line: "<name a=v>", "[text]", "</>".
class Transcript final : public XmlEventHandler {
public:
    std::string lines;
    bool takeText = true;
    int stopAfterElements = -1;
    int elements = 0;

    void startElement(std::string_view name, const XmlAttributes& attributes) override {
        if (++elements == stopAfterElements) throw std::runtime_error("enough");
        lines += "<" + std::string(name);
        for (const auto& [key, value] : attributes)
            lines += " " + std::string(key) + "=" + std::string(value);
        lines += ">";
    }
    void endElement() override { lines += "</>"; }
    void text(std::string_view text) override { lines += "[" + std::string(text) + "]"; }
    bool wantsText() const override { return takeText; }
};

std::string transcript(std::string_view xml, XmlBlankText blanks) {
    Transcript handler;
    readXmlEvents(xml, handler, blanks, 16);
    return handler.lines;
}

TEST(XmlEventReaderTest, ElementsAndTextArriveInDocumentOrder) {
    struct Case {
        const char* xml;
        const char* keepAll;
        const char* wholeContentOnly;
    };
    const Case cases[] = {
        {"<a x='1' p:y=\"&lt;2&gt;\">t<b/>u</a>", "<a x=1 p:y=<2>>[t]<b></>[u]</>",
         "<a x=1 p:y=<2>>[t]<b></>[u]</>"},
        // Blank text: kept everywhere, or only as an element's whole content.
        {"<a>\n  <path> </path>\n  <b> <c/> </b>\n</a>",
         "<a>[\n  ]<path>[ ]</>[\n  ]<b>[ ]<c></>[ ]</>[\n]</>", "<a><path>[ ]</><b><c></></></>"},
        // Comments and processing instructions end a text node but are no
        // content of their own; a CDATA section is a node of its own.
        {"<a><!-- c --> </a>", "<a>[ ]</>", "<a>[ ]</>"},
        {"<a> <!-- c --></a>", "<a>[ ]</>", "<a></>"},
        {"<a>x<?pi y?>z<![CDATA[ <q> ]]></a>", "<a>[x][z][ <q> ]</>", "<a>[x][z][ <q> ]</>"},
        {"<a><![CDATA[]]> </a>", "<a>[][ ]</>", "<a>[]</>"},
        // References are resolved; line ends become "\n".
        {"<a>&#x41;&#66;&amp;\r\n&apos;\r</a>", "<a>[AB&\n'\n]</>", "<a>[AB&\n'\n]</>"},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xe9</a>", "<a>[\xc3\xa9]</>",
         "<a>[\xc3\xa9]</>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(transcript(c.xml, XmlBlankText::keep), c.keepAll);
        EXPECT_EQ(transcript(c.xml, XmlBlankText::keepWhenWholeContent), c.wholeContentOnly);
    }

    Transcript noText;
    noText.takeText = false;
    readXmlEvents("<a>text<b>more</b></a>", noText, XmlBlankText::keep, 16);
    EXPECT_EQ(noText.lines, "<a><b></></>");
}

TEST(XmlEventReaderTest, WhatIsNotAWellFormedDocumentIsRefused) {
    using K = XmlSyntaxError::Kind;
    struct Case {
        std::string xml;
        const char* reason;
        K kind = K::malformed;
    };
    const Case cases[] = {
        {"", "no element found"},
        {"<a><b></a>", "mismatched tag"},
        {"<a/><b/>", "junk after document element"},
        {"<a x=1/>", "not well-formed (invalid token)"},
        {"<a>&nbsp;</a>", "undefined entity"},
        {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", "entity declarations are not accepted", K::entityDeclaration},
        {"<!DOCTYPE a SYSTEM 'file:///etc/passwd'><a>&e;</a>", "the entity \"e\" is not declared"},
        {std::string(17, '<') + "", "not well-formed (invalid token)"},
        {"<a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a>",
         "elements nest deeper than 16 levels", K::tooDeep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        try {
            transcript(c.xml, XmlBlankText::keep);
            ADD_FAILURE() << "read";
        } catch (const XmlSyntaxError& error) {
            EXPECT_STREQ(error.what(), c.reason);
            EXPECT_EQ(error.kind(), c.kind);
        }
    }
}

// A long document is read in pieces: what straddles a piece's end (a
// name, an attribute, a character of several bytes, a comment or start tag
// longer than several pieces) must arrive as in a short one.
TEST(XmlEventReaderTest, ALongDocumentReadsAsAShortOne) {
    std::string xml = "<list>";
    std::string expected = "<list>";
    for (int i = 0; i < 20000; ++i) {
        const auto number = std::to_string(i);
        xml += "<item n='" + number + "'>\xc3\xa9" + number + "</item>";
        expected += "<item n=" + number + ">[\xc3\xa9" + number + "]</>";
        if (i == 5000) {
            xml += "<!--" + std::string(3'000'000, 'c') + "-->";
            xml += "<long a='" + std::string(2'000'000, 'a') + "'/>";
            expected += "<long a=" + std::string(2'000'000, 'a') + "></>";
        }
        if (i == 12000) {
            xml += "<text>" + std::string(1'500'000, 't') + "</text>";
            expected += "<text>[" + std::string(1'500'000, 't') + "]</>";
        }
    }
    xml += "</list>";
    expected += "</>";
    EXPECT_EQ(transcript(xml, XmlBlankText::keep), expected);

    // A fault far into the file is still found and named.
    const auto broken = xml.substr(0, xml.size() - 7) + "<item x=1/></list>";
    try {
        transcript(broken, XmlBlankText::keep);
        ADD_FAILURE() << "read";
    } catch (const XmlSyntaxError& error) {
        EXPECT_STREQ(error.what(), "not well-formed (invalid token)");
    }
}

TEST(XmlEventReaderTest, AHandlersFailureEndsReadingAtOnce) {
    std::string xml = "<list>";
    for (int i = 0; i < 1000; ++i)
        xml += "<item/>";
    xml += "</list>";
    Transcript handler;
    handler.stopAfterElements = 3;
    EXPECT_THROW(readXmlEvents(xml, handler, XmlBlankText::keep, 16), std::runtime_error);
    EXPECT_EQ(handler.elements, 3);
    EXPECT_EQ(handler.lines, "<list><item></>");
}

} // namespace
} // namespace reelkit
