#include "platform/XmlEventReader.h"
#include "platform/XmlReaders.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>

#include <expat.h>
#include <fmt/format.h>

namespace reelkit {
namespace {

bool isBlankText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

class ExpatReader {
public:
    ExpatReader(XmlEventHandler& handler, XmlBlankText blanks, int maxDepth)
        : m_parser(XML_ParserCreate(nullptr))
        , m_handler(handler)
        , m_blanks(blanks)
        , m_maxDepth(maxDepth) {
        if (!m_parser) throw std::bad_alloc();
        XML_SetUserData(m_parser.get(), this);
        XML_SetElementHandler(m_parser.get(), &ExpatReader::onStart, &ExpatReader::onEnd);
        XML_SetCharacterDataHandler(m_parser.get(), &ExpatReader::onCharacters);
        XML_SetCommentHandler(m_parser.get(), &ExpatReader::onComment);
        XML_SetProcessingInstructionHandler(m_parser.get(), &ExpatReader::onInstruction);
        XML_SetCdataSectionHandler(m_parser.get(), &ExpatReader::onCdataStart,
                                   &ExpatReader::onCdataEnd);
        XML_SetEntityDeclHandler(m_parser.get(), &ExpatReader::onEntityDeclaration);
        XML_SetSkippedEntityHandler(m_parser.get(), &ExpatReader::onSkippedEntity);
    }

    void read(std::string_view data) {
        // In pieces: expat takes an int length, and a stop asked for by a
        // handler takes effect at once either way. Small pieces keep expat's
        // copy of them in the processor's cache, which halves the time a
        // manifest of many files takes. A token that is not complete at the
        // end of a piece is scanned again from its start with the next one,
        // so a piece that gave no event at all (one long comment or start
        // tag) makes the next one twice as long: a hostile token of any size
        // costs a few scans of its bytes, not one per piece.
        constexpr std::size_t smallPiece = std::size_t{64} << 10;
        constexpr std::size_t largestPiece = std::size_t{1} << 30;
        std::size_t piece = smallPiece;
        std::size_t at = 0;
        do {
            const std::size_t length = std::min(piece, data.size() - at);
            const bool last = at + length == data.size();
            const std::uint64_t eventsBefore = m_events;
            if (XML_Parse(m_parser.get(), data.data() + at, static_cast<int>(length),
                          last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
                fail();
            at += length;
            piece = m_events != eventsBefore ? smallPiece : std::min(piece * 2, largestPiece);
        } while (at < data.size());
    }

private:
    struct Frame {
        bool wantsText = false;
        /// A child element or a kept text node came before.
        bool hasContent = false;
    };
    struct FreeParser {
        void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
    };

    /// Every callback comes through here, so it also counts the events.
    static ExpatReader& self(void* data) {
        auto& reader = *static_cast<ExpatReader*>(data);
        ++reader.m_events;
        return reader;
    }

    [[noreturn]] void fail() {
        if (m_failure) std::rethrow_exception(m_failure);
        const auto offset = XML_GetCurrentByteIndex(m_parser.get());
        const std::uint64_t at = offset < 0 ? 0 : static_cast<std::uint64_t>(offset);
        if (m_refusal) throw XmlSyntaxError(m_refusal->first, at, m_refusal->second);
        throw XmlSyntaxError(XML_ErrorString(XML_GetErrorCode(m_parser.get())), at);
    }

    /// Stops reading with a reason; callbacks never throw through expat.
    void stop(std::string reason, XmlSyntaxError::Kind kind = XmlSyntaxError::Kind::malformed) {
        if (!m_refusal && !m_failure) m_refusal.emplace(std::move(reason), kind);
        XML_StopParser(m_parser.get(), XML_FALSE);
    }

    template <class Step> void guarded(Step&& step) {
        if (m_failure || m_refusal) return;
        try {
            step();
        } catch (...) {
            m_failure = std::current_exception();
            XML_StopParser(m_parser.get(), XML_FALSE);
        }
    }

    /// Hands over the text gathered since the last markup, when it is a
    /// node to keep; `beforeEndTag` when the markup ending it closes the
    /// element.
    void flushText(bool beforeEndTag) {
        if (m_frames.empty() || m_text.empty()) {
            m_text.clear();
            return;
        }
        Frame& frame = m_frames.back();
        const bool keep = m_blanks == XmlBlankText::keep || !isBlankText(m_text) ||
                          (beforeEndTag && !frame.hasContent);
        if (keep) {
            frame.hasContent = true;
            m_handler.text(m_text);
        }
        m_text.clear();
    }

    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& r = self(data);
        r.guarded([&] {
            r.flushText(false);
            if (!r.m_frames.empty()) r.m_frames.back().hasContent = true;
            if (static_cast<int>(r.m_frames.size()) >= r.m_maxDepth) {
                r.stop(fmt::format("elements nest deeper than {} levels", r.m_maxDepth),
                       XmlSyntaxError::Kind::tooDeep);
                return;
            }
            r.m_attributes.clear();
            for (const XML_Char** a = attributes; a && a[0]; a += 2)
                r.m_attributes.emplace_back(a[0], a[1]);
            r.m_handler.startElement(name, r.m_attributes);
            r.m_frames.push_back({r.m_handler.wantsText(), false});
        });
    }

    static void XMLCALL onEnd(void* data, const XML_Char*) {
        auto& r = self(data);
        r.guarded([&] {
            r.flushText(true);
            r.m_handler.endElement();
            r.m_frames.pop_back();
        });
    }

    static void XMLCALL onCharacters(void* data, const XML_Char* text, int length) {
        auto& r = self(data);
        if (r.m_frames.empty() || !r.m_frames.back().wantsText) return;
        r.guarded([&] {
            (r.m_inCdata ? r.m_cdata : r.m_text).append(text, static_cast<std::size_t>(length));
        });
    }

    static void XMLCALL onComment(void* data, const XML_Char*) {
        auto& r = self(data);
        r.guarded([&] { r.flushText(false); });
    }

    static void XMLCALL onInstruction(void* data, const XML_Char*, const XML_Char*) {
        auto& r = self(data);
        r.guarded([&] { r.flushText(false); });
    }

    static void XMLCALL onCdataStart(void* data) {
        auto& r = self(data);
        r.guarded([&] {
            r.flushText(false);
            r.m_inCdata = true;
            r.m_cdata.clear();
        });
    }

    static void XMLCALL onCdataEnd(void* data) {
        auto& r = self(data);
        r.guarded([&] {
            r.m_inCdata = false;
            if (r.m_frames.empty()) return;
            r.m_frames.back().hasContent = true;
            if (r.m_frames.back().wantsText) r.m_handler.text(r.m_cdata);
            r.m_cdata.clear();
        });
    }

    static void XMLCALL onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int,
                                            const XML_Char*, const XML_Char*, const XML_Char*,
                                            const XML_Char*) {
        self(data).stop("entity declarations are not accepted",
                        XmlSyntaxError::Kind::entityDeclaration);
    }

