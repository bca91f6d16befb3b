// The common reader set beside expat: whatever it takes it must hand over
// exactly as expat does, and whatever it gives up must reach expat with
// nothing sent, so that readXmlEvents is expat's in every outcome.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/XmlEventReader.h"
#include "platform/XmlReaders.h"

namespace reelkit {
namespace {

/// Which elements' text is wanted.
enum class TextWanted { all, none, byName };

/// Writes every event with its values in full, lengths first so that no
/// value can pass for markup of the transcript.
class Recorder final : public XmlEventHandler {
public:
    explicit Recorder(TextWanted wanted)
        : m_wanted(wanted) {}
    // Everything received so far as one string, so that comparing two strings compares two whole
    // event streams, including where text was split into nodes.
    std::string events;

    void startElement(std::string_view name, const XmlAttributes& attributes) override {
        events += "<" + field(name);
        for (const auto& [key, value] : attributes)
            events += " " + field(key) + "=" + field(value);
        events += ">";
        // Text is wanted in elements whose names do not start with 'n'.
        m_lastWants = m_wanted == TextWanted::all || (m_wanted == TextWanted::byName && name[0] != 'n');
    }
    void endElement() override { events += "</>"; }
    void text(std::string_view text) override { events += "[" + field(text) + "]"; }
    // Answers for the element opened last, not for the one now enclosing the text, since
    // endElement leaves the flag alone. Under byName, in <a>x<n>y</n>z</a> the answer is still
    // false when z comes. Readers that asked at different moments could therefore differ here.
    bool wantsText() const override { return m_lastWants; }

private:
    // The text a>b becomes 3:a>b, so a value holding brackets or blanks cannot be mistaken for the
    // marks between fields.
    static std::string field(std::string_view value) {
        return std::to_string(value.size()) + ":" + std::string(value);
    }
    TextWanted m_wanted;
    // True until the first element has been opened.
    bool m_lastWants = true;
};

// What one reading sent and how it ended. The events sent ahead of an error are part of it, so two
// readers must also agree on how far they got before failing.
struct Outcome {
    std::string events;
    std::optional<std::string> error;
    bool operator==(const Outcome&) const = default;
};

// Lets the test library print both outcomes when they differ; "read" stands for an ending without
// error.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << outcome.events << " / " << outcome.error.value_or("read");
}

// Runs one reader against a fresh recorder. Only syntax errors become part of the outcome; another
// exception passes through and fails the test.
template <class Read> Outcome outcomeOf(Read read, TextWanted wanted) {
    Recorder recorder(wanted);
    Outcome outcome;
    try {
        read(recorder);
    } catch (const XmlSyntaxError& error) {
        // Message, byte offset and kind go into one string, so a difference in any of the three
        // makes the outcomes unequal.
        outcome.error = std::string(error.what()) + " at " + std::to_string(error.byteOffset()) + " kind " +
                        std::to_string(static_cast<int>(error.kind()));
    }
    // Taken after the try block so that it is filled on failure too.
    outcome.events = recorder.events;
    return outcome;
}

// Kept small so that short documents can reach the bound. The generator below also stays within
// it.
constexpr int maxDepth = 8;

/// Sets readXmlEvents beside expat alone on `xml` in every mode; true when
/// the common reader took it (in every mode alike).
bool readsAsExpat(const std::string& xml) {
    // Empty until the first mode has run, then the verdict of the mode before.
    std::optional<bool> takenEverywhere;
    for (const auto blanks : {XmlBlankText::keep, XmlBlankText::keepWhenWholeContent}) {
        for (const auto wanted : {TextWanted::all, TextWanted::none, TextWanted::byName}) {
            // The reference: expat alone, with the same blank handling, text wishes and depth
            // bound as the two readings that follow.
            const auto expat = outcomeOf(
                [&](Recorder& r) { detail::readXmlEventsWithExpat(xml, r, blanks, maxDepth); }, wanted);
            const auto whole = outcomeOf([&](Recorder& r) { readXmlEvents(xml, r, blanks, maxDepth); }, wanted);
            EXPECT_EQ(whole, expat) << "blanks " << static_cast<int>(blanks) << ", text "
                                    << static_cast<int>(wanted);
            // The common reader is also run by itself, because the outcome of readXmlEvents does
            // not tell which reader served the document.
            Recorder common(wanted);
            const bool taken = detail::readCommonXmlEvents(xml, common, blanks, maxDepth);
            if (!taken) {
                EXPECT_EQ(common.events, "") << "sent before giving up";
            }
            // Taking a document may depend on its bytes and the depth bound, but not on how blanks
            // are kept or which text the handler wants.
            if (takenEverywhere && *takenEverywhere != taken) ADD_FAILURE() << "taken in one mode only";
            takenEverywhere = taken;
        }
    }
    // The loops have run six times by now, so a value is present.
    return *takenEverywhere;
}

struct Case {
    std::string xml;
    /// Whether the common reader takes it (else expat reads it).
    bool common;
};

// A false verdict does not mean a faulty document: <!DOCTYPE a><a/> is well-formed and is still
// left to expat. Both kinds go through the full comparison in readsAsExpat, and the verdict is
// checked on top of it.
void expectCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // PrintToString escapes unprintable bytes, so a failing document can be read from the log.
        SCOPED_TRACE(testing::Message() << "document: " << testing::PrintToString(c.xml));
        EXPECT_EQ(readsAsExpat(c.xml), c.common);
    }
}

