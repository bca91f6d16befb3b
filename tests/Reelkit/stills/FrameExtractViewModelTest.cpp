#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <latch>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QUrl>

#include "StillsTestImages.h"
#include "core/ModuleID.h"
#include "core/SettingsStore.h"
#include "platform/FileManagerRevealer.h"
#include "platform/UserDefaults.h"
#include "stills/FrameExtractViewModel.h"
#include "support/FakeDialogService.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using test::TempDir;
using test::stills::barred;
using test::stills::save;

class RecordingRevealer final : public FileManagerRevealer {
public:
    std::vector<std::filesystem::path> files;
    bool revealFolder(const std::filesystem::path&) override { return true; }
    bool revealFile(const std::filesystem::path& file) override {
        files.push_back(file);
        return true;
    }
};

// Runs the event loop until `done` holds; fails the test after 20 s.
template <typename Predicate>
bool waitFor(Predicate done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20'000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

FrameExtractResult fakeResult(const FrameExtractBatchItem& item, bool ok, const std::filesystem::path& output = {}) {
    FrameExtractResult result;
    result.id = Uuid::random();
    result.sourceURL = item.url;
    result.sourceSize = item.size;
    result.status = ok ? FrameExtractResult::Status::ok : FrameExtractResult::Status::failed;
    if (ok) result.outputURL = output.empty() ? item.url.parent_path() / "out" / item.url.filename() : output;
    result.logEntry.sourcePath = item.url.string();
    result.logEntry.status = ok ? "ok" : "failed";
    result.logEntry.note = "note, with \"quotes\"";
    return result;
}

class FrameExtractViewModelTest : public ::testing::Test {
protected:
    TempDir dir;
    MemoryUserDefaults defaults;
    std::unique_ptr<SettingsStore> store =
        std::make_unique<SettingsStore>(defaults, SettingsStore::Locations{dir / "support", dir / "home"});
    test::FakeDialogService dialogs;
    std::shared_ptr<RecordingRevealer> revealer = std::make_shared<RecordingRevealer>();

    std::unique_ptr<FrameExtractViewModel> make(FrameExtractViewModel::Options options = {}) {
        options.revealer = revealer;
        return std::make_unique<FrameExtractViewModel>(*store, dialogs, std::move(options));
    }

    std::filesystem::path still(const std::string& name, int width = 64, int height = 36, int bars = 0) {
        const std::string ext = std::filesystem::path(name).extension().string();
        const char* format = (ext == ".png" || ext == ".PNG") ? "png" : (ext == ".tif" ? "tiff" : "jpeg");
        return save(barred(width, height, bars, bars), dir / name, format);
    }

    static bool sizesRead(const FrameExtractViewModel& model, std::size_t count) {
        std::size_t known = 0;
        for (const auto& job : model.jobs()) known += job.pixelSize ? 1 : 0;
        return known >= count;
    }
};

TEST_F(FrameExtractViewModelTest, AddsSupportedStillsOnce) {
    auto model = make();
    const auto jpg = still("Shots/IMG_0001.JPG");
    dir.makeDir("Shots/day1");
    dir.makeDir("Shots/folder.jpg");
    model->addFiles({jpg, dir / "Shots/still.HeIf", dir / "Shots/clip.mov", dir / "Shots/noextension",
                     dir / "Shots/folder.jpg/.."});
    ASSERT_EQ(model->jobs().size(), 2u);
    EXPECT_EQ(model->jobs()[1].url.filename(), "still.HeIf");
    EXPECT_EQ(model->selectedJobID(), model->jobs()[0].id);
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 1); }));
    EXPECT_EQ(model->jobs()[0].pixelSize, (PixelSize{64, 36}));
    EXPECT_FALSE(model->jobs()[1].pixelSize); // missing file: no size, for good
    EXPECT_EQ(model->readableJobCount(), 1);

    // Other spellings of a listed file add nothing; the selection stays.
    const auto first = model->selectedJobID();
    model->addFiles({dir / "Shots/./IMG_0001.JPG", dir / "Shots/day1/../IMG_0001.JPG"});
    EXPECT_EQ(model->jobs().size(), 2u);
    // One new file twice in one call: two jobs.
    const auto again = still("Shots/b.png");
    model->addFiles({again, again});
    EXPECT_EQ(model->jobs().size(), 4u);
    EXPECT_EQ(model->selectedJobID(), first);
}

