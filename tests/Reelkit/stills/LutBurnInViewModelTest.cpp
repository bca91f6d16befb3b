#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QUrl>

#include <fmt/format.h>

#include "Reelkit/watch/WatchTestDoubles.h"
#include "StillsTestImages.h"
#include "platform/FileManagerRevealer.h"
#include "stills/lut_burn_in/LutBurnInViewModel.h"
#include "support/EncodedText.h"
#include "support/FakeDialogService.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Engine = WatchFolderEngine;
using test::namesIn;
using test::TempDir;
using test::stills::save;

// Keeps the settings as the stills view model does and counts the writes.
class LutModelOwner final : public LutBurnInSettingsOwner {
public:
    LutBurnInSettings settings;
    int writes = 0;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> listeners;

    const LutBurnInSettings& lutBurnInSettings() const override { return settings; }
    void setLutBurnInSettings(const LutBurnInSettings& next) override {
        if (next == settings) return;
        settings = next;
        ++writes;
        for (auto& [context, changed] : listeners)
            if (context) changed();
    }
    void onLutBurnInSettingsChanged(QObject* context, std::function<void()> changed) override {
        listeners.emplace_back(context, std::move(changed));
    }
};

class LutModelRevealer final : public FileManagerRevealer {
public:
    std::vector<fs::path> files;
    bool revealFolder(const fs::path&) override { return true; }
    bool revealFile(const fs::path& file) override {
        files.push_back(file);
        return true;
    }
};

std::string lutModelCube(int edge) {
    std::string text = fmt::format("LUT_3D_SIZE {}\n", edge);
    for (int b = 0; b < edge; ++b)
        for (int g = 0; g < edge; ++g)
            for (int r = 0; r < edge; ++r)
                text += fmt::format("{} {} {}\n", 1.0 - r / double(edge - 1), g / double(edge - 1),
                                    b / double(edge - 1));
    return text;
}

class LutModelTest : public ::testing::Test {
protected:
    TempDir dir;
    LutModelOwner owner;
    test::FakeDialogService dialogs;
    std::shared_ptr<LutModelRevealer> revealer = std::make_shared<LutModelRevealer>();
    std::shared_ptr<test::ManualWatchScheduler> watchScheduler =
        std::make_shared<test::ManualWatchScheduler>();
    std::shared_ptr<test::FakeWatcher::State> watchers =
        std::make_shared<test::FakeWatcher::State>();
    std::chrono::system_clock::time_point base =
        std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
    std::unique_ptr<LutBurnInBatchRunner> runner = std::make_unique<LutBurnInBatchRunner>();
    std::unique_ptr<LutBurnInViewModel> model;

    void TearDown() override {
        model.reset();
        runner.reset();
    }

    void build() {
        LutBurnInSetup setup;
        setup.revealer = revealer;
        setup.scheduler = watchScheduler;
        setup.dataFolder = dir / "data";
        setup.watcherFactory = test::FakeWatcher::factory(watchers);
        setup.clock = [this] { return base + watchScheduler->now(); };
        setup.runner = runner.get();
        model = std::make_unique<LutBurnInViewModel>(owner, dialogs, setup);
        watchScheduler->settle();
    }

