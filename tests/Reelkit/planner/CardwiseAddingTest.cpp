/*
 * Checks the ways camera rows get into a planning view model: a default or copied row, a row made
 * from another tool's saved state, and rows imported from a workbook or text file. Importing is
 * asynchronous: openImport starts a read, importReading holds a value while it runs, and
 * afterwards either importRequest offers the parsed sheet or statusMessage tells why there is
 * none. Nothing reaches the entries until applyImport is called with a result. The fixture stores
 * the wanted settings first and then builds a model that starts from them, so a test can make
 * several models in turn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include <sys/stat.h>

#include <QSignalSpy>
#include <QTest>

#include "CardwiseTestData.h"
#include "cameras/CameraDatabase.h"
#include "core/SettingsStore.h"
#include "export/JSONStateExporter.h"
#include "model/ProjectState.h"
#include "planner/CardwiseViewModel.h"
#include "spreadsheet/SpreadsheetXLSXReader.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "support/EncodedText.h"
#include "support/FakeDialogService.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using namespace cardwise_test;

// Canon EOS C400 (a catalogue camera) with test rates for XF-AVC in its
// full-frame DCI 4K mode, one card for it, and a second test camera.
Json addingDocument(bool withVenice) {
    auto document = emptyDocument();
    auto c400 = rateRow("canon-eos-c400", "c400-ff-4k-17-9", "DCI 4K", "XF-AVC", "Intra", 24, 800);
    c400["camera_name"] = "Canon EOS C400";
    document["rates"].push_back(c400);
    // The second camera is placed after the first, so a test that gets it as the default proves
    // that it is preferred and not merely first in the table.
    if (withVenice) document["rates"].push_back(rateRow("venice-2-8k", "v8k", "8.6K", "X-OCN ST", "ST", 24, 2000));
    // The card lists only the first camera as compatible, which is why rows for that camera come
    // out with the plan "cfx" in the tests below.
    document["cards"].push_back(cardRow("cfx", "CFexpress", 512, 480, Json(), Json::array({"canon-eos-c400"})));
    return document;
}

// Builds one state per codec on first use and keeps it for the whole run. Tests pass the address
// of the result on, which is sound because a std::map does not move its elements when others are
// added.
const tarsil::ProjectState& addingC400State(tarsil::Codec codec) {
    static std::map<tarsil::Codec, tarsil::ProjectState> states;
    auto it = states.find(codec);
    if (it == states.end())
        it = states.emplace(codec, tarsil::ProjectState("canon-eos-c400", std::nullopt, "c400-ff-4k-17-9",
                                                        "c400-ff-4k-17-9-4096x2160", codec, 1.0))
                 .first;
    return it->second;
}

class CardwiseAddingTest : public ::testing::Test {
protected:
    // The order of these members matters: the store is built from the defaults and from paths in
    // the directory, so both are declared before it and outlive it.
    test::TempDir dir;
    MemoryUserDefaults defaults;
    SettingsStore store{defaults, SettingsStore::Locations{dir / "support", dir / "home"}};
    test::FakeDialogService dialogs;

    std::unique_ptr<CardwiseViewModel> make(std::shared_ptr<const CardwiseRateTable> table,
                                            CardwiseSettings settings = CardwiseSettings::defaults()) {
        // The settings are written under the module's key before the model is constructed, so that
        // it starts from them. A second call in the same test overwrites what an earlier model may
        // have left there.
        defaults.setData("Reelkit.module.cardwise", settings.toJson().dump());
        CardwiseViewModel::Services services{};
        services.dialogs = &dialogs;
        // Finding no rates file leaves the model with just the table passed in. With a null table
        // it therefore stays in its loading state, which some tests rely on.
        services.locateRates = [](std::stop_token) { return std::optional<std::filesystem::path>(); };
        return std::make_unique<CardwiseViewModel>(store, std::move(table), CardwiseProjectStore(dir / "projects"),
                                                   [] { return std::optional<ProjectSettings>(); }, services);
    }
    // The short form offers both test cameras and starts in the per-camera view, where rows carry
    // letters and equal set-ups stay apart.
    std::unique_ptr<CardwiseViewModel> make(CardwiseViewMode mode = CardwiseViewMode::perCamera) {
        auto settings = CardwiseSettings::defaults();
        settings.viewMode = mode;
        return make(tableFrom(addingDocument(true)), settings);
    }
};

/// Opens `file` as the user does and waits for the worker's answer.
void openAndWait(CardwiseViewModel& model, const std::filesystem::path& file) {
    // An empty importReading marks the end of a read, whether it gave a request or a failure, so
    // callers must still check which. The wait runs the event loop, which the answer needs in
    // order to be delivered.
    model.openImport(file);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.importReading(); }, 60'000));
}

// ---- Add camera ----

TEST_F(CardwiseAddingTest, AddCameraOnAnEmptyListTakesTheDefaultCamera) {
    auto model = make();
    model->addCamera();
    ASSERT_EQ(model->settings().entries.size(), 1u);
    const auto& entry = model->settings().entries[0];
    // The table's first row is the other camera, so this key shows that the default is chosen by
    // identity. In the per-camera view the row also gets the letter A; the grouped model below
    // gives it no letter.
    EXPECT_EQ(entry.rate, (CardwiseRateKey{"venice-2-8k", "v8k", "8.6K", "X-OCN ST", "ST"}));
    EXPECT_EQ(entry.labels, std::vector<std::string>{"A"});
    EXPECT_TRUE(entry.names.empty());
    EXPECT_EQ(entry.quantity, 1);
    EXPECT_EQ(entry.rollFraction, 1.0);
    EXPECT_FALSE(entry.fpsOverride);
    EXPECT_EQ(entry.sparesPerCamera, 0);
    EXPECT_FALSE(model->statusMessage());

    auto grouped = make(CardwiseViewMode::grouped);
    grouped->addCamera();
    EXPECT_TRUE(grouped->settings().entries.at(0).labels.empty());

    // Without the house camera the table's first; without cameras nothing.
    auto c400Only = make(tableFrom(addingDocument(false)));
    c400Only->addCamera();
    ASSERT_EQ(c400Only->settings().entries.size(), 1u);
    EXPECT_EQ(c400Only->settings().entries[0].rate.cameraID, "canon-eos-c400");
    // The one card that lists this camera is chosen, with no second card and a single slot in use.
    EXPECT_EQ(c400Only->settings().entries[0].cardPlan, (CardwiseCardPlan{"cfx", std::nullopt, CardwiseSlotMode::single}));
    auto empty = make(tableFrom(emptyDocument()));
    empty->addCamera();
    EXPECT_TRUE(empty->settings().entries.empty());
}

TEST_F(CardwiseAddingTest, AddCameraCopiesTheLastRowsSetupUnderTheNextLetter) {
    auto settings = CardwiseSettings::defaults();
    settings.viewMode = CardwiseViewMode::perCamera;
    for (const char* letter : {"A", "B", "C"}) {
        CardwiseEntry entry;
        entry.labels = {letter};
        entry.rate = CardwiseRateKey{"canon-eos-c400", "c400-ff-4k-17-9", "DCI 4K", "XF-AVC", "Intra"};
        settings.entries.push_back(entry);
    }
    // The last row gets a value of its own in each field, so that a copied field can be told from
    // a reset one. The reference stays valid after make(), which takes its own copy of the
    // settings.
    auto& last = settings.entries.back();
    last.quantity = 4;
    last.names = {"Steadicam"};
    last.fpsOverride = 50;
    last.rollFraction = 0.5;
    last.sparesPerCamera = 2;
    last.cardPlan = CardwiseCardPlan{"cfx", std::string("cfx"), CardwiseSlotMode::simultaneous};
    auto model = make(tableFrom(addingDocument(true)), settings);
    model->addCamera();
    ASSERT_EQ(model->settings().entries.size(), 4u);
    const auto& added = model->settings().entries[3];
    // What identifies a single camera is new: the id, a quantity of 1 instead of 4, the letter D
    // after C, and no name. The set-up itself, from the rate to the card plan, is taken over
    // unchanged.
    EXPECT_NE(added.id, last.id);
    EXPECT_EQ(added.quantity, 1);
    EXPECT_EQ(added.labels, std::vector<std::string>{"D"});
    EXPECT_TRUE(added.names.empty());
    EXPECT_EQ(added.rate, last.rate);
    EXPECT_EQ(added.fpsOverride, 50);
    EXPECT_EQ(added.rollFraction, 0.5);
    EXPECT_EQ(added.sparesPerCamera, 2);
    EXPECT_EQ(added.cardPlan, last.cardPlan);
}

// ---- Add from Cadrio ----

TEST_F(CardwiseAddingTest, AddFromCadrioSaysWhatWasAddedOrWhyNot) {
    auto perCamera = CardwiseSettings::defaults();
    perCamera.viewMode = CardwiseViewMode::perCamera;
    auto model = make(tableFrom(addingDocument(false)), perCamera);
    // A null state means that nothing was saved. The message has to say so, and the list must stay
    // empty.
    model->addFromCadrio(nullptr);
    EXPECT_EQ(model->statusMessage(), "Cadrio has no saved camera yet \u2014 open Cadrio and pick one first.");
    EXPECT_TRUE(model->settings().entries.empty());

    // The sentence names the makers the table has, each once, not makers it
    // lacks; a camera the catalogue does not know stands for itself.
    const auto* venice = tarsil::CameraDatabase::camera("venice-2-8k");
    ASSERT_NE(venice, nullptr);
    // The catalogue's default state is set to a camera that this table has no rates for, so adding
    // it must fail with a sentence and no row.
    const auto veniceState = tarsil::CameraDatabase::defaultState();
    model->addFromCadrio(&veniceState);
    EXPECT_EQ(model->statusMessage(), "Cadrio is set to " + venice->displayName +
                                          " \u2014 Cardwise has Canon rates so far.");
    EXPECT_TRUE(model->settings().entries.empty());
    {
        // Two rows are added to the table. The unknown camera is listed by its own name, and the
        // second camera of an already listed maker must not make that maker appear twice.
        auto document = addingDocument(false);
        document["rates"].push_back(rateRow("cam-x", "m", "R", "X", "HQ", 24, 100));
        document["rates"].back()["camera_name"] = "Test Cam";
        document["rates"].push_back(rateRow("canon-eos-c70", "m", "R", "XF-AVC", "Intra", 24, 100));
        auto makers = make(tableFrom(document), perCamera);
        makers->addFromCadrio(&veniceState);
        EXPECT_EQ(makers->statusMessage(),
                  "Cadrio is set to " + venice->displayName +
                      " \u2014 Cardwise has Canon and Test Cam rates so far.");
    }

    model->addFromCadrio(&addingC400State(tarsil::Codec::xfAVC));
    EXPECT_EQ(model->statusMessage(), "Added from Cadrio: Canon EOS C400, FF 4K 17:9, XF-AVC.");
    ASSERT_EQ(model->settings().entries.size(), 1u);
    // This reference points into the model's list, so it is used only before the next addition,
    // which may move the entries.
    const auto& exact = model->settings().entries[0];
    EXPECT_EQ(exact.rate, (CardwiseRateKey{"canon-eos-c400", "c400-ff-4k-17-9", "DCI 4K", "XF-AVC", "Intra"}));
    EXPECT_EQ(exact.cardPlan, (CardwiseCardPlan{"cfx", std::nullopt, CardwiseSlotMode::single}));
    EXPECT_EQ(exact.labels, std::vector<std::string>{"A"});
    EXPECT_EQ(exact.quantity, 1);
    EXPECT_FALSE(exact.fpsOverride);

    // The table has no rate for this codec, but it has one for the same format with a related
    // codec. The row is still added, and the message names the substitute so that the user can
    // correct it.
    model->addFromCadrio(&addingC400State(tarsil::Codec::xfAVCS));
    EXPECT_EQ(model->statusMessage(),
              "Added from Cadrio: Canon EOS C400, FF 4K 17:9, XF-AVC S. Cardwise has no XF-AVC S rate for this "
              "format; used XF-AVC \u2014 change the codec if needed.");
    ASSERT_EQ(model->settings().entries.size(), 2u);
    EXPECT_EQ(model->settings().entries[1].labels, std::vector<std::string>{"B"});

    auto loading = make(nullptr);
    loading->addFromCadrio(nullptr);
    // While the table is still loading, the message must not blame the other tool for a missing
    // camera. Having no message at all also passes, and the first operand keeps the empty optional
    // from being read.
    EXPECT_FALSE(loading->statusMessage() && loading->statusMessage()->starts_with("Cadrio"));
}

TEST_F(CardwiseAddingTest, AddFromCadrioReadsTheToolsAutosave) {
    // This path comes from AppPaths and not from the fixture's temporary directory, so the file
    // would outlive the test without the removal at the end.
    const auto autosave = AppPaths::frameLineAutosaveFile();
    ASSERT_TRUE(autosave);
    auto model = make(tableFrom(addingDocument(false)));
    // A file that does not parse is treated like a missing one: same message, no row. The second
    // write uses the real exporter, so the round trip through its format is covered too.
    writeFileAtomically(*autosave, "{ not a state");
    model->addFromCadrio();
    EXPECT_EQ(model->statusMessage(), "Cadrio has no saved camera yet \u2014 open Cadrio and pick one first.");

    writeFileAtomically(*autosave, tarsil::JSONStateExporter().exportState(addingC400State(tarsil::Codec::xfAVC)));
    model->addFromCadrio();
    EXPECT_EQ(model->statusMessage(), "Added from Cadrio: Canon EOS C400, FF 4K 17:9, XF-AVC.");
    EXPECT_EQ(model->settings().entries.size(), 1u);
    std::filesystem::remove(*autosave);
}

// ---- Camera-list import ----

const char* const addingCSV = "Cam,Camera Type,Unit\nA,Canon C400,Main\nB,Canon C400,Second\n";

TEST_F(CardwiseAddingTest, ImportRoutesByContentAndExtension) {
    const std::filesystem::path fixtures = SPREADSHEET_FIXTURES_DIR;
    struct Case {
        std::string name;
        std::string content;  // "@file" copies a fixture
        std::string firstSheet;
    };
    // An empty firstSheet means that the expected name is looked up in the workbook. A text file
    // has no sheet name and takes its file name without the extension, so "cams.txt" and plain
    // "cams" both give "cams". The last case is a workbook with a text extension, where the
    // content must win.
    const std::vector<Case> cases = {
        {"Cams.XLSX", "@openpyxl-cameras.xlsx", ""},
        {"cams.csv", addingCSV, "cams"},
        {"cams.txt", addingCSV, "cams"},
        {"cams", addingCSV, "cams"},
        {"xlsx-named.csv", "@openpyxl-cameras.xlsx", ""},
    };
    // Parses the fixture directly and takes the first sheet that has content, so the expected name
    // does not depend on the import under test.
    const auto workbookSheet = [&](const std::string& fixture) {
        const auto bytes = test::readText(fixtures / fixture);
        return SpreadsheetXLSXReader::workbook(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))
            .nonEmptySheets()
            .front()
            .name;
    };
    auto model = make();
    for (const auto& c : cases) {
        const auto path = c.content.starts_with("@") ? dir.write(c.name, test::readText(fixtures / c.content.substr(1)))
                                                     : dir.write(c.name, c.content);
        // Drops the request of the previous case, which would otherwise still be there to satisfy
        // the assertion if this file failed to open.
        model->cancelImport();
        openAndWait(*model, path);
        ASSERT_TRUE(model->importRequest()) << c.name << ": " << model->statusMessage().value_or("");
        EXPECT_EQ(model->importRequest()->fileName(), c.name);
        const auto expected = c.firstSheet.empty() ? workbookSheet(c.content.substr(1)) : c.firstSheet;
        EXPECT_EQ(model->importRequest()->workbook().sheets.front().name, expected) << c.name;
    }
    EXPECT_FALSE(model->statusMessage());

    // Latin-1 text reads as such.
    openAndWait(*model, dir.write("latin.csv", "Cam,Camera Type\nA,Cam\xE9ra 1\nB,Cam\xE9ra 1\n"));
    ASSERT_TRUE(model->importRequest());
    EXPECT_EQ(model->importRequest()->workbook().sheets.front().rows.at(1).at(1), "Cam\u00e9ra 1");
}

// A list saved by a spreadsheet on Windows (Windows-1252, ";" between cells,
// CR LF) imports exactly as the same list saved as UTF-8: the same cells and
// the same camera types matched.
TEST_F(CardwiseAddingTest, AWindowsSpreadsheetCSVImportsAsItsUTF8Twin) {
    // Bytes from 80 to 9F are punctuation in Windows-1252 but control codes in Latin-1, so this
    // text tells the two apart: 96 must become an en dash and 80 a euro sign.
    const std::string windows = "Cam;Camera Type;Unit;Note\r\n"
                                "A;Canon C400;Main \x96 1st;\x93Night\x94 \x80 1.200\r\n"
                                "B;Canon C400 \x96 B-cam;Second;\x84Ger\xE4t\x93\r\n"
                                "C;Sony FX3;Crash \x85;\x91x\x92\r\n";
    const std::string utf8 = "Cam;Camera Type;Unit;Note\r\n"
                             "A;Canon C400;Main \u2013 1st;\u201cNight\u201d \u20ac 1.200\r\n"
                             "B;Canon C400 \u2013 B-cam;Second;\u201eGer\u00e4t\u201c\r\n"
                             "C;Sony FX3;Crash \u2026;\u2018x\u2019\r\n";
    auto model = make();
    openAndWait(*model, dir.write("utf8.csv", utf8));
    ASSERT_TRUE(model->importRequest()) << model->statusMessage().value_or("");
    // The first request is held here because the one for the second file takes its place in the
    // model.
    const auto twin = model->importRequest();
    openAndWait(*model, dir.write("windows.csv", windows));
    ASSERT_TRUE(model->importRequest()) << model->statusMessage().value_or("");
    const auto& imported = *model->importRequest();
    const auto& cells = imported.workbook().sheets.front().rows;
    ASSERT_EQ(cells.size(), 4u);
    // Two cells are compared with literal text as well as with the twin, so a mistake that both
    // reads share would still be noticed.
    EXPECT_EQ(cells[1].at(2), "Main \u2013 1st");
    EXPECT_EQ(cells[2].at(1), "Canon C400 \u2013 B-cam");
    EXPECT_EQ(cells, twin->workbook().sheets.front().rows);
    EXPECT_EQ(imported.statuses(), twin->statuses());
    EXPECT_EQ(imported.mappings(), twin->mappings());
    EXPECT_EQ(imported.unmappedCount(), twin->unmappedCount());
    // The type with a dash is matched to its camera, not left without one.
    const auto& groups = imported.groups();
    const auto dashed = std::find_if(groups.begin(), groups.end(),
                                     [](const auto& group) { return group.type == "Canon C400 \u2013 B-cam"; });
    ASSERT_NE(dashed, groups.end());
    EXPECT_EQ(imported.statuses().at(dashed->key), CardwiseImportViewModel::Status::suggested);
}

// A camera list in any encoding imports with every cell as it was typed, or
// is refused naming the first line that does not decode; where the reader
// cannot tell the encoding, each reading is offered and the user chooses.
TEST_F(CardwiseAddingTest, EveryEncodingImportsAsTypedOrIsRefusedByLine) {
    const std::vector<std::string> lines{"Cam,Camera Type,Note", "A,Canon C400,Caf\u00e9 \u2013 Zo\u00eb",
                                         "B,Sony FX3,\u201cNight\u201d \u20ac5"};
    auto model = make();
    for (const auto& text : test::encodedTexts(lines, 1)) {
        SCOPED_TRACE(text.encoding);
        // The expected cells come from splitting the case's own lines at each comma. On the last
        // field find() gives npos, substr() then runs to the end of the line, and the loop stops.
        // A plain split is enough because no cell here contains a comma.
        std::vector<std::vector<std::string>> cells;
        for (const auto& line : text.lines) {
            cells.emplace_back();
            for (std::size_t start = 0;;) {
                const auto comma = line.find(',', start);
                cells.back().push_back(line.substr(start, comma - start));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        // A failed import leaves an earlier request standing, so without this call a refused text
        // would appear to have produced one.
        model->cancelImport();
        openAndWait(*model, dir.write("cams.csv", text.bytes));
        // For a refused text the message must name the file and the exact line. What follows the
        // line number is left unchecked, as it differs with the encoding.
        if (text.refusedAt) {
            EXPECT_FALSE(model->importRequest());
            EXPECT_TRUE(model->statusMessage().value_or("").starts_with(
                "Couldn't read cams.csv: \u201ccams.csv\u201d is not UTF-8 text: line " +
                std::to_string(*text.refusedAt) + " "))
                << model->statusMessage().value_or("");
            continue;
        }
        const auto request = model->importRequest();
        ASSERT_TRUE(request) << model->statusMessage().value_or("");
        const auto& sheets = request->workbook().sheets;
        // When the sheets are not alternative readings, the encoding was settled and the first
        // sheet must match cell for cell.
        if (!request->sheetsAreReadings()) {
            // A byte-order mark is no part of the first cell.
            EXPECT_EQ(sheets.front().rows, cells);
            continue;
        }
        // Several readings: this file's own among them, none taken yet.
        EXPECT_TRUE(text.mayAskAt);
        EXPECT_GE(sheets.size(), 2u);
        EXPECT_TRUE(request->readingToChoose());
        EXPECT_TRUE(std::any_of(sheets.begin(), sheets.end(), [&](const auto& sheet) { return sheet.rows == cells; }));
    }
}

// A list of megabytes is read off the window's thread: the model says how
// far the read is, and the user may stop it; what a stopped read would still
// hand back never arrives.
TEST_F(CardwiseAddingTest, ALargeListIsReadOffTheWindowsThreadAndCanBeStopped) {
    auto model = make();
    // The header takes 16 bytes and each row 13, and rows are added until the text reaches 3 <<
    // 19, or 1572864 bytes. The row count checked further down follows from these sizes.
    std::string list = "Cam,Camera Type\n";
    while (list.size() < (3 << 19)) list += "A,Canon C400\n";
    const auto large = dir.write("large.csv", list);

    model->openImport(large);
    // Checked before the event loop runs again: openImport has already returned, the read is
    // marked as under way, and no request can be there yet.
    ASSERT_TRUE(model->importReading());
    EXPECT_EQ(model->importReading()->fileName, "large.csv");
    EXPECT_FALSE(model->importRequest());
    double last = 0;
    bool rose = false;
    // The signal also fires when the reading ends and is cleared, so the handler returns early in
    // that case. Progress may stand still between two signals but must not fall, and it has to
    // rise at least once.
    const auto following = QObject::connect(model.get(), &CardwiseViewModel::importReadingChanged, model.get(), [&] {
        if (!model->importReading()) return;
        EXPECT_GE(model->importReading()->fraction, last);
        rose = rose || model->importReading()->fraction > last;
        last = model->importReading()->fraction;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->importReading(); }, 120'000));
    EXPECT_TRUE(rose);
    ASSERT_TRUE(model->importRequest()) << model->statusMessage().value_or("");
    EXPECT_EQ(model->importRequest()->rows().size(), (list.size() - 16) / 13);
    // The handler compares with the highest fraction of this read, so left connected it would fail
    // as soon as the next read started again from a low value.
    QObject::disconnect(following);

    model->cancelImport();
    model->openImport(large);
    // No events are processed between opening and stopping, so the stop arrives before an answer
    // could be delivered. It takes effect at once, without waiting for the worker.
    model->stopImportReading();
    EXPECT_FALSE(model->importReading());
    EXPECT_EQ(model->statusMessage(), "Stopped reading large.csv: nothing was imported.");
    // A read that follows is the one offered.
    openAndWait(*model, dir.write("small.csv", addingCSV));
    ASSERT_TRUE(model->importRequest());
    EXPECT_EQ(model->importRequest()->fileName(), "small.csv");
}

// A quote that never closes takes the rest of the file into one cell: the
// import sheet says so, naming the line.
TEST_F(CardwiseAddingTest, AQuoteThatNeverClosesIsToldInTheSheet) {
    auto model = make();
    // The quote opens on the third line, counting the header as the first. The import is still
    // offered, with the warning attached as a note instead of a refusal.
    openAndWait(*model, dir.write("quote.csv", "Cam,Camera Type\nA,Canon C400\nB,\"Canon C400\nC,Canon C400\n"));
    ASSERT_TRUE(model->importRequest());
    EXPECT_EQ(model->importRequest()->sourceNote(),
              "Line 3 opens a quote that never closes, so the rest of the file is read into one field.");
    // A new file replaces the pending request without a cancel in between, and the note of the old
    // one must not carry over.
    openAndWait(*model, dir.write("closed.csv", addingCSV));
    ASSERT_TRUE(model->importRequest());
    EXPECT_EQ(model->importRequest()->sourceNote(), "");
}

// A large list whose encoding the reader cannot tell shows each reading by
// the lines that differ, not whole; the one the user chooses is then read
// whole and offered with every row.
TEST_F(CardwiseAddingTest, ALargeListsReadingsArePreviewsUntilOneIsChosen) {
    auto model = make();
    // Plain rows fill the list up to 1 << 20, or 1048576 bytes. Only the row added after them
    // contains bytes that can be read in two ways, so the doubt arises close to the end of the
    // file.
    std::string list = "Cam,Camera Type,Location\r\n";
    while (list.size() < (1 << 20)) list += "A,Canon C400,Stage 4\r\n";
    list += test::inEncoding("B,Canon C400,A\ucea0\r\n", "CP949"); // "A캠", valid UTF-8 as "Aķ"
    list += "C,Canon C400,Stage 5\r\n";
    // Each row ends in exactly one newline, so this count includes the header.
    const auto rows = static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n'));
    openAndWait(*model, dir.write("large.csv", list));
    const auto preview = model->importRequest();
    ASSERT_TRUE(preview) << model->statusMessage().value_or("");
    ASSERT_TRUE(preview->sheetsAreReadings());
    EXPECT_TRUE(preview->readingsArePreviews());
    EXPECT_FALSE(preview->canImport());
    const auto& sheets = preview->workbook().sheets;
    // The reading is looked up by name, since its position among the sheets is not fixed here.
    // That position is needed afterwards to choose it.
    const auto korean = std::find_if(sheets.begin(), sheets.end(),
                                     [](const auto& sheet) { return sheet.name == "Korean (EUC-KR)"; });
    ASSERT_NE(korean, sheets.end());
    // The preview ends with the line on which the readings differ, although one more row follows
    // it in the file.
    EXPECT_EQ(korean->rows.size(), 26u);
    EXPECT_EQ(korean->rows.back(), (std::vector<std::string>{"B", "Canon C400", "A\ucea0"}));

    // Choosing a reading starts a second read of the file. The preview itself never becomes
    // importable; a different request replaces it when that read is done.
    preview->chooseSheet(static_cast<std::size_t>(korean - sheets.begin()));
    EXPECT_FALSE(preview->canImport());
    ASSERT_TRUE(model->importReading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->importReading(); }, 120'000));
    const auto whole = model->importRequest();
    ASSERT_TRUE(whole);
    ASSERT_NE(whole, preview);
    EXPECT_FALSE(whole->sheetsAreReadings());
    EXPECT_TRUE(whole->canImport());
    ASSERT_EQ(whole->sheet().rows.size(), rows);
    // The row in question is the last but one, because a plain row was added after it.
    EXPECT_EQ(whole->sheet().rows[rows - 2], (std::vector<std::string>{"B", "Canon C400", "A\ucea0"}));
}

TEST_F(CardwiseAddingTest, ImportFailuresLeaveTheRequestAndSayWhy) {
    auto model = make();
    const auto pending = dir.write("ok.csv", addingCSV);
    openAndWait(*model, pending);
    // This request is the baseline: each failing file below must leave it in place, so that a bad
    // choice does not cost the user a list already opened.
    const auto request = model->importRequest();
    ASSERT_TRUE(request);

    const auto legacy = dir / "old.xls";
    std::filesystem::copy_file(std::filesystem::path(SPREADSHEET_FIXTURES_DIR) / "libreoffice-legacy.xls", legacy);
    const auto big = dir.write("big.csv", "Cam,Camera Type\n");
    // Growing the file gives it the size without writing the content. 65 * 1024 * 1024 is 68157440
    // bytes, which the message shows in decimal units as 68.2 MB.
    std::filesystem::resize_file(big, 65ull * 1024 * 1024);
    const auto fifo = dir / "pipe.csv";
    // Opening a named pipe that has no writer normally blocks, so the file's kind has to be
    // noticed before an attempt to read it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A ZIP archive keeps its directory at the end. Cutting off half of the workbook or only its
    // last byte therefore damages it, and the .csv name given to one of the pieces must not turn
    // it into text.
    const auto workbook = test::readText(std::filesystem::path(SPREADSHEET_FIXTURES_DIR) / "openpyxl-cameras.xlsx");
    std::string noise(4096, '\0');
    // The fixed seed yields the same bytes on each run, so the verdict on the noise cannot change
    // from one run to the next.
    std::mt19937 random(11);
    for (auto& byte : noise) byte = static_cast<char>(random());
    const std::string damaged = "This workbook is damaged or incomplete: its archive is truncated or corrupt. Copy "
                                "or export it again.";
    struct Case {
        std::filesystem::path file;
        std::string status;
    };
    const std::vector<Case> cases = {
        {legacy, "Couldn't read old.xls: This is a legacy .xls or a password-protected workbook. Open it in Excel "
                 "and save it as .xlsx."},
        {big, "Couldn't read big.csv: it is 68.2 MB; a camera list can be at most 64 MB"},
        {fifo, "Couldn't read pipe.csv: it is not a regular file"},
        {dir.write("empty.csv", ",,\n , ,\n"), "empty.csv has no rows to import."},
        {dir / "gone.csv", "Couldn't read gone.csv: No such file or directory"},
        // Named as a list, holding something else: never a sheet of garbage.
        {dir.write("photo.csv", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x07\x80", 20)),
         "Couldn't read photo.csv: \u201cphoto.csv\u201d is a PNG image, not text."},
        {dir.write("still.csv", std::string("\xFF\xD8\xFF\xE1\0\x18" "Exif\0\0", 12)),
         "Couldn't read still.csv: \u201cstill.csv\u201d is a JPEG image, not text."},
        {dir.write("noise.csv", noise), "Couldn't read noise.csv: \u201cnoise.csv\u201d is binary data, not text."},
        {dir.write("list.csv", std::string("\xFF\xFE" "C\0a\0m\0\n\0\x00\xD8", 12)),
         "Couldn't read list.csv: \u201clist.csv\u201d is not UTF-8 text: line 2 is UTF-16 with a malformed "
         "character. Save it as UTF-8 and open it again."},
        // A workbook whose copy broke off, under its own name or another.
        {dir.write("cut.xlsx", workbook.substr(0, workbook.size() / 2)), "Couldn't read cut.xlsx: " + damaged},
        {dir.write("cut.csv", workbook.substr(0, workbook.size() - 1)), "Couldn't read cut.csv: " + damaged},
    };
    for (const auto& c : cases) {
        openAndWait(*model, c.file);
        EXPECT_EQ(model->statusMessage(), c.status);
        EXPECT_EQ(model->importRequest(), request) << c.file;
    }

    // The file used here imported without trouble above, so the missing table is the only reason
    // left for the refusal.
    auto loading = make(nullptr);
    openAndWait(*loading, pending);
    EXPECT_EQ(loading->statusMessage(), "Camera data is still loading \u2014 try the import again in a moment.");
    EXPECT_FALSE(loading->importRequest());
}

// Spreadsheets in comma-decimal locales write semicolon-separated CSV. Read
// with the comma, "23,976" would split into two cells and shift the columns;
// read with its own separator the list is the same as the comma form, and a
// frame rate in a cell never becomes a number the plan uses.
TEST_F(CardwiseAddingTest, SemicolonListsReadAsTheSameColumns) {
    // The same list in three forms: separated by semicolons, with a title and a blank row above
    // the header, and separated by commas with the decimal number in quotes. All three must give
    // the same header, columns and entries.
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"semicolons.csv", "Cam #;Camera Type;FPS\r\nA;Canon C400;23,976\r\nB;Canon C400;23,976\r\n"},
        // A title row as spreadsheets write it, padded to the sheet's width.
        {"title-then-semicolons.csv", "Day 1, main unit;;\n;;\nCam #;Camera Type;FPS\nA;Canon C400;23,976\n"
                                      "B;Canon C400;23,976\n"},
        {"commas.csv", "Cam #,Camera Type,FPS\nA,Canon C400,\"23,976\"\nB,Canon C400,\"23,976\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = make();
        // The project's frame rate is noted before the import, so that the last check can show it
        // was not changed by the FPS column.
        const auto fps = model->settings().project.projectFPS;
        openAndWait(*model, dir.write(c.name, c.content));
        ASSERT_TRUE(model->importRequest()) << model->statusMessage().value_or("");
        const auto& request = *model->importRequest();
        const auto& rows = request.sheet().rows;
        ASSERT_GE(rows.size(), 3u);
        // Counted from the end, because the form with a title has more rows above the data than
        // the others.
        EXPECT_EQ(rows[rows.size() - 2], (std::vector<std::string>{"A", "Canon C400", "23,976"}));
        EXPECT_EQ(request.headerCells(), (std::vector<std::string>{"Cam #", "Camera Type", "FPS"}));
        EXPECT_EQ(request.idColumn(), 0);
        EXPECT_EQ(request.typeColumn(), 1);
        const auto entries = request.previewEntries();
        ASSERT_EQ(entries.size(), 2u);
        for (const auto& entry : entries) {
            EXPECT_FALSE(entry.fpsOverride);
            EXPECT_EQ(entry.rate.cameraID, "canon-eos-c400");
        }
        // The letter from the list's first column arrives as the name of the entry.
        EXPECT_EQ(entries[0].names, (std::vector<std::string>{"A"}));

        model->applyImport(request.result());
        // The two cameras have the same set-up but stay separate rows, since this model is in the
        // per-camera view; the grouped view would merge them.
        EXPECT_EQ(model->settings().entries.size(), 2u);
        EXPECT_EQ(model->settings().project.projectFPS, fps);
    }
}

TEST_F(CardwiseAddingTest, ChooseImportFileAsksForSpreadsheets) {
    auto model = make();
    // The dialog's answers are used in order: the first stands for a cancelled dialog and the
    // second for a chosen file. Cancelling must start no read.
    dialogs.answers = {std::nullopt, dir.write("picked.csv", addingCSV)};
    model->chooseImportFile();
    EXPECT_FALSE(model->importReading());
    EXPECT_FALSE(model->importRequest());
    model->chooseImportFile();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->importReading(); }, 60'000));
    ASSERT_TRUE(model->importRequest());
    EXPECT_EQ(model->importRequest()->fileName(), "picked.csv");
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[0].title, "Choose a camera breakdown (xlsx or CSV)");
    EXPECT_EQ(dialogs.requests[0].fileTypes, (std::vector<std::string>{"csv", "txt", "xlsx"}));
}

// The rate is the same for each entry made here, so any two of them count as the same set-up and
// can be merged in the grouped view.
CardwiseEntry addingImported(std::string label = {}) {
    CardwiseEntry entry;
    entry.rate = CardwiseRateKey{"canon-eos-c400", "c400-ff-4k-17-9", "DCI 4K", "XF-AVC", "Intra"};
    if (!label.empty()) entry.labels = {label};
    return entry;
}

TEST_F(CardwiseAddingTest, ApplyImportMergesRowsMappingsAndMemory) {
    auto settings = CardwiseSettings::defaults();
    settings.viewMode = CardwiseViewMode::grouped;
    settings.entries = {addingImported()};
    const CardwiseTypeMapping skip{true, std::nullopt, std::nullopt};
    const CardwiseTypeMapping c400{false, addingImported().rate, std::nullopt};
    // Both types start out as skipped. The import brings a new mapping for only one of them, which
    // shows that mappings are merged by key and not replaced as a whole.
    settings.typeMappings = {{"KEPT", skip}, {"CANON C400", skip}};
    auto model = make(tableFrom(addingDocument(true)), settings);
    openAndWait(*model, dir.write("cams.csv", addingCSV));
    // The spy is created after the file was opened, so the one signal it counts is the closing of
    // the request by applyImport.
    QSignalSpy closed(model.get(), &CardwiseViewModel::importRequestChanged);

    // The result is filled in by hand instead of being taken from the request, so the merge is
    // tested with known input.
    CardwiseImportViewModel::Result result;
    result.entries = {addingImported("A")};
    result.mappings = {{"CANON C400", c400}};
    result.memory = CardwiseImportMemory{"cams", "Cam", "Camera Type", ""};
    result.fileName = "cams.csv";
    model->applyImport(result);
    EXPECT_FALSE(model->importRequest());
    EXPECT_EQ(closed.count(), 1);
    ASSERT_EQ(model->settings().entries.size(), 1u) << "identical set-ups are merged in grouped mode";
    // One row was there and one was imported, which makes 2. The imported row has a letter and the
    // existing one has none, and this does not keep them apart.
    EXPECT_EQ(model->settings().entries[0].quantity, 2);
    EXPECT_EQ(model->settings().typeMappings.at("KEPT"), skip);
    EXPECT_EQ(model->settings().typeMappings.at("CANON C400"), c400);
    EXPECT_EQ(model->settings().importMemory, result.memory);
    EXPECT_EQ(model->statusMessage(), "Imported 1 camera from cams.csv.");

    result.entries.clear();
    for (int i = 0; i < 12; ++i) result.entries.push_back(addingImported());
    // Replacing drops the row that was there, so twelve equal entries merge into one row of 12,
    // where adding them would have made 14.
    result.replace = true;
    model->applyImport(result);
    ASSERT_EQ(model->settings().entries.size(), 1u);
    EXPECT_EQ(model->settings().entries[0].quantity, 12);
    EXPECT_EQ(model->statusMessage(), "Imported 12 cameras from cams.csv.");
}

} // namespace
} // namespace reelkit
