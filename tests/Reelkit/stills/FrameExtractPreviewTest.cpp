#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <set>

#include <QSignalSpy>
#include <QThreadPool>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "StillsPageFixture.h"
#include "design/DSKV.h"
#include "design/DSTabBar.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "stills/page/FrameExtractCropPreview.h"
#include "stills/page/FrameExtractPreviewColumn.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using test::stills::pagePicture;
using test::stills::savePNG;
using test::stills::waitUntil;

// Readouts.

TEST(FrameExtractReadoutsTest, DescribeWhatTheSettingsDo) {
    using Details = std::vector<std::pair<QString, QString>>;
    const QString detected = "Output size is detected from this image's black bars. The amber box shows the region kept.";
    const QString locked =
        QString::fromUtf8("Locked bar crop \u2014 every image gets the same trims. The amber box shows the region kept.");
    const QString rounded = "Aspect crop rounded to a whole-pixel size";
    struct Case {
        const char* name;
        std::function<void(FrameExtractSettings&)> change;
        std::optional<PixelSize> selected;
        QString crop, output, aspectError;
        Details details;
        std::optional<QString> note;
        std::vector<QString> warnings;
    };
    const auto letterboxVertical = Details{{"Crop type", "Vertical crop (letterbox removal)"},
                                           {"Removed L / R", "0 / 0 px"},
                                           {"Removed T / B", "139 / 139 px"},
                                           {"Crop origin", "0, 139"}};
    const Case cases[] = {
        {"centre crop to 2.39", [](auto&) {}, std::nullopt, QString::fromUtf8("1920\u00d7802"),
         QString::fromUtf8("1920\u00d7802"), "0.00401", letterboxVertical, std::nullopt, {rounded}},
        {"bars detected per image",
         [](auto& s) { s.removeBars = BarRemovalMode::letterbox; }, std::nullopt, "per image", "per image",
         QString::fromUtf8("\u2014"), Details{{"Crop mode", "Remove letterbox"}}, detected, {}},
        {"locked bar crop",
         [](auto& s) {
             s.removeBars = BarRemovalMode::letterbox;
             s.barLockEnabled = true;
             s.barLockTop = "140";
             s.barLockBottom = "140";
         },
         std::nullopt, QString::fromUtf8("1920\u00d7800"), QString::fromUtf8("1920\u00d7800"), "0.00000",
         Details{{"Crop type", "Vertical crop (letterbox removal)"},
                 {"Removed L / R", "0 / 0 px"},
                 {"Removed T / B", "140 / 140 px"},
                 {"Crop origin", "0, 140"}},
         locked, {}},
        {"no primary crop", [](auto& s) { s.aspectInput = ""; }, std::nullopt, QString::fromUtf8("1920\u00d71080"),
         QString::fromUtf8("1920\u00d71080"), QString::fromUtf8("\u2014"), Details{{"Crop mode", "None"}},
         std::nullopt, {}},
        {"scale comes last",
         [](auto& s) {
             s.aspectInput = "2.39";
             s.resizeMode = ResizeMode::exactWidth;
             s.resizeWidth = "960";
         },
         std::nullopt, QString::fromUtf8("1920\u00d7802"), QString::fromUtf8("960\u00d7401"), "0.00401",
         [&] {
             Details details = letterboxVertical;
             details.emplace_back("Scale", "50.0%");
             return details;
         }(),
         std::nullopt, {rounded}},
        {"a crop that removes nothing", [](auto& s) { s.aspectInput = "16:9"; }, std::nullopt,
         QString::fromUtf8("1920\u00d71080"), QString::fromUtf8("1920\u00d71080"), "0.00000",
         Details{{"Crop mode", QString::fromUtf8("Center crop \u00b7 1.7778")}}, std::nullopt, {}},
        {"the selected still wins over the typed size", [](auto& s) { s.aspectInput = ""; }, PixelSize{4000, 3000},
         QString::fromUtf8("4000\u00d73000"), QString::fromUtf8("4000\u00d73000"), QString::fromUtf8("\u2014"),
         Details{{"Crop mode", "None"}}, std::nullopt, {}},
        {"warnings in order",
         [](auto& s) {
             s.removeBars = BarRemovalMode::letterbox;
             s.barLockEnabled = true;
             s.barLockTop = "140";
             s.barLockBottom = "140";
             s.resizeBeforeCrop = true;
             s.resizeMode = ResizeMode::exactWidth;
             s.resizeWidth = "960";
         },
         std::nullopt, QString::fromUtf8("1920\u00d7800"), QString::fromUtf8("960\u00d7400"), "0.00000",
         Details{{"Crop type", "Vertical crop (letterbox removal)"},
                 {"Removed L / R", "0 / 0 px"},
                 {"Removed T / B", "140 / 140 px"},
                 {"Crop origin", "0, 140"},
                 {"Scale", "50.0%"}},
         locked,
         {QString::fromUtf8("Resize before crop is ignored while the bar crop is locked \u2014 locked trims are "
                            "source pixels, so the crop runs first")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameExtractSettings settings;
        settings.sourceWidth = "1920";
        settings.sourceHeight = "1080";
        c.change(settings);
        const auto readouts = frameExtractReadouts(settings, c.selected);
        ASSERT_TRUE(readouts);
        EXPECT_EQ(readouts->crop, c.crop);
        EXPECT_EQ(readouts->output, c.output);
        EXPECT_EQ(readouts->aspectError, c.aspectError);
        EXPECT_EQ(readouts->details, c.details);
        EXPECT_EQ(readouts->barNote, c.note);
        EXPECT_EQ(readouts->warnings, c.warnings);
    }

    FrameExtractSettings unparsable;
    unparsable.sourceWidth = "1920px";
    EXPECT_FALSE(frameExtractReadouts(unparsable, std::nullopt));
    EXPECT_TRUE(frameExtractReadouts(unparsable, PixelSize{640, 360})) << "a sized still needs no typed size";
}

// The crop preview.

// Reads thumbnails with Qt, counting the reads; a file whose name holds
// "hold" waits until the test opens the gate.
class CropPreviewReader {
public:
    std::optional<QImage> operator()(const fs::path& file, int maxPixel) {
        ++reads;
        if (file.filename().string().find("hold") != std::string::npos) {
            std::unique_lock lock(m_mutex);
            m_gate.wait(lock, [this] { return m_open; });
        }
        return FrameExtractImageProcessor::thumbnail(file, maxPixel);
    }
    void open() {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_gate.notify_all();
    }
    std::atomic<int> reads = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_gate;
    bool m_open = false;
};

class CropPreviewTest : public test::stills::StillsPageFixture {
protected:
    std::shared_ptr<CropPreviewReader> reader = std::make_shared<CropPreviewReader>();
    std::unique_ptr<FrameExtractCropPreview> preview;
    std::atomic<int> measures = 0;

    void SetUp() override {
        preview = std::make_unique<FrameExtractCropPreview>(
            [reader = reader](const fs::path& file, int maxPixel) { return (*reader)(file, maxPixel); }, nullptr,
            [this](const fs::path& file, BarRemovalMode mode, RoundingPolicy rounding) {
                ++measures;
                return FrameExtractImageProcessor::measureBars(file, mode, rounding);
            });
        preview->resize(640, 400);
    }
    void TearDown() override {
        reader->open();
        preview.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    FrameExtractCropPreview::Inputs inputsFor(const fs::path& file, PixelSize size) {
        FrameExtractCropPreview::Inputs inputs;
        inputs.url = file;
        inputs.sourceSize = size;
        return inputs;
    }
    bool stored(const fs::path& file) {
        return waitUntil([&] { return preview->loadedURL() == file; });
    }
    bool measured() {
        return waitUntil([&] { return preview->detectedCrop().has_value(); });
    }
};

TEST_F(CropPreviewTest, BandLabelsNeedSixteenPointsAndARemovedPixel) {
    // A 5000 wide square source drawn 795 or 800 points wide: a 100 pixel
    // band is 15.9 or 16 points.
    struct Case {
        double view;
        std::int64_t removedTop;
        std::int64_t removedLeft;
        std::set<QString> labels;
    };
    const Case cases[] = {
        {795, 100, 0, {}},
        {800, 100, 0, {"removed 100px"}},
        {800, 100, 200, {"removed 100px", "removed 200px"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        auto inputs = inputsFor(dir / "square.png", {5000, 5000});
        CropRectResult crop;
        crop.crop = {5000 - c.removedLeft, 5000 - c.removedTop};
        crop.originX = c.removedLeft;
        crop.originY = c.removedTop;
        crop.removedLeft = c.removedLeft;
        crop.removedTop = c.removedTop;
        crop.classification = c.removedLeft ? CropClassification::both : CropClassification::vertical;
        inputs.crop = crop;
        preview->setInputs(inputs);
        const auto layout = preview->fittedLayout({c.view, c.view});
        ASSERT_TRUE(layout.cropRect);
        std::set<QString> texts;
        for (const auto& label : preview->bandLabels(layout)) texts.insert(label.text);
        EXPECT_EQ(texts, c.labels);
    }
}

TEST_F(CropPreviewTest, EffectiveCropFollowsTheBarModeTheLockAndTheChainedAspect) {
    const fs::path file = letterboxed();
    auto inputs = inputsFor(file, {640, 360});
    CropRectResult planned;
    planned.crop = {500, 360};
    planned.originX = 70;
    planned.removedLeft = planned.removedRight = 70;
    planned.classification = CropClassification::horizontal;
    inputs.crop = planned;
    preview->setInputs(inputs);
    ASSERT_TRUE(stored(file));
    EXPECT_EQ(preview->effectiveCrop(), planned) << "without bar removal the planner's crop";

    inputs.barMode = BarRemovalMode::letterbox;
    preview->setInputs(inputs);
    ASSERT_TRUE(measured());
    EXPECT_EQ(preview->effectiveCrop()->crop, (PixelSize{640, 240}));
    EXPECT_EQ(preview->effectiveCrop()->removedTop, 60);
    EXPECT_EQ(preview->effectiveCrop()->classification, CropClassification::vertical);

    CropRectResult lockedCrop = planned;
    lockedCrop.crop = {640, 300};
    lockedCrop.originX = 0;
    lockedCrop.originY = 30;
    lockedCrop.removedLeft = lockedCrop.removedRight = 0;
    lockedCrop.removedTop = lockedCrop.removedBottom = 30;
    lockedCrop.classification = CropClassification::vertical;
    inputs.lockedCrop = lockedCrop;
    preview->setInputs(inputs);
    EXPECT_TRUE(preview->detectedCrop()) << "the measurement stays";
    EXPECT_EQ(preview->effectiveCrop(), lockedCrop);

    // An aspect crop inside the bar crop carries the bar trims along.
    inputs.lockedCrop.reset();
    inputs.chainAspect = 2.0;
    preview->setInputs(inputs);
    const auto chained = preview->effectiveCrop();
    ASSERT_TRUE(chained);
    EXPECT_EQ(chained->crop, (PixelSize{480, 240}));
    EXPECT_EQ(chained->originX, 80);
    EXPECT_EQ(chained->originY, 60);
    EXPECT_EQ(chained->removedTop, 60);
    EXPECT_EQ(chained->removedLeft, 80);
    EXPECT_EQ(chained->classification, CropClassification::horizontal);
    EXPECT_EQ(reader->reads, 1);
    EXPECT_EQ(measures.load(), 1) << "a lock or an aspect measures nothing again";

    // A crop that removes nothing draws no box.
    inputs = inputsFor(file, {640, 360});
    CropRectResult nothing;
    nothing.crop = {640, 360};
    inputs.crop = nothing;
    preview->setInputs(inputs);
    EXPECT_FALSE(preview->fittedLayout({640, 400}).cropRect);
}

// A thumbnail is too coarse to find a bar's edge to the pixel: what the
// preview names is what the batch writes.
TEST_F(CropPreviewTest, TheBarCropShownIsTheOneTheBatchCuts) {
    struct Case {
        int width, height, top, bottom, left, right;
        BarRemovalMode mode;
        RoundingPolicy rounding;
    };
    const Case cases[] = {
        {1920, 1080, 140, 140, 0, 0, BarRemovalMode::letterbox, RoundingPolicy::evenDown},
        {1920, 1080, 139, 140, 0, 0, BarRemovalMode::letterbox, RoundingPolicy::nearestInteger},
        {4096, 2160, 0, 0, 333, 333, BarRemovalMode::pillarbox, RoundingPolicy::evenDown},
        {3840, 2160, 277, 277, 210, 211, BarRemovalMode::both, RoundingPolicy::nearestInteger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{} {}/{}/{}/{}", c.width, c.height, c.top, c.bottom, c.left, c.right));
        const fs::path file =
            test::stills::save(pagePicture(c.width, c.height, c.top, c.bottom, c.left, c.right),
                               dir / fmt::format("bars-{}-{}.png", c.width, c.top + c.left), "png");
        auto inputs = inputsFor(file, {c.width, c.height});
        inputs.barMode = c.mode;
        inputs.rounding = c.rounding;
        preview->setInputs(inputs);
        ASSERT_TRUE(stored(file));
        ASSERT_TRUE(measured());
        const auto shown = preview->effectiveCrop();
        ASSERT_TRUE(shown);
        const QImage written =
            FrameExtractImageProcessor::render(file, {{FrameExtractOp::DetectBars{c.mode, c.rounding}}}).image;
        EXPECT_EQ(shown->crop, (PixelSize{written.width(), written.height()}));
        const std::int64_t keptWidth = c.width - c.left - c.right;
        const std::int64_t keptHeight = c.height - c.top - c.bottom;
        const bool even = c.rounding == RoundingPolicy::evenDown;
        EXPECT_EQ(shown->crop, (PixelSize{even ? keptWidth & ~1 : keptWidth, even ? keptHeight & ~1 : keptHeight}));
        EXPECT_EQ(shown->removedTop, c.top);
        EXPECT_EQ(shown->removedLeft, c.left);
    }
}

TEST_F(CropPreviewTest, ChangingTheBarOrRangeModeWorksOnTheThumbnailAlreadyRead) {
    const fs::path file = letterboxed();
    auto inputs = inputsFor(file, {640, 360});
    preview->setInputs(inputs);
    EXPECT_TRUE(preview->showsProgress());
    ASSERT_TRUE(stored(file));
    EXPECT_FALSE(preview->detectedCrop()) << "no detection without bar removal";

    inputs.barMode = BarRemovalMode::letterbox;
    preview->setInputs(inputs);
    ASSERT_TRUE(measured());
    EXPECT_EQ(preview->detectedCrop()->crop, (PixelSize{640, 240}));

    inputs.rangeMapMode = RangeMapMode::fullToLimited;
    preview->setInputs(inputs);
    ASSERT_TRUE(preview->image() && preview->rawImage());
    // Black bars lift to code value 16 in the converted image only.
    EXPECT_EQ(qRed(preview->image()->pixel(5, 5)), 16);
    EXPECT_EQ(qRed(preview->rawImage()->pixel(5, 5)), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(measures.load(), 1) << "a range mode change measures nothing again";

    inputs.chainAspect = 2.39;
    inputs.rounding = RoundingPolicy::nearestInteger;
    inputs.showOverlay = false;
    preview->setInputs(inputs);
    inputs.barMode = BarRemovalMode::none;
    preview->setInputs(inputs);
    EXPECT_FALSE(preview->detectedCrop()) << "bar mode none clears what was found";
    QCoreApplication::processEvents();
    EXPECT_EQ(reader->reads, 1) << "the thumbnail is read once while it is shown";
}

TEST_F(CropPreviewTest, ALateThumbnailOfThePreviousStillIsDropped) {
    const fs::path slow = letterboxed("hold-first.png");
    const fs::path quick = pillarboxed("second.png");
    QSignalSpy handled(preview.get(), &FrameExtractCropPreview::thumbnailHandled);
    preview->setInputs(inputsFor(slow, {640, 360}));
    preview->setInputs(inputsFor(quick, {640, 360}));
    ASSERT_TRUE(stored(quick));
    const QImage shown = *preview->rawImage();

    reader->open();
    ASSERT_TRUE(waitUntil([&] { return handled.count() == 2; }));
    EXPECT_EQ(handled.at(1).at(0).toString(), qs(slow.string()));
    EXPECT_FALSE(handled.at(1).at(1).toBool());
    EXPECT_EQ(preview->loadedURL(), quick);
    EXPECT_EQ(*preview->rawImage(), shown);
}

TEST_F(CropPreviewTest, APreviewClosedWhileItsThumbnailIsReadHandsItToNoOne) {
    const fs::path slow = letterboxed("hold.png");
    preview->setInputs(inputsFor(slow, {640, 360}));
    ASSERT_TRUE(waitUntil([&] { return reader->reads == 1; }));
    preview.reset();
    reader->open();
    QThreadPool::globalInstance()->waitForDone();
    // The hand-back, had it been posted, would run here on a dead widget.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

TEST_F(CropPreviewTest, AnUnreadableStillKeepsTheProgressIndicatorAndIsReadAgainLater) {
    const fs::path broken = dir / "broken.png";
    { std::ofstream(broken) << "not an image"; }
    const fs::path good = letterboxed();
    preview->setInputs(inputsFor(broken, {640, 360}));
    ASSERT_TRUE(stored(broken));
    EXPECT_TRUE(preview->showsProgress());
    preview->setInputs(inputsFor(good, {640, 360}));
    ASSERT_TRUE(stored(good));
    preview->setInputs(inputsFor(broken, {640, 360}));
    ASSERT_TRUE(stored(broken));
    EXPECT_EQ(reader->reads, 3);
}

// A still turned by its EXIF tag is drawn, measured and boxed upright, as
// viewers show it: the picture its size and every crop of a batch refer to.
TEST_F(CropPreviewTest, ARotatedStillIsDrawnUpright) {
    const auto file = rotated();
    if (!file) GTEST_SKIP() << "exiftool is not installed";
    const auto size = FrameExtractImageProcessor::readPixelSize(*file);
    ASSERT_EQ(size, (PixelSize{320, 640}));
    auto inputs = inputsFor(*file, *size);
    inputs.barMode = BarRemovalMode::both;
    preview->setInputs(inputs);
    ASSERT_TRUE(stored(*file));
    EXPECT_EQ(preview->rawImage()->size(), QSize(320, 640));
    ASSERT_TRUE(measured());
    // Stored letterboxed and turned a quarter: shown with bars at the sides.
    EXPECT_EQ(preview->detectedCrop()->classification, CropClassification::horizontal);
    EXPECT_EQ(preview->detectedCrop()->removedLeft, 50);
    EXPECT_EQ(preview->detectedCrop()->removedTop, 0);
    // The fitted image keeps the upright aspect, 1:2.
    const auto layout = preview->fittedLayout({640, 400});
    EXPECT_DOUBLE_EQ(layout.imageRect.width() / layout.imageRect.height(), 0.5);
    preview->show();
    savePNG(*preview, "stills-preview-rotated.png");
}

// The preview column.

class PreviewColumnTest : public test::stills::StillsPageFixture {
protected:
    std::unique_ptr<FrameExtractPreviewColumn> column;
    void SetUp() override {
        makeModel();
        column = std::make_unique<FrameExtractPreviewColumn>(*model);
        column->resize(620, 720);
        column->show();
    }
    void TearDown() override {
        column.reset();
        QThreadPool::globalInstance()->waitForDone();
        model.reset();
    }
    QStringList readoutTexts() {
        QStringList texts;
        for (auto* label : column->readoutsBlock()->findChildren<QLabel*>()) texts << label->text();
        if (auto* note = qobject_cast<QLabel*>(column->readoutsBlock())) texts << note->text();
        return texts;
    }
};

TEST_F(PreviewColumnTest, WithoutASizedStillThePlaceholderShowsAndReadoutsUseTheTypedSize) {
    edit([](auto& s) {
        s.sourceWidth = "wide";
        s.aspectInput = "2.39";
    });
    EXPECT_TRUE(column->placeholder()->isVisible());
    EXPECT_FALSE(column->modeBar()->isVisible());
    EXPECT_FALSE(column->cropPreview());
    EXPECT_EQ(readoutTexts(), QStringList{"Enter a valid source width and height to see crop dimensions."});
    savePNG(*column, "stills-preview-no-size.png");

    // A still whose size is not read yet: still the placeholder, readouts
    // of the typed size.
    edit([](auto& s) { s.sourceWidth = "1920"; });
    const fs::path broken = dir / "broken.png";
    { std::ofstream(broken) << "not an image"; }
    model->addFiles({broken});
    model->setSelectedJobID(model->jobs().front().id);
    QCoreApplication::processEvents();
    EXPECT_TRUE(column->placeholder()->isVisible());
    EXPECT_TRUE(readoutTexts().contains(QString::fromUtf8("1920\u00d7802")));
}

TEST_F(PreviewColumnTest, BeforeAnyStillItSaysWhatToDoAndWhoseFiguresItShows) {
    const QString typedNote =
        QString::fromUtf8("No image selected: these figures are for the source size typed in the "
                          "Crop tab, 1577\u00d71080.");
    edit([](auto& s) {
        s.sourceWidth = "1577";
        s.sourceHeight = "1080";
    });
    struct Step {
        const char* name;
        std::function<void()> act;
        const char* hint;
        bool typedFigures;
    };
    const Step steps[] = {
        {"nothing added", [] {},
         "Add stills with Add Files or Add Folder, or drop them on the list, to preview the crop",
         true},
        {"a still added, none selected",
         [&] {
             model->addFiles({pillarboxed()});
             model->setSelectedJobID(std::nullopt);
         },
         "Select an image to preview the crop", true},
        {"the still selected", [&] { model->setSelectedJobID(model->jobs().front().id); }, nullptr,
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ASSERT_TRUE(waitUntil([&] {
            return step.hint || (model->selectedJob() && model->selectedJob()->pixelSize);
        }));
        QCoreApplication::processEvents();
        if (step.hint) {
            EXPECT_TRUE(column->placeholder()->isVisible());
            EXPECT_EQ(column->placeholderHint()->text(), step.hint);
        }
        EXPECT_EQ(readoutTexts().contains(typedNote), step.typedFigures);
    }
}

TEST_F(PreviewColumnTest, ASizedStillIsPreviewedInEitherModeWithTheSameReadouts) {
    edit([](auto& s) {
        s.aspectInput = "2.39";
        s.rangeMapMode = RangeMapMode::fullToLimited;
    });
    addAndSelect(pillarboxed());
    ASSERT_TRUE(column->cropPreview());
    EXPECT_TRUE(column->modeBar()->isVisible());
    EXPECT_FALSE(column->placeholder()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return column->cropPreview()->image().has_value(); }));
    EXPECT_TRUE(column->cropPreview()->inputs().showOverlay);
    EXPECT_TRUE(column->cropPreview()->fittedLayout(QSizeF(column->cropPreview()->size())).cropRect);
    const QStringList readouts = readoutTexts();
    savePNG(*column, "stills-preview-overlay-box.png");

    column->modeBar()->buttons()[1]->click();
    EXPECT_EQ(column->previewMode(), FrameExtractPreviewColumn::PreviewMode::original);
    EXPECT_FALSE(column->cropPreview()->inputs().showOverlay);
    EXPECT_EQ(readoutTexts(), readouts);
    savePNG(*column, "stills-preview-before-after.png");

    // Two-pass hands the preview no bar mode whatever the bars say.
    edit([](auto& s) {
        s.removeBars = BarRemovalMode::both;
        s.twoPassEnabled = true;
    });
    EXPECT_EQ(column->cropPreview()->inputs().barMode, BarRemovalMode::none);

    // Removing the still drops the preview and what it held.
    model->clearJobs();
    QCoreApplication::processEvents();
    EXPECT_FALSE(column->cropPreview());
    EXPECT_TRUE(column->placeholder()->isVisible());
}

TEST_F(PreviewColumnTest, RendersEachStillWithAndWithoutABox) {
    struct Case {
        const char* name;
        std::function<fs::path()> still;
        BarRemovalMode bars;
        const char* aspect;
    };
    const Case cases[] = {
        {"letterbox-detected", [&] { return letterboxed(); }, BarRemovalMode::letterbox, "2.39"},
        {"pillarbox-then-aspect", [&] { return pillarboxed(); }, BarRemovalMode::pillarbox, "4:3"},
        {"transparent-detected", [&] { return transparent(); }, BarRemovalMode::both, "2.39"},
        {"no-box", [&] { return letterboxed("plain.png"); }, BarRemovalMode::none, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edit([&](auto& s) {
            s.removeBars = c.bars;
            s.aspectInput = c.aspect;
            s.cropBarsToAspect = std::string(c.name).find("then") != std::string::npos;
        });
        addAndSelect(c.still());
        ASSERT_TRUE(column->cropPreview());
        ASSERT_TRUE(waitUntil([&] { return column->cropPreview()->image().has_value(); }));
        if (c.bars != BarRemovalMode::none)
            ASSERT_TRUE(waitUntil([&] { return column->cropPreview()->detectedCrop().has_value(); }));
        const bool boxed = column->cropPreview()->fittedLayout(QSizeF(column->cropPreview()->size())).cropRect.has_value();
        EXPECT_EQ(boxed, c.bars != BarRemovalMode::none);
        savePNG(*column, fmt::format("stills-preview-{}.png", c.name));
    }
}

} // namespace
} // namespace reelkit