    // Runs the event loop and the watch scheduler until `done` holds; false
    // after 20 s.
    template <typename Predicate> bool settle(Predicate done) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 20'000) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            watchScheduler->settle();
        }
        return true;
    }

    bool loadLUT(const fs::path& file) {
        model->selectLUT(file);
        return settle([&] { return !model->isLoadingLUT(); });
    }

    fs::path still(const std::string& relative, QImage::Format format = QImage::Format_RGB32) {
        QImage image(16, 8, format);
        image.fill(QColor(30, 120, 200));
        fs::create_directories((dir / relative).parent_path());
        return save(image, dir / relative,
                    relative.ends_with(".png")   ? "png"
                    : relative.ends_with(".jpg") ? "jpeg"
                                                 : "tiff");
    }

    std::vector<fs::path> jobPaths() const {
        std::vector<fs::path> paths;
        for (const auto& job : model->jobs())
            paths.push_back(job.path);
        return paths;
    }

    const LutBurnInJob& job(std::size_t index) const { return model->jobs().at(index); }

    bool factsRead() {
        return settle([&] {
            return std::none_of(
                model->jobs().begin(), model->jobs().end(), [](const LutBurnInJob& job) {
                    return std::holds_alternative<LutBurnInJob::Pending>(job.status) && !job.info;
                });
        });
    }

    std::vector<std::string> watchLog() const {
        std::vector<std::string> lines;
        for (const auto& entry : model->watchEngine().log())
            lines.push_back(std::string(toString(entry.kind)) + "|" + entry.message);
        return lines;
    }

    void arrive(const std::vector<fs::path>& files) {
        std::vector<std::string> texts;
        for (const auto& file : files)
            texts.push_back(file.string());
        watchers->made.back().onChange(texts);
        watchScheduler->settle();
        for (int second = 0; second < 6; ++second) {
            watchScheduler->advance(1s);
            watchScheduler->settle();
        }
    }
};

TEST_F(LutModelTest, AddsStillsOneFolderLevelDeepAndReadsTheirFacts) {
    build();
    const auto folder = dir / "card";
    const auto a = still("card/a.tif", QImage::Format_RGBX64);
    still("card/.hidden.tif");
    const auto b = still("card/sub/b.png");
    still("card/sub/deep/c.tif");
    const auto broken = dir.write("card/broken.jpg", "not a picture");
    const auto dpx = dir.write("card/X.DPX", "dpx");
    dir.write("card/notes.txt", "notes");

    model->addPaths({folder, dir / "missing.tif"});
    // Names in the file manager's order: letters whatever their case,
    // numbers by value.
    EXPECT_EQ(jobPaths(), (std::vector<fs::path>{a, broken, b, dpx}));
    ASSERT_TRUE(factsRead());
    ASSERT_TRUE(job(0).info);
    EXPECT_EQ(job(0).detailText(), "16\u00d78 \u00b7 16-bit \u00b7 no profile");
    EXPECT_EQ(job(1).status, LutBurnInJob::Status(LutBurnInJob::Failed{"Unreadable image"}));
    EXPECT_EQ(job(1).message, std::nullopt);
    EXPECT_EQ(job(3).status, LutBurnInJob::Status(LutBurnInJob::Unsupported{}));
    EXPECT_EQ(job(3).info, std::nullopt);

    // Listed already, also under another spelling; twice in one call counts twice.
    model->addPaths({dir / "card" / "." / "a.tif", dir / "notes.txt"});
    EXPECT_EQ(model->jobs().size(), 4u);
    const auto c = still("c.jpg");
    model->addPaths({c, c});
    EXPECT_EQ(model->jobs().size(), 6u);
    EXPECT_EQ(model->processableJobCount(), 5);

    // Drops: local file URLs add, text alone is refused and changes nothing.
    const auto dropped = still("dropped.png");
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped.string()))});
    EXPECT_TRUE(model->handleDrop(urls));
    EXPECT_EQ(model->jobs().back().path, dropped);
    QMimeData text;
    text.setText(QString::fromStdString(dropped.string()));
    EXPECT_FALSE(model->handleDrop(text));
    EXPECT_EQ(model->jobs().size(), 7u);

    // The panel takes files and folders at once.
    dialogs.multiAnswers.push_back({dir / "card" / "sub"});
    model->addStillsViaPanel();
    EXPECT_EQ(dialogs.requests.back().title, "Add LOG Stills");
    // b.png is listed already; deep/c.tif is one level below the folder.
    EXPECT_EQ(model->jobs().size(), 8u);
    EXPECT_EQ(model->jobs().back().path, dir / "card" / "sub" / "deep" / "c.tif");

    model->removeJob(job(0).id);
    EXPECT_EQ(model->jobs().front().path, broken);
    model->clearJobs();
    EXPECT_TRUE(model->jobs().empty());
}