TEST_F(FrameExtractViewModelTest, AddsAFolderInPathOrderSkippingHiddenAndSpecialFiles) {
    auto model = make();
    still("in/b/2.jpg");
    still("in/a/1.JPG");
    still("in/.hidden.jpg");
    still("in/.cache/3.jpg");
    dir.write("in/notes.txt", "x");
    ASSERT_EQ(::mkfifo((dir / "in/pipe.jpg").c_str(), 0600), 0);
    model->addFolder(dir / "in");
    ASSERT_EQ(model->jobs().size(), 2u);
    EXPECT_EQ(model->jobs()[0].url, dir / "in/a/1.JPG");
    EXPECT_EQ(model->jobs()[1].url, dir / "in/b/2.jpg");

    dialogs.answers.push_back(std::nullopt);
    model->addFolderViaPanel();
    EXPECT_EQ(dialogs.requests.back().title, "Add a Folder of Stills");
    EXPECT_EQ(model->jobs().size(), 2u);
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 2); }));
}

// Numbered stills come in their numbers' order, as a file manager lists
// them: still_9 before still_10, whatever the case of their names.
TEST_F(FrameExtractViewModelTest, AFolderOfNumberedStillsIsAddedInNumberOrder) {
    auto model = make();
    for (const char* name : {"still_10.jpg", "still_9.jpg", "Still_11.jpg", "still_1.jpg", "still_100.jpg",
                             "day 2/still_1.jpg", "day 10/still_1.jpg"})
        still(std::string("numbered/") + name);
    model->addFolder(dir / "numbered");
    std::vector<std::string> order;
    for (const auto& job : model->jobs()) order.push_back(job.url.lexically_relative(dir / "numbered").string());
    EXPECT_EQ(order, (std::vector<std::string>{"day 2/still_1.jpg", "day 10/still_1.jpg", "still_1.jpg",
                                               "still_9.jpg", "still_10.jpg", "Still_11.jpg", "still_100.jpg"}));
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 7); }));
}

TEST_F(FrameExtractViewModelTest, PanelsAndDrops) {
    auto model = make();
    const auto a = still("a.jpg");
    dialogs.multiAnswers.push_back({a, dir / "notes.txt"});
    model->addFilesViaPanel();
    EXPECT_EQ(dialogs.requests.back().title, "Add Still Images");
    EXPECT_EQ(model->jobs().size(), 1u);

    QMimeData folderDrop;
    folderDrop.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.path().string()))});
    EXPECT_TRUE(model->handleDrop(folderDrop));
    EXPECT_EQ(model->jobs().size(), 1u);
    QMimeData textDrop;
    textDrop.setText("just text");
    EXPECT_FALSE(model->handleDrop(textDrop));
    EXPECT_FALSE(model->handleDrop(QMimeData()));
    QMimeData stillDrop;
    stillDrop.setUrls({QUrl::fromLocalFile(QString::fromStdString(still("b.png").string()))});
    EXPECT_TRUE(model->handleDrop(stillDrop));
    EXPECT_EQ(model->jobs().size(), 2u);
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 2); }));
}

