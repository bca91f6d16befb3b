#include "platform/XmlReaders.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// The reader of the common document: what nearly every manifest and lens
// file is. It reads the document twice: first it only checks it, sending
// nothing and building no string, and gives up at anything it does not
// know or that is not well-formed; only when the whole document passed
// does the second pass hand it to the handler. So it never has to give up
// after the handler has seen something, and every fault (its reason, its
// offset) is named by expat, which reads what this reader gives up on.
// The two passes are one template, so that they cannot differ on where a
// piece of markup ends.

namespace reelkit::detail {
namespace {

using Byte = unsigned char;

enum ByteClass : std::uint8_t {
    nameStartByte = 1,
    nameByte = 2,
    spaceByte = 4,
    /// A byte of character data that needs no second look.
    textByte = 8,
    /// A byte of an attribute value that needs no second look (no quote).
    valueByte = 16,
    /// A byte of a comment, instruction or CDATA section that needs no
    /// second look (no '-', '?' or ']', which may end one).
    markupByte = 32,
};

constexpr std::array<std::uint8_t, 256> byteClasses() {
    std::array<std::uint8_t, 256> classes {};
    for (int c = 0; c < 256; ++c) {
        std::uint8_t flags = 0;
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter || c == '_' || c == ':') flags |= nameStartByte | nameByte;
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') flags |= nameByte;
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (space) flags |= spaceByte;
        // Controls other than the blanks are no XML characters; bytes from
        // 0x80 on are looked at as UTF-8.
        const bool plain = space || (c >= 0x20 && c < 0x80);
        if (plain && c != '<' && c != '&' && c != '>') flags |= textByte;
        if (plain && c != '<' && c != '&' && c != '"' && c != '\'') flags |= valueByte;
        if (plain && c != '-' && c != '?' && c != ']') flags |= markupByte;
        classes[static_cast<std::size_t>(c)] = flags;
    }
    return classes;
}

constexpr auto classes = byteClasses();

inline bool is(Byte c, ByteClass kind) { return (classes[c] & kind) != 0; }

bool isBlankText(std::string_view text) {
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

/// Steps over one UTF-8 sequence (its lead byte at `p` is 0x80 or above)
/// of a character XML allows; false when it is none: a stray or missing
/// continuation byte, an overlong form, a surrogate, U+FFFE, U+FFFF or
/// beyond U+10FFFF.
bool stepOverNonASCII(const Byte*& p, const Byte* end) {
    const Byte lead = *p;
    const auto left = end - p;
    const auto follows = [](Byte b) { return (b & 0xc0) == 0x80; };
    if (lead >= 0xc2 && lead <= 0xdf) {
        if (left < 2 || !follows(p[1])) return false;
        p += 2;
        return true;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        if (left < 3 || !follows(p[1]) || !follows(p[2])) return false;
        if (lead == 0xe0 && p[1] < 0xa0) return false;
        if (lead == 0xed && p[1] >= 0xa0) return false;
        if (lead == 0xef && p[1] == 0xbf && p[2] >= 0xbe) return false;
        p += 3;
        return true;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        if (left < 4 || !follows(p[1]) || !follows(p[2]) || !follows(p[3])) return false;
        if (lead == 0xf0 && p[1] < 0x90) return false;
        if (lead == 0xf4 && p[1] >= 0x90) return false;
        p += 4;
        return true;
    }
    return false;
}

bool isXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) ||
           (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

std::size_t encodeUTF8(std::uint32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xc0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3f));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xe0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out[2] = static_cast<char>(0x80 | (c & 0x3f));
        return 3;
    }
    out[0] = static_cast<char>(0xf0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out[3] = static_cast<char>(0x80 | (c & 0x3f));
    return 4;
}

