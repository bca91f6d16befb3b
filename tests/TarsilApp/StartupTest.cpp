/*
 * Covers how a set-up enters the program: from the autosave file when the model is built without a
 * state, and from a link passed to handleIncoming. The autosave must be in the harness directory
 * before the model is constructed, because the constructor reads it. Later edits are written back
 * one second after the change, so tests advance the clock and then wait for the writes to finish
 * before looking. Input that cannot be used must leave either the default set-up or the current
 * one in place.
 */
#include <cstdlib>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include <nlohmann/json.hpp>

#include "ViewModelHarness.h"
#include "export/JSONStateExporter.h"
#include "platform/AtomicFile.h"
#include "platform/Base64.h"

namespace tarsil::app {
namespace {

using namespace std::chrono_literals;
using test::ViewModelHarness;

// Replaces the first match and returns the text unchanged if there is none. Callers include the
// JSON quotes in the pattern so that it matches a whole string value.
std::string startupReplace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(TarsilAppStartupTest, TheAutosaveDecidesTheFirstState) {
    const ProjectState flex = test::setupFor("phantom-flex4k");
    const std::string flexJSON = JSONStateExporter().exportState(flex);
    ProjectState sized = test::setupFor("arri-alexa-mini");
    FrameLine line = sized.frameLine(FrameLineID::a);
    // Sizes that do not fit the aspect, so a refit on loading would be noticed.
    line.frameW = 1234;
    line.frameH = 567;
    sized.setFrameLine(line);

    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::string cameraID;
    };
    // A missing file, broken JSON and an unknown camera all end at the default camera. The legacy
    // row differs: its file names "phantom-veo-4k", yet the state must come out as
    // "phantom-flex4k", so old ids are translated before the camera is looked up.
    const Case cases[] = {
        {"missing file", std::nullopt, "venice-2-8k"},
        {"not JSON", std::string("{ broken"), "venice-2-8k"},
        {"legacy camera id",
         startupReplace(flexJSON, "\"phantom-flex4k\"", "\"phantom-veo-4k\""), "phantom-flex4k"},
        {"unknown camera id", startupReplace(flexJSON, "\"phantom-flex4k\"", "\"no-such-camera\""),
         "venice-2-8k"},
        {"stored sizes", JSONStateExporter().exportState(sized), "arri-alexa-mini"},
    };
    for (const auto& c : cases) {
        ViewModelHarness h;
        if (c.file) h.dir.write("TarsilFrameLineTool/autosave.json", *c.file);
        // Passing no state is what makes the model turn to the autosave.
        ProjectViewModel model(std::nullopt, h.options());
        EXPECT_EQ(model.state().cameraID, c.cameraID) << c.name;
        if (c.cameraID == "venice-2-8k") {
            // The default set-up starts with its lines fitted.
            EXPECT_GT(model.state().frameLine(FrameLineID::a).frameW, 0) << c.name;
        }
    }