TEST_F(FrameExtractViewModelTest, SelectionFollowsRemovals) {
    auto model = make();
    model->addFiles({dir / "a.jpg", dir / "b.jpg", dir / "c.jpg"});
    const auto ids = std::vector{model->jobs()[0].id, model->jobs()[1].id, model->jobs()[2].id};
    model->setSelectedJobID(ids[1]);
    model->removeJob(ids[0]);
    EXPECT_EQ(model->selectedJobID(), ids[1]);
    model->removeJob(ids[1]);
    EXPECT_EQ(model->selectedJobID(), ids[2]);
    model->removeJob(ids[2]);
    EXPECT_FALSE(model->selectedJobID());
    EXPECT_FALSE(model->selectedJob());
}

TEST_F(FrameExtractViewModelTest, LateSizeOfARemovedJobIsDropped) {
    auto model = make();
    const auto gone = still("gone.jpg");
    const auto kept = still("kept.jpg", 80, 40);
    model->addFiles({gone, kept});
    model->removeJob(model->jobs()[0].id);
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 1); }));
    ASSERT_EQ(model->jobs().size(), 1u);
    EXPECT_EQ(model->jobs()[0].pixelSize, (PixelSize{80, 40}));
}

TEST_F(FrameExtractViewModelTest, MixedDimensions) {
    auto model = make();
    EXPECT_FALSE(model->hasMixedDimensions());
    model->addFiles({still("a.jpg", 64, 36), still("b.jpg", 64, 36), dir.write("bad.jpg", "not a picture")});
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 2); }));
    EXPECT_FALSE(model->hasMixedDimensions());
    EXPECT_EQ(model->readableJobCount(), 2);
    model->addFiles({still("c.tif", 128, 72)});
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 3); }));
    EXPECT_TRUE(model->hasMixedDimensions());
}

TEST_F(FrameExtractViewModelTest, SettingsAreStoredOncePerChangedField) {
    FrameExtractSettings stored;
    stored.aspectInput = "16:9";
    stored.selectedPresetID = "crop_then_resize";
    SettingsStore::write(stored, defaults, SettingsStore::moduleKey(ModuleID::frameExtract));
    const int before = defaults.writeCount();
    auto model = make();
    EXPECT_EQ(defaults.writeCount(), before);
    EXPECT_EQ(model->settings().aspectInput, "16:9");
    EXPECT_EQ(model->settings().selectedPresetID, "center_crop_to_aspect");

    model->setSettings(model->settings());
    EXPECT_EQ(defaults.writeCount(), before);
    // Two-pass is off and bars none already: only the aspect changes.
    model->applyAspectPreset(AspectRatioPreset::all()[0]);
    EXPECT_EQ(defaults.writeCount(), before + 1);
    EXPECT_EQ(model->settings().aspectInput, "4:3");
    const auto workflow = FrameExtractWorkflow::preset("two_pass_custom");
    model->applyWorkflow(*workflow);
    // The id and two-pass on; the pass fields already hold the defaults.
    EXPECT_EQ(defaults.writeCount(), before + 3);
    EXPECT_EQ(SettingsStore::read<FrameExtractSettings>(defaults, SettingsStore::moduleKey(ModuleID::frameExtract)),
              model->settings());

    model->clearOutputFolder();
    EXPECT_EQ(defaults.writeCount(), before + 3);
    dialogs.answers.push_back(dir.path());
    model->chooseOutputFolder();
    EXPECT_EQ(model->settings().outputFolder, dir.path().string());
    EXPECT_EQ(dialogs.requests.back().title, "Choose Output Folder");
    auto spaced = model->settings();
    spaced.outputFolder = "   ";
    model->setSettings(spaced);
    EXPECT_EQ(model->outputFolderDisplay(), "FrameExtract_Output (next to each source)");

    // The store's import and export go through the model.
    const auto exported = store->exportUniversalSettings("test");
    EXPECT_NE(std::find(exported.exported.begin(), exported.exported.end(), ModuleID::frameExtract),
              exported.exported.end());
}