int digitValue(Byte c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// The reference at `p` (its '&'): what it stands for as UTF-8 in `out`,
/// its length returned and `p` moved past the ';'. 0, `p` unmoved, for
/// anything else: a malformed reference, a character XML does not allow,
/// or an entity other than the five every document has.
std::size_t resolveReference(const Byte*& p, const Byte* end, char* out) {
    const Byte* q = p + 1;
    if (q < end && *q == '#') {
        ++q;
        const bool hex = q < end && *q == 'x';
        if (hex) ++q;
        const Byte* digits = q;
        std::uint32_t c = 0;
        for (; q < end; ++q) {
            const int digit = digitValue(*q, hex);
            if (digit < 0) break;
            c = c * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            if (c > 0x10ffff) return 0;
        }
        if (q == digits || q == end || *q != ';' || !isXmlChar(c)) return 0;
        p = q + 1;
        return encodeUTF8(c, out);
    }
    struct Named {
        std::string_view name;
        char value;
    };
    static constexpr Named named[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
    const auto left = static_cast<std::size_t>(end - q);
    for (const auto& [name, value] : named) {
        if (left >= name.size() && std::memcmp(q, name.data(), name.size()) == 0) {
            p = q + name.size();
            out[0] = value;
            return 1;
        }
    }
    return 0;
}

/// An attribute value's bytes as expat gives them: references resolved,
/// each blank, tab and line end (a "\r\n" as one) as a blank, but what a
/// reference stands for as it is.
void appendValue(const Byte* p, const Byte* end, std::string& out) {
    while (p < end) {
        const Byte c = *p;
        if (c == '&') {
            char resolved[4];
            out.append(resolved, resolveReference(p, end, resolved));
        } else if (c == '\t' || c == '\n' || c == '\r') {
            out += ' ';
            ++p;
            if (c == '\r' && p < end && *p == '\n') ++p;
        } else {
            out += static_cast<char>(c);
            ++p;
        }
    }
}

/// Character data as expat gives it: line ends ("\r\n" or a lone "\r")
/// as "\n", and references resolved unless `inCdata` (where "&amp;" is
/// what it says).
void appendText(const Byte* p, const Byte* end, bool inCdata, std::string& out) {
    while (p < end) {
        const Byte* run = p;
        while (p < end && (*p != '&' || inCdata) && *p != '\r')
            ++p;
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end) break;
        if (*p == '&') {
            char resolved[4];
            out.append(resolved, resolveReference(p, end, resolved));
        } else {
            out += '\n';
            ++p;
            if (p < end && *p == '\n') ++p;
        }
    }
}

class CommonReader {
public:
    CommonReader(std::string_view data, XmlEventHandler& handler, XmlBlankText blanks, int maxDepth)
        : m_begin(reinterpret_cast<const Byte*>(data.data()))
        , m_end(m_begin + data.size())
        , m_handler(handler)
        , m_blanks(blanks)
        , m_maxDepth(maxDepth > 0 ? static_cast<std::size_t>(maxDepth) : 0) {}

    /// Whether the whole document is well-formed and of the kind this
    /// reader takes. Nothing reaches the handler.
    bool check() { return document<false>(); }

    /// Hands the document to the handler; only after check() said yes.
    void send() { document<true>(); }

private:
    struct Frame {
        bool wantsText = false;
        /// A child element or a kept text node came before.
        bool hasContent = false;
    };
    /// An attribute value with something to resolve: where it is in
    /// m_values once the start tag is read.
    struct ResolvedValue {
        std::size_t attribute;
        std::size_t offset;
        std::size_t size;
    };

    /// More attributes in one tag are expat's: checking each name against
    /// all the others grows with their square.
    static constexpr std::size_t maxAttributes = 32;

    bool startsWith(std::string_view prefix) const {
        return static_cast<std::size_t>(m_end - m_p) >= prefix.size() &&
               std::memcmp(m_p, prefix.data(), prefix.size()) == 0;
    }

    bool skipSpaces() {
        const Byte* start = m_p;
        while (m_p < m_end && is(*m_p, spaceByte))
            ++m_p;
        return m_p != start;
    }

    /// The name at m_p, empty when none starts there.
    std::string_view name() {
        const Byte* start = m_p;
        if (m_p == m_end || !is(*m_p, nameStartByte)) return {};
        ++m_p;
        while (m_p < m_end && is(*m_p, nameByte))
            ++m_p;
        return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start)};
    }

    template <bool Send> bool document() {
        m_p = m_begin;
        if (startsWith("\xef\xbb\xbf")) m_p += 3;
        if (startsWith("<?xml") && m_end - m_p > 5 && (is(m_p[5], spaceByte) || m_p[5] == '?') &&
            !declaration())
            return false;
        if (!misc() || m_end - m_p < 2 || m_p[0] != '<' || !is(m_p[1], nameStartByte)) return false;
        if (!element<Send>()) return false;
        return misc() && m_p == m_end;
    }

    /// Only `version="1.0"`, then UTF-8 as the encoding and a standalone
    /// flag, each if it is there.
    bool declaration() {
        m_p += 5;
        const auto pseudoAttribute = [this](std::string_view name, std::initializer_list<std::string_view> values) {
            if (!startsWith(name)) return false;
            m_p += name.size();
            skipSpaces();
            if (m_p == m_end || *m_p != '=') return false;
            ++m_p;
            skipSpaces();
            if (m_p == m_end || (*m_p != '"' && *m_p != '\'')) return false;
            const Byte quote = *m_p++;
            for (const auto value : values) {
                if (startsWith(value) && m_end - m_p > static_cast<std::ptrdiff_t>(value.size()) &&
                    m_p[value.size()] == quote) {
                    m_p += value.size() + 1;
                    return true;
                }
            }
            return false;
        };
        if (!skipSpaces() || !pseudoAttribute("version", {"1.0"})) return false;
        bool spaced = skipSpaces();
        if (spaced && startsWith("encoding")) {
            if (!pseudoAttribute("encoding", {"UTF-8", "utf-8"})) return false;
            spaced = skipSpaces();
        }
        if (spaced && startsWith("standalone")) {
            if (!pseudoAttribute("standalone", {"yes", "no"})) return false;
            skipSpaces();
        }
        if (!startsWith("?>")) return false;
        m_p += 2;
        return true;
    }

    /// Blanks, comments and processing instructions before or after the
    /// root element.
    bool misc() {
        for (;;) {
            skipSpaces();
            if (startsWith("<!--")) {
                if (!comment()) return false;
            } else if (startsWith("<?")) {
                if (!instruction()) return false;
            } else {
                return true;
            }
        }
    }

    /// The root element and all within it, m_p at its '<'. A loop, not
    /// recursion: the depth is the caller's to bound.
    template <bool Send> bool element() {
        if (!startTag<Send>()) return false;
        while (m_open.size() > 0) {
            if (!text<Send>()) return false;
            // text() stopped at a '<'.
            if (m_end - m_p < 2) return false;
            const Byte next = m_p[1];
            if (next == '/') {
                if constexpr (Send) flushText(true);
                if (!endTag<Send>()) return false;
                continue;
            }
            if constexpr (Send) flushText(false);
            if (next == '?') {
                if (!instruction()) return false;
            } else if (next != '!') {
                if (!startTag<Send>()) return false;
            } else if (startsWith("<!--")) {
                if (!comment()) return false;
            } else if (startsWith("<![CDATA[")) {
                if (!cdataSection<Send>()) return false;
            } else {
                return false;
            }
        }
        return true;
    }

    template <bool Send> bool startTag() {
        ++m_p;
        const auto elementName = name();
        if (elementName.empty()) return false;
        if constexpr (Send) {
            m_attributes.clear();
            m_resolved.clear();
            m_values.clear();
        } else {
            if (m_open.size() >= m_maxDepth) return false;
            m_attributeNames.clear();
        }
        for (;;) {
            const bool spaced = skipSpaces();
            if (m_p == m_end) return false;
            if (*m_p == '>') {
                ++m_p;
                open<Send>(elementName, false);
                return true;
            }
            if (*m_p == '/') {
                if (m_end - m_p < 2 || m_p[1] != '>') return false;
                m_p += 2;
                open<Send>(elementName, true);
                return true;
            }
            if (!spaced) return false;
            const auto attributeName = name();
            if (attributeName.empty()) return false;
            skipSpaces();
            if (m_p == m_end || *m_p != '=') return false;
            ++m_p;
            skipSpaces();
            if (m_p == m_end || (*m_p != '"' && *m_p != '\'')) return false;
            const Byte quote = *m_p++;
            const Byte* value = m_p;
            if constexpr (Send) {
                m_p = static_cast<const Byte*>(std::memchr(m_p, quote, static_cast<std::size_t>(m_end - m_p)));
                bool plain = true;
                for (const Byte* q = value; q < m_p; ++q) {
                    if (*q == '&' || *q == '\t' || *q == '\n' || *q == '\r') {
                        plain = false;
                        break;
                    }
                }
                if (plain) {
                    m_attributes.emplace_back(attributeName, std::string_view(reinterpret_cast<const char*>(value),
                                                                              static_cast<std::size_t>(m_p - value)));
                } else {
                    const auto offset = m_values.size();
                    appendValue(value, m_p, m_values);
                    m_resolved.push_back({m_attributes.size(), offset, m_values.size() - offset});
                    m_attributes.emplace_back(attributeName, std::string_view());
                }
            } else {
                if (!checkValue(quote)) return false;
                for (const auto other : m_attributeNames)
                    if (other == attributeName) return false;
                if (m_attributeNames.size() == maxAttributes) return false;
                m_attributeNames.push_back(attributeName);
            }
            ++m_p;
        }
    }

    /// Steps over an attribute value up to its closing quote.
    bool checkValue(Byte quote) {
        for (;;) {
            while (m_p < m_end && is(*m_p, valueByte))
                ++m_p;
            if (m_p == m_end) return false;
            const Byte c = *m_p;
            if (c == quote) return true;
            if (c == '"' || c == '\'') {
                ++m_p;
            } else if (c == '&') {
                char resolved[4];
                if (resolveReference(m_p, m_end, resolved) == 0) return false;
            } else if (c < 0x80 || !stepOverNonASCII(m_p, m_end)) {
                return false;
            }
        }
    }

    template <bool Send> void open(std::string_view elementName, bool empty) {
        if constexpr (Send) {
            if (!m_frames.empty()) m_frames.back().hasContent = true;
            for (const auto& resolved : m_resolved)
                m_attributes[resolved.attribute].second = std::string_view(m_values).substr(resolved.offset, resolved.size);
            m_handler.startElement(elementName, m_attributes);
            const bool wantsText = m_handler.wantsText();
            if (empty) {
                m_handler.endElement();
                return;
            }
            m_frames.push_back({wantsText, false});
        }
        if (!empty) m_open.push_back(elementName);
    }

    template <bool Send> bool endTag() {
        m_p += 2;
        const auto elementName = name();
        if constexpr (!Send) {
            if (elementName != m_open.back()) return false;
        }
        skipSpaces();
        if (m_p == m_end || *m_p != '>') return false;
        ++m_p;
        m_open.pop_back();
        if constexpr (Send) {
            m_handler.endElement();
            m_frames.pop_back();
        }
        return true;
    }

    /// Character data up to the next '<'; when sending, what of it the
    /// innermost element takes waits in m_pending for the markup after it.
    template <bool Send> bool text() {
        if constexpr (Send) {
            const Byte* start = m_p;
            m_p = static_cast<const Byte*>(std::memchr(m_p, '<', static_cast<std::size_t>(m_end - m_p)));
            if (m_p == start || !m_frames.back().wantsText) return true;
            for (const Byte* q = start; q < m_p; ++q) {
                if (*q == '&' || *q == '\r') {
                    m_text.clear();
                    appendText(start, m_p, false, m_text);
                    m_pending = m_text;
                    return true;
                }
            }
            m_pending = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(m_p - start));
            return true;
        } else {
            for (;;) {
                while (m_p < m_end && is(*m_p, textByte))
                    ++m_p;
                if (m_p == m_end) return false;
                const Byte c = *m_p;
                if (c == '<') return true;
                if (c == '&') {
                    char resolved[4];
                    if (resolveReference(m_p, m_end, resolved) == 0) return false;
                } else if (c == '>') {
                    // "]]>" ends a CDATA section, never character data. The
                    // two bytes before are text: markup ends in '>' and a
                    // reference in ';'.
                    if (m_p - m_begin >= 2 && m_p[-1] == ']' && m_p[-2] == ']') return false;
                    ++m_p;
                } else if (c < 0x80 || !stepOverNonASCII(m_p, m_end)) {
                    return false;
                }
            }
        }
    }

    /// Hands over the text gathered since the last markup, when it is a
    /// node to keep; `beforeEndTag` when the markup after it closes the
    /// element.
    void flushText(bool beforeEndTag) {
        if (m_pending.empty()) return;
        Frame& frame = m_frames.back();
        if (m_blanks == XmlBlankText::keep || !isBlankText(m_pending) || (beforeEndTag && !frame.hasContent)) {
            frame.hasContent = true;
            m_handler.text(m_pending);
        }
        m_pending = {};
    }

    /// Steps over the bytes of a comment, instruction or CDATA section up
    /// to `close` (which starts with '-', '?' or ']'); false at a byte that
    /// is no character, or at "--" that does not close a comment.
    bool markupUpTo(std::string_view close) {
        for (;;) {
            while (m_p < m_end && is(*m_p, markupByte))
                ++m_p;
            if (m_p == m_end) return false;
            const Byte c = *m_p;
            if (c == static_cast<Byte>(close[0]) && startsWith(close)) return true;
            if (c == '-' && close == "-->" && startsWith("--")) return false;
            if (c == '-' || c == '?' || c == ']') {
                ++m_p;
            } else if (c < 0x80 || !stepOverNonASCII(m_p, m_end)) {
                return false;
            }
        }
    }

    bool comment() {
        m_p += 4;
        if (!markupUpTo("-->")) return false;
        m_p += 3;
        return true;
    }

    /// A processing instruction; the declaration's target, "xml" in any
    /// case, is not one.
    bool instruction() {
        m_p += 2;
        const auto target = name();
        if (target.empty()) return false;
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
            (target[2] | 0x20) == 'l')
            return false;
        if (!skipSpaces() && !startsWith("?>")) return false;
        if (!markupUpTo("?>")) return false;
        m_p += 2;
        return true;
    }

    template <bool Send> bool cdataSection() {
        m_p += 9;
        const Byte* start = m_p;
        if (!markupUpTo("]]>")) return false;
        const Byte* end = m_p;
        m_p += 3;
        if constexpr (Send) {
            Frame& frame = m_frames.back();
            frame.hasContent = true;
            if (frame.wantsText) {
                std::string_view content(reinterpret_cast<const char*>(start), static_cast<std::size_t>(end - start));
                if (content.find('\r') != std::string_view::npos) {
                    m_text.clear();
                    appendText(start, end, true, m_text);
                    content = m_text;
                }
                m_handler.text(content);
            }
        }
        return true;
    }

    const Byte* const m_begin;
    const Byte* const m_end;
    const Byte* m_p = nullptr;
    XmlEventHandler& m_handler;
    const XmlBlankText m_blanks;
    const std::size_t m_maxDepth;
    /// The names of the open elements.
    std::vector<std::string_view> m_open;
    /// Checking: the names of the attributes of the start tag being read.
    std::vector<std::string_view> m_attributeNames;
    /// Sending: the open elements, the attributes of the start tag being
    /// read and the values among them that are no piece of the document.
    std::vector<Frame> m_frames;
    XmlAttributes m_attributes;
    std::vector<ResolvedValue> m_resolved;
    std::string m_values;
    std::string m_text;
    std::string_view m_pending;
};

} // namespace

bool readCommonXmlEvents(std::string_view data, XmlEventHandler& handler, XmlBlankText blanks,
                         int maxDepth) {
    CommonReader reader(data, handler, blanks, maxDepth);
    if (!reader.check()) return false;
    reader.send();
    return true;
}

} // namespace reelkit::detail
