// The record of what an offload delivered where.

#include <fstream>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "sync/SyncDeliveryRecord.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;

TEST(SyncDeliveryRecordTest, ARecordIsReadBackOnlyForItsOwnFolder) {
    test::TempDir dir;
    const auto folder = dir / "records";
    SyncDeliveryRecord::Record record;
    record.destination = {"fsid:00000001", "inode:12@1.5"};
    record.source = {"uuid:1234-ABCD", "path:aa"};
    record.files = {{"Clips/A001.mov", {1000, 1700000000}}, {"CARD.xml", {12, 1700000001}}};
    // A name that is no text cannot be kept; the rest is.
    record.files.emplace(std::string("Clips/\xff.mov"), SyncDeliveryRecord::Delivered{1, 2});
    ASSERT_EQ(SyncDeliveryRecord::write(folder, record), std::nullopt);
    auto expected = record;
    expected.files.erase(std::string("Clips/\xff.mov"));
    EXPECT_EQ(SyncDeliveryRecord::read(folder, record.destination), expected);
    EXPECT_FALSE(SyncDeliveryRecord::read(folder, {"fsid:00000001", "inode:13@1.5"}));

    // What lies at its file name for another folder, or is no record.
    const auto file = SyncDeliveryRecord::fileOf(folder, record.destination);
    for (const auto* text : {"{\"version\":1,\"destination\":\"fsid:00000002 inode:12@1.5\",\"source\":\"a b\","
                             "\"files\":{}}",
                             "{\"version\":2,\"destination\":\"fsid:00000001 inode:12@1.5\",\"source\":\"a b\","
                             "\"files\":{}}",
                             "{\"version\":1,\"destination\":\"fsid:00000001 inode:12@1.5\",\"source\":\"a b\","
                             "\"files\":{\"x\":{\"size\":1.5,\"modified\":2}}}",
                             "not json"}) {
        SCOPED_TRACE(text);
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_FALSE(SyncDeliveryRecord::read(folder, record.destination));
    }
}

} // namespace
} // namespace reelkit