TEST_F(FrameExtractViewModelTest, WorkflowsWriteTheirFields) {
    auto model = make();
    auto s = model->settings();
    s.aspectInput = "16:9";
    s.twoPassEnabled = true;
    s.resizeMode = ResizeMode::fitWithin;
    model->setSettings(s);

    model->applyWorkflow(*FrameExtractWorkflow::preset("center_crop_to_aspect"));
    EXPECT_FALSE(model->settings().twoPassEnabled);
    EXPECT_EQ(model->settings().aspectInput, "16:9");

    model->applyWorkflow(*FrameExtractWorkflow::preset("remove_bars_then_aspect"));
    EXPECT_EQ(model->settings().removeBars, BarRemovalMode::both);
    EXPECT_TRUE(model->settings().cropBarsToAspect);
    EXPECT_EQ(model->settings().aspectInput, "16:9");
    EXPECT_TRUE(model->barsThenAspectActive());
    EXPECT_FALSE(model->barsAspectAvailableButOff());

    model->applyWorkflow(*FrameExtractWorkflow::preset("remove_bars"));
    EXPECT_FALSE(model->settings().cropBarsToAspect);
    EXPECT_TRUE(model->barsAspectAvailableButOff());

    model->applyWorkflow(*FrameExtractWorkflow::preset("resize_only"));
    EXPECT_EQ(model->settings().aspectInput, "");
    EXPECT_EQ(model->settings().resizeMode, ResizeMode::fitWithin);
    EXPECT_EQ(model->settings().removeBars, BarRemovalMode::none);
    EXPECT_FALSE(model->barsAspectAvailableButOff());

    model->applyWorkflow(*FrameExtractWorkflow::preset("remove_bars_then_aspect"));
    EXPECT_EQ(model->settings().aspectInput, "2.39");
    EXPECT_EQ(model->settings().selectedPresetID, "remove_bars_then_aspect");

    s = model->settings();
    s.resizeMode = ResizeMode::none;
    s.pass1Width = "1";
    model->setSettings(s);
    model->applyWorkflow(*FrameExtractWorkflow::preset("resize_only"));
    EXPECT_EQ(model->settings().resizeMode, ResizeMode::exactWidth);
    model->applyWorkflow(*FrameExtractWorkflow::preset("two_pass_custom"));
    EXPECT_EQ(model->settings().pass1Width, "1577");
    EXPECT_EQ(model->settings().pass2Height, "886");
    EXPECT_TRUE(model->settings().twoPassEnabled);

    model->applyAspectPreset(AspectRatioPreset::all()[3]);
    EXPECT_FALSE(model->settings().twoPassEnabled);
    EXPECT_EQ(model->settings().aspectInput, "16:9");
    EXPECT_EQ(model->settings().selectedPresetID, "two_pass_custom");
}

TEST_F(FrameExtractViewModelTest, LockedBarCropAndManualPlan) {
    auto model = make();
    auto s = model->settings();
    s.removeBars = BarRemovalMode::letterbox;
    s.barLockEnabled = true;
    s.barLockTop = "140";
    s.barLockBottom = "141";
    s.sourceWidth = "1920";
    s.sourceHeight = "1080";
    model->setSettings(s);
    ASSERT_TRUE(model->lockedBarCrop());
    EXPECT_EQ(model->lockedBarCrop()->crop, (PixelSize{1920, 798}));
    ASSERT_TRUE(model->manualPlan());
    EXPECT_EQ(model->manualPlan()->finalSize, (PixelSize{1920, 798}));

    // A selected still whose size is not read yet falls back to the typed size.
    model->addFiles({dir / "missing.jpg"});
    EXPECT_EQ(model->lockedBarCrop()->crop, (PixelSize{1920, 798}));

    s.twoPassEnabled = true;
    model->setSettings(s);
    EXPECT_FALSE(model->lockedBarCrop());
    s.twoPassEnabled = false;
    s.sourceWidth = "";
    model->setSettings(s);
    EXPECT_FALSE(model->manualPlan());
}

