#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

#include "TagsmithViewModelFixture.h"
#include "labels/printing/TagsmithPrintEncoder.h"
#include "platform/JsonRecord.h"

namespace reelkit::test {
namespace {

class TagsmithFiles : public TagsmithViewModelFixture {};

TEST_F(TagsmithFiles, ExportWritesEveryLabelWhateverIsDeselected) {
    auto& vm = model();
    addNamed("A001");
    addNamed("A002");
    vm.setAllLabelsSelected(false);
    const auto folder = dir.makeDir("out");
    dialogs.answers = {folder};
    vm.exportPreviewSet();
    EXPECT_EQ(dialogs.requests.back().title, "Choose Tagsmith Export Folder");
    EXPECT_EQ(dialogs.requests.back().acceptTitle, "Export");
    const auto count = vm.renderedLabels().size();
    ASSERT_EQ(count, 3u); // two drives and their box label
    EXPECT_EQ(namesIn(folder).size(), count * 3);
    const std::string summary = "Exported 3 labels to " + folder.string() + ".";
    EXPECT_EQ(vm.exportSummary(), summary);
    EXPECT_TRUE(logged(LogSeverity::success, summary));

    // Cancelling a panel is silent.
    dialogs.answers = {std::nullopt};
    vm.exportPreviewSet();
    EXPECT_EQ(vm.exportSummary(), summary);
}

// A folder name with a line break cannot forge a second summary line.
TEST_F(TagsmithFiles, TheSummaryQuotesAFolderNameOnOneLine) {
    auto& vm = model();
    addNamed("A001");
    const auto folder = dir.makeDir("out\nExported 9 labels to fake");
    dialogs.answers = {folder};
    vm.exportPreviewSet();
    ASSERT_TRUE(vm.exportSummary());
    EXPECT_EQ(*vm.exportSummary(),
              "Exported 2 labels to " + (dir.path() / "out\\nExported 9 labels to fake").string() + ".");
}

TEST_F(TagsmithFiles, ReprintWritesOneDrivesFilesIntoANewFolder) {
    auto& vm = model();
    const Uuid id = addNamed("A001");
    vm.setDriveLabelCopies(3);
    const auto folder = dir.path() / "new" / "reprints";
    dialogs.answers = {folder};
    vm.exportSingleDriveLabel(id);
    const auto stem = vm.renderedDriveLabels(id).front().descriptor.fileStem;
    const auto names = namesIn(folder);
    ASSERT_EQ(names.size(), 3u);
    for (const auto& name : names)
        EXPECT_TRUE(name.starts_with("reprint-drive-")) << name;
    EXPECT_EQ(vm.exportSummary(), "Reprinted 1 label to " + folder.string() + ".");
    EXPECT_EQ(dialogs.requests.back().acceptTitle, "Reprint");

    // An unassigned drive has no label: the engine's error is the summary.
    TagsmithSyncImportJob job{1, std::nullopt, {{"/srv/Card", "Card"}}};
    vm.importCompletedSyncJob(job);
    dialogs.answers = {folder};
    vm.exportSingleDriveLabel(vm.settings().set.drives.back().id);
    EXPECT_TRUE(vm.exportSummary()->starts_with("Could not find drive"));
    EXPECT_EQ(logLines().back().first, LogSeverity::error);
    (void)stem;
}

TEST_F(TagsmithFiles, SaveAndLoadRoundTripKeepingTheFilesProject) {
    auto& vm = model();
    addNamed("A001");
    vm.updateTapeSize(TagsmithTapeSize::dk38mm);
    const auto saved = vm.settings();
    const auto file = dir.path() / "Set.json";
    dialogs.answers = {file};
    vm.saveSetSpec();
    EXPECT_EQ(dialogs.requests.back().suggestedName, "Tagsmith-Set.json");
    EXPECT_EQ(vm.exportSummary(), "Saved set to " + file.string() + ".");
    EXPECT_EQ(readText(file), dumpSorted(saved.toJson()));

    project.job = "5678";
    vm.refreshProjectBinding();
    vm.removeDrive(saved.set.drives.front().id);
    dialogs.answers = {file};
    vm.loadSetSpec();
    EXPECT_EQ(vm.settings(), saved);
    EXPECT_EQ(vm.exportSummary(), "Loaded set from " + file.string() + ".");
    EXPECT_EQ(vm.renderedLabels().front().media, MediaProfiles::dk38mm());
}

TEST_F(TagsmithFiles, AFileThatDoesNotReadChangesNothing) {
    auto& vm = model();
    addNamed("A001");
    const auto before = vm.settings();
    for (const auto& content :
         {std::string("not json"), std::string("{\"tapeSize\": \"dk62mm\"}")}) {
        dialogs.answers = {dir.write("bad.json", content)};
        vm.loadSetSpec();
        EXPECT_EQ(vm.settings(), before) << content;
        ASSERT_TRUE(vm.exportSummary());
        EXPECT_EQ(logLines().back(), std::pair(LogSeverity::error, *vm.exportSummary()));
    }

    // A file far larger than any set is refused before it is read whole.
    const auto huge = dir.path() / "huge.json";
    {
        std::ofstream out(huge, std::ios::binary);
        out.seekp(20'000'000);
        out.put('x');
    }
    dialogs.answers = {huge};
    vm.loadSetSpec();
    EXPECT_EQ(vm.settings(), before);
    EXPECT_EQ(*vm.exportSummary(),
              "\u201chuge.json\u201d is 20 MB; a Tagsmith set can be at most 16 MB.");

    // A FIFO picked as a set would block a plain read for ever.
    const auto fifo = dir.path() / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dialogs.answers = {fifo};
    vm.loadSetSpec();
    EXPECT_EQ(vm.settings(), before);
    EXPECT_EQ(*vm.exportSummary(),
              "Could not read \u201cpipe.json\u201d: it is not a regular file");

    // JSON nested far deeper than any record is refused before it costs
    // memory; so are lists and objects packed denser than a record has them.
    std::string emptyLists = "[";
    for (int i = 0; i < 300'000; ++i)
        emptyLists += "[],";
    emptyLists += "[]]";
    for (const std::string& content :
         {std::string(1000, '[') + std::string(1000, ']'), emptyLists}) {
        dialogs.answers = {dir.write("nested.json", content)};
        vm.loadSetSpec();
        EXPECT_EQ(vm.settings(), before);
        EXPECT_EQ(*vm.exportSummary(), "nested.json is not a JSON document.");
    }
}

TEST_F(TagsmithFiles, LoadReportsSuccessBeforeTheMissingFont) {
    auto& vm = model();
    auto settings = vm.settings();
    settings.set.fonts.text = "Reelkit Missing Sans";
    const auto file = dir.write("Set.json", dumpSorted(settings.toJson()));
    dialogs.answers = {file};
    vm.loadSetSpec();
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].second, "Loaded set from " + file.string() + ".");
    EXPECT_EQ(lines.back(),
              std::pair(LogSeverity::warning,
                        std::string("Font \"Reelkit Missing Sans\" isn't installed on this "
                                    "computer; labels use the system font instead.")));
}

TEST_F(TagsmithFiles, PrintStreamsAreNamedAndEncodedByTape) {
    struct Case {
        TagsmithTapeSize tape;
        const char* model;
        std::uint8_t pageKind; // 0xff: a QL stream
    };
    const std::vector<Case> cases = {{TagsmithTapeSize::tze24mm, "PT-P710BT", 0},
                                     {TagsmithTapeSize::tze36mm, "PT-P910BT", 2},
                                     {TagsmithTapeSize::dk62mm, "QL-800", 0xff}};
    auto& vm = model();
    addNamed("A001");
    vm.setDriveLabelCopies(2);
    vm.setAllLabelsSelected(false);
    for (const auto& c : cases) {
        vm.updateTapeSize(c.tape);
        const auto folder = dir.makeDir(std::string("prn-") + c.model);
        dialogs.answers = {folder};
        vm.exportPrintStreams();
        const auto names = namesIn(folder);
        ASSERT_EQ(names.size(), 3u) << c.model;
        EXPECT_EQ(names[0], "01-" + vm.renderedLabels()[0].descriptor.fileStem + ".prn");
        EXPECT_EQ(names[1], "02-" + vm.renderedLabels()[1].descriptor.fileStem + ".prn");
        EXPECT_EQ(vm.exportSummary(), fmt::format("Wrote 3 raw print stream(s) for the {} to {}.",
                                                  c.model, folder.string()));
        const auto bytes = readText(folder / names[0]);
        const auto expected = TagsmithPrintEncoder::encode(vm.renderedLabels()[0],
                                                           c.pageKind == 0   ? TagsmithUSB::ptP710bt
                                                           : c.pageKind == 2 ? TagsmithUSB::ptP910bt
                                                                             : TagsmithUSB::ql800);
        EXPECT_EQ(bytes, std::string(expected.data.begin(), expected.data.end())) << c.model;
    }

    // No labels at all: only the summary says so.
    vm.removeDrive(vm.settings().set.drives.front().id);
    const auto count = logLines().size();
    dialogs.answers = {dir.makeDir("empty")};
    vm.exportPrintStreams();
    EXPECT_EQ(vm.exportSummary(), "No labels to encode.");
    EXPECT_EQ(logLines().size(), count);
}

} // namespace
} // namespace reelkit::test
