// One destination's run on its own, without a view model: its steps give
// their outcomes as values and every state and line goes to its sink.

#include "sync/SyncDestinationRun.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>

#include <sys/mount.h>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/UnicodeText.h"
#include "support/AppendOnlyFolder.h"
#include "support/TempDir.h"
#include "sync/SyncCardListing.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using State = SyncJobState;

/// Keeps what a run tells, in order.
class RecordingSink final : public SyncRunSink {
public:
    void step(SyncJobState state) override { add("step", std::move(state)); }
    void ended(SyncJobState state) override { add("ended", std::move(state)); }
    void sealing(SyncJobState state) override { add("sealing", std::move(state)); }
    // Progress is wrapped in a copying state just to fit `add`, which then drops it.
    void progress(SyncProgress progress) override { add("progress", State::Copying{std::move(progress)}); }
    void stalled(bool) override {}
    void timeline(std::shared_ptr<SyncTimeline>) override {}
    void sealWritten(std::int64_t) override {}
    void log(const std::string& line, SyncDestination::Severity) override {
        std::lock_guard lock(m_mutex);
        // Written under the lock, but the member is public and the tests read it without one, so
        // read it only after the run's call has returned.
        lines.push_back(line);
    }
    /// The states told as steps and endings, not live progress.
    std::vector<std::string> told() {
        // Returns a copy made under the lock, so the caller can go through it while the sink goes
        // on recording.
        std::lock_guard lock(m_mutex);
        return states;
    }
    std::vector<std::string> lines;

private:
    void add(const char* kind, SyncJobState state) {
        std::lock_guard lock(m_mutex);
        // Only progress is left out, since how often it comes depends on the run; sealing states
        // are kept beside steps and endings. Each entry is the kind, a blank and the pill text,
        // such as "ended Cancelled".
        if (std::string(kind) != "progress") states.push_back(std::string(kind) + " " + state.pillText());
    }
    std::mutex m_mutex;
    std::vector<std::string> states;
};

class SyncDestinationRunTest : public ::testing::Test {
protected:
    test::TempDir dir;
    RecordingSink sink;

    // Builds a job for an inline run into "RAID". The folder is not created here, so each test
    // makes it first. The source has no trailing slash, so the copy lands in "RAID/CARD".
    SyncDestinationJob job(const fs::path& card) {
        SyncDestinationJob job;
        job.sourcePath = card.string();
        job.destinationPath = (dir / "RAID").string();
        job.settings.setVerification(SyncVerification::inline_);
        job.inlineCancel = std::make_shared<InlineCancelFlag>();
        std::string error;
        // The listing is taken now, so the files of the card have to be written before `job` is
        // called. If it fails, the job is left without a listing and the error text is dropped.
        if (auto listed = SyncCardListing::take(card, error))
            job.card = std::make_shared<const SyncCardListing::Entries>(std::move(*listed));
        // The real probe is the default; tests that need another kind of drive replace it on the
        // returned job.
        job.sameName = &SyncDestinationNames::systemSameName;
        return job;
    }
};

TEST_F(SyncDestinationRunTest, AnInlineRunGoesThroughItsStepsToASealedCopy) {
    dir.write("CARD/CLIPS/A001.mov", "clip");
    dir.write("CARD/sidecar.xml", "xml");
    fs::create_directories(dir / "RAID");
    const auto state = SyncDestinationRun(job(dir / "CARD"), sink, {}).run();
    ASSERT_TRUE(state.is<State::Completed>()) << state.pillText();
    EXPECT_TRUE(state.get<State::Completed>()->seal);
    const auto told = sink.told();
    // At least the first step, something in between and the ending. The middle is left open, so a
    // new step does not break this test.
    ASSERT_GE(told.size(), 3U);
    EXPECT_EQ(told.front(), "step Checking destination\u2026");
    // The state handed back and the last one told to the sink must agree.
    EXPECT_EQ(told.back(), "ended " + state.pillText());
    EXPECT_TRUE(fs::exists(dir / "RAID" / "CARD" / "ascmhl"));
}

TEST_F(SyncDestinationRunTest, EachStepEndsTheRunOrLetsItGoOn) {
    dir.write("CARD/a.mov", "aaaa");
    dir.write("CARD/b.mov", "bb");
    fs::create_directories(dir / "RAID");
    // The steps are called one by one, so that the test can step in between the copy and the
    // reconciliation.
    SyncDestinationRun run(job(dir / "CARD"), sink, {});
    ASSERT_EQ(run.preflight(), std::nullopt);
    auto copied = run.copy();
    // `copy` gives either a `Copied` value or something that ends the run; the next step needs the
    // former, and `std::get` would throw without it.
    ASSERT_TRUE(std::holds_alternative<SyncDestinationRun::Copied>(copied));
    EXPECT_EQ(run.checkSource(std::get<SyncDestinationRun::Copied>(copied)), std::nullopt);
    // Something takes a copy away before the reconciliation: the run ends
    // there, naming it, and nothing is sealed.
    fs::remove(dir / "RAID" / "CARD" / "b.mov");
    const auto ended = run.reconcile();
    // The optional is tested before it is used: an empty one would mean the run goes on.
    ASSERT_TRUE(ended && ended->is<State::Failed>());
    EXPECT_EQ(ended->get<State::Failed>()->reason,
              "copy incomplete: 1 of the card's entries has no copy of its own under its exact name at the "
              "destination (b.mov)");
    EXPECT_EQ(sink.told().back(), "ended " + ended->pillText());
    EXPECT_FALSE(fs::exists(dir / "RAID" / "CARD" / "ascmhl"));
}