TEST_F(FrameExtractViewModelTest, MeasuresBarsFromTheSelectedStill) {
    auto model = make();
    const auto letterboxed = still("letterboxed.png", 400, 200, 30);
    model->addFiles({letterboxed});
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 1); }));
    auto s = model->settings();
    s.removeBars = BarRemovalMode::letterbox;
    model->setSettings(s);
    model->measureBarLockFromSelected();
    EXPECT_TRUE(model->isMeasuringBarLock());
    ASSERT_TRUE(waitFor([&] { return !model->isMeasuringBarLock(); }));
    EXPECT_EQ(model->settings().barLockTop, "30");
    EXPECT_EQ(model->settings().barLockBottom, "30");
    EXPECT_EQ(model->settings().barLockLeft, "0");
    EXPECT_EQ(model->barLockMeasureNote(), "Measured from letterboxed.png");
    EXPECT_FALSE(model->settings().barLockEnabled);

    s = model->settings();
    s.removeBars = BarRemovalMode::none;
    model->setSettings(s);
    model->measureBarLockFromSelected();
    ASSERT_TRUE(waitFor([&] { return !model->isMeasuringBarLock(); }));
    for (const auto* trim : {&model->settings().barLockLeft, &model->settings().barLockRight,
                             &model->settings().barLockTop, &model->settings().barLockBottom})
        EXPECT_EQ(*trim, "0");
    EXPECT_EQ(model->barLockMeasureNote(), "No black bars found in letterboxed.png");
}

TEST_F(FrameExtractViewModelTest, MeasuresAHEICStill) {
    const auto png = still("src.png", 320, 180, 20);
    const auto heic = dir / "still.HeIf";
    const auto made = test::stills::runTool("heif-enc", {"-q", "95", "-o", heic.string(), png.string()});
    if (!made || made->exitCode != 0) GTEST_SKIP() << "heif-enc is not installed or cannot encode";
    auto model = make();
    model->addFiles({heic});
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 1); }));
    EXPECT_EQ(model->jobs()[0].pixelSize, (PixelSize{320, 180}));
    auto s = model->settings();
    s.removeBars = BarRemovalMode::letterbox;
    model->setSettings(s);
    model->measureBarLockFromSelected();
    ASSERT_TRUE(waitFor([&] { return !model->isMeasuringBarLock(); }));
    EXPECT_EQ(model->barLockMeasureNote(), "Measured from still.HeIf");
    EXPECT_EQ(model->settings().barLockTop, "20");
}

TEST_F(FrameExtractViewModelTest, StillsThatCannotBeDecodedGiveCouldNotRead) {
    auto model = make();
    // A PNG whose header reads but whose pixels are cut off.
    const std::string whole = test::readText(still("whole.png", 300, 200));
    const auto truncated = dir.write("truncated.png", std::string_view(whole).substr(0, whole.size() / 2));
    // A PNG declaring 100000 × 100000: its size reads, its decode is refused
    // before anything that size is allocated.
    const auto hugeFile = test::stills::pngDeclaring(dir / "huge.png", 100000);
    for (const auto& file : {truncated, hugeFile}) {
        model->clearJobs();
        model->addFiles({file});
        ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 1); })) << file;
        model->measureBarLockFromSelected();
        ASSERT_TRUE(waitFor([&] { return !model->isMeasuringBarLock(); }));
        EXPECT_EQ(model->barLockMeasureNote(), "Could not read " + file.filename().string());
    }
}

TEST_F(FrameExtractViewModelTest, ASecondPressWhileMeasuringDoesNothing) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls = 0;
    FrameExtractViewModel::Options options;
    options.measurer = [&](const std::filesystem::path&, BarRemovalMode, RoundingPolicy) -> std::optional<CropRectResult> {
        ++calls;
        released.wait();
        return FrameExtractCalculator::place({10, 10}, {10, 10}, CropAlignment::center);
    };
    auto model = make(std::move(options));
    model->addFiles({still("a.jpg")});
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 1); }));
    model->measureBarLockFromSelected();
    model->measureBarLockFromSelected();
    release.set_value();
    ASSERT_TRUE(waitFor([&] { return !model->isMeasuringBarLock(); }));
    EXPECT_EQ(calls, 1);
}