// However the file was saved, its title reads as typed, or the file is
// refused naming the line that does not decode: the loader hands the bytes
// to the parser, which reads them as every text from outside is read,
// UTF-16 with or without its byte-order mark included. A title whose encoding
// the reader cannot tell is refused, naming its line: nothing here shows
// the readings to choose from.
TEST_F(LutModelTest, ALUTReadsInTheEncodingItWasSavedInOrIsRefusedByLine) {
    build();
    const std::vector<std::string> lines{"# f\u00fcr Tag 3", "TITLE \"Gr\u00fcn \u2013 \u201cDay\u201d\"",
                                         "LUT_1D_SIZE 2", "0 0 0", "1 1 1"};
    for (const auto& text : test::encodedTexts(lines, 1)) {
        SCOPED_TRACE(text.encoding);
        ASSERT_TRUE(loadLUT(dir.write("look.cube", text.bytes)));
        const auto& titleLine = text.lines[1];
        const auto title = titleLine.substr(7, titleLine.rfind('"') - 7);
        if (text.mayAskAt && model->lutError()) {
            EXPECT_TRUE(model->lutError()->starts_with("The LUT file is not UTF-8 text: line " +
                                                       std::to_string(*text.mayAskAt) + " reads differently"))
                << *model->lutError();
        } else if (!text.refusedAt) {
            EXPECT_EQ(model->lutError(), std::nullopt);
            ASSERT_TRUE(model->selectedLUT());
            EXPECT_EQ(model->selectedLUT()->cube.title, title);
        } else {
            ASSERT_TRUE(model->lutError());
            EXPECT_TRUE(model->lutError()->starts_with("The LUT file is not UTF-8 text: line " +
                                                       std::to_string(*text.refusedAt) + " "))
                << *model->lutError();
        }
    }
}

TEST_F(LutModelTest, LoadsLUTsKeepingTheLastGoodOneAndTheLastRequest) {
    build();
    const auto rec709 = dir.write("ARRI_LogC4_to_Rec709.cube", lutModelCube(2));
    const auto plain = dir.write("Look.cube", "# to P3-D65\n" + lutModelCube(2));
    const auto broken = dir.write("broken.cube", "LUT_3D_SIZE 2\n0 0 0\n");

    ASSERT_TRUE(loadLUT(rec709));
    ASSERT_TRUE(model->selectedLUT());
    EXPECT_EQ(model->selectedLUT()->path, rec709);
    EXPECT_EQ(owner.settings.colorSpace, OutputColorSpace::rec709G24);
    EXPECT_EQ(owner.settings.lastLUTPath, rec709.string());

    ASSERT_TRUE(loadLUT(broken));
    EXPECT_EQ(model->lutError(),
              std::optional<std::string>("LUT table is incomplete: expected 8 rows, found 1."));
    EXPECT_EQ(model->selectedLUT()->path, rec709);
    EXPECT_EQ(owner.settings.lastLUTPath, rec709.string());

    // A manual choice holds until a new LUT is chosen; choosing the space
    // already set is no choice.
    model->setColorSpaceSelection(OutputColorSpace::rec709G24);
    EXPECT_FALSE(owner.settings.colorSpaceIsManual);
    model->setColorSpaceSelection(OutputColorSpace::sRGB);
    EXPECT_TRUE(owner.settings.colorSpaceIsManual);
    ASSERT_TRUE(loadLUT(plain));
    EXPECT_EQ(model->lutError(), std::nullopt);
    EXPECT_FALSE(owner.settings.colorSpaceIsManual);
    EXPECT_EQ(owner.settings.colorSpace, OutputColorSpace::p3D65) << "the header comment decides";

    // The last request wins, even when an earlier, larger file ends later.
    const auto large = dir.write("Large_to_Rec2020.cube", lutModelCube(33));
    model->selectLUT(large);
    model->selectLUT(rec709);
    ASSERT_TRUE(settle([&] { return !model->isLoadingLUT(); }));
    QCoreApplication::processEvents();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(model->selectedLUT()->path, rec709);
    EXPECT_EQ(owner.settings.lastLUTPath, rec709.string());
    EXPECT_EQ(owner.settings.colorSpace, OutputColorSpace::rec709G24);

    // Ten recent LUTs, newest first, one entry each.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(loadLUT(dir.write(fmt::format("look{}.cube", i), lutModelCube(2))));
    ASSERT_TRUE(loadLUT(dir / "look5.cube"));
    ASSERT_EQ(owner.settings.recentLUTPaths.size(), 10u);
    EXPECT_EQ(owner.settings.recentLUTPaths[0], (dir / "look5.cube").string());
    EXPECT_EQ(owner.settings.recentLUTPaths[1], (dir / "look10.cube").string());
    EXPECT_EQ(std::count(owner.settings.recentLUTPaths.begin(), owner.settings.recentLUTPaths.end(),
                         (dir / "look5.cube").string()),
              1);
    fs::remove(dir / "look10.cube");
    EXPECT_EQ(model->availableRecentLUTs().size(), 9u);
    EXPECT_EQ(owner.settings.recentLUTPaths.size(), 10u);

    // A file far beyond any cube is refused without being read.
    const auto huge = dir / "huge.cube";
    { std::ofstream(huge) << "LUT_3D_SIZE 2\n"; }
    fs::resize_file(huge, static_cast<std::uintmax_t>(LutBurnInViewModel::maximumLUTFileBytes) + 1);
    ASSERT_TRUE(loadLUT(huge));
    ASSERT_TRUE(model->lutError());
    EXPECT_NE(model->lutError()->find("huge.cube"), std::string::npos) << *model->lutError();
    EXPECT_EQ(model->selectedLUT()->path, dir / "look5.cube");
}

