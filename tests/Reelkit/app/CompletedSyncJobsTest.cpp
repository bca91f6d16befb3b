/*
 * Runs completedSyncJobs over a table of settings and run states and compares the jobs it returns,
 * order included. Each case fills fresh settings through its setUp function, so nothing carries
 * over from the case before. States are matched to destinations by position, which is what several
 * cases are built to check.
 */
#include <gtest/gtest.h>

#include "app/CompletedSyncJobs.h"
#include "sync/SyncJobState.h"
#include "sync/SyncSettings.h"

namespace reelkit {
namespace {

using Job = TagsmithSyncImportJob;
using States = std::vector<SyncJobState>;

const SyncJobState done = SyncJobState::Completed{};
const SyncJobState withFailures = SyncJobState::CompletedWithFailures{};
const SyncJobState cancelled = SyncJobState::Cancelled{};
const SyncJobState failed = SyncJobState::Failed{"Disk full", 11};
const SyncJobState running = SyncJobState::Verifying{};

TEST(CompletedSyncJobsTest, OffersTheCompletedDestinationsOfSlotsOneAndTwo) {
    struct Case {
        const char* name;
        std::function<void(SyncSettings&)> setUp;
        // The outer index is the slot less one, the inner index the destination's place in that
        // slot's list.
        std::vector<States> states;
        std::vector<Job> expected;
    };
    const std::vector<Case> cases{
        {"a blank entry is dropped, a run with failures does not count",
         [](SyncSettings& s) {
             s.sync1Source = "/media/dit/A001";
             // The blank entry still takes up the second state. If it were dropped before the
             // matching, RAID would get that completed state in place of its own withFailures and
             // be wrongly offered.
             s.sync1Destinations = {"/media/dit/SHUTTLE/A", "  ", "/media/dit/RAID"};
         },
         {{done, done, withFailures}},
         {Job{1, "A001", {{"/media/dit/SHUTTLE/A", "A"}}}}},
        {"destinations without a state are not kept",
         [](SyncSettings& s) {
             s.sync1Source = "/media/dit/A001";
             s.sync1Destinations = {"/media/dit/X", "/media/dit/Y", "/media/dit/Z"};
         },
         {{done}},
         {Job{1, "A001", {{"/media/dit/X", "X"}}}}},
        {"a blank source gives no source name; paths are trimmed",
         [](SyncSettings& s) {
             s.sync2Source = " \n";
             // Trimming removes the outer spaces and the newline but keeps the final slash in the
             // path; the name is still B2.
             s.sync2Destinations = {" /media/dit/B2/ \n"};
         },
         {{}, {done}},
         {Job{2, std::nullopt, {{"/media/dit/B2/", "B2"}}}}},
        {"cancelled, failed and running runs do not count",
         [](SyncSettings& s) {
             s.sync1Source = "/media/dit/A001";
             // With no destination left, the slot gives no job at all, not a job with an empty
             // list.
             s.sync1Destinations = {"/a", "/b", "/c"};
         },
         {{cancelled, failed, running}},
         {}},
        {"slot 1 comes before slot 2 and slot 3 is never offered",
         [](SyncSettings& s) {
             // The final slash does not empty the source name, which is still A001.
             s.sync1Source = "/media/dit/A001/";
             s.sync1Destinations = {"/media/dit/S1"};
             s.sync2Source = "/media/dit/B001";
             s.sync2Destinations = {"", "/media/dit/S2", "/media/dit/S3"};
             s.sync3Source = "/media/dit/C001";
             s.sync3Destinations = {"/media/dit/S4"};
         },
         {{done}, {done, done, done}, {done}},
         {Job{1, "A001", {{"/media/dit/S1", "S1"}}},
          Job{2, "B001", {{"/media/dit/S2", "S2"}, {"/media/dit/S3", "S3"}}}}},
        {"no states at all", [](SyncSettings& s) { s.sync1Destinations = {"/a"}; }, {}, {}},
    };
    for (const auto& c : cases) {
        SyncSettings settings;
        c.setUp(settings);
        EXPECT_EQ(completedSyncJobs(settings, c.states), c.expected) << c.name;
    }
}

} // namespace
} // namespace reelkit