// The declaration counts only at the very start or right after the byte order mark; a single blank
// before it turns the verdict to false. Its parts must come in the order version, encoding,
// standalone.
TEST(XmlReadersTest, PrologsOfTheCommonKindAreTakenAndTheRestLeftToExpat) {
    expectCases({
        {"<a/>", true},
        {"\xef\xbb\xbf<a/>", true},
        {"<?xml version=\"1.0\"?><a/>", true},
        {"<?xml version='1.0' encoding='UTF-8'?>\n<a/>", true},
        {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?><a/>", true},
        {"<?xml version = \"1.0\"  standalone='no'?><a/>", true},
        {"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", true},
        {" \r\n\t<!-- before --><?pi x?><a/><!-- after --> <?pi?>\n", true},
        // Other encodings, versions and declarations are expat's, right or wrong.
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</a>", false},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", false},
        {"<?xml version=\"1.1\"?><a/>", false},
        {"<?xml encoding=\"UTF-8\"?><a/>", false},
        {"<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?><a/>", false},
        {"<?xml version=\"1.0\"?>", false},
        {"<?xml version=\"1.0'?><a/>", false},
        {"<?xml?><a/>", false},
        {" <?xml version=\"1.0\"?><a/>", false},
        {"<a/><?xml version=\"1.0\"?>", false},
        {"\xff\xfe<\0a\0/\0>\0", false},
        {"\xfe\xff\0<\0a\0/\0>", false},
        {"\xef\xbb<a/>", false},
        {"<!DOCTYPE a><a/>", false},
        {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", false},
        {"<!DOCTYPE a SYSTEM 'x'><a>&e;</a>", false},
        // No root, two roots, text around it.
        {"", false},
        {"  ", false},
        {"<!-- only -->", false},
        {"<a/><b/>", false},
        {"x<a/>", false},
        {"<a/>x", false},
        {"<a/>&amp;", false},
        {"<a>", false},
        {"<a></a", false},
        {"<a/><", false},
        {"<a/><!--", false},
    });
}

// In a value a carriage return with its line feed is one line end and gives one blank, so the
// value made of \r\n, \r\n, \r, \r\n and \n reads as five blanks. Written as references, the same
// characters stay what they are.
TEST(XmlReadersTest, ElementsAndAttributesReadAsExpatReadsThem) {
    expectCases({
        {"<a b='1' c=\"2\"/>", true},
        {"<a\n b\t=\r\n'1'\n\n/>", true},
        {"<a b='x\"y' c=\"x'y\" d='>'/>", true},
        {"<a :b='1' c:='2' d::e='3' _f.g-h9='4'/>", true},
        {"<:a/>", true},
        {"<_:-.a1></_:-.a1 \n>", true},
        {"<a b=''></a>", true},
        // Blanks, tabs and line ends in values become blanks; the ones
        // written as references do not.
        {"<a b='x\ty\nz\r\nw\rv  u'/>", true},
        {"<a b='&#9;&#10;&#13;&#32;&#x9;&#xA;&#xD;'/>", true},
        {"<a b='\r\n\r\n\r\r\n\n'/>", true},
        {"<a b='&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x10FFFF;&#xe9;&#0000065;'/>", true},
        {"<a b='caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac'/>", true},
        // Faults inside a tag.
        {"<a b='<'/>", false},
        {"<a b='&'/>", false},
        {"<a b='&unknown;'/>", false},
        {"<a b='1'c='2'/>", false},
        {"<a b='1' b='2'/>", false},
        {"<a b=1/>", false},
        {"<a b/>", false},
        {"<a b=/>", false},
        {"<a ='1'/>", false},
        {"<a b='1/>", false},
        {"<a b='1\"/>", false},
        {"<a / >", false},
        {"<a/ >", false},
        {"< a/>", false},
        {"<1a/>", false},
        {"<-a/>", false},
        {"<.a/>", false},
        {"<a b='\x01'/>", false},
        {"<a b='\x7f'/>", true},
        {"<a></b>", false},
        {"<a></a >x", false},
        {"<a></ a>", false},
        {"<a><b></a></b>", false},
        {"<ab></a>", false},
        {"<a></ab>", false},
        {"<a></>", false},
        // Non-ASCII names are expat's.
        {"<\xc3\xa9/>", false},
        {"<a \xc3\xa9='1'/>", false},
        {"<a\xc2\xb7/>", false},
        // Many attributes are expat's; a few dozen are taken.
        {[] {
             // The names a0 to a31 are distinct, so no duplicate spoils the case and the count
             // alone decides: 32 attributes are still taken.
             std::string xml = "<a";
             for (int i = 0; i < 32; ++i)
                 xml += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
             return xml + "/>";
         }(),
         true},
        {[] {
             // One attribute more, a32, sends an equally well-formed document to expat. The two
             // cases together pin the limit.
             std::string xml = "<a";
             for (int i = 0; i < 33; ++i)
                 xml += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
             return xml + "/>";
         }(),
         false},
    });
}

// Many cases sit on either side of a limit. The bytes f4 8f bf bf encode U+10FFFF, the last code
// point, and are taken, while f4 90 80 80 would be 0x110000 and is not. Likewise e0 9f bf would
// spell U+07FF in three bytes where two suffice. The case with a zero byte passes its length, 8,
// because a plain literal would end at that byte.
TEST(XmlReadersTest, TextReadsAsExpatReadsIt) {
    expectCases({
        {"<a>x<b>y</b>z</a>", true},
        {"<a>\n  <b> </b>\n  <c> <d/> </c>\n <n> </n><e/>\n</a>", true},
        {"<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x10FFFF;&#xe9;</a>", true},
        {"<a>l1\r\nl2\rl3\nl4\r\r\n\n&#13;&#10;\r</a>", true},
        {"<a>\r</a>", true},
        {"<a> &#32; </a>", true},
        {"<a>]] ] ]&gt; ]]&gt;</a>", true},
        {"<a>> >> x></a>", true},
        {"<a>caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac \xc2\x80 \xef\xbf\xbd \xef\xb7\x90 \xf4\x8f\xbf\xbf</a>", true},
        {"<a>\x7f</a>", true},
        {"<a>\t</a>", true},
        // Comments and instructions end a text node; CDATA is one of its own.
        {"<a> <!-- c --> </a>", true},
        {"<a>x<!---->y<?pi?>z<?pi  q ?>w</a>", true},
        {"<a><!-- - -- -></a>", false},
        {"<a><!-- x ---></a>", false},
        {"<a><!-- x - --></a>", true},
        {"<a><!--- x --></a>", true},
        {"<a><!--></a>", false},
        {"<a><!---></a>", false},
        {"<a><!-- \xc3\xa9 \x01 --></a>", false},
        {"<a><!-- \xc3\xa9 \xe2\x82\xac --></a>", true},
        {"<a><![CDATA[]]></a>", true},
        {"<a><![CDATA[]]> </a>", true},
        {"<a> <![CDATA[ <q> & ]] ]]]></a>", true},
        {"<a><![CDATA[\r\n\r]]>\n</a>", true},
        {"<a><![CDATA[&amp; &#10; & < &\r\n&lt;\r]]>&#10;\r</a>", true},
        {"<n><![CDATA[x]]> </n>", true},
        {"<a><![CDATA[x]]]]><![CDATA[>]]></a>", true},
        {"<a><![CDATA[x]></a>", false},
        {"<a><![CDATA[x</a>", false},
        {"<a><![CDATA [x]]></a>", false},
        {"<a><![cdata[x]]></a>", false},
        {"<a><!DOCTYPE a></a>", false},
        {"<a><?xml version='1.0'?></a>", false},
        {"<a><?XML x?></a>", false},
        {"<a><?xMl?></a>", false},
        {"<a><?xml-stylesheet href='x'?></a>", true},
        {"<a><?xmlx?></a>", true},
        {"<a><?pi?x?></a>", false},
        {"<a><?pi\x01?></a>", false},
        {"<a><? pi?></a>", false},
        {"<a><?" "?></a>", false},
        // Faults in text.
        {"<a>]]></a>", false},
        {"<a>x]]>y</a>", false},
        {"<a>]]]></a>", false},
        {"<a>&</a>", false},
        {"<a>&amp</a>", false},
        {"<a>&AMP;</a>", false},
        {"<a>&nbsp;</a>", false},
        {"<a>& amp;</a>", false},
        {"<a>&#;</a>", false},
        {"<a>&#x;</a>", false},
        {"<a>&#X41;</a>", false},
        {"<a>&#x41</a>", false},
        {"<a>&#0;</a>", false},
        {"<a>&#8;</a>", false},
        {"<a>&#xD800;</a>", false},
        {"<a>&#xDFFF;</a>", false},
        {"<a>&#xFFFE;</a>", false},
        {"<a>&#xFFFF;</a>", false},
        {"<a>&#x110000;</a>", false},
        {"<a>&#99999999999999999999;</a>", false},
        {"<a>&#-1;</a>", false},
        {"<a>&#1a;</a>", false},
        {std::string("<a>\0</a>", 8), false},
        {"<a>\x08</a>", false},
        {"<a>\x0b</a>", false},
        {"<a>\x1f</a>", false},
        // UTF-8 that is no character.
        {"<a>\x80</a>", false},
        {"<a>\xc3</a>", false},
        {"<a>\xc3(</a>", false},
        {"<a>\xc0\xaf</a>", false},
        {"<a>\xc1\xbf</a>", false},
        {"<a>\xe0\x80\xaf</a>", false},
        {"<a>\xe0\x9f\xbf</a>", false},
        {"<a>\xed\xa0\x80</a>", false},
        {"<a>\xed\xbf\xbf</a>", false},
        {"<a>\xef\xbf\xbe</a>", false},
        {"<a>\xef\xbf\xbf</a>", false},
        {"<a>\xf0\x80\x80\xaf</a>", false},
        {"<a>\xf0\x8f\xbf\xbf</a>", false},
        {"<a>\xf4\x90\x80\x80</a>", false},
        {"<a>\xf5\x80\x80\x80</a>", false},
        {"<a>\xf8\x88\x80\x80\x80</a>", false},
        {"<a>\xff</a>", false},
        {"<a>\xe2\x82</a>", false},
        {"<a>\xf0\x9f\x8e</a>", false},
        {"<a>x\xe2", false},
    });
}

TEST(XmlReadersTest, NestingBeyondTheBoundIsExpatsToRefuse) {
    // Wraps the inner text in the given number of <a> elements.
    const auto nested = [](int levels, const std::string& inner) {
        std::string xml;
        for (int i = 0; i < levels; ++i)
            xml += "<a>";
        xml += inner;
        for (int i = 0; i < levels; ++i)
            xml += "</a>";
        return xml;
    };
    // An empty element counts as a level of its own: seven <a> around <b/> make 8 and are taken,
    // eight around it make 9 and are not.
    expectCases({
        {nested(maxDepth, ""), true},
        {nested(maxDepth + 1, ""), false},
        {nested(maxDepth - 1, "<b/>"), true},
        {nested(maxDepth, "<b/>"), false},
    });
    // Deep but well within a large bound: no recursion to run out of.
    std::string deep = "<a>";
    // With the outer <a> this makes 200001 levels, under the bound of 300000 passed below. A
    // reader that called itself once per level could exhaust the stack here.
    for (int i = 0; i < 200000; ++i)
        deep += "<b>";
    for (int i = 0; i < 200000; ++i)
        deep += "</b>";
    deep += "</a>";
    Recorder recorder(TextWanted::all);
    EXPECT_TRUE(detail::readCommonXmlEvents(deep, recorder, XmlBlankText::keep, 300000));
}

TEST(XmlReadersTest, AHandlersFailureEndsReadingWithNothingMoreSent) {
    // Fails in the middle of a document and counts what reached it up to then.
    class Stopper final : public XmlEventHandler {
    public:
        int elements = 0;
        int texts = 0;
        void startElement(std::string_view, const XmlAttributes&) override {
            if (++elements == 3) throw std::runtime_error("enough");
        }
        void endElement() override {}
        void text(std::string_view) override { ++texts; }
        bool wantsText() const override { return true; }
    };
    Stopper stopper;
    // The handler's exception must come out as it is and not as a false result, because false
    // promises that nothing was sent, which no longer holds once events have gone out.
    EXPECT_THROW(detail::readCommonXmlEvents("<a>x<b>y</b><c>z</c><d>w</d></a>", stopper, XmlBlankText::keep, 8),
                 std::runtime_error);
    EXPECT_EQ(stopper.elements, 3);
    // The starts of a, b and c are counted and the third throws, so x and y have arrived, while z
    // and w never do.
    EXPECT_EQ(stopper.texts, 2);
}

/// A random small manifest-like document, well-formed and of the common
/// kind, with every feature the common reader must read as expat does.
std::string randomDocument(std::mt19937& random) {
    // Draws one of the choices with equal weight. All the helpers here share the caller's
    // generator, so a document depends on the draws made before it.
    const auto pick = [&](std::initializer_list<const char*> choices) {
        return std::string(*(choices.begin() + std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)));
    };
    // The draw runs from 0 to 99, so 30 is true for the thirty values 0 to 29.
    const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    const auto blank = [&] { return pick({"", " ", "\n  ", "\r\n    ", "\t", "\r", "\n\n"}); };
    // No piece starts with a bare >, so even "]" or "]]" followed by another piece cannot form
    // ]]>, which is a fault in text. Markup characters other than > appear as references only.
    const auto piece = [&] {
        return pick({"D001/F0001.bin", "x", " ", "&amp;", "&lt;&gt;", "&#x41;", "&#10;", "&#13;", "&#9;", "&#32;",
                     "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xac", "]", "]]", "a>b", "\r\n", "\r", "\n", "\t",
                     "'", "\""});
    };
    std::string xml;
    // The byte order mark comes first and the declaration directly after it; blanks may follow but
    // not precede the declaration, or the document would no longer be of the common kind.
    if (chance(30)) xml += "\xef\xbb\xbf";
    if (chance(70)) xml += pick({"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version='1.0'?>"});
    xml += blank();
    if (chance(20)) xml += "<!-- made -->" + blank();
    // Joins up to three pieces and may give an empty string, so neighbouring pieces also produce
    // line ends split across draws, such as "\r" followed by "\n".
    const auto text = [&] {
        std::string t;
        const int pieces = std::uniform_int_distribution<int>(0, 3)(random);
        for (int i = 0; i < pieces; ++i)
            t += piece();
        return t;
    };
    // Values are written between single quotes, so an apostrophe would end one early and is
    // replaced by q. Double quotes may stay.
    const auto value = [&] {
        std::string v = text();
        for (auto& c : v)
            if (c == '\'') c = 'q';
        return v;
    };
    // Names are used in list order, one per attribute, so an element never carries the same name
    // twice, which would be a fault.
    const auto attributes = [&] {
        std::string a;
        const int count = std::uniform_int_distribution<int>(0, 3)(random);
        const char* names[] = {"size", "action", "hashdate", "p:x"};
        for (int i = 0; i < count; ++i)
            a += pick({" ", "\n ", "\t"}) + std::string(names[i]) + pick({"=", " = "}) + "'" + value() + "'";
        return a;
    };
    // Names of the elements still open, innermost last. End tags are written from it, which keeps
    // the nesting correct.
    std::vector<std::string> open;
    xml += "<hashlist" + attributes() + ">";
    open.push_back("hashlist");
    const int steps = std::uniform_int_distribution<int>(1, 30)(random);
    for (int i = 0; i < steps; ++i) {
        // A choice whose condition fails falls through to a later branch. A draw of 1 at full
        // depth closes an element instead of opening one, and a draw of 3 with just the root open
        // writes blanks or text.
        const int what = std::uniform_int_distribution<int>(0, 9)(random);
        // With seven elements open a new one is the eighth level, which the bound still allows,
        // even when it is written as an empty element.
        if (what <= 2 && open.size() < maxDepth) {
            const auto name = pick({"hash", "path", "xxh64", "note", "n"});
            if (chance(25)) {
                xml += "<" + name + attributes() + "/>";
            } else {
                xml += "<" + name + attributes() + ">";
                open.push_back(name);
            }
        } else if (what <= 4 && open.size() > 1) {
            // The root is never closed inside the loop, because the text and CDATA that later
            // steps may add are not allowed after it.
            xml += "</" + open.back() + pick({">", " >", "\n>"});
            open.pop_back();
        } else if (what <= 6) {
            xml += chance(50) ? blank() : text();
        } else if (what == 7) {
            // No comment here holds two hyphens in a row before its end, which would be a fault.
            xml += pick({"<!---->", "<!-- x - y -->", "<?pi?>", "<?pi data?>"});
        } else {
            // References inside CDATA are plain characters, so &amp; must arrive as five
            // characters, while line ends are still made uniform.
            xml += "<![CDATA[" + pick({"", " ", "<&>", "]", "]]", "a\r\nb", "\r", "&amp;\r\n&#10;"}) + "]]>";
        }
    }
    // Closes what is left from the innermost outwards, the root last. After it only blanks and a
    // comment follow.
    while (!open.empty()) {
        xml += blank() + "</" + open.back() + ">";
        open.pop_back();
    }
    if (chance(20)) xml += blank() + "<!-- end -->";
    return xml + blank();
}