TEST_F(LutModelTest, NamesOutputsAndShowsTheOutputFolder) {
    build();
    EXPECT_EQ(model->nameExample(), "A001_C003_still_Rec709.tif");
    owner.settings.appendSuffix = false;
    owner.settings.outputFormat = OutputFormat::jpeg;
    EXPECT_EQ(model->nameExample(), "A001_C003_still.jpg");
    model->addPaths({dir.write("B001.dpx", "dpx"), still("C002.png")});
    EXPECT_EQ(model->nameExample(), "C002.jpg");

    owner.settings.outputFolder = "   ";
    EXPECT_EQ(model->outputFolderDisplay(), "DivodAzeri (next to each source)");
    dialogs.answers.push_back(dir / "out");
    model->chooseOutputFolder();
    EXPECT_EQ(model->outputFolderDisplay(), (dir / "out").string());
}

TEST_F(LutModelTest, ExportsEveryBakeableJobAndSummarises) {
    build();
    model->addPaths({still("A001.tif"), dir.write("B002.exr", "exr"),
                     dir.write("C003.jpg", "not a picture"), still("D004.png")});
    ASSERT_TRUE(factsRead());
    EXPECT_FALSE(model->canExport()) << "no LUT yet";
    model->exportAll();
    EXPECT_FALSE(model->isProcessing());
    ASSERT_TRUE(loadLUT(dir.write("look.cube", lutModelCube(2))));
    ASSERT_TRUE(model->canExport());
    owner.settings.colorSpace = OutputColorSpace::rec2100PQ;
    owner.settings.outputFormat = OutputFormat::jpeg;

    model->exportAll();
    EXPECT_TRUE(model->isProcessing());
    EXPECT_EQ(model->total(), 3);
    EXPECT_FALSE(model->canExport());
    ASSERT_TRUE(settle([&] { return !model->isProcessing(); }));
    EXPECT_EQ(model->summary(), std::optional<std::string>("Baked 2 of 3 \u00b7 1 failed"));
    EXPECT_EQ(model->progress(), 3);
    EXPECT_EQ(job(1).status, LutBurnInJob::Status(LutBurnInJob::Unsupported{}));
    EXPECT_EQ(job(2).status, LutBurnInJob::Status(LutBurnInJob::Failed{
                                 "Could not read image: " + (dir / "C003.jpg").string() +
                                 " (not a JPEG, PNG, TIFF or HEIF image)"}));
    const auto* done = std::get_if<LutBurnInJob::Done>(&job(3).status);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->output, dir / "DivodAzeri" / "D004_Rec2100PQ.jpg");
    EXPECT_EQ(job(3).message,
              std::optional<std::string>(
                  "8-bit JPEG with Rec.2100 PQ will band \u2014 use TIFF or PNG for HDR"));

    // The reveal shows the last job done in list order, past a later failure.
    model->revealLastOutput();
    EXPECT_EQ(revealer->files, std::vector<fs::path>{done->output});

    // A second run bakes them all again, the failed one included.
    model->exportAll();
    EXPECT_EQ(job(2).status, LutBurnInJob::Status(LutBurnInJob::Pending{}));
    ASSERT_TRUE(settle([&] { return !model->isProcessing(); }));
    EXPECT_EQ(namesIn(dir / "DivodAzeri").size(), 4u);

    model->clearJobs();
    EXPECT_EQ(model->summary(), std::nullopt);
    model->addPaths({dir / "B002.exr"});
    model->exportAll();
    EXPECT_EQ(model->summary(), std::optional<std::string>("No supported stills to process."));
}

