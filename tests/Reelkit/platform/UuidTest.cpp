/*
 * Checks that random identifiers carry the version and variant bits, do not repeat and survive the
 * trip to text and back, and that parsing takes just the 36-character hyphenated form. Letters of
 * either case are read, while printing gives capitals.
 */
#include "platform/Uuid.h"

#include <array>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace reelkit {
namespace {

TEST(Uuid, RandomIdentifiersAreVersionFourAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid id = Uuid::random();
        EXPECT_EQ(id.bytes()[6] >> 4, 4);          // version 4
        EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);     // RFC 4122 variant
        const std::string text = id.toString();
        EXPECT_EQ(Uuid::fromString(text), id);
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
    // Every byte outside the version and variant bits is drawn: across a
    // thousand identifiers none stays zero.
    std::array<int, 16> ored{};
    for (const auto& text : seen)
        for (std::size_t i = 0; i < 16; ++i) ored[i] |= Uuid::fromString(text)->bytes()[i];
    for (std::size_t i = 0; i < 16; ++i) {
        // Byte 6 keeps its high half at 0100, so at most 0x4F can gather; byte 8 keeps its top two
        // bits at 10, so 0xBF. A free bit stays zero in all thousand draws with chance 2^-1000, so
        // exact equality is stable.
        const int drawn = i == 6 ? 0x4F : i == 8 ? 0xBF : 0xFF;
        EXPECT_EQ(ored[i], drawn) << "byte " << i;
    }
}

TEST(Uuid, OnlyTheStandardFormIsRead) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
        {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", false},
        {"E621E1F8C36C495A93FC0C247A3E6E5F", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5G", false},
        {"E621E1F8-C36C-495A-93FC_0C247A3E6E5F", false},
        {" E621E1F8-C36C-495A-93FC-0C247A3E6E5", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Uuid::fromString(c.text).has_value(), c.valid) << c.text;
    EXPECT_EQ(Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")->toString(),
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

} // namespace
} // namespace reelkit
