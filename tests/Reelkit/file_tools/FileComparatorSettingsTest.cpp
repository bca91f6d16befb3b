#include <gtest/gtest.h>

#include "file_tools/file_comparator/FileComparatorSettings.h"
#include "platform/JsonRecord.h"

using namespace reelkit;

namespace {

std::optional<FileComparatorSettings> decode(std::string_view text) {
    return decodeRecord<FileComparatorSettings>(text);
}

} // namespace

TEST(FileComparatorSettings, ReadsMissingAndNullKeysAsDefaults) {
    EXPECT_EQ(decode("{}"), FileComparatorSettings::defaults());

    auto onlySize = decode(R"({"compare_size": false, "later_option": 3})");
    ASSERT_TRUE(onlySize);
    auto expected = FileComparatorSettings::defaults();
    expected.compareSize = false;
    EXPECT_EQ(*onlySize, expected);

    auto nullReference = decode(R"({"reference_drive": null, "skip_hidden": null})");
    ASSERT_TRUE(nullReference);
    EXPECT_EQ(*nullReference, FileComparatorSettings::defaults());
    EXPECT_FALSE(nullReference->toJson().contains("reference_drive"));
}

TEST(FileComparatorSettings, AWrongTypeFailsTheWholeRecord) {
    for (const char* text : {R"({"drive_paths": "x"})", R"({"drive_paths": ["/a", 3]})",
                             R"({"compare_size": 1})", R"({"reference_drive": true})",
                             R"({"skip_file_type_value": false})", R"({"fc_dest_logging_enabled": "yes"})",
                             R"([])", R"("text")"})
        EXPECT_FALSE(decode(text)) << text;
}

TEST(FileComparatorSettings, WritesKeysInOrderAndRoundTrips) {
    EXPECT_EQ(encodeRecord(FileComparatorSettings::defaults()),
              R"({"drive_paths":[],"compare_size":true,"compare_date":false,"compare_creation":false,)"
              R"("compare_rsync":false,"skip_hidden":true,"skip_mhl":true,"skip_file_type_enabled":false,)"
              R"("skip_file_type_value":"","fc_global_logging_enabled":false,"fc_dest_logging_enabled":false})");

    FileComparatorSettings full;
    full.drivePaths = {"/Volumes/CARD_01", "/Volumes/Day 03"};
    full.referenceDrive = "/Volumes/CARD_01";
    full.logDirectory = "/Users/dit/Logs";
    full.compareDate = full.compareCreation = full.compareRsync = true;
    full.skipFileTypeValue = ".tmp, .jpg";
    full.skipFileTypeEnabled = false;
    full.globalLoggingEnabled = full.destLoggingEnabled = true;
    EXPECT_EQ(decode(encodeRecord(full)), full);
}
