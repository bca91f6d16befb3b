#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QBuffer>

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "ViewModelHarness.h"
#include "export/JSONStateExporter.h"
#include "platform/AtomicFile.h"
#include "platform/ChildProcess.h"
#include "support/FakeDialogService.h"

namespace tarsil::app {
namespace {

using test::ViewModelHarness;

struct ExportTestRig {
    ViewModelHarness h;
    std::shared_ptr<reelkit::test::FakeDialogService> dialogs = std::make_shared<reelkit::test::FakeDialogService>();
    std::unique_ptr<ProjectViewModel> model;

    explicit ExportTestRig(ProjectState state = test::setupFor("venice-2-8k")) {
        auto options = h.options(false);
        options.dialogs = dialogs;
        model = std::make_unique<ProjectViewModel>(std::move(state), std::move(options));
        model->recomputeAllFrameSizes();
        h.settle(*model);
    }
    std::string status() const { return model->statusMessage().value_or("<none>"); }
    /// Runs `action` with the panel answering `answer`; the name it offered.
    std::string offered(const std::function<void(ProjectViewModel&)>& action,
                        std::optional<std::filesystem::path> answer = std::nullopt) {
        const auto before = dialogs->requests.size();
        dialogs->answers.push_back(answer);
        action(*model);
        if (dialogs->requests.size() == before) {
            dialogs->answers.clear();
            return "<no panel>";
        }
        return dialogs->requests.back().suggestedName;
    }
};

bool exportTestToolRuns(const std::string& program, const std::vector<std::string>& arguments) {
    const auto run = reelkit::runChild({program, arguments});
    return run.exit.succeeded();
}

TEST(TarsilAppExportTest, DefaultNamesFollowTheFileNameAndTheFallbacks) {
    struct Case {
        std::string fileName;
        std::function<void(ProjectViewModel&)> action;
        std::function<void(ProjectState&)> setup;
        std::string offered;
    };
    auto kind = [](ImageExportKind k) { return [k](ProjectState& s) { s.imageExport.kind = k; }; };
    auto none = [](ProjectState&) {};
    const std::vector<Case> cases = {
        {"", &ProjectViewModel::exportImage, none, "Quorvane_FrameLines.png"},
        {"", &ProjectViewModel::exportCompareChart, kind(ImageExportKind::jpeg), "Quorvane_SensorCompare.jpg"},
        {"", &ProjectViewModel::exportSonyFrameLineFile, none, "Quorvane_FrameLines_A.xml"},
        {"", &ProjectViewModel::exportColorBoxPNG,
         [](ProjectState& s) { s.imageExport.colorBoxContainer = ColorBoxContainer::uhd; },
         "Quorvane_FrameLines_ColorBox_UHD.png"},
        {"", &ProjectViewModel::exportColorBoxPNG,
         [](ProjectState& s) { s.imageExport.colorBoxContainer = ColorBoxContainer::dci4K; },
         "Quorvane_FrameLines_ColorBox_4KDCI.png"},
        {"", &ProjectViewModel::exportASCFDL, none, "Quorvane_FrameLines.fdl"},
        {"", &ProjectViewModel::saveProject, none, "Quorvane_FrameLines.json"},
        {"Day 3", &ProjectViewModel::exportCompareChart, none, "Day 3_SensorCompare.png"},
        {"Day 3", &ProjectViewModel::exportImage, kind(ImageExportKind::tiff), "Day 3.tif"},
        {"Day 3", &ProjectViewModel::exportImage, kind(ImageExportKind::svg), "Day 3.svg"},
        {"Day 3", &ProjectViewModel::exportImage, kind(ImageExportKind::jpeg), "Day 3.jpg"},
    };
    for (const auto& c : cases) {
        ExportTestRig rig;
        ProjectState state = rig.model->state();
        state.fileName = c.fileName;
        c.setup(state);
        rig.model->setState(state);
        rig.model->setStatusMessage("earlier");
        // Cancelling leaves the status line and writes nothing.
        EXPECT_EQ(rig.offered(c.action), c.offered);
        EXPECT_EQ(rig.status(), "earlier") << c.offered;
        EXPECT_TRUE(std::filesystem::is_empty(rig.h.dir.path())) << c.offered;
    }
}

TEST(TarsilAppExportTest, RefusalsOpenNoPanelAndSayWhy) {
    struct Case {
        std::string camera;
        std::function<void(ExportTestRig&)> setup;
        std::function<void(ProjectViewModel&)> action;
        std::string status;
    };
    auto lineB = [](ExportTestRig& rig) { rig.model->setSelectedFrameLine(FrameLineID::b); };
    auto hideAll = [](ExportTestRig& rig) {
        ProjectState s = rig.model->state();
        for (auto id : allFrameLineIDs) {
            FrameLine line = s.frameLine(id);
            line.showFrameLine = false;
            s.setFrameLine(line);
        }
        rig.model->setState(s);
    };
    auto compareSVG = [](ExportTestRig& rig) {
        ProjectState s = rig.model->state();
        s.imageExport.kind = ImageExportKind::svg;
        rig.model->setState(s);
        rig.model->setPreviewMode(PreviewMode::compare);
    };
    auto fdlOnB = [](ExportTestRig& rig) {
        ProjectState s = rig.model->state();
        s.fdlSettings.defaultFrameLine = FrameLineID::b;
        rig.model->setState(s);
    };
    auto nothing = [](ExportTestRig&) {};
    const std::vector<Case> cases = {
        {"venice-2-8k", compareSVG, &ProjectViewModel::exportImage,
         "The sensor chart exports as a raster image — choose PNG, JPEG, or TIFF."},
        {"venice-1", nothing, &ProjectViewModel::exportSonyFrameLineFile,
         "Sony's official generator does not provide a verified import file for " +
             CameraDatabase::camera("venice-1")->displayName + "."},
        {"venice-2-8k", lineB, &ProjectViewModel::exportSonyFrameLineFile,
         "Enable frame line B before exporting it."},
        {"venice-2-8k", nothing, &ProjectViewModel::exportARRIFrameLineFile,
         "ARRI frame-line XML is not available for " + CameraDatabase::camera("venice-2-8k")->displayName + "."},
        {"arri-alexa-mini-lf", hideAll, &ProjectViewModel::exportARRIFrameLineFile,
         "Enable and show at least one frame line before exporting ARRI XML."},
        {"venice-2-8k", fdlOnB, &ProjectViewModel::exportASCFDL,
         "Choose an enabled frame line as the default ASC FDL intent."},
    };
    for (const auto& c : cases) {
        ExportTestRig rig(test::setupFor(c.camera));
        c.setup(rig);
        EXPECT_EQ(rig.offered(c.action), "<no panel>") << c.status;
        EXPECT_EQ(rig.status(), c.status);
    }
}

// Every export written through the panel, each file checked by an outside
// reader where one is installed.
TEST(TarsilAppExportTest, EveryExportIsWrittenAndReadsBack) {
    ExportTestRig rig;
    ProjectState state = rig.model->state();
    state.fileName = "Day 3";
    rig.model->setState(state);
    const auto out = [&](const std::string& name) { return rig.h.dir / name; };

    struct Case {
        std::string file;
        std::function<void(ProjectState&)> setup;
        std::function<void(ProjectViewModel&)> action;
        std::string program;
        std::vector<std::string> arguments;
    };
    const std::string schema = std::string(TARSIL_APP_FIXTURES_DIR) + "/reference/fdl/schema/v2.0/ascfdl.schema.json";
    auto kind = [](ImageExportKind k) { return [k](ProjectState& s) { s.imageExport.kind = k; }; };
    const std::vector<Case> cases = {
        {"sony.xml", kind(ImageExportKind::png), &ProjectViewModel::exportSonyFrameLineFile, "/usr/bin/xmllint",
         {"--noout", "@"}},
        {"out.fdl", kind(ImageExportKind::png), &ProjectViewModel::exportASCFDL, "/usr/bin/python3",
         {"-m", "jsonschema", "-i", "@", schema}},
        {"image.tif",
         [](ProjectState& s) {
             s.imageExport.kind = ImageExportKind::tiff;
             s.imageExport.tiffBitDepth = TIFFBitDepth::sixteen;
         },
         &ProjectViewModel::exportImage, "/usr/bin/tiffinfo", {"@"}},
        {"image.svg", kind(ImageExportKind::svg), &ProjectViewModel::exportImage, "/usr/bin/rsvg-convert",
         {"-o", out("svg.png").string(), "@"}},
        {"image.png", kind(ImageExportKind::png), &ProjectViewModel::exportImage, "", {}},
        {"chart.jpg", kind(ImageExportKind::jpeg), &ProjectViewModel::exportCompareChart, "", {}},
        {"overlay.png", kind(ImageExportKind::png), &ProjectViewModel::exportColorBoxPNG, "", {}},
        {"project.json", kind(ImageExportKind::png), &ProjectViewModel::saveProject, "", {}},
    };
    for (const auto& c : cases) {
        ProjectState s = rig.model->state();
        c.setup(s);
        rig.model->setState(s);
        rig.offered(c.action, out(c.file));
        EXPECT_EQ(rig.status(), "Saved " + c.file);
        ASSERT_TRUE(std::filesystem::exists(out(c.file))) << c.file;
        EXPECT_GT(std::filesystem::file_size(out(c.file)), 0u) << c.file;
        if (c.program.empty() || !std::filesystem::exists(c.program)) continue;
        std::vector<std::string> arguments;
        for (const auto& a : c.arguments) arguments.push_back(a == "@" ? out(c.file).string() : a);
        if (c.program.ends_with("python3") && !exportTestToolRuns(c.program, {"-c", "import jsonschema"})) continue;
        EXPECT_TRUE(exportTestToolRuns(c.program, arguments)) << c.file;
    }

    const QImage png(QString::fromStdString(out("overlay.png").string()));
    EXPECT_EQ(png.size(), QSize(1920, 1080));
    EXPECT_TRUE(png.hasAlphaChannel());
    EXPECT_EQ(JSONStateExporter::decode(reelkit::readWholeFile(out("project.json"))), rig.model->state());
}

TEST(TarsilAppExportTest, AFailedWriteIsReportedAndTheArriFileGoesOut) {
    ExportTestRig rig(test::setupFor("arri-alexa-mini-lf"));
    rig.offered(&ProjectViewModel::exportARRIFrameLineFile, rig.h.dir / "missing" / "arri.xml");
    EXPECT_EQ(rig.status().rfind("Export failed: ", 0), 0u) << rig.status();
    rig.offered(&ProjectViewModel::exportARRIFrameLineFile, rig.h.dir / "arri.xml");
    EXPECT_EQ(rig.status(), "Saved arri.xml");
    if (std::filesystem::exists("/usr/bin/xmllint")) {
        EXPECT_TRUE(exportTestToolRuns("/usr/bin/xmllint", {"--noout", (rig.h.dir / "arri.xml").string()}));
    }
}

TEST(TarsilAppExportTest, OpeningAProjectReplacesTheStateOrChangesNothing) {
    ExportTestRig rig;
    ProjectState saved = test::setupFor("arri-alexa-mini-lf");
    saved.fileName = "Opened";
    const auto good = rig.h.dir.write("good.json", JSONStateExporter().exportState(saved));
    ProjectState unknown = saved;
    unknown.cameraID = "no-such-camera";
    const auto stranger = rig.h.dir.write("unknown.json", JSONStateExporter().exportState(unknown));
    const auto broken = rig.h.dir.write("broken.json", "{ not json");

    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const auto pictureFile = rig.h.dir / "grab.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(pictureFile.string())));
    ASSERT_TRUE(rig.model->loadColorBoxReference("file://" + pictureFile.string()));
    const ProjectState before = rig.model->state();

    rig.offered(&ProjectViewModel::openProject, stranger);
    EXPECT_EQ(rig.status(), "Unknown camera in project file.");
    rig.offered(&ProjectViewModel::openProject, broken);
    EXPECT_EQ(rig.status(), "Open failed: \u201cbroken.json\u201d: the frame-line state is not valid JSON");
    rig.model->setStatusMessage("earlier");
    rig.offered(&ProjectViewModel::openProject);
    EXPECT_EQ(rig.status(), "earlier");
    EXPECT_EQ(rig.model->state(), before);
    EXPECT_TRUE(rig.model->colorBoxReferenceImage());
    EXPECT_EQ(rig.dialogs->requests.back().fileTypes, std::vector<std::string>{"json"});

    // A huge pick or a FIFO is refused before it is read, with the reason.
    const auto huge = rig.h.dir.write("huge.json", "{}");
    std::filesystem::resize_file(huge, 2'147'483'648);
    rig.offered(&ProjectViewModel::openProject, huge);
    EXPECT_EQ(
        rig.status(),
        "Open failed: \u201chuge.json\u201d: it is 2.1 GB; a frame-line project can be at most 16 MB");
    const auto fifo = rig.h.dir / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    rig.offered(&ProjectViewModel::openProject, fifo);
    EXPECT_EQ(rig.status(), "Open failed: \u201cpipe.json\u201d: it is not a regular file");
    EXPECT_EQ(rig.model->state(), before);

    rig.offered(&ProjectViewModel::openProject, good);
    EXPECT_EQ(rig.status(), "Opened good.json");
    EXPECT_EQ(rig.model->state().cameraID, "arri-alexa-mini-lf");
    EXPECT_EQ(rig.model->state().fileName, "Opened");
    EXPECT_FALSE(rig.model->colorBoxReferenceImage());

    // A name with a line break stays on the status line's one line.
    const auto forged = rig.h.dir / "day\n[13:00:00] Exported.json";
    std::filesystem::copy_file(good, forged);
    rig.offered(&ProjectViewModel::openProject, forged);
    EXPECT_EQ(rig.status(), "Opened day\\n[13:00:00] Exported.json");
}

TEST(TarsilAppExportTest, TheCopiedLinkLeavesTheLocalFilesOut) {
    ExportTestRig rig;
    ProjectState state = rig.model->state();
    state.imageExport.colorBoxReferenceURL = "file:///home/someone/grab.png";
    state.frameLeader.logoSource = *LogoSource::custom("file:///home/someone/logo.png");
    rig.model->setState(state);
    rig.model->copyShareURL();
    EXPECT_EQ(rig.status(), "Setup URL copied to clipboard.");
    const QString link = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(link.startsWith("tarsilflt://state?d=")) << link.toStdString();
    const QByteArray json = QByteArray::fromBase64(link.mid(20).toLatin1(), QByteArray::Base64UrlEncoding |
                                                                                QByteArray::OmitTrailingEquals);
    const auto document = QJsonDocument::fromJson(json);
    ASSERT_TRUE(document.isObject());
    EXPECT_FALSE(json.contains("someone"));
}

TEST(TarsilAppExportTest, PictureImportsKeepOnlyReadableLocalFiles) {
    ExportTestRig rig;
    QImage logo(30, 30, QImage::Format_RGB32);
    logo.fill(Qt::green);
    // A blank in the name, as users name their files: the chosen file must
    // still reach the loaders as a valid file URL.
    const auto file = rig.h.dir / "team logo.png";
    ASSERT_TRUE(logo.save(QString::fromStdString(file.string())));
    const std::string fileURL =
        QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded).toStdString();
    const ProjectState before = rig.model->state();

    rig.model->loadCustomLogo("file://" + (rig.h.dir / "missing.png").string());
    EXPECT_EQ(rig.status(), "Could not read logo image \u201cmissing.png\u201d: No such file or directory.");
    EXPECT_EQ(rig.model->state(), before);
    EXPECT_FALSE(rig.model->loadColorBoxReference("https://example.com/grab.png"));
    EXPECT_EQ(rig.status(), "Could not read reference image.");
    EXPECT_EQ(rig.model->state(), before);

    rig.dialogs->answers.push_back(file);
    rig.model->chooseCustomLogo();
    ASSERT_TRUE(rig.model->customLogo());
    EXPECT_TRUE(rig.model->state().frameLeader.logoSource.isCustom());
    EXPECT_EQ(rig.model->state().frameLeader.logoSource.url(), fileURL);
    EXPECT_TRUE(rig.model->loadColorBoxReference(fileURL));
    EXPECT_EQ(rig.model->state().imageExport.colorBoxReferenceURL, fileURL);

    rig.dialogs->answers.push_back(std::nullopt);
    rig.model->setColorBoxReferenceImage(std::nullopt);
    rig.model->chooseColorBoxReference();
    EXPECT_FALSE(rig.model->colorBoxReferenceImage());
    rig.dialogs->answers.push_back(file);
    rig.model->chooseColorBoxReference();
    EXPECT_TRUE(rig.model->colorBoxReferenceImage());
    EXPECT_EQ(rig.model->state().imageExport.colorBoxReferenceURL, fileURL);

    // Pictures that are not what they claim: each refusal names the file
    // and says why. A JPEG cut short would decode with grey rows.
    QByteArray whole;
    QBuffer buffer(&whole);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(logo.save(&buffer, "JPEG"));
    const auto cut =
        rig.h.dir.write("cut.jpg", std::string_view(whole.constData(), whole.size() * 2 / 3));
    const auto fifo = rig.h.dir / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = rig.h.dir.write("huge.png", "");
    std::filesystem::resize_file(huge, 2'147'483'648);
    const struct {
        std::filesystem::path file;
        std::string cause;
    } cases[] = {
        {cut, "it is truncated"},
        {fifo, "it is not a regular file"},
        {rig.h.dir.write("empty.png", ""), "it is empty"},
        {rig.h.dir.write("notes.png", "not a picture"), "it is not an image"},
        {huge, "it is 2.1 GB; a picture can be at most 268.4 MB"},
    };
    const ProjectState withPictures = rig.model->state();
    for (const auto& c : cases) {
        const std::string url = "file://" + c.file.string();
        const std::string name = "\u201c" + c.file.filename().string() + "\u201d";
        rig.model->loadCustomLogo(url);
        EXPECT_EQ(rig.status(), "Could not read logo image " + name + ": " + c.cause + ".");
        EXPECT_FALSE(rig.model->loadColorBoxReference(url));
        EXPECT_EQ(rig.status(), "Could not read reference image " + name + ": " + c.cause + ".");
    }
    EXPECT_EQ(rig.model->state(), withPictures);
    EXPECT_TRUE(rig.model->customLogo());
}

} // namespace
} // namespace tarsil::app