TEST(XmlReadersTest, GeneratedDocumentsAreTakenAndReadAsExpatReadsThem) {
    // A fixed seed gives the same documents on each run of the same build, so a failure can be
    // repeated.
    std::mt19937 random(122);
    for (int i = 0; i < 3000; ++i) {
        const auto xml = randomDocument(random);
        SCOPED_TRACE(testing::Message() << "document: " << testing::PrintToString(xml));
        // Requires the verdict as well as equal events: a generated document that fell to expat
        // would leave the common reader untested.
        EXPECT_TRUE(readsAsExpat(xml));
        // Ends at the first bad document, since thousands of similar reports would bury it.
        if (HasFailure()) return;
    }
}

/// What one damage may put in place of a byte.
const std::vector<std::string>& replacements() {
    // The zero byte is built by count, because the literal "\0" would convert to an empty string.
    // The high bytes include lead and continuation bytes of UTF-8, which break or alter the
    // characters around them.
    static const std::vector<std::string> bytes = {
        "<", ">", "&", ";", "\"", "'", "/", "!", "?", "]", "-", "=", "\r", "\t", "\n", " ", "x", "#",
        std::string(1, '\0'), "\x01", "\x7f", "\x80", "\xbf", "\xc3", "\xe2", "\xed", "\xef", "\xf0", "\xf4", "\xff"};
    return bytes;
}

