#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QThreadPool>

#include "StillsPageFixture.h"
#include "design/DSButton.h"
#include "design/DSCheck.h"
#include "design/DSElidedLabel.h"
#include "design/DSInput.h"
#include "stills/page/FrameExtractOutputBar.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using test::stills::savePNG;
using test::stills::waitUntil;

TEST(FrameExtractNameExampleTest, FollowsTheSettingsAndTheSelection) {
    const auto job = [](const char* path, std::optional<PixelSize> size) {
        return std::optional<FrameExtractJob>(FrameExtractJob{Uuid::random(), path, size});
    };
    struct Case {
        const char* name;
        std::function<void(FrameExtractSettings&)> change;
        std::optional<FrameExtractJob> selected;
        const char* example;
    };
    const Case cases[] = {
        {"nothing known, preserve original",
         [](auto&) {}, std::nullopt, "\u2192 OriginalName.jpg"},
        {"nothing known, PNG", [](auto& s) { s.outputFormat = OutputFormat::png; }, std::nullopt,
         "\u2192 OriginalName.png"},
        {"bars detected per image", [](auto& s) { s.removeBars = BarRemovalMode::letterbox; }, std::nullopt,
         "\u2192 OriginalName_WxH.jpg"},
        {"bar lock", [](auto& s) {
             s.removeBars = BarRemovalMode::letterbox;
             s.barLockEnabled = true;
         },
         std::nullopt, "\u2192 OriginalName.jpg"},
        {"two-pass", [](auto& s) {
             s.removeBars = BarRemovalMode::letterbox;
             s.twoPassEnabled = true;
         },
         std::nullopt, "\u2192 OriginalName.jpg"},
        {"typed size", [](auto& s) {
             s.sourceWidth = "1920";
             s.sourceHeight = "1080";
             s.aspectInput = "2.39";
         },
         std::nullopt, "\u2192 OriginalName_1920x802.jpg"},
        {"typed size with bars per image", [](auto& s) {
             s.sourceWidth = "1920";
             s.sourceHeight = "1080";
             s.removeBars = BarRemovalMode::both;
         },
         std::nullopt, "\u2192 OriginalName_WxH.jpg"},
        {"selected still as TIFF",
         [](auto& s) {
             s.suffix = "graded";
             s.outputFormat = OutputFormat::tiff;
             s.aspectInput = "2.4";
         },
         job("/shoot/A001_C003.tif", PixelSize{1920, 1080}), "\u2192 A001_C003_graded_1920x800.tif"},
        {"spaces-only suffix, no dimensions",
         [](auto& s) {
             s.suffix = " \t ";
             s.includeDimensionsInName = false;
         },
         job("/shoot/Frame.PNG", PixelSize{640, 360}), "\u2192 Frame.png"},
        {"size not read yet: the typed size", [](auto& s) {
             s.suffix = "FrameExtract";
             s.sourceWidth = "1000";
             s.sourceHeight = "1000";
             s.aspectInput = "";
         },
         job("/shoot/still.heic", std::nullopt), "\u2192 still_FrameExtract_1000x1000.heic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameExtractSettings settings;
        settings.sourceWidth = "";
        settings.suffix = "";
        c.change(settings);
        EXPECT_EQ(frameExtractNameExample(settings, c.selected), c.example);
    }
}

TEST(FrameExtractNameExampleTest, ProcessTitleCountsReadableStills) {
    for (const auto& [count, title] : {std::pair<std::int64_t, const char*>{0, "Process 0 Images"},
                                       {1, "Process 1 Image"},
                                       {12, "Process 12 Images"}})
        EXPECT_EQ(frameExtractProcessTitle(count), title);
}

// Stills finish when the test opens the gate; names with "broken" fail.
class OutputBarProcessor {
public:
    FrameExtractResult operator()(const FrameExtractBatchItem& item, const FrameExtractSettings&) {
        gate.wait();
        FrameExtractResult result;
        result.id = item.id;
        result.sourceURL = item.url;
        result.sourceSize = item.size;
        if (item.url.filename().string().find("broken") != std::string::npos) {
            result.status = FrameExtractResult::Status::failed;
            result.message = "Could not read image: " + item.url.string();
        } else {
            result.status = FrameExtractResult::Status::ok;
            result.outputURL = item.url.parent_path() / "FrameExtract_Output" / item.url.filename();
        }
        return result;
    }
    std::shared_future<void> gate;
};

class OutputBarTest : public test::stills::StillsPageFixture {
protected:
    std::promise<void> open;
    std::unique_ptr<FrameExtractOutputBar> bar;

    void SetUp() override {
        FrameExtractViewModel::Options options;
        options.processor = OutputBarProcessor{open.get_future().share()};
        makeModel(std::move(options));
        bar = std::make_unique<FrameExtractOutputBar>(*model);
        bar->resize(1080, bar->sizeHint().height());
        bar->show();
    }
    void TearDown() override {
        try {
            open.set_value();
        } catch (const std::future_error&) {
        }
        bar.reset();
        model.reset();
    }
};

TEST_F(OutputBarTest, IdleBarShowsTheSettingsAndWritesOnlyTheUsersEdits) {
    EXPECT_EQ(bar->folderField()->value(), "FrameExtract_Output (next to each source)");
    EXPECT_FALSE(bar->clearButton()->isEnabled());
    EXPECT_EQ(bar->processButton()->text(), "Process 0 Images");
    EXPECT_FALSE(bar->processButton()->isEnabled());
    EXPECT_FALSE(bar->summaryLabel()->isVisible());
    EXPECT_FALSE(bar->revealButton()->isVisible());
    EXPECT_TRUE(bar->qualityGroup()->isVisible()) << "preserve original may write JPEG";
    EXPECT_EQ(bar->qualityPercent()->text(), "92%");
    savePNG(*bar, "stills-output-bar-idle.png");

    for (const auto& [index, quality] : {std::pair{1, true}, {2, false}, {3, false}, {0, true}}) {
        bar->formatPicker()->activated(index);
        EXPECT_EQ(bar->qualityGroup()->isVisible(), quality) << index;
    }
    bar->qualitySlider()->setValue(300);
    EXPECT_DOUBLE_EQ(model->settings().jpegQuality, 0.3);
    EXPECT_EQ(bar->qualityPercent()->text(), "30%");
    edit([](auto& s) { s.jpegQuality = 1.0; });
    EXPECT_EQ(bar->qualityPercent()->text(), "100%");

    emit bar->suffixInput()->edited("  ");
    EXPECT_EQ(model->settings().suffix, "  ");
    EXPECT_EQ(bar->nameExample()->fullText(), QString::fromUtf8("\u2192 OriginalName_1576x658.jpg"));
    bar->conflictPicker()->activated(2);
    EXPECT_EQ(model->settings().overwritePolicy, OverwritePolicy::overwrite);
    bar->dimensionsCheck()->click();
    bar->logCheck()->click();
    EXPECT_FALSE(model->settings().includeDimensionsInName);
    EXPECT_TRUE(model->settings().loggingEnabled);

    dialogs.answers.push_back(dir / "out");
    bar->browseButton()->click();
    EXPECT_EQ(bar->folderField()->value(), qs((dir / "out").string()));
    EXPECT_TRUE(bar->clearButton()->isEnabled());
    bar->clearButton()->click();
    EXPECT_TRUE(model->settings().outputFolder.empty());
}

TEST_F(OutputBarTest, RunShowsProgressThenTheSummaryAndReveal) {
    addAndSelect(letterboxed("A001.png"));
    EXPECT_EQ(bar->processButton()->text(), "Process 1 Image");
    addAndSelect(pillarboxed("A002.png"));
    EXPECT_EQ(bar->processButton()->text(), "Process 2 Images");
    ASSERT_TRUE(bar->processButton()->isEnabled());

    bar->processButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->runningGroup()->isVisible());
    EXPECT_FALSE(bar->processButton()->isVisible());
    EXPECT_FALSE(bar->summaryLabel()->isVisible());
    EXPECT_EQ(bar->progressCount()->text(), "0/2");
    EXPECT_EQ(bar->progressBar()->maximum(), 2);
    savePNG(*bar, "stills-output-bar-running.png");

    open.set_value();
    ASSERT_TRUE(waitUntil([&] { return !model->isProcessing(); }));
    EXPECT_FALSE(bar->runningGroup()->isVisible());
    EXPECT_TRUE(bar->summaryLabel()->isVisible());
    EXPECT_EQ(bar->summaryLabel()->text(), qs(*model->summary()));
    EXPECT_TRUE(bar->revealButton()->isEnabled());
    EXPECT_TRUE(bar->processButton()->isVisible());
    savePNG(*bar, "stills-output-bar-done.png");
}

TEST_F(OutputBarTest, RevealStaysDisabledWithoutOutputs) {
    open.set_value();
    addAndSelect(letterboxed("broken.png"));
    bar->processButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !model->isProcessing() && model->summary().has_value(); }));
    EXPECT_TRUE(bar->revealButton()->isVisible());
    EXPECT_FALSE(bar->revealButton()->isEnabled());
}

} // namespace
} // namespace reelkit
