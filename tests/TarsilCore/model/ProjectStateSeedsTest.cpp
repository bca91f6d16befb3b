#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "model/ProjectState.h"
#include "platform/JsonRecord.h"

namespace tarsil {
namespace {

// The state reader's fuzz corpus, read as ordinary tests: each file either
// fails with the reader's error or reads to a state that round-trips.
TEST(ProjectStateSeedsTest, EverySeedReadsWholeOrFailsCleanly) {
    const std::filesystem::path corpus = TARSIL_STATE_CORPUS_DIR;
    int files = 0, states = 0;
    for (const auto* folder : {"seeds", "crashers"}) {
        for (const auto& entry : std::filesystem::directory_iterator(corpus / folder)) {
            if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text(std::istreambuf_iterator<char>(in), {});
            ++files;
            try {
                const auto state = ProjectState::decode(text, {});
                ++states;
                for (const auto& written : {state.encodeCompact(), state.encodePretty()}) {
                    const auto back = ProjectState::decode(written, {});
                    EXPECT_EQ(back, state) << entry.path();
                    EXPECT_EQ(hashValue(back), hashValue(state)) << entry.path();
                }
            } catch (const reelkit::JsonRecordError&) {
            }
        }
    }
    EXPECT_GE(files, 8);
    EXPECT_GE(states, 4);
}

} // namespace
} // namespace tarsil
