/*
 * Checks how the ping view model reads device lists and presets from files, restores them at
 * launch and writes presets out again. Each test works on a MultiPingHarness, which holds the
 * model together with a temporary folder, scripted dialogs, a settings store and recorded probes.
 * Files reach the model by a direct load that returns success or failure, by opening a file as the
 * user does, which may ask a question or open an import sheet, or by importing as a preset. The
 * list tests often start with a device named KEEP, whose presence afterwards shows that a refused
 * file left the list alone.
 */
#include "MultiPingViewModelSupport.h"

#include "platform/AtomicFile.h"
#include "support/EncodedText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

#include <fmt/format.h>

using namespace reelkit;
using namespace reelkit::test;

namespace {

using ListFilesStrings = std::vector<std::string>;

// Flattens devices to "name|host" so that whole lists compare in one step. Ids are left out: they
// do not come from the file.
ListFilesStrings listFilesNames(const std::vector<MultiPingDevice>& devices) {
    ListFilesStrings out;
    for (const auto& d : devices)
        out.push_back(d.name + "|" + d.host);
    return out;
}

TEST(MultiPingDeviceListFiles, LoadsTextAndCSVListsAndRoutesWideOnesToTheMapper) {
    struct Case {
        std::string file;
        std::string content;
        ListFilesStrings devices; // empty: a mapping request instead
    };
    // The extension is matched without regard to case, and a name without one is read as text. A
    // CSV with a header finds its columns by title, whatever their order and with extra ones
    // beside them. Without a header, two columns are name and host, but a third one holding a
    // second address leaves the choice open, so wide.csv goes to the mapper.
    const std::vector<Case> cases{
        {"wall.txt", "CAM A:10.0.0.1\nCAM B 10.0.0.2\n", {"CAM A|10.0.0.1", "CAM B|10.0.0.2"}},
        {"WALL.TXT", "CAM A,10.0.0.1\n", {"CAM A|10.0.0.1"}},
        {"wall", "CAM A:10.0.0.1\n", {"CAM A|10.0.0.1"}},
        {"header.csv", "IP Address,Device Name,Rack\n10.0.0.5,CAM 01,1\n", {"CAM 01|10.0.0.5"}},
        {"pairs.CSV", "CAM 01,10.0.0.5\n\"CAM, 02\",10.0.0.6\n",
         {"CAM 01|10.0.0.5", "CAM, 02|10.0.0.6"}},
        {"wide.csv", "CAM 01,10.0.0.5,10.0.0.105\n", {}},
        {"WIDE.Csv", "CAM 01,10.0.0.5,10.0.0.105\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MultiPingHarness h;
        // Gives the load something to replace, or to leave alone while the mapper is open.
        ASSERT_TRUE(h.add("KEEP", "10.9.9.9"));
        const auto path = h.dir.write(c.file, c.content);
        h.dialogs.answers = {path};
        h.model->loadDeviceList();
        if (c.devices.empty()) {
            ASSERT_TRUE(h.model->spreadsheetImportForList());
            const auto& request = *h.model->spreadsheetImportForList();
            // The request keeps the file name as written, "WIDE.Csv" included, and the CSV becomes
            // a workbook with one sheet of that name.
            EXPECT_EQ(request.fileName, c.file);
            EXPECT_EQ(request.purpose, MultiPingSpreadsheetImportPurpose::deviceList);
            ASSERT_EQ(request.workbook.sheets.size(), 1u);
            EXPECT_EQ(request.workbook.sheets[0].name, c.file);
            // Opening the mapper changes nothing yet; the list stays as it was until a mapping is
            // chosen.
            EXPECT_EQ(listFilesNames(h.model->devices()), ListFilesStrings{"KEEP|10.9.9.9"});
            continue;
        }
        EXPECT_FALSE(h.model->spreadsheetImportForList());
        EXPECT_EQ(listFilesNames(h.model->devices()), c.devices);
        // The selection moves to the first loaded device, since the one it could have pointed to
        // is gone.
        EXPECT_EQ(h.model->selectedDeviceID(), h.model->devices().front().id);
        const auto count = c.devices.size();
        EXPECT_EQ(h.model->statusMessage(), "Loaded " + std::to_string(count) +
                                                (count == 1 ? " device" : " devices") + " from " +
                                                c.file + ".");
        // The file becomes the source to restore from, and the hand-made list that add() had
        // stored is cleared, so the two cannot compete at the next launch.
        EXPECT_EQ(h.model->settings().lastLoadedFilePath, path.string());
        EXPECT_EQ(h.model->settings().lastDeviceListSource, MultiPingDeviceListSource::file);
        EXPECT_TRUE(h.model->settings().customDeviceList.empty());
    }
}

TEST(MultiPingDeviceListFiles, TheOpenPanelStartsBesideTheLastFile) {
    MultiPingHarness h;
    const auto path = h.dir.write("lists/wall.txt", "CAM A:10.0.0.1\n");
    // Given a path, the load opens no panel, which is why the single request below belongs to the
    // next call.
    ASSERT_TRUE(h.model->loadDeviceList(path, true));
    h.model->loadDeviceList(); // cancelled
    ASSERT_EQ(h.dialogs.requests.size(), 1u);
    EXPECT_EQ(h.dialogs.requests[0].title, "Load MultiPing Device List (TXT, CSV, XLSX)");
    EXPECT_EQ(h.dialogs.requests[0].startDirectory, h.dir / "lists");
    EXPECT_EQ(h.model->devices().size(), 1u);
}

// Lists saved on Windows (Notepad's "ANSI", a spreadsheet's CSV, often with
// ";") are Windows-1252: their names keep their dashes, quotes and accents.
TEST(MultiPingDeviceListFiles, TextThatIsNotUTF8IsReadAsWindows1252) {
    struct Case {
        std::string file;
        std::string content;
        ListFilesStrings devices;
    };
    // 0x80, 0x93, 0x94 and 0x96 are €, the two curly quotes and the en dash in Windows-1252, but
    // control characters in Latin-1, so these names tell the two encodings apart. The second file
    // also has ";" as its separator and a header.
    const std::vector<Case> cases{
        {"wall.txt", "CAM A \x96 Main:10.0.0.1\r\nCaf\xE9 \x93Video\x94:10.0.0.2\r\n",
         {"CAM A \u2013 Main|10.0.0.1", "Caf\u00e9 \u201cVideo\u201d|10.0.0.2"}},
        {"excel.csv", "Name;IP Address\r\nCAM A \x96 Main;10.0.0.1\r\nGer\xE4t \x80;10.0.0.2\r\n",
         {"CAM A \u2013 Main|10.0.0.1", "Ger\u00e4t \u20ac|10.0.0.2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MultiPingHarness h;
        h.model->openDeviceListFile(h.dir.write(c.file, c.content));
        EXPECT_FALSE(h.model->spreadsheetImportForList());
        // The status message is printed on failure, as it would name the reason for a refusal.
        EXPECT_EQ(listFilesNames(h.model->devices()), c.devices) << h.model->statusMessage();
    }
}

// A list in any encoding loads, and imports as a preset, with every name as
// it was typed, or is refused naming the first line that does not decode;
// nothing is ever read with its names garbled. Where the reader cannot tell
// the encoding, a CSV list opens the import sheet with each reading to
// choose from; a text list, which has no such sheet, is refused naming the
// line.
TEST(MultiPingDeviceListFiles, EveryEncodingLoadsAsTypedOrIsRefusedByLine) {
    const ListFilesStrings typed{"Caf\u00e9 \u2013 Zo\u00eb|10.0.0.1", "plain|10.0.0.2",
                                 "\u201cB\u201d cam \u20ac5|10.0.0.3"};
    for (const auto& file : {std::string("wall.txt"), std::string("wall.csv")}) {
        const bool csv = file.ends_with(".csv");
        const std::string separator = csv ? "," : ":";
        std::vector<std::string> lines;
        for (const auto& device : typed) lines.push_back(device.substr(0, device.find('|')) + separator +
                                                         device.substr(device.find('|') + 1));
        for (const auto& text : encodedTexts(lines, 0)) {
            SCOPED_TRACE(file + ", " + text.encoding);
            ListFilesStrings expected;
            std::vector<std::vector<std::string>> rows;
            // The expectation is built from the lines that come with the encoded text, once as
            // "name|host" and once as the cells of a sheet.
            for (const auto& line : text.lines) {
                const auto cut = line.find(separator);
                expected.push_back(line.substr(0, cut) + "|" + line.substr(cut + 1));
                rows.push_back({line.substr(0, cut), line.substr(cut + 1)});
            }
            // refusedAt is the line where the text has to be refused, mayAskAt the line where the
            // reader may be undecided. A direct load has nobody to ask, so it refuses there too
            // and names that line.
            const auto refusedAt = text.refusedAt ? text.refusedAt : text.mayAskAt;
            MultiPingHarness h;
            ASSERT_TRUE(h.add("KEEP", "10.9.9.9"));
            const auto path = h.dir.write(file, text.bytes);
            const bool loaded = h.model->loadDeviceList(path, true);
            // Two outcomes are allowed: the exact names, or a refusal that names the line and
            // leaves KEEP in place. A text with mayAskAt set may still load, but one with
            // refusedAt may not.
            if (loaded) {
                EXPECT_FALSE(text.refusedAt);
                EXPECT_EQ(listFilesNames(h.model->devices()), expected);
            } else {
                ASSERT_TRUE(refusedAt) << h.model->statusMessage();
                EXPECT_TRUE(h.model->statusMessage().starts_with(
                    fmt::format("Could not load device list: \u201c{}\u201d is not UTF-8 text: line {} ", file,
                                *refusedAt)))
                    << h.model->statusMessage();
                EXPECT_EQ(listFilesNames(h.model->devices()), ListFilesStrings{"KEEP|10.9.9.9"});
            }

            // Opened as the user opens it.
            h.model->openDeviceListFile(path);
            // A sheet of readings may open just for a CSV that the direct load refused and that
            // allows asking. One of the readings has to match the typed cells exactly, so the user
            // can pick the right one.
            if (const auto& request = h.model->spreadsheetImportForList(); request && request->sheetsAreReadings) {
                EXPECT_TRUE(csv && !loaded && text.mayAskAt);
                const auto& sheets = request->workbook.sheets;
                EXPECT_TRUE(std::any_of(sheets.begin(), sheets.end(),
                                        [&](const SpreadsheetSheet& sheet) { return sheet.rows == rows; }));
                // Closed again so that the list's request is out of the way before the preset
                // import below.
                h.model->cancelSpreadsheetImport(MultiPingSpreadsheetImportPurpose::deviceList);
            } else {
                // Without a sheet, opening has to agree with the direct load: the expected names
                // if that worked, the earlier list if not.
                EXPECT_EQ(loaded, listFilesNames(h.model->devices()) == expected) << h.model->statusMessage();
            }

            // The same bytes once more, now as a preset. The first answer goes to the file panel,
            // the second to the prompt for a name.
            h.dialogs.answers = {path};
            h.dialogs.promptAnswers = {std::string("imported")};
            h.model->importPresetFromFile();
            const auto* preset = h.model->presetWithName("imported");
            if (loaded) {
                ASSERT_TRUE(preset) << h.model->statusMessage();
                ListFilesStrings names;
                for (const auto& device : preset->devices) names.push_back(device.name + "|" + device.host);
                EXPECT_EQ(names, expected);
            } else if (csv && text.mayAskAt) {
                EXPECT_FALSE(preset);
                ASSERT_TRUE(h.model->spreadsheetImportForPreset());
                EXPECT_TRUE(h.model->spreadsheetImportForPreset()->sheetsAreReadings);
            } else {
                EXPECT_FALSE(preset);
                EXPECT_TRUE(h.model->statusMessage().starts_with(
                    fmt::format("Import Preset failed: \u201c{}\u201d is not UTF-8 text: line {} ", file, *refusedAt)))
                    << h.model->statusMessage();
            }
        }
    }
}

TEST(MultiPingDeviceListFiles, WarningsDuplicatesAndAnEmptyResult) {
    MultiPingHarness h;
    const auto path = h.dir.write("list.txt", "\xEF\xBB\xBF"
                                              "CAM A:10.0.0.1\n"
                                              "only-a-host\n"
                                              "cam a:10.0.0.2\n");
    ASSERT_TRUE(h.model->loadDeviceList(path, true));
    EXPECT_EQ(listFilesNames(h.model->devices()), ListFilesStrings{"CAM A|10.0.0.1"});
    // The list starts empty and the file is still accepted with its bad lines skipped. Counted
    // from the end, the log holds the skipped line, the duplicate and then the result.
    const auto log = h.logEntries();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3].second,
              "Line 2 skipped: expected NAME:IP_ADDRESS, NAME,IP_ADDRESS, or NAME IP_ADDRESS.");
    EXPECT_EQ(log[log.size() - 2].second, "Duplicate skipped: cam a:10.0.0.2");
    EXPECT_EQ(log.back(), std::make_pair(LogSeverity::success,
                                         std::string("Loaded 1 device from list.txt.")));
}

// A file with refused lines is what a list cut short looks like: it replaces
// the list the user has only when they say so, and an empty list is simply
// filled.
TEST(MultiPingDeviceListFiles, RefusedLinesAskBeforeReplacingTheList) {
    // The second line breaks off inside its address, as in a file whose copy was interrupted. "10"
    // alone is refused, so the loss is noticed.
    const std::string cut = "Cam A:10.0.0.1\nCam B:10";
    const std::string refused = "Line 2 skipped: \u201c10\u201d is not an IP address or host name.";
    const ListFilesStrings current{"A|10.9.9.1", "B|10.9.9.2", "C|10.9.9.3"};
    // The answer does double duty: when set, it is what the user clicks and a question is
    // expected; when empty, no question may appear.
    struct Case {
        const char* name;
        std::optional<std::string> answer; // nothing: no question
        bool startEmpty;
        ListFilesStrings devices;
        std::string status;
    };
    const std::vector<Case> cases{
        {"kept", "Cancel", false, current, "Nothing loaded from cut.txt. The device list is unchanged."},
        {"replaced", "Replace", false, {"Cam A|10.0.0.1"}, "Loaded 1 device from cut.txt."},
        {"empty list", std::nullopt, true, {"Cam A|10.0.0.1"}, "Loaded 1 device from cut.txt."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MultiPingHarness h;
        if (!c.startEmpty) {
            for (const auto& device : current)
                ASSERT_TRUE(h.add(device.substr(0, 1), device.substr(2)));
        }
        if (c.answer) h.dialogs.alertAnswers = {*c.answer};
        // Changes when the list is replaced. A kept list must keep its number, so that a cancelled
        // load does not pass for a change.
        const auto generation = h.model->deviceListGeneration();
        h.model->openDeviceListFile(h.dir.write("cut.txt", cut));

        ASSERT_EQ(h.dialogs.alerts.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            const auto& alert = h.dialogs.alerts[0];
            EXPECT_EQ(alert.message, "Replace the device list with cut.txt?");
            EXPECT_EQ(alert.informativeText,
                      "1 line of the file was refused, so it may be damaged or cut short:\n" + refused +
                          "\n\nLoading it replaces the 3 devices in the list with the 1 device it holds.");
            EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Replace", "Cancel"}));
            EXPECT_TRUE(alert.warning);
            // Index 0 is "Replace", the button that discards the current devices.
            EXPECT_EQ(alert.destructiveButton, std::optional<std::size_t>(0));
        }
        EXPECT_EQ(listFilesNames(h.model->devices()), c.devices);
        EXPECT_EQ(h.model->statusMessage(), c.status);
        EXPECT_EQ(h.model->deviceListGeneration() == generation, c.devices == current);
        const auto log = h.logEntries();
        ASSERT_GE(log.size(), 2u);
        // The refused line is logged as a warning whether or not the user goes on, just before the
        // status line.
        EXPECT_EQ(log[log.size() - 2], std::make_pair(LogSeverity::warning, refused));
    }

    // Many refused lines: the first three, and how many more.
    MultiPingHarness h;
    ASSERT_TRUE(h.add("KEEP", "10.9.9.9"));
    h.model->openDeviceListFile(h.dir.write("mangled.csv", "a,10.0.0.1\nb,1\nc,2\nd,3\ne,4\nf,5\n"));
    ASSERT_EQ(h.dialogs.alerts.size(), 1u);
    EXPECT_EQ(h.dialogs.alerts[0].informativeText,
              "5 lines of the file were refused, so it may be damaged or cut short:\n"
              "Line 2 skipped: \u201c1\u201d is not an IP address or host name.\n"
              "Line 3 skipped: \u201c2\u201d is not an IP address or host name.\n"
              "Line 4 skipped: \u201c3\u201d is not an IP address or host name.\n"
              "and 2 more.\n\n"
              "Loading it replaces the 1 device in the list with the 1 device it holds.");
    EXPECT_EQ(listFilesNames(h.model->devices()), ListFilesStrings{"KEEP|10.9.9.9"});
}

// Whatever its name, a file that is not text is refused before a line of it
// is read, and the list stays.
TEST(MultiPingDeviceListFiles, BinaryFilesAreRefusedAsNotText) {
    struct Case {
        std::string file;
        std::string content;
        std::string reason;
    };
    // The lengths are given because the contents hold zero bytes: a string built from the literal
    // alone would end at the first one. nul.txt starts with a valid device line, and the two zero
    // bytes after it still condemn the whole file.
    const std::vector<Case> cases{
        {"photo.csv", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "is a PNG image, not text."},
        {"still.txt", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11), "is a JPEG image, not text."},
        {"cams.csv", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10),
         "is a ZIP archive, such as an .xlsx workbook, not text."},
        {"nul.txt", std::string("CAM A:10.0.0.1\n\0\0", 17), "is binary data, not text."},
        // UTF-16 is text, read as such, but not with half a character.
        {"wide.txt", std::string("\xFF\xFE" "C\0:\0" "\x00\xD8", 8),
         "is not UTF-8 text: line 1 is UTF-16 with a malformed character. Save it as UTF-8 and open it again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MultiPingHarness h;
        ASSERT_TRUE(h.add("KEEP", "10.9.9.9"));
        h.model->openDeviceListFile(h.dir.write(c.file, c.content));
        EXPECT_EQ(h.model->statusMessage(),
                  "Could not load device list: \u201c" + c.file + "\u201d " + c.reason);
        // Neither a changed list nor an open mapper: a CSV name does not send binary content to
        // the import sheet.
        EXPECT_EQ(listFilesNames(h.model->devices()), ListFilesStrings{"KEEP|10.9.9.9"});
        EXPECT_FALSE(h.model->spreadsheetImportForList());
    }
}

// A file that yields no device, or more than a list holds, or that is not
// a list at all, never empties the list the user had.
TEST(MultiPingDeviceListFiles, AFileWithoutUsableDevicesKeepsTheListAndSaysWhy) {
    std::string tooMany;
    for (int i = 0; i < 4097; ++i)
        tooMany += fmt::format("CAM {}:10.1.{}.{}\n", i, i / 256, i % 256);
    struct Case {
        std::string file;
        std::string content;
        std::string status;
    };
    // Four ways to end without a device: no bytes, a header alone, lines with a single word, and
    // "NAME:IP" lines in a .csv, where the colon does not separate columns. The last case has too
    // many. An empty file and one full of skipped lines get different messages.
    const std::vector<Case> cases{
        {"empty.csv", "",
         "Nothing loaded from empty.csv: it holds no devices. The device list is unchanged."},
        {"header.csv", "name,host\n",
         "Nothing loaded from header.csv: it holds no devices. The device list is unchanged."},
        {"junk.txt", "lorem\ndolor\n",
         "Nothing loaded from junk.txt: none of its lines is a device (2 skipped). The device list "
         "is unchanged."},
        {"list-as.csv", "CAM A:10.0.0.1\nCAM B:10.0.0.2\n",
         "Nothing loaded from list-as.csv: none of its lines is a device (2 skipped). The device "
         "list is "
         "unchanged."},
        {"wall.txt", tooMany,
         "Nothing loaded from wall.txt: it lists 4097 devices, more than the 4096 a device list "
         "can hold. The "
         "device list is unchanged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MultiPingHarness h;
        ASSERT_TRUE(h.add("KEEP", "10.9.9.9"));
        const auto generation = h.model->deviceListGeneration();
        const auto path = h.dir.write(c.file, c.content);
        // Returns false, and nothing about the file is remembered: the generation, the source left
        // by add() and the stored path stay as they were.
        EXPECT_FALSE(h.model->loadDeviceList(path, true));
        EXPECT_EQ(h.model->statusMessage(), c.status);
        EXPECT_EQ(h.logEntries().back(), std::make_pair(LogSeverity::warning, c.status));
        EXPECT_EQ(listFilesNames(h.model->devices()), ListFilesStrings{"KEEP|10.9.9.9"});
        EXPECT_EQ(h.model->deviceListGeneration(), generation);
        EXPECT_EQ(h.model->settings().lastDeviceListSource, MultiPingDeviceListSource::custom);
        EXPECT_NE(h.model->settings().lastLoadedFilePath, path.string());
    }
}

// A device list is kilobytes: a huge pick, a FIFO or a device is refused
// before a byte is read.
TEST(MultiPingDeviceListFiles, HugeFilesAndSpecialFilesAreRefusedUnread) {
    MultiPingHarness h;
    ASSERT_TRUE(h.add("KEEP", "10.9.9.9"));
    // Makes a file that claims 2 GiB without writing its content, by extending an empty one.
    // 2,147,483,648 bytes appear as 2.1 GB in the messages because they count in powers of ten.
    const auto sparse = [&](const std::string& name) {
        const auto path = h.dir / name;
        std::filesystem::create_directories(path.parent_path());
        { std::ofstream(path.string()) << ""; }
        std::filesystem::resize_file(path, 2'147'483'648);
        return path;
    };
    const auto huge = sparse("huge.csv");
    EXPECT_FALSE(h.model->loadDeviceList(huge, true));
    EXPECT_EQ(h.model->statusMessage(), "Could not load device list: \u201chuge.csv\u201d is 2.1 "
                                        "GB; a device list can be at most 4 MB.");

    // A workbook has its own limit, 16 MB where a text list has 4 MB, and its own wording. It is
    // refused before the mapper opens.
    h.model->openDeviceListFile(sparse("huge.xlsx"));
    EXPECT_EQ(h.logEntries().back().second, "Could not read huge.xlsx: \u201chuge.xlsx\u201d is "
                                            "2.1 GB; a spreadsheet of devices can be at most "
                                            "16 MB.");
    EXPECT_FALSE(h.model->spreadsheetImportForList());

    const auto fifo = h.dir / "pipe.txt";
    // Opening a FIFO for reading blocks until someone writes to it. If the file type were not
    // looked at first, the test would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    h.model->openDeviceListFile(fifo);
    EXPECT_EQ(h.model->statusMessage(), "Could not load device list: Could not read "
                                        "\u201cpipe.txt\u201d: it is not a regular file");
    EXPECT_EQ(listFilesNames(h.model->devices()), ListFilesStrings{"KEEP|10.9.9.9"});
}

TEST(MultiPingDeviceListFiles, AFileUnlinksThePresetAndForgetsThePathWhenNotSaving) {
    MultiPingHarness h;
    const auto stage = h.writePreset("Stage", {{"CAM A", "10.0.0.1"}});
    h.reloadPresets();
    // Links the list to a preset, so there is a link for the file to undo.
    ASSERT_TRUE(h.model->loadPreset(stage.id, false, false));
    h.setting([](MultiPingSettings& s) {
        // With saving off, the load has to clear the old path as well: keeping it would bring back
        // a different list at the next launch. The source becomes none for the same reason.
        s.saveLastLoadedFile = false;
        s.lastLoadedFilePath = "/old/list.txt";
    });
    const auto path = h.dir.write("list.txt", "CAM Z:10.0.0.9\n");
    ASSERT_TRUE(h.model->loadDeviceList(path, true));
    EXPECT_EQ(h.model->loadedPresetID(), std::nullopt);
    EXPECT_EQ(h.model->selectedPresetID(), std::nullopt);
    EXPECT_EQ(h.model->settings().lastLoadedFilePath, "");
    EXPECT_EQ(h.model->settings().lastDeviceListSource, MultiPingDeviceListSource::none);
}

TEST(MultiPingDeviceListFiles, LoadingWhileMonitoringCancelsTheOldProbes) {
    MultiPingHarness h;
    ASSERT_TRUE(h.add("OLD", "10.9.9.9"));
    h.model->startMonitoring();
    // Lets the first round start, so that a probe to the old host is under way when the list is
    // replaced.
    h.pump();
    ASSERT_EQ(h.probes->pending.size(), 1u);
    ASSERT_TRUE(h.model->loadDeviceList(h.dir.write("l.txt", "NEW:10.0.0.1\n"), true));
    h.pump();
    // The probes for OLD are cancelled once, while monitoring itself stays on for the new list.
    EXPECT_EQ(h.probes->cancelAllCalls, 1);
    EXPECT_TRUE(h.model->isMonitoring());
    EXPECT_EQ(listFilesNames(h.model->devices()), ListFilesStrings{"NEW|10.0.0.1"});
    h.model->stopMonitoring();
}

// ---------------------------------------------------------------- launch

TEST(MultiPingLaunchRestore, RestoresFromEachSource) {
    // The flags default to the ordinary state, with both files present and the preset remembered.
    // sourceAfter is separate from source because a fallback changes it.
    struct Case {
        std::string what;
        MultiPingDeviceListSource source;
        bool presetKept = true;     // Stage's file still there
        bool fileKept = true;       // the last list file still there
        bool remembering = true;
        bool autoLoad = false;
        ListFilesStrings devices;
        std::string status;
        MultiPingDeviceListSource sourceAfter;
    };
    const std::string fileStatus = "Loaded 1 device from last.txt.";
    const std::string presetStatus = "Loaded preset Stage with 1 device.";
    // The stored source decides first. A preset that no longer exists falls back to the last file,
    // and the source then says file. With no source, the remembered preset is loaded when both
    // auto-load and remembering are on; otherwise the list stays empty.
    const std::vector<Case> cases{
        {"preset", MultiPingDeviceListSource::preset, true, true, true, false, {"STAGE|10.0.0.1"},
         presetStatus, MultiPingDeviceListSource::preset},
        {"preset deleted: the last file", MultiPingDeviceListSource::preset, false, true, true,
         false, {"FILE|10.0.0.2"}, fileStatus, MultiPingDeviceListSource::file},
        {"file", MultiPingDeviceListSource::file, true, true, true, false, {"FILE|10.0.0.2"},
         fileStatus, MultiPingDeviceListSource::file},
        {"custom", MultiPingDeviceListSource::custom, true, true, true, false, {"HAND|10.0.0.3"},
         "Restored 1 device from your last session.", MultiPingDeviceListSource::custom},
        {"none, auto-load", MultiPingDeviceListSource::none, true, true, true, true,
         {"STAGE|10.0.0.1"}, presetStatus, MultiPingDeviceListSource::preset},
        {"none, no auto-load", MultiPingDeviceListSource::none, true, true, true, false, {},
         "Load a device list or add hosts manually.", MultiPingDeviceListSource::none},
        {"none, auto-load, remembering off", MultiPingDeviceListSource::none, true, true, false,
         true, {}, "Load a device list or add hosts manually.", MultiPingDeviceListSource::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MultiPingHarness h;
        // Preset, file and custom list are stored side by side, each with its own device name, so
        // STAGE, FILE or HAND in the result shows which of them was used.
        const auto stage = h.writePreset("Stage", {{"STAGE", "10.0.0.1"}});
        // The settings still hold the id of the deleted preset, which is what the fallback has to
        // cope with.
        if (!c.presetKept) std::filesystem::remove(h.presetStore().fileFor(stage.id));
        const auto last = h.dir / "last.txt";
        if (c.fileKept) h.dir.write("last.txt", "FILE:10.0.0.2\n");
        auto stored = MultiPingSettings::defaults();
        stored.lastDeviceListSource = c.source;
        stored.lastSelectedPresetID = stage.id;
        stored.rememberLastSelectedPreset = c.remembering;
        stored.autoLoadLastPreset = c.autoLoad;
        stored.lastLoadedFilePath = last.string();
        stored.customDeviceList = {{Uuid::random(), "HAND", "10.0.0.3"}};
        h.store->persist(stored, ModuleID::multiPing);
        // Builds the model on the stored settings, so they have to be persisted before this call.
        h.make();
        EXPECT_EQ(listFilesNames(h.model->devices()), c.devices);
        EXPECT_EQ(h.model->statusMessage(), c.status);
        EXPECT_EQ(h.model->settings().lastDeviceListSource, c.sourceAfter);
        // A launch reports through the status line and never opens a question.
        EXPECT_TRUE(h.dialogs.alerts.empty());
        if (!c.remembering) { EXPECT_EQ(h.model->selectedPresetID(), std::nullopt); }
    }
}

TEST(MultiPingLaunchRestore, AnUnreadableLastFileKeepsPathAndSource) {
    MultiPingHarness h;
    auto stored = MultiPingSettings::defaults();
    stored.lastDeviceListSource = MultiPingDeviceListSource::file;
    // The file was never created. The model warns but keeps both settings, so a later launch can
    // try the same path again, for instance once a missing volume is back.
    stored.lastLoadedFilePath = (h.dir / "gone.txt").string();
    h.store->persist(stored, ModuleID::multiPing);
    h.make();
    EXPECT_TRUE(h.model->devices().empty());
    EXPECT_EQ(h.model->statusMessage(),
              "Last loaded MultiPing file is not accessible: " + (h.dir / "gone.txt").string());
    EXPECT_EQ(h.logEntries().back().first, LogSeverity::warning);
    EXPECT_EQ(h.model->settings().lastLoadedFilePath, (h.dir / "gone.txt").string());
    EXPECT_EQ(h.model->settings().lastDeviceListSource, MultiPingDeviceListSource::file);

    // With saving off nothing is tried at all.
    stored.saveLastLoadedFile = false;
    h.store->persist(stored, ModuleID::multiPing);
    h.make();
    EXPECT_EQ(h.model->statusMessage(), "Load a device list or add hosts manually.");
}

TEST(MultiPingLaunchRestore, APresetRestoreWaitsForTheFolderReadAndKeepsAListMadeMeanwhile) {
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "a device added meanwhile" : "untouched");
        MultiPingHarness h;
        const auto stage = h.writePreset("Stage", {{"STAGE", "10.0.0.1"}});
        auto stored = MultiPingSettings::defaults();
        stored.lastDeviceListSource = MultiPingDeviceListSource::preset;
        stored.rememberLastSelectedPreset = true;
        stored.lastSelectedPresetID = stage.id;
        h.store->persist(stored, ModuleID::multiPing);
        // Holds the reading of the preset folder back: it waits in presetReads until readPresets()
        // runs it. That opens the gap in which the user can act first.
        h.readPresetsWhenMade = false;
        h.make();
        // Made without reading the folder: the read is on its way.
        EXPECT_TRUE(h.model->presets().empty());
        EXPECT_TRUE(h.model->devices().empty());
        ASSERT_EQ(h.presetReads.size(), 1u);
        // A device added in the gap outranks the restore. The presets still appear afterwards, but
        // Stage is not loaded over the user's entry.
        if (edited) { ASSERT_TRUE(h.add("HAND", "10.0.0.9")); }
        h.readPresets();
        EXPECT_EQ(h.model->presets().size(), 1u);
        EXPECT_EQ(listFilesNames(h.model->devices()),
                  edited ? std::vector<std::string>{"HAND|10.0.0.9"} : std::vector<std::string>{"STAGE|10.0.0.1"});
    }
}

TEST(MultiPingLaunchRestore, TheRememberedPresetIsSelectedOnlyWhileRemembering) {
    for (const bool remembering : {true, false}) {
        SCOPED_TRACE(remembering);
        MultiPingHarness h;
        const auto stage = h.writePreset("Stage", {{"STAGE", "10.0.0.1"}});
        auto stored = MultiPingSettings::defaults();
        // The list source keeps its default, so this concerns the selection in the preset menu and
        // not the loading of devices.
        stored.rememberLastSelectedPreset = remembering;
        stored.lastSelectedPresetID = stage.id;
        h.store->persist(stored, ModuleID::multiPing);
        h.make();
        EXPECT_EQ(h.model->presets().size(), 1u);
        EXPECT_EQ(h.model->selectedPresetID(),
                  remembering ? std::optional<Uuid>(stage.id) : std::nullopt);
        EXPECT_TRUE(h.model->devices().empty()); // selecting never loads
    }
}

// ---------------------------------------------------------------- preset files

TEST(MultiPingPresetFiles, ExportsImportBackAndJSONMatchesTheStoreFile) {
    MultiPingHarness h;
    // A colon in the preset's name, and quotes and a comma in device names: characters that clash
    // with file names or with the separators of the exported formats.
    const auto stage = h.writePreset("Stage 2: cams", {{"CAM \"A\"", "10.0.0.1"},
                                                       {"CAM, B", "cam-b.local"},
                                                       {"CAM C", "10.0.0.3"}});
    h.reloadPresets(stage.id);
    struct Case {
        std::string format;
        std::function<void()> action;
        std::string title;
    };
    const std::vector<Case> cases{
        {"txt", [&] { h.model->exportSelectedPresetAsText(); }, "Export MultiPing Preset as TXT"},
        {"csv", [&] { h.model->exportSelectedPresetAsCSV(); }, "Export MultiPing Preset as CSV"},
        {"json", [&] { h.model->exportSelectedPresetAsJSON(); }, "Export MultiPing Preset as JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto out = h.dir / ("out/export." + c.format);
        std::filesystem::create_directories(out.parent_path());
        h.model->setSelectedPresetID(stage.id); // an import selects what it wrote
        // Cleared on each pass so that the one request found below belongs to this export.
        h.dialogs.requests.clear();
        h.dialogs.answers = {out};
        c.action();
        ASSERT_EQ(h.dialogs.requests.size(), 1u);
        EXPECT_EQ(h.dialogs.requests[0].title, c.title);
        EXPECT_EQ(h.dialogs.requests[0].fileTypes, ListFilesStrings{c.format});
        // The colon is replaced in the proposed file name; the status message keeps the preset's
        // real name.
        EXPECT_EQ(h.dialogs.requests[0].suggestedName, "Stage 2_ cams." + c.format);
        EXPECT_EQ(h.model->statusMessage(), "Exported Stage 2: cams to export." + c.format + ".");
        // The JSON export equals the store's own file byte for byte, so there is nothing to gain
        // from importing it back here.
        if (c.format == "json") {
            EXPECT_EQ(readWholeFile(out), readWholeFile(h.presetStore().fileFor(stage.id)));
            continue;
        }
        // Back in as a new preset: same names and hosts, new ids.
        h.dialogs.answers = {out};
        h.dialogs.promptAnswers = {std::string("Back " + c.format)};
        h.model->importPresetFromFile();
        ASSERT_FALSE(h.dialogs.prompts.empty());
        const auto& prompt = h.dialogs.prompts.back();
        EXPECT_EQ(prompt.request.message, "Name Imported Preset");
        EXPECT_EQ(prompt.request.informativeText, "Import 3 devices from export." + c.format + ".");
        // The prompt proposes the file's name without its extension.
        EXPECT_EQ(prompt.text, "export");
        EXPECT_EQ(prompt.request.buttons.front(), "Import");
        const auto* back = h.model->presetWithName("Back " + c.format);
        ASSERT_TRUE(back);
        EXPECT_EQ(h.model->selectedPresetID(), back->id);
        ASSERT_EQ(back->devices.size(), 3u);
        // Quotes and comma have to survive the way out and back. The ids must differ, or the copy
        // and its original could not be told apart.
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(back->devices[i].name, stage.devices[i].name);
            EXPECT_EQ(back->devices[i].host, stage.devices[i].host);
            EXPECT_NE(back->devices[i].id, stage.devices[i].id);
        }
        EXPECT_TRUE(h.model->devices().empty()); // the list is not touched
    }
}

TEST(MultiPingPresetFiles, ImportAsksBeforeOverwritingAndReportsUnreadableFiles) {
    MultiPingHarness h;
    h.writePreset("cams", {{"OLD", "10.0.0.1"}});
    h.reloadPresets();
    // The file's name gives "cams" as the proposal, the name of a preset that already exists, so
    // accepting it leads to the overwrite question.
    const auto file = h.dir.write("cams", "NEW:10.0.0.2\n");
    h.dialogs.answers = {file};
    h.dialogs.promptAnswers = {std::string("cams")};
    h.dialogs.alertAnswers = {"Cancel"};
    h.model->importPresetFromFile();
    EXPECT_EQ(h.dialogs.prompts.back().request.informativeText, "Import 1 device from cams.");
    EXPECT_EQ(h.dialogs.prompts.back().text, "cams");
    ASSERT_EQ(h.dialogs.alerts.size(), 1u);
    EXPECT_EQ(h.dialogs.alerts[0].message, "Overwrite Preset?");
    // Read from the preset folder again, not from the model: after Cancel the stored file must
    // still hold the old device.
    EXPECT_EQ(h.presetStore().loadPresets().presets[0].devices[0].name, "OLD");

    // No prompt or alert answer is supplied, because decoding fails before a name is asked for.
    h.dialogs.answers = {h.dir.write("bad.txt", std::string("\xFF\xFE" "C\0:\0" "\x00\xD8", 8))};
    h.model->importPresetFromFile();
    EXPECT_EQ(h.model->statusMessage(),
              "Import Preset failed: \u201c" + std::string("bad.txt") +
                  "\u201d is not UTF-8 text: line 1 is UTF-16 with a malformed character. Save it as UTF-8 and open "
                  "it again.");

    // A wide CSV and any XLSX go to the mapping sheet for a preset.
    h.dialogs.answers = {h.dir.write("wide.csv", "CAM 1,10.0.0.1,10.0.1.1\n")};
    h.model->importPresetFromFile();
    ASSERT_TRUE(h.model->spreadsheetImportForPreset());
    EXPECT_EQ(h.model->spreadsheetImportForPreset()->purpose, MultiPingSpreadsheetImportPurpose::preset);
    EXPECT_FALSE(h.model->spreadsheetImportForList());
}

TEST(MultiPingPresetFiles, ExportFailureIsReported) {
    MultiPingHarness h;
    // A name made of spaces gives no usable file name, so the export proposes "multiping_preset"
    // instead.
    const auto stage = h.writePreset("   ", {{"A", "10.0.0.1"}});
    h.reloadPresets(stage.id);
    // The folder does not exist, so writing fails whatever the preset holds.
    h.dialogs.answers = {h.dir / "missing-folder" / "x.csv"};
    h.model->exportSelectedPresetAsCSV();
    EXPECT_EQ(h.dialogs.requests.back().suggestedName, "multiping_preset.csv");
    // Searching backwards from position 0 finds the text just at the start, so this is a prefix
    // check; the reason after it is left open because it comes from the failed write.
    EXPECT_EQ(h.model->statusMessage().rfind("Export Preset failed: ", 0), 0u) << h.model->statusMessage();
    EXPECT_EQ(h.logEntries().back().first, LogSeverity::warning);
}

} // namespace
