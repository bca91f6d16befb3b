// Any bytes through readXmlEvents and through expat alone, in every mode:
// the events, and the reason, offset and kind of a fault, must be the same,
// and the common reader must send nothing for a document it gives up.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/XmlEventReader.h"
#include "platform/XmlReaders.h"

namespace {

using namespace reelkit;

class Recorder final : public XmlEventHandler {
public:
    explicit Recorder(bool textOfN)
        : m_textOfN(textOfN) {}
    std::string events;
    void startElement(std::string_view name, const XmlAttributes& attributes) override {
        events += "<" + field(name);
        for (const auto& [key, value] : attributes)
            events += " " + field(key) + "=" + field(value);
        events += ">";
        m_wants = m_textOfN || name[0] != 'n';
    }
    void endElement() override { events += "</>"; }
    void text(std::string_view text) override { events += "[" + field(text) + "]"; }
    bool wantsText() const override { return m_wants; }

private:
    static std::string field(std::string_view value) { return std::to_string(value.size()) + ":" + std::string(value); }
    bool m_textOfN;
    bool m_wants = true;
};

template <class Read> std::string outcome(Read read, bool textOfN) {
    Recorder recorder(textOfN);
    try {
        read(recorder);
        return recorder.events;
    } catch (const XmlSyntaxError& error) {
        return recorder.events + " / " + error.what() + " at " + std::to_string(error.byteOffset()) + " kind " +
               std::to_string(static_cast<int>(error.kind()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    constexpr int maxDepth = 12;
    for (const auto blanks : {XmlBlankText::keep, XmlBlankText::keepWhenWholeContent}) {
        for (const bool textOfN : {true, false}) {
            const auto expat = outcome(
                [&](Recorder& r) { detail::readXmlEventsWithExpat(xml, r, blanks, maxDepth); }, textOfN);
            const auto whole = outcome([&](Recorder& r) { readXmlEvents(xml, r, blanks, maxDepth); }, textOfN);
            if (whole != expat) std::abort();
            Recorder common(textOfN);
            if (!detail::readCommonXmlEvents(xml, common, blanks, maxDepth) && !common.events.empty()) std::abort();
        }
    }
    return 0;
}