TEST_F(FrameExtractViewModelTest, BatchCountsCancelsAndSummarises) {
    std::latch firstStarted(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> processed = 0;
    FrameExtractViewModel::Options options;
    options.processor = [&](const FrameExtractBatchItem& item, const FrameExtractSettings&) {
        if (processed++ == 0) {
            firstStarted.count_down();
            released.wait();
        }
        return fakeResult(item, true);
    };
    auto model = make(std::move(options));
    model->processAll();
    EXPECT_EQ(model->summary(), "No readable images to process.");
    EXPECT_FALSE(model->isProcessing());

    model->addFiles({still("a.jpg"), still("b.jpg"), still("c.jpg"), dir.write("d.jpg", "unreadable")});
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 3); }));
    model->processAll();
    EXPECT_TRUE(model->isProcessing());
    // The unreadable still is in the run, as a failure.
    EXPECT_EQ(model->total(), 4);
    firstStarted.wait();
    model->processAll(); // ignored while running
    model->cancel();
    release.set_value();
    ASSERT_TRUE(waitFor([&] { return !model->isProcessing(); }));
    EXPECT_EQ(model->progress(), 1);
    EXPECT_EQ(model->results().size(), 1u);
    EXPECT_EQ(model->summary(), "Processed 1 of 4 (cancelled)");
    EXPECT_EQ(processed, 1);

    model->cancel(); // idle: nothing
    model->revealLastOutput();
    ASSERT_EQ(revealer->files.size(), 1u);
    EXPECT_EQ(revealer->files[0], *model->results()[0].outputURL);
}

TEST_F(FrameExtractViewModelTest, FailedStillsAreCountedAndTheBatchGoesOn) {
    FrameExtractViewModel::Options options;
    options.processor = [](const FrameExtractBatchItem& item, const FrameExtractSettings&) {
        return fakeResult(item, false);
    };
    auto model = make(std::move(options));
    model->addFiles({still("a.jpg"), still("b.jpg")});
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 2); }));
    model->processAll();
    ASSERT_TRUE(waitFor([&] { return !model->isProcessing(); }));
    EXPECT_EQ(model->summary(), "Processed 0 of 2 \u00b7 2 failed");
    model->revealLastOutput();
    EXPECT_TRUE(revealer->files.empty());
}

// A still's problem is shown on its row and in its help: a name that holds
// a line break, a terminal escape or a mark that turns text around shows
// them escaped, as every other status line does.
TEST_F(FrameExtractViewModelTest, AProblemKeepsItsFileNameOnOneLine) {
    auto model = make({});
    const auto empty = dir.write("cut\n\r\x1b[31m\u2028\u202etxt.jpg", "");
    model->addFiles({empty});
    ASSERT_TRUE(waitFor([&] { return !model->jobs().empty() && model->jobs()[0].problem; }));
    const auto& problem = *model->jobs()[0].problem;
    EXPECT_EQ(problem.message, "Could not read image: " + (dir / "cut\\n\\r\\x1B[31m\\u2028\\u202Etxt.jpg").string() +
                                   " (the file is empty)");
    EXPECT_EQ(problem.cause, "the file is empty");
}