/// Every damage of one byte: deleted, doubled or replaced.
std::vector<std::string> damagedOnce(const std::string& xml) {
    std::vector<std::string> damaged;
    // Each position yields one deletion, one doubling and up to 30 replacements. Doubling the
    // first byte of "ab" joins "a" and "ab" into "aab".
    for (std::size_t at = 0; at < xml.size(); ++at) {
        damaged.push_back(xml.substr(0, at) + xml.substr(at + 1));
        damaged.push_back(xml.substr(0, at + 1) + xml.substr(at));
        // A replacement equal to the byte already there is left out, as it would damage nothing.
        for (const auto& replacement : replacements())
            if (replacement[0] != xml[at]) damaged.push_back(xml.substr(0, at) + replacement + xml.substr(at + 1));
    }
    return damaged;
}

/// One damage of those, at random.
std::string damagedAtRandom(const std::string& xml, std::mt19937& random) {
    // The document must not be empty, or size() - 1 would wrap around to a huge bound.
    const auto at = std::uniform_int_distribution<std::size_t>(0, xml.size() - 1)(random);
    // With 30 replacements the draw runs from 0 to 31: 0 deletes, 1 doubles, and 2 to 31 pick
    // replacements 0 to 29. The byte drawn may equal the one in place, which leaves the document
    // as it was.
    const auto what = std::uniform_int_distribution<std::size_t>(0, replacements().size() + 1)(random);
    if (what == 0) return xml.substr(0, at) + xml.substr(at + 1);
    if (what == 1) return xml.substr(0, at + 1) + xml.substr(at);
    return xml.substr(0, at) + replacements()[what - 2] + xml.substr(at + 1);
}