TEST_F(LutModelTest, WatchBakesEachArrivalOnceAndNeverItsOwnOutputs) {
    const auto watched = dir.makeDir("watched");
    owner.settings.watch.folderPath = watched.string();
    owner.settings.watch.includeSubfolders = true;
    owner.settings.watch.intervalSeconds = 1;
    build();
    model->setWatchToggle(true);
    EXPECT_FALSE(model->watchToggle()) << "no LUT yet";
    EXPECT_FALSE(model->canStartWatching());
    ASSERT_TRUE(loadLUT(dir.write("look.cube", lutModelCube(2))));
    model->setWatchToggle(true);
    ASSERT_TRUE(model->watchToggle());
    EXPECT_TRUE(owner.settings.watch.enabled);

    const auto first = still("watched/day1/A001.tif");
    arrive({first});
    const auto output = watched / "day1" / "DivodAzeri" / "A001_Rec709.tif";
    ASSERT_TRUE(settle([&] { return model->watchEngine().processedThisSession() == 1; }))
        << fmt::format("{}", fmt::join(watchLog(), "\n"));
    EXPECT_TRUE(fs::exists(output));

    // The output lands inside the watched tree; it is never baked again.
    arrive({output, output.parent_path()});
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    watchScheduler->settle();
    EXPECT_EQ(model->watchEngine().processedThisSession(), 1);
    EXPECT_FALSE(fs::exists(output.parent_path() / "DivodAzeri"));

    // A changed setting is logged once, before the batch that uses it.
    owner.settings.jpegQuality = 0.5;
    owner.setLutBurnInSettings(owner.settings);
    arrive({still("watched/A002.tif")});
    ASSERT_TRUE(settle([&] { return model->watchEngine().processedThisSession() == 2; }));
    const auto log = watchLog();
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "info|Settings changed \u2014 applying from this batch onward"),
              1)
        << fmt::format("{}", fmt::join(log, "\n"));

    // Switching off is the user's choice and is remembered.
    model->setWatchToggle(false);
    EXPECT_FALSE(model->watchToggle());
    EXPECT_FALSE(owner.settings.watch.enabled);
    EXPECT_EQ(watchLog().back(), "info|Stopped watching");
}

