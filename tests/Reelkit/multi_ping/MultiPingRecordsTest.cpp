/*
 * Checks the plain data rules behind multi ping: device records and their JSON form, host and name
 * clean-up, IPv4 addresses and ranges, and the names and addresses of a bulk add. Inputs often sit
 * in tables of cases with their expected results, run in a loop that prints the input when a row
 * fails. The address rules build on each other: an address parses strictly, a range trims its ends
 * before parsing them, and a bulk expansion passes on the range's errors.
 */
#include "multi_ping/engine/IPv4.h"
#include "multi_ping/engine/MultiPingHostValidator.h"
#include "multi_ping/model/MultiPingBulkAdd.h"
#include "multi_ping/model/MultiPingDevice.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using namespace reelkit;

namespace {

using Strings = std::vector<std::string>;

TEST(MultiPingDevice, FreshDeviceStartsWaitingAndUnequalOnAnyLiveField) {
    const auto id = Uuid::random();
    const auto device = MultiPingPresetDevice{id, "Cam A", "10.0.0.5"}.runtimeDevice();
    EXPECT_EQ(device.id, id);
    EXPECT_EQ(device.status, MultiPingStatus::waiting);
    EXPECT_EQ(device.consecutiveFailures, 0);
    // An optional counts as true once it holds a value, whatever the value, so one live field
    // already set would fail this line.
    EXPECT_FALSE(device.latencyMs || device.packetLossPercent || device.lastCheckDate
                 || device.lastSeenDate || device.lastErrorMessage || device.macAddress);

    auto withMac = device;
    withMac.macAddress = "aa:bb:cc:dd:ee:ff";
    EXPECT_NE(withMac, device);
    auto checked = device;
    checked.lastCheckDate = MultiPingDevice::Date{};
    EXPECT_NE(checked, device);
}

TEST(MultiPingDevice, StatusTextsAreExactlyTheFourLowerCaseNames) {
    for (auto status : allMultiPingStatuses) {
        EXPECT_EQ(multiPingStatusFromString(toString(status)), status);
    }
    // Matching is case-sensitive and has no fallback status: unknown text gives nothing.
    EXPECT_EQ(multiPingStatusFromString("UP"), std::nullopt);
    EXPECT_EQ(multiPingStatusFromString("offline"), std::nullopt);
}

TEST(MultiPingDevice, PresetEntryJsonNeedsAllThreeKeys) {
    const MultiPingPresetDevice entry{Uuid::random(), "Switch", "10.0.0.1"};
    const auto json = entry.toJson();
    EXPECT_EQ(json["id"], entry.id.toString());
    EXPECT_EQ(MultiPingPresetDevice::fromJson(json), entry);
    for (const char* key : {"id", "name", "host"}) {
        // Copied anew for each key, so exactly one key is absent at a time.
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW(MultiPingPresetDevice::fromJson(missing), std::exception) << key;
    }
    auto badId = json;
    badId["id"] = "not-a-uuid";
    EXPECT_THROW(MultiPingPresetDevice::fromJson(badId), std::exception);
}

TEST(MultiPingDevice, NamesLoseLineBreaksAndControlCharacters) {
    struct Case { std::string in, out; };
    // A run of breaks and control characters becomes one space. Of a colour sequence just the
    // escape byte goes; its printable rest stays. Two literals are split before the A because a
    // hex escape takes in every hex digit that follows, and A is one.
    const std::vector<Case> cases{
        {"Cam A", "Cam A"},
        {"Cam\r\nA", "Cam A"},
        {"Cam\n\n\tA", "Cam A"},
        {"Cam\x1b[31mA", "Cam [31mA"},
        {"Cam\xc2\x85" "A", "Cam A"},          // NEL
        {"Cam\xe2\x80\xa8" "A", "Cam A"},      // line separator
        {"Caméra 2", "Caméra 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanedDeviceName(c.in), c.out) << c.in;
        // A fresh device has to get the same cleaning, so that line breaks cannot enter through
        // its name.
        EXPECT_EQ(MultiPingDevice::fresh(Uuid::random(), c.in, "h").name, c.out);
    }
}

TEST(MultiPingHostValidator, RefusesEmptyOptionLikeAndControlCharacterHosts) {
    struct Case { std::string host; std::optional<std::string> message; };
    // Surrounding white space comes off before the checks, so "  -c 100" is refused for its dash
    // and " \n " counts as empty. A control character that remains refuses the host instead of
    // being removed, and DEL (0x7f) is one.
    const std::vector<Case> cases{
        {"10.0.0.5", std::nullopt},
        {" \tcamera-3.local\n", std::nullopt},
        {"", "Host is required."},
        {" \n ", "Host is required."},
        {"-f", "Host cannot begin with '-'."},
        {"  -c 100", "Host cannot begin with '-'."},
        {"cam\nera", "Host cannot contain control characters."},
        {"cam\x7f", "Host cannot contain control characters."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MultiPingHostValidator::validationMessage(c.host), c.message) << c.host;
    }
}

TEST(IPv4Address, ParsesStrictDottedQuads) {
    struct Case { std::string text; std::optional<std::uint32_t> value; };
    // An octet has one to three decimal digits and a value up to 255: 010 is ten, while 0010 is
    // refused for its length. Nothing is trimmed here, so a leading space makes the text no
    // address.
    const std::vector<Case> cases{
        {"192.168.1.10", (192u << 24) + (168u << 16) + (1u << 8) + 10u},
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"10.0.0.010", (10u << 24) + 10u},   // decimal, never octal
        {"000.0.0.1", 1u},
        {"10.0.0.0010", std::nullopt},
        {"10.0.0.256", std::nullopt},
        {"1..2.3", std::nullopt},
        {"1.2.3.4.", std::nullopt},
        {"1.2.3", std::nullopt},
        {" 10.0.0.1", std::nullopt},
        {"10.0.0.+1", std::nullopt},
        {"10.0.0.\xd9\xa1", std::nullopt},   // Arabic-Indic digit
    };
    for (const auto& c : cases) {
        const auto parsed = IPv4Address::parse(c.text);
        // Fatal, because the row's value is dereferenced below as soon as the text has parsed.
        ASSERT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->value, *c.value) << c.text;
        }
    }
    EXPECT_EQ(IPv4Address::parse("010.001.000.009")->string(), "10.1.0.9");
    EXPECT_LT(*IPv4Address::parse("9.255.255.255"), *IPv4Address::parse("10.0.0.0"));
    EXPECT_LT(*IPv4Address::parse("10.0.0.2"), *IPv4Address::parse("10.0.0.10"));
}

