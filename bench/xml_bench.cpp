// Reading a manifest of 100,000 files as events, as every verification
// does before it reads a file: readXmlEvents beside its two readers alone
// (the common reader's check pass and sending pass, and expat).
//
//     xml_bench [FILE] [benchmark options]
//
// FILE is read whole (a real manifest); without it a manifest of the same
// shape is made in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/XmlEventReader.h"
#include "platform/XmlReaders.h"

namespace {

using namespace reelkit;

std::string g_document;

std::string madeManifest() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"2.0\" "
                      "xmlns=\"urn:ASC:MHL:v2.0\">\n  <hashes>\n";
    char line[512];
    for (int i = 0; i < 100000; ++i) {
        std::snprintf(line, sizeof line,
                      "    <hash>\n      <path size=\"1000\" lastmodificationdate=\"2026-12-17T13:21:18+00:00\">"
                      "D%03d/F%06d.bin</path>\n      <xxh64 action=\"original\" "
                      "hashdate=\"2026-12-17T13:26:21.280321+00:00\">%016x</xxh64>\n    </hash>\n",
                      i / 1000, i, static_cast<unsigned>(i) * 2654435761u);
        xml += line;
    }
    xml += "  </hashes>\n</hashlist>\n";
    return xml;
}

/// Takes every text and attribute, as a manifest's reader takes nearly all.
class Taker final : public XmlEventHandler {
public:
    std::size_t bytes = 0;
    void startElement(std::string_view name, const XmlAttributes& attributes) override {
        bytes += name.size();
        for (const auto& [key, value] : attributes)
            bytes += key.size() + value.size();
    }
    void endElement() override { ++bytes; }
    void text(std::string_view text) override { bytes += text.size(); }
    bool wantsText() const override { return true; }
};

template <class Read> void run(benchmark::State& state, Read read) {
    for (auto _ : state) {
        Taker taker;
        read(taker);
        benchmark::DoNotOptimize(taker.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(g_document.size()));
}

constexpr int depth = 64;

void readXmlEventsWhole(benchmark::State& state) {
    run(state, [](Taker& taker) {
        readXmlEvents(g_document, taker, XmlBlankText::keepWhenWholeContent, depth);
    });
}
BENCHMARK(readXmlEventsWhole)->Unit(benchmark::kMillisecond);

void commonReader(benchmark::State& state) {
    run(state, [](Taker& taker) {
        if (!detail::readCommonXmlEvents(g_document, taker, XmlBlankText::keepWhenWholeContent, depth))
            throw std::runtime_error("not a common document");
    });
}
BENCHMARK(commonReader)->Unit(benchmark::kMillisecond);

/// The check pass alone: a document with one fault at its very end is
/// checked whole and then given up.
void commonReaderCheckOnly(benchmark::State& state) {
    const std::string broken = g_document + "<";
    for (auto _ : state) {
        Taker taker;
        benchmark::DoNotOptimize(
            detail::readCommonXmlEvents(broken, taker, XmlBlankText::keepWhenWholeContent, depth));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(broken.size()));
}
BENCHMARK(commonReaderCheckOnly)->Unit(benchmark::kMillisecond);

void expatReader(benchmark::State& state) {
    run(state, [](Taker& taker) {
        detail::readXmlEventsWithExpat(g_document, taker, XmlBlankText::keepWhenWholeContent, depth);
    });
}
BENCHMARK(expatReader)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-' && g_document.empty()) {
            std::ifstream in(argv[i], std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 1;
            }
            g_document.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            arguments.push_back(argv[i]);
        }
    }
    if (g_document.empty()) g_document = madeManifest();
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