TEST_F(LutModelTest, WatchLeavesAStillWhoseOutputIsAlreadyThere) {
    const auto watched = dir.makeDir("watched");
    owner.settings.watch.folderPath = watched.string();
    owner.settings.watch.intervalSeconds = 1;
    owner.settings.watch.processExistingOnStart = true;
    // Baked in an earlier launch whose history has since forgotten them.
    const auto baked = still("watched/A001.tif");
    const auto changed = still("watched/A002.tif");
    const auto output = [&](const char* name) { return watched / "DivodAzeri" / name; };
    fs::create_directories(watched / "DivodAzeri");
    fs::copy_file(baked, output("A001_Rec709.tif"));
    fs::copy_file(changed, output("A002_Rec709.tif"));
    // Changed after its export: a new still.
    fs::last_write_time(changed, fs::last_write_time(output("A002_Rec709.tif")) + 10s);
    build();
    ASSERT_TRUE(loadLUT(dir.write("look.cube", lutModelCube(2))));
    model->startWatching();
    ASSERT_TRUE(model->watchToggle());
    arrive({});
    ASSERT_TRUE(settle([&] { return model->watchEngine().processedThisSession() == 1; }))
        << fmt::format("{}", fmt::join(watchLog(), "\n"));
    const auto log = watchLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "skipped|A001.tif \u2014 already baked as A001_Rec709.tif"),
              log.end())
        << fmt::format("{}", fmt::join(log, "\n"));
    EXPECT_EQ(namesIn(watched / "DivodAzeri"),
              (std::vector<std::string>{"A001_Rec709.tif", "A002_Rec709.tif", "A002_Rec709_1.tif"}));

    // Remembered as done: a relaunch offers it no more.
    model.reset();
    build();
    ASSERT_TRUE(loadLUT(dir.write("look.cube", lutModelCube(2))));
    model->startWatching();
    arrive({});
    const auto again = watchLog();
    EXPECT_NE(std::find(again.begin(), again.end(), "skipped|A001.tif \u2014 already processed"),
              again.end())
        << fmt::format("{}", fmt::join(again, "\n"));
}

TEST_F(LutModelTest, WatchRefusesFilesInAChosenOutputFolder) {
    const auto watched = dir.makeDir("watched");
    owner.settings.watch.folderPath = watched.string();
    owner.settings.watch.intervalSeconds = 1;
    owner.settings.outputFolder = (watched / "baked").string() + "/";
    build();
    ASSERT_TRUE(loadLUT(dir.write("look.cube", lutModelCube(2))));
    model->startWatching();
    ASSERT_TRUE(model->watchToggle());
    const auto inside = still("watched/baked/A001.tif");
    arrive({inside});
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    watchScheduler->settle();
    EXPECT_EQ(model->watchEngine().processedThisSession(), 0);
    EXPECT_EQ(namesIn(watched / "baked"), std::vector<std::string>{"A001.tif"});
}

TEST_F(LutModelTest, ResumesTheWatchOnlyWhenAskedAndTheLastLUTLoads) {
    const auto watched = dir.makeDir("watched");
    const auto lut = dir.write("look.cube", lutModelCube(2));
    owner.settings.watch.folderPath = watched.string();
    owner.settings.watch.enabled = true;
    owner.settings.lastLUTPath = lut.string();

    for (const bool resume : {false, true}) {
        SCOPED_TRACE(resume);
        owner.settings.watch.resumeOnLaunch = resume;
        build();
        ASSERT_TRUE(settle([&] { return !model->isLoadingLUT(); }));
        ASSERT_TRUE(model->selectedLUT());
        EXPECT_EQ(model->watchToggle(), resume);
        EXPECT_EQ(model->isReadyToResumeWatch(), !resume);
        model.reset();
    }

    // A last LUT that no longer loads resumes nothing.
    owner.settings.lastLUTPath = dir.write("broken.cube", "LUT_3D_SIZE 2\n").string();
    build();
    ASSERT_TRUE(settle([&] { return !model->isLoadingLUT(); }));
    EXPECT_FALSE(model->watchToggle());
    EXPECT_FALSE(model->isReadyToResumeWatch());
}

} // namespace
} // namespace reelkit