    ViewModelHarness h;
    h.dir.write("TarsilFrameLineTool/autosave.json", JSONStateExporter().exportState(sized));
    ProjectViewModel model(std::nullopt, h.options());
    // A loaded set-up keeps its sizes even where they do not fit the aspect.
    EXPECT_EQ(model.state().frameLine(FrameLineID::a).frameW, 1234);
    EXPECT_EQ(model.state().frameLine(FrameLineID::a).frameH, 567);
}

// An autosave that does not read is the only copy of the user's set-up:
// the first edit must not replace it with the default one.
TEST(TarsilAppStartupTest, AnUnreadableAutosaveIsMovedAsideAndSaidOnce) {
    const std::string flexJSON = JSONStateExporter().exportState(test::setupFor("phantom-flex4k"));
    struct Case {
        const char* name;
        std::string content;
        std::string reason;
    };
    // The first row is JSON cut in half. Its reason is left empty because the parser's wording is
    // not checked.
    const Case cases[] = {
        {"damaged", flexJSON.substr(0, flexJSON.size() / 2), ""},
        {"a camera this build lacks",
         startupReplace(flexJSON, "\"phantom-flex4k\"", "\"no-such-camera\""),
         "it names the camera \u201cno-such-camera\u201d, which this build lacks"},
    };
    // The name carries a time stamp of eight digits, T, six digits and Z.
    const std::regex asideName(R"(autosave\.unreadable-\d{8}T\d{6}Z\.json)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        h.dir.write("TarsilFrameLineTool/autosave.json", c.content);
        ProjectViewModel model(std::nullopt, h.options(true, true));
        EXPECT_EQ(model.state().cameraID, "venice-2-8k");
        // A single file proves a move and not a copy: nothing is left under the autosave name, so
        // the next autosave cannot overwrite the user's data.
        const auto names = reelkit::test::namesIn(h.dir / "TarsilFrameLineTool");
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(std::regex_match(names[0], asideName)) << names[0];
        EXPECT_EQ(reelkit::readWholeFile(h.dir / "TarsilFrameLineTool" / names[0]), c.content);
        ASSERT_TRUE(model.statusMessage());
        const std::string& status = *model.statusMessage();
        EXPECT_TRUE(status.starts_with("The autosaved set-up could not be read (")) << status;
        if (!c.reason.empty()) EXPECT_NE(status.find(c.reason), std::string::npos) << status;
        EXPECT_TRUE(
            status.ends_with("\u2014 kept as " + names[0] + "; starting from the default set-up."))
            << status;

        // The next edit autosaves beside the kept copy.
        ProjectState edited = model.state();
        edited.fileName = "after";
        model.setState(edited);
        h.scheduler->advance(1s);
        model.waitForAutosaveWrites();
        EXPECT_EQ(reelkit::test::namesIn(h.dir / "TarsilFrameLineTool").size(), 2u);
        EXPECT_EQ(reelkit::readWholeFile(h.dir / "TarsilFrameLineTool" / names[0]), c.content);
    }

    // Read on the main thread at start: a huge file is refused unread.
    ViewModelHarness h;
    const auto huge = h.dir.write("TarsilFrameLineTool/autosave.json", "{}");
    // Grows the file to 2^31 bytes, which the message gives as 2.1 GB in decimal units. The
    // content "{}" was short and valid JSON, so the size is what must cause the refusal.
    std::filesystem::resize_file(huge, 2'147'483'648);
    ProjectViewModel model(std::nullopt, h.options(true, true));
    ASSERT_TRUE(model.statusMessage());
    EXPECT_NE(model.statusMessage()->find("is 2.1 GB; an autosaved set-up can be at most 16 MB"),
              std::string::npos)
        << *model.statusMessage();
}

TEST(TarsilAppStartupTest, AFirstStartWritesTheRepairedDefaultASecondLater) {
    ViewModelHarness h;
    ProjectViewModel model(std::nullopt, h.options());
    // Stops 1 ms short of the delay. Waiting for the writes before looking makes sure that one
    // already under way would be seen, so the empty list is no accident of timing.
    h.scheduler->advance(999ms);
    model.waitForAutosaveWrites();
    EXPECT_TRUE(h.writer.writes().empty());
    h.scheduler->advance(1ms);
    model.waitForAutosaveWrites();
    ASSERT_EQ(h.writer.writes().size(), 1u);
    // What was written must decode to the state in the model, including the repairs and fitted
    // lines of the default set-up.
    EXPECT_EQ(JSONStateExporter::decode(h.writer.writes().front().bytes), model.state());
}

TEST(TarsilAppStartupTest, TheAutosaveFileHasSortedKeys) {
    ViewModelHarness h;
    auto model = std::make_unique<ProjectViewModel>(test::setupFor("arri-alexa-mini"), h.options(true, true));
    ProjectState edited = model->state();
    edited.fileName = "sorted";
    model->setState(edited);
    // The clock was never advanced, so the edit is still unsaved here. Destroying the model has to
    // write it out before the file is read below.
    model.reset();
    const auto file = h.autosaveFile();
    const auto sorted = h.dir / "sorted.json";
    const auto asIs = h.dir / "as-is.json";
    const std::string quoted = "'" + file.string() + "'";
    // Needs jq on the path. Both commands lay the file out in the same way and just -S sorts the
    // keys, so the two results are equal exactly when the keys were already in order.
    ASSERT_EQ(std::system(("jq -S . " + quoted + " > '" + sorted.string() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("jq . " + quoted + " > '" + asIs.string() + "'").c_str()), 0);
    EXPECT_EQ(reelkit::readWholeFile(sorted), reelkit::readWholeFile(asIs));
    EXPECT_EQ(JSONStateExporter::decode(reelkit::readWholeFile(file)).fileName, "sorted");
}

// Builds a link of the kind handleIncoming accepts: compact JSON in Base64 with the URL alphabet
// and no padding. Plus, slash and the equals sign have meanings of their own in a URL, so the
// first two are swapped for - and _ and the last is cut off.
std::string startupLink(const ProjectState& state) {
    const std::string json = state.encodeCompact();
    std::string data = reelkit::Base64::encode(
        {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
    for (char& c : data) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    while (!data.empty() && data.back() == '=') data.pop_back();
    return "tarsilflt://state?d=" + data;
}

TEST(TarsilAppLinkTest, BadLinksChangeNothing) {
    ProjectState unknown = test::setupFor("arri-alexa-mini");
    unknown.cameraID = "no-such-camera";
    const std::string good = startupLink(test::setupFor("arri-alexa-mini"));
    // Each link fails at a different stage, from the scheme down to a well-formed state whose
    // camera is not in the catalogue. All of them must give the same message, an unchanged state
    // and no waiting job.
    const std::vector<std::pair<const char*, std::string>> links = {
        {"other scheme", startupReplace(good, "tarsilflt:", "https:")},
        {"no data item", "tarsilflt://state"},
        {"broken data", "tarsilflt://state?d=%%%not-base64"},
        {"not a state", "tarsilflt://state?d=bm90IGpzb24"},
        {"unknown camera", startupLink(unknown)},
    };
    for (const auto& [name, link] : links) {
        ViewModelHarness h;
        auto model = h.make(test::defaultSetup());
        const ProjectState before = model->state();
        model->handleIncoming(link);
        EXPECT_EQ(model->statusMessage(), "Unrecognized setup URL.") << name;
        EXPECT_EQ(model->state(), before) << name;
        EXPECT_EQ(h.scheduler->timedJobsWaiting(), 0) << name;
    }
}

TEST(TarsilAppLinkTest, AGoodLinkReplacesTheSetupButOpensNoNamedFile) {
    ViewModelHarness h;
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    const auto logoFile = h.dir / "logo.png";
    ASSERT_TRUE(logo.save(QString::fromStdString(logoFile.string())));
    const std::string logoURL = "file://" + logoFile.string();

    ProjectState linked = test::setupFor("arri-alexa-mini");
    linked.fileName = "from-link";
    // The file exists and is a readable picture. If the logo is absent afterwards, it is because
    // links may not name files, and not because loading failed.
    linked.frameLeader.logoSource = *LogoSource::custom(logoURL);
    linked.imageExport.colorBoxReferenceURL = logoURL;

    auto model = h.make(test::defaultSetup());
    // Puts a picture in place first, so the last check also shows that the link clears what the
    // previous set-up had loaded.
    model->setColorBoxReferenceImage(logo);
    model->handleIncoming(startupLink(linked));

    EXPECT_EQ(model->statusMessage(), "Loaded setup from URL.");
    EXPECT_EQ(model->state().cameraID, "arri-alexa-mini");
    EXPECT_EQ(model->state().fileName, "from-link");
    EXPECT_FALSE(model->state().frameLeader.logoSource.isCustom());
    EXPECT_FALSE(model->state().imageExport.colorBoxReferenceURL);
    EXPECT_FALSE(model->customLogo());
    EXPECT_FALSE(model->colorBoxReferenceImage());
}

} // namespace
} // namespace tarsil::app