TEST(IPv4Range, ChecksStartEndOrderAndLimitInThatOrder) {
    using Kind = IPv4Range::RangeError::Kind;
    struct Case { std::string from, to; std::int64_t limit; std::optional<Kind> error; std::string text; };
    const std::vector<Case> cases{
        {"x", "y", 10, Kind::invalidStart, "Start host must be a complete IPv4 address."},
        {"10.0.0.1", "10.0.0", 10, Kind::invalidEnd, "End host must be a complete IPv4 address."},
        {"10.0.0.9", "10.0.0.1", 10, Kind::endBeforeStart,
         "End host must be greater than or equal to the start host."},
        {"10.0.0.0", "10.0.5.219", 1024, Kind::tooLarge, "Range is 1500 addresses; the limit is 1024."},
        {"10.0.0.1", "10.0.0.1", 0, Kind::tooLarge, "Range is 1 addresses; the limit is 0."},
        {" 10.0.0.1\n", "10.0.0.10 ", 10, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        try {
            const auto range = IPv4Range::parse(c.from, c.to, c.limit);
            EXPECT_FALSE(c.error) << c.from;
            EXPECT_EQ(range.addresses().size(), 10u);
        } catch (const IPv4Range::RangeError& error) {
            ASSERT_TRUE(c.error) << c.from;
            EXPECT_EQ(error.kind(), *c.error);
            EXPECT_EQ(error.errorDescription(), c.text);
        }
    }
    // The whole space has 2^32 addresses, one more than 32 bits can hold, so the size has to be
    // worked out in 64 bits; in 32 it would wrap to 0.
    const auto whole = IPv4Range::parse("0.0.0.0", "255.255.255.255", INT64_MAX);
    EXPECT_EQ(whole.to.value, 0xFFFFFFFFu);
}

TEST(IPv4Prefix, RecognisesThreeOctetsAndADot) {
    // The prefix keeps the octets as typed, 001 included. It is also looser than
    // IPv4Address::parse, which refuses a four-digit octet such as the 0255 below.
    EXPECT_EQ(extractIPv4Prefix(" 192.168.001.5 "), "192.168.001.");
    EXPECT_EQ(extractIPv4Prefix("0255.1.1.1"), "0255.1.1.");
    for (const char* text : {"192.168.1.", "10.0", "camera-3", "10.0.0.300"}) {
        EXPECT_EQ(extractIPv4Prefix(text), std::nullopt) << text;
    }
    // Incomplete means three octets in range, a closing dot and nothing after it, white space
    // aside.
    EXPECT_TRUE(isIncompleteIPv4Prefix("192.168.1."));
    EXPECT_TRUE(isIncompleteIPv4Prefix("  10.0.0.  "));
    for (const char* text : {"192.168.1", "192.168.", "192.168.1.5", "192.168.1.x", "192.168.256."}) {
        EXPECT_FALSE(isIncompleteIPv4Prefix(text)) << text;
    }
}

TEST(MultiPingBulkAdd, NumberAndLetterTexts) {
    const std::vector<std::pair<std::int64_t, std::string>> numbers{
        {0, "00"}, {1, "01"}, {5, "05"}, {9, "09"}, {10, "10"}, {100, "100"}, {1024, "1024"}};
    for (const auto& [n, text] : numbers) EXPECT_EQ(MultiPingBulkAdd::number(n), text);
    // Letters count as spreadsheet columns do, without a zero, so AA follows Z. 1024 = 1 * 676 +
    // 13 * 26 + 10 gives A, M, J.
    const std::vector<std::pair<std::int64_t, std::string>> letters{
        {1, "A"}, {26, "Z"}, {27, "AA"}, {28, "AB"}, {52, "AZ"}, {53, "BA"},
        {702, "ZZ"}, {703, "AAA"}, {1024, "AMJ"}};
    for (const auto& [n, text] : letters) EXPECT_EQ(MultiPingBulkAdd::letters(n), text);
}

TEST(MultiPingBulkAdd, TrailingNumber) {
    using T = MultiPingBulkAdd::TrailingNumber;
    // The parts are the text before the digits, their value and how many digits there were; the
    // value alone would lose the leading zero of 01.
    EXPECT_EQ(MultiPingBulkAdd::trailingNumber("CAM 01"), (T{"CAM ", 1, 2}));
    EXPECT_EQ(MultiPingBulkAdd::trailingNumber("Cam9"), (T{"Cam", 9, 1}));
    EXPECT_EQ(MultiPingBulkAdd::trailingNumber("123"), (T{"", 123, 3}));
    EXPECT_EQ(MultiPingBulkAdd::trailingNumber("Camera"), std::nullopt);
    // Ten digits are too long to count on from, so the name is taken as having no number.
    EXPECT_EQ(MultiPingBulkAdd::trailingNumber("CAM 1234567890"), std::nullopt);
}

TEST(MultiPingBulkAdd, NamesForEachStyle) {
    using S = MultiPingBulkNamingStyle;
    struct Case { std::string base; std::int64_t count; S style; Strings names; };
    // Automatic goes on from a trailing number at its own width, so 007 leads to 008 and 98 to
    // 100; without such a number it appends 1, 2 unpadded. The number style appends even to a base
    // that ends in digits. An empty base brings no leading space.
    const std::vector<Case> cases{
        {"CAM", 3, S::numberLetter, {"CAM 01/A", "CAM 02/B", "CAM 03/C"}},
        {"  CAM 007 ", 2, S::automatic, {"CAM 007", "CAM 008"}},
        {"CAM 98", 3, S::automatic, {"CAM 98", "CAM 99", "CAM 100"}},
        {"Cam9", 2, S::automatic, {"Cam9", "Cam10"}},
        {"Switch", 2, S::automatic, {"Switch 1", "Switch 2"}},
        {"", 2, S::letter, {"A", "B"}},
        {"CAM 05", 2, S::number, {"CAM 05 01", "CAM 05 02"}},
        {"CAM", 0, S::automatic, {}},
        {"CAM", 0, S::letter, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MultiPingBulkAdd::names(c.base, c.count, c.style), c.names) << c.base;
    }
    const auto many = MultiPingBulkAdd::names("CAM", 27, S::numberLetter);
    EXPECT_EQ(many[25], "CAM 26/Z");
    EXPECT_EQ(many[26], "CAM 27/AA");
    for (auto style : allMultiPingBulkNamingStyles) {
        EXPECT_EQ(multiPingBulkNamingStyle(rawValue(style)), style);
    }
    EXPECT_EQ(multiPingBulkNamingStyle("Auto"), std::nullopt);
}

TEST(MultiPingBulkAdd, ExpandsRangesUpTo1024Addresses) {
    const auto crossing = MultiPingBulkAdd::expand("192.168.1.250", "192.168.2.5");
    ASSERT_EQ(crossing.size(), 12u);
    EXPECT_EQ(crossing[5], "192.168.1.255");
    EXPECT_EQ(crossing[6], "192.168.2.0");
    EXPECT_EQ(MultiPingBulkAdd::expand("10.0.0.0", "10.0.3.255").size(), 1024u);
    EXPECT_EQ(MultiPingBulkAdd::expand("10.0.0.5", "10.0.0.5"), Strings{"10.0.0.5"});
    EXPECT_EQ(MultiPingBulkAdd::expand("10.0.0.010", "10.0.0.12"),
              (Strings{"10.0.0.10", "10.0.0.11", "10.0.0.12"}));
    try {
        MultiPingBulkAdd::expand("10.0.0.0", "10.0.4.0");
        FAIL();
    } catch (const IPv4Range::RangeError& error) {
        EXPECT_EQ(error, IPv4Range::RangeError(IPv4Range::RangeError::Kind::tooLarge, 1025, 1024));
    }
}

} // namespace
