/*
 * Checks how free-text camera names are cleaned up, split into words and matched to a camera.
 * Tables of input and expected output cover mappingKey and tokens; bestCamera then takes a typed
 * name with a list of id and name pairs and must give one id, or nothing when the choice is
 * missing or doubtful. The last test compares prepared and isResolution with ICU versions of the
 * same patterns, and is skipped without ICU. The tests share no state.
 */
#include <gtest/gtest.h>

#ifdef PLANNER_HAVE_ICU
#include <unicode/regex.h>
#include <unicode/unistr.h>
#endif

#include "planner/core/CardwiseCameraMatcher.h"

namespace reelkit {
namespace {

using Texts = std::vector<std::string>;
using Cameras = std::vector<std::pair<std::string, std::string>>;

TEST(CardwiseCameraMatcherTest, MappingKeys) {
    // FG is dropped only as the leading word, so "Alexa FG" keeps it and a lone "FG" leaves an
    // empty key. Literals are split after a hex escape where the next character would be read as
    // one more hex digit.
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"  alexa   mini LF ", "ALEXA MINI LF"}, {"FG Venice (s)", "VENICE"}, {"fg  Alexa 35", "ALEXA 35"},
        {"Alexa FG", "ALEXA FG"},               {"", ""},                    {"   ", ""},
        {"N/A", "N/A"},                         {"Stra\xC3\x9F" "e\tcam", "STRASSE CAM"},
        {"FG", ""},                              {"Venice\xE2\x80\x83" "2", "VENICE 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(CardwiseCameraMatcher::mappingKey(c.text), c.key) << c.text;
}

TEST(CardwiseCameraMatcherTest, Tokens) {
    // A hyphen before a letter vanishes and joins its neighbours (Mini-LF gives MINILF), while one
    // before a digit separates (FX-6 gives FX and 6). Roman numerals become digits only after MK
    // or MARK, so "I V" stays two letters.
    const struct {
        const char* text;
        Texts tokens;
    } cases[] = {
        {"Canon C300 Mk III", {"CANON", "C300", "MARK", "3"}},
        {"BMPCC 6K Pro", {"POCKET", "CINEMA", "CAMERA", "6K", "PRO"}},
        {"ARRI ALEXA Mini-LF", {"ARRI", "ALEXA", "MINILF"}},
        {"FX-6", {"FX", "6"}},
        {"R5 C", {"R5", "C"}},
        {"Mk IV", {"MARK", "4"}},
        {"Pocket 4K", {"POCKET", "CINEMA", "CAMERA", "4K"}},
        {"MKII", {"MARK", "2"}},
        {"mark 2", {"MARK", "2"}},
        {"Komodo 4.6K V.", {"KOMODO", "4.6K", "V"}},
        {"...", {}},
        {"N/A", {"N", "A"}},
        {"I V", {"I", "V"}},
        {"Venice 2 (8K)", {"VENICE", "2", "8K"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CardwiseCameraMatcher::tokens(c.text), c.tokens) << c.text;
    EXPECT_TRUE(CardwiseCameraMatcher::isResolution("4.6K"));
    EXPECT_TRUE(CardwiseCameraMatcher::isResolution("12K"));
    EXPECT_FALSE(CardwiseCameraMatcher::isResolution("K"));
    EXPECT_FALSE(CardwiseCameraMatcher::isResolution("4.K"));
    EXPECT_FALSE(CardwiseCameraMatcher::isResolution("8KX"));
    EXPECT_EQ(CardwiseCameraMatcher::makers().size(), 14u);
    EXPECT_EQ(CardwiseCameraMatcher::placeholders().size(), 12u);
}

TEST(CardwiseCameraMatcherTest, BestCamera) {
    const Cameras venice{{"cam-1", "VENICE"}, {"cam-2", "VENICE 2 (8K/6K)"}};
    EXPECT_EQ(CardwiseCameraMatcher::bestCamera("Sony Venice 2 8K", venice), "cam-2");
    const Cameras eightK{{"v8", "VENICE 2 8K"}};
    // Resolutions named on both sides must agree: 6K rules out the 8K camera, but a text naming
    // none still finds it.
    EXPECT_FALSE(CardwiseCameraMatcher::bestCamera("Venice 2 6K", eightK));
    EXPECT_EQ(CardwiseCameraMatcher::bestCamera("Venice 2", eightK), "v8");
    EXPECT_FALSE(CardwiseCameraMatcher::bestCamera("Sony", Cameras{{"s", "SONY"}}));
    EXPECT_FALSE(CardwiseCameraMatcher::bestCamera("Sony FX6", {}));
    // Both names hold the same words in another order, so neither wins, and the first in the list
    // is not taken as a default.
    const Cameras tie{{"a", "ALEXA MINI LF"}, {"b", "MINI LF ALEXA"}};
    EXPECT_FALSE(CardwiseCameraMatcher::bestCamera("ARRI Alexa Mini LF", tie));
    auto better = tie;
    better.emplace_back("c", "ALEXA MINI LF SUP");
    EXPECT_EQ(CardwiseCameraMatcher::bestCamera("ARRI Alexa Mini LF SUP", better), "c");
    // The resolution half point breaks what the words leave equal.
    // A shared resolution adds half a point; a parenthesised resolution is
    // an alias of its own and adds nothing.
    const Cameras resolutions{{"plain", "VENICE 2"}, {"six", "VENICE 2 6K"}, {"eight", "VENICE 2 8K"}};
    EXPECT_EQ(CardwiseCameraMatcher::bestCamera("Venice 2 8K", resolutions), "eight");
    // The three names share VENICE and 2 equally, so even the exact name gets no preference.
    EXPECT_FALSE(CardwiseCameraMatcher::bestCamera("Venice 2", resolutions));
    EXPECT_FALSE(CardwiseCameraMatcher::bestCamera("Venice 2 8K", Cameras{{"six", "VENICE 2 (6K)"}, {"eight", "VENICE 2 (8K)"}}));
    EXPECT_EQ(CardwiseCameraMatcher::bestCamera("FG BMPCC 6K", Cameras{{"p", "Blackmagic Pocket Cinema Camera 6K"}}), "p");
}

#ifdef PLANNER_HAVE_ICU
// Hyphens must go before the MARK step. In "C300 MK III-B" this gives IIIB, which has no word end
// after III, so MK stays unchanged; the other order would rewrite it. ICU calls do nothing once
// status holds a failure, so one check covers both steps.
std::string icuPrepared(const std::string& upper) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(upper);
    icu::RegexMatcher hyphen(u"(?<=[A-Z0-9])-(?=[A-Z])", 0, status);
    text = hyphen.reset(text).replaceAll(u"", status);
    icu::RegexMatcher mark(u"(MARK|MK)\\s*(IV|I{1,3}|\\d)\\b", 0, status);
    text = mark.reset(text).replaceAll(u" MARK $2", status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    std::string out;
    return text.toUTF8String(out);
}

bool icuResolution(const std::string& token) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(u"^\\d+(\\.\\d+)?K$", icu::UnicodeString::fromUTF8(token), 0, status);
    return matcher.matches(status);
}
#endif

// Our PCRE2 patterns and ICU's, which the matcher's patterns are written
// for, must agree, also on digits, spaces and word ends outside ASCII.
TEST(CardwiseCameraMatcherTest, PatternsAgreeWithICU) {
#ifndef PLANNER_HAVE_ICU
    GTEST_SKIP() << "ICU (libicu-dev) is not installed";
#else
    // ICU's digit and space classes cover Unicode, while PCRE2's are ASCII unless told otherwise;
    // the no-break space and Arabic digit cases would show the difference.
    const char* cases[] = {
        "ALEXA MINI-LF", "FX-6", "A-B-C", "9-X", "-A", "MKII", "MK 2", "MARK III", "MARKIII", "MK\xC2\xA0" "2",
        "MK\xE2\x80\x83IV", "MK IIII", "MK 2X", "MK 23", "MKIV2", "MK \xD9\xA3", "MK \xD9\xA3X", "C300 MK III-B",
        "MINI\xE2\x80\x91LF", "\xC3\x84-B", "MARK  I", "MK\tI",
    };
    for (const char* text : cases) {
        EXPECT_EQ(CardwiseCameraMatcher::prepared(text), icuPrepared(text)) << text;
    }
    for (const char* token : {"4K", "4.6K", "12K", "\xD9\xA4K", "4.K", "K", "4KK", "\xEF\xBC\x94K", "4,6K"}) {
        EXPECT_EQ(CardwiseCameraMatcher::isResolution(token), icuResolution(token)) << token;
    }
#endif
}

} // namespace
} // namespace reelkit