TEST_F(SyncDestinationRunTest, AProbeFolderTheDriveKeepsIsSaidAndTheRunGoesOn) {
    dir.write("CARD/Clip.MOV", "one");
    dir.write("CARD/Caf\xC3\xA9.mov", "two");
    const auto raid = dir / "RAID";
    fs::create_directories(raid);
    // The drive stops letting go of what is made in it once the name
    // probes start, after the write check.
    std::unique_ptr<test::AppendOnlyFolder> busy;
    // Makes the folder append-only on the first call and keeps it so; later calls only report
    // whether the flag took. Both probe callbacks below call it, because either may be the first
    // to run.
    const auto holding = [&] {
        if (!busy) busy = std::make_unique<test::AppendOnlyFolder>(raid);
        return busy->set();
    };
    auto given = job(dir / "CARD");
    given.holdsName = [&](const fs::path& folder, const std::string& name) -> std::optional<bool> {
        holding();
        return SyncDestinationNames::systemHoldsName(folder, name);
    };
    given.sameName = [&](const fs::path& folder, const std::string& a, const std::string& b) -> std::optional<bool> {
        holding();
        return SyncDestinationNames::systemSameName(folder, a, b);
    };
    // A trial to see whether the file system knows the flag at all. The flag is then dropped
    // again, since the preflight's write check would otherwise leave its own file behind.
    if (!holding()) GTEST_SKIP() << "this file system has no append-only flag";
    busy.reset();
    SyncDestinationRun run(given, sink, {});
    // Whatever the probes could not tell counts against the card: a
    // drive that cannot be asked is taken as blind to case and form.
    EXPECT_EQ(run.preflight(), std::nullopt);
    // Lifts the flag so that the leftovers can be removed below.
    busy.reset();
    auto left = test::namesIn(raid);
    // The card's own folder is no probe; erasing it does nothing if it is not there.
    std::erase(left, "CARD");
    ASSERT_GE(left.size(), 3U) << "at least one probe of the accent, two of case and Unicode form";
    for (const auto& name : left) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind(".reelkit-names-", 0), 0U);
        const auto said = ": the drive kept a folder made to test how it stores names, " + (raid / name).string() +
                          "; it holds nothing and can be deleted.";
        // Each leftover must be named in exactly one line. Only the end is compared, so the tag in
        // front does not matter.
        EXPECT_EQ(std::count_if(sink.lines.begin(), sink.lines.end(),
                                [&](const std::string& line) { return line.ends_with(said); }),
                  1);
        // Removing a folder this way works only if it is empty, so this also bears out the line
        // that says it holds nothing.
        fs::remove(raid / name);
    }
}

TEST_F(SyncDestinationRunTest, APreflightRefusalEndsTheRunBeforeAnythingIsWritten) {
    dir.write("CARD/Clip.MOV", "one");
    dir.write("CARD/clip.mov", "two");
    fs::create_directories(dir / "RAID");
    auto given = job(dir / "CARD");
    // Plays a case-blind drive, while the card itself has to lie on a file system that can hold
    // both "Clip.MOV" and "clip.mov".
    given.sameName = [](const fs::path&, const std::string& a, const std::string& b) -> std::optional<bool> {
        return UnicodeText::caseFolded(a) == UnicodeText::caseFolded(b);
    };
    SyncDestinationRun run(given, sink, {});
    const auto ended = run.preflight();
    ASSERT_TRUE(ended && ended->is<State::Failed>());
    EXPECT_EQ(ended->get<State::Failed>()->reason, "card names collide on this drive: Clip.MOV and clip.mov");
    EXPECT_TRUE(test::namesIn(dir / "RAID").empty());

    // The card's parent bind-mounted where the destination is, after the
    // run was requested: refused by the folders themselves, before the
    // preflight's probes are made on the card.
    {
        const auto bound = dir / "BOUND";
        fs::create_directories(bound);
        // Mounting needs rights a test run may lack, so a failure is printed and this part passed
        // over. When it works, "BOUND/CARD" is the card itself under a second path, which
        // comparing the path texts would not show.
        if (::mount(dir.path().c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) == 0) {
            auto onto = job(dir / "CARD");
            onto.destinationPath = bound.string();
            const auto before = test::namesIn(dir / "CARD");
            RecordingSink refused;
            // The mount is taken down before any assertion, because a failing one leaves the test
            // at once and the card's parent would stay mounted inside itself.
            const auto state = SyncDestinationRun(onto, refused, {}).run();
            ::umount2(bound.c_str(), MNT_DETACH);
            ASSERT_TRUE(state.is<State::Failed>()) << state.pillText();
            EXPECT_EQ(state.get<State::Failed>()->reason, "the copy would land on the source itself");
            // No new name on the card shows that the refusal came before any probe was made there.
            EXPECT_EQ(test::namesIn(dir / "CARD"), before);
        } else {
            std::cout << "no bind mount here (" << std::strerror(errno) << ")\n";
        }
    }

    // A cancel raised before the run starts ends it at once.
    RecordingSink other;
    auto cancelled = job(dir / "CARD");
    cancelled.inlineCancel->flagged = true;
    // A cancelled state without a note, and the sink hears of the ending alone, without a first
    // step.
    EXPECT_EQ(SyncDestinationRun(cancelled, other, {}).run(), State(State::Cancelled{}));
    EXPECT_EQ(other.told(), std::vector<std::string>{"ended Cancelled"});
}

} // namespace
} // namespace reelkit