TEST_F(FrameExtractViewModelTest, UnreadableStillsAreCountedAsFailedWithTheirReason) {
    FrameExtractViewModel::Options options;
    std::atomic<int> processed = 0;
    options.processor = [&](const FrameExtractBatchItem& item, const FrameExtractSettings&) {
        ++processed;
        return fakeResult(item, true);
    };
    auto model = make(std::move(options));
    const auto empty = dir.write("empty.jpg", "");
    const auto fifo = dir / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto text = dir.write("notes.png", "not a picture");
    model->addFiles({empty, still("a.jpg"), fifo, text});
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(model->jobs().begin(), model->jobs().end(),
                           [](const FrameExtractJob& job) { return job.pixelSize || job.problem; });
    }));
    const auto& jobs = model->jobs();
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[0].problem, (FrameExtractJob::Problem{"the file is empty",
                                                          "Could not read image: " + empty.string() + " (the file is empty)"}));
    EXPECT_FALSE(jobs[1].problem);
    EXPECT_EQ(jobs[2].problem->cause, "it is not a regular file");
    EXPECT_EQ(jobs[3].problem->message,
              "Unsupported image: " + text.string() + " (not a JPEG, PNG, TIFF or HEIF image)");
    EXPECT_EQ(model->readableJobCount(), 1);

    model->processAll();
    EXPECT_EQ(model->total(), 4);
    ASSERT_TRUE(waitFor([&] { return !model->isProcessing(); }));
    EXPECT_EQ(model->summary(), "Processed 1 of 4 \u00b7 3 failed");
    EXPECT_EQ(processed, 1) << "only the readable still reaches the engine";
    const auto& results = model->results();
    ASSERT_EQ(results.size(), 4u);
    for (std::size_t i : {0u, 2u, 3u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].sourceURL, jobs[i].url);
        EXPECT_EQ(results[i].status, FrameExtractResult::Status::failed);
        EXPECT_EQ(results[i].message, jobs[i].problem->message);
        EXPECT_FALSE(results[i].outputURL);
        EXPECT_EQ(results[i].logEntry.status, "failed");
        EXPECT_EQ(results[i].logEntry.note, jobs[i].problem->message);
        EXPECT_EQ(results[i].logEntry.sourceSize, std::nullopt);
        EXPECT_EQ(results[i].logEntry.outputPath, "");
    }
    EXPECT_EQ(results[1].status, FrameExtractResult::Status::ok);

    // With no readable still there is no run, as before.
    model->removeJob(jobs[1].id);
    model->processAll();
    EXPECT_FALSE(model->isProcessing());
    EXPECT_EQ(model->summary(), "No readable images to process.");
}

TEST_F(FrameExtractViewModelTest, LogGoesToOneFileWithOneHeader) {
    auto model = make(); // the real batch runner
    model->addFiles({still("src/a.png", 64, 36), still("src/b.png", 64, 36)});
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 2); }));
    auto s = model->settings();
    s.loggingEnabled = true;
    s.aspectInput = "";
    model->setSettings(s);

    // No output folder: the log sits beside the first output.
    model->processAll();
    ASSERT_TRUE(waitFor([&] { return !model->isProcessing(); }));
    EXPECT_EQ(model->summary(), "Processed 2 of 2");
    model->processAll();
    ASSERT_TRUE(waitFor([&] { return !model->isProcessing(); }));
    model->waitForLogWrites();
    const auto log = dir / "src/FrameExtract_Output/FrameExtract_log.csv";
    ASSERT_TRUE(std::filesystem::exists(log));

    const auto script = dir.write("read.py", "import csv,sys\n"
                                             "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                                             "print(len(rows), sum(r[0]=='timestamp' for r in rows), rows[4][10])\n");
    const auto run = test::stills::runTool("python3", {script.string(), log.string()});
    if (!run) GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(run->output, "5 1 ok\n");

    // An output folder with blanks around it: created, and the log is there.
    s.outputFolder = "  " + (dir / "chosen/deeper").string() + " \n";
    model->setSettings(s);
    model->processAll();
    ASSERT_TRUE(waitFor([&] { return !model->isProcessing(); }));
    model->waitForLogWrites();
    EXPECT_TRUE(std::filesystem::exists(dir / "chosen/deeper/FrameExtract_log.csv"));
}