    static void XMLCALL onSkippedEntity(void* data, const XML_Char* name, int) {
        self(data).stop(fmt::format("the entity \"{}\" is not declared", name));
    }

    std::unique_ptr<XML_ParserStruct, FreeParser> m_parser;
    XmlEventHandler& m_handler;
    XmlBlankText m_blanks;
    int m_maxDepth;
    std::vector<Frame> m_frames;
    XmlAttributes m_attributes;
    std::string m_text;
    std::string m_cdata;
    bool m_inCdata = false;
    std::uint64_t m_events = 0;
    std::exception_ptr m_failure;
    std::optional<std::pair<std::string, XmlSyntaxError::Kind>> m_refusal;
};

} // namespace

namespace detail {

void readXmlEventsWithExpat(std::string_view data, XmlEventHandler& handler, XmlBlankText blanks,
                            int maxDepth) {
    ExpatReader reader(handler, blanks, maxDepth);
    reader.read(data);
}

} // namespace detail

void readXmlEvents(std::string_view data, XmlEventHandler& handler, XmlBlankText blanks,
                   int maxDepth) {
    // Nearly every document is of the kind the common reader takes, at
    // several times expat's speed; the rest, and every fault, are expat's.
    if (!detail::readCommonXmlEvents(data, handler, blanks, maxDepth))
        detail::readXmlEventsWithExpat(data, handler, blanks, maxDepth);
}

std::string_view xmlLocalName(std::string_view name) {
    if (const auto colon = name.find(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    return name;
}

} // namespace reelkit