TEST(XmlReadersTest, DamagedDocumentsReadAsExpatReadsThem) {
    const std::string documents[] = {
        "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"2.0\">\n  <hash>\n"
        "    <path size=\"10\" d='a&amp;b'>D/F\xc3\xa9.bin</path>\n    <xxh64>0123</xxh64>\n  </hash>\n"
        "  <!-- c --><?pi x?><n><![CDATA[x]]></n>\r\n  <p> </p><q>&#x41;&lt;\r\n</q>\n</hashlist>\n",
        "<a b='&#9;'>&#10;]]&gt;<c/>\t</a>",
    };
    for (const auto& document : documents) {
        // The undamaged document must be one the common reader takes, so that each damage starts
        // from input it handles itself.
        ASSERT_TRUE(readsAsExpat(document));
        for (const auto& damaged : damagedOnce(document)) {
            SCOPED_TRACE(testing::Message() << "document: " << testing::PrintToString(damaged));
            // The verdict is ignored on purpose: a digit changed to x leaves a document of the
            // common kind, while a lost bracket does not. What counts is that the comparisons
            // inside agree with expat.
            readsAsExpat(damaged);
            if (HasFailure()) return;
        }
    }
}

// Two damages can put two faults in one document, or let the second mend the first. The readers
// must then agree on which fault is reported and at which offset.
TEST(XmlReadersTest, DocumentsDamagedTwiceReadAsExpatReadsThem) {
    const std::string document = "<?xml version='1.0'?><a b='1' c=\"&lt;\">x&amp;<d/><!--e--><![CDATA[f]]></a>";
    std::mt19937 random(1220);
    for (int i = 0; i < 4000; ++i) {
        // The second position is drawn from the length left by the first damage, so it may hit the
        // same place again.
        const auto damaged = damagedAtRandom(damagedAtRandom(document, random), random);
        SCOPED_TRACE(testing::Message() << "document: " << testing::PrintToString(damaged));
        readsAsExpat(damaged);
        if (HasFailure()) return;
    }
}

} // namespace
} // namespace reelkit