// A log that cannot be written is never passed over: the batch's summary
// says so, with the reason.
TEST_F(FrameExtractViewModelTest, ALogThatCannotBeWrittenIsSaidInTheSummary) {
    auto model = make(); // the real batch runner
    model->addFiles({still("src/a.png", 64, 36)});
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 1); }));
    auto s = model->settings();
    s.loggingEnabled = true;
    s.aspectInput = "";
    s.outputFolder = (dir / "out").string();
    model->setSettings(s);
    // A folder in the log's place.
    std::filesystem::create_directories(dir / "out/FrameExtract_log.csv");
    model->processAll();
    ASSERT_TRUE(waitFor([&] { return !model->isProcessing(); }));
    model->waitForLogWrites();
    const std::string said = "Processed 1 of 1 \u00b7 the log " + (dir / "out/FrameExtract_log.csv").string() +
                             " could not be written (Is a directory)";
    EXPECT_TRUE(waitFor([&] { return model->summary() == said; })) << model->summary().value_or("(none)");
}

TEST_F(FrameExtractViewModelTest, NoOutputNoLog) {
    FrameExtractViewModel::Options options;
    options.processor = [](const FrameExtractBatchItem& item, const FrameExtractSettings&) {
        return fakeResult(item, false);
    };
    auto model = make(std::move(options));
    model->addFiles({still("src/a.jpg")});
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 1); }));
    auto s = model->settings();
    s.loggingEnabled = true;
    model->setSettings(s);
    model->processAll();
    ASSERT_TRUE(waitFor([&] { return !model->isProcessing(); }));
    model->waitForLogWrites();
    EXPECT_EQ(test::namesIn(dir / "src"), std::vector<std::string>{"a.jpg"});
}

TEST_F(FrameExtractViewModelTest, ClearingDuringABatchKeepsItRunning) {
    std::latch firstStarted(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> processed = 0;
    FrameExtractViewModel::Options options;
    options.processor = [&](const FrameExtractBatchItem& item, const FrameExtractSettings&) {
        if (processed++ == 0) {
            firstStarted.count_down();
            released.wait();
        }
        return fakeResult(item, true);
    };
    auto model = make(std::move(options));
    model->addFiles({still("a.jpg"), still("b.jpg")});
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 2); }));
    model->processAll();
    firstStarted.wait();
    model->clearJobs();
    EXPECT_TRUE(model->results().empty());
    EXPECT_TRUE(model->isProcessing());
    release.set_value();
    ASSERT_TRUE(waitFor([&] { return !model->isProcessing(); }));
    EXPECT_EQ(model->results().size(), 2u);
    EXPECT_EQ(model->summary(), "Processed 2 of 2");
}

// Quitting mid-batch or mid-measurement: the model waits for the still or
// the decode in flight and drops what it would have handed back.
TEST_F(FrameExtractViewModelTest, DestroyingMidBatchAndMidMeasurementIsClean) {
    std::latch started(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> processed = 0;
    FrameExtractViewModel::Options options;
    options.processor = [&](const FrameExtractBatchItem& item, const FrameExtractSettings&) {
        if (processed++ == 0) {
            started.count_down();
            released.wait();
        }
        return fakeResult(item, true);
    };
    options.measurer = [&](const std::filesystem::path&, BarRemovalMode, RoundingPolicy) -> std::optional<CropRectResult> {
        started.count_down();
        released.wait();
        return std::nullopt;
    };
    auto model = make(std::move(options));
    model->addFiles({still("a.jpg"), still("b.jpg"), still("c.jpg")});
    ASSERT_TRUE(waitFor([&] { return sizesRead(*model, 3); }));
    model->processAll();
    model->measureBarLockFromSelected();
    started.wait();
    std::thread releaser([&] { release.set_value(); });
    model.reset();
    releaser.join();
    EXPECT_GE(processed, 1);
    QCoreApplication::processEvents(); // late hand-backs find no model
}

} // namespace
} // namespace reelkit
