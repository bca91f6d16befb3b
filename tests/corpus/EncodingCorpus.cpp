// Real names in every language and encoding a list comes in, through the
// readers the importers use: how many files read at once as they were
// written, how many ask the user with the right reading among the choices,
// how many are refused, and how many are read garbled. Exits non-zero when
// any is garbled.
//
//   encoding-corpus [--keep DIR] [--list] [--sweep N]
//     --keep DIR  also write every file into DIR, named after its case
//     --list      print each file's outcome, not only the totals
//     --sweep N   instead, N lists of 1, 2, 3, 5 and 8 names drawn at random
//                 from each language, of each kind, in each encoding
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "multi_ping/model/MultiPingDeviceListFormats.h"
#include "spreadsheet/SpreadsheetCSV.h"
#include "spreadsheet/SpreadsheetTextFile.h"
#include "stills/lut_burn_in/CubeLUT.h"
#include "support/RealNames.h"

namespace {

using namespace reelkit;
using test::NamedList;
using test::NamedListKind;

enum class Outcome { readAtOnce, asked, refused, garbled };

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::readAtOnce: return "read at once";
    case Outcome::asked: return "asked";
    case Outcome::refused: return "refused";
    case Outcome::garbled: return "garbled";
    }
    return "";
}

const char* kindName(NamedListKind kind) {
    switch (kind) {
    case NamedListKind::cameraCSV: return "camera CSV";
    case NamedListKind::deviceCSV: return "device CSV";
    case NamedListKind::deviceText: return "device .txt";
    case NamedListKind::cubeLUT: return ".cube";
    }
    return "";
}

/// The names column of a list's sheet, header row aside.
std::vector<std::string> sheetNames(std::string_view text, NamedListKind kind) {
    std::vector<std::string> names;
    const auto sheet = SpreadsheetCSV::sheet(text, "list");
    const std::size_t column = kind == NamedListKind::cameraCSV ? 2 : 0;
    for (std::size_t row = 1; row < sheet.rows.size(); ++row)
        names.push_back(column < sheet.rows[row].size() ? sheet.rows[row][column] : std::string());
    return names;
}

std::vector<std::string> deviceNames(const MultiPingDeviceListParser::Result& result) {
    std::vector<std::string> names;
    for (const auto& device : result.devices) names.push_back(device.name);
    return names;
}

struct Judged {
    Outcome outcome;
    std::string detail;
};

Judged judge(const NamedList& list, NamedListKind kind) {
    try {
        switch (kind) {
        case NamedListKind::cameraCSV:
        case NamedListKind::deviceCSV: {
            // As both imports read a CSV list: its readings, each a sheet the
            // user may choose.
            const auto readings = SpreadsheetTextFile::readings(list.bytes, "list.csv");
            bool right = false;
            std::string seen;
            for (const auto& reading : readings) {
                const auto names = kind == NamedListKind::deviceCSV
                                       ? deviceNames(MultiPingCSVParser::parse(reading.text))
                                       : sheetNames(reading.text, kind);
                right = right || names == list.names;
                seen += (seen.empty() ? "" : ", ") + reading.encoding + ": " + (names.empty() ? "" : names.front());
            }
            if (!right) return {Outcome::garbled, seen};
            return {readings.size() == 1 ? Outcome::readAtOnce : Outcome::asked, seen};
        }
        case NamedListKind::deviceText: {
            auto text = SpreadsheetTextFile::decoded(list.bytes, "list.txt");
            // As the device-list loader reads it: the mark is no part of a name.
            if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
            const auto names = deviceNames(MultiPingDeviceListParser::parse(text));
            if (names != list.names) return {Outcome::garbled, names.empty() ? "" : names.front()};
            return {Outcome::readAtOnce, ""};
        }
        case NamedListKind::cubeLUT: {
            const auto lut = CubeLUTParser::parse(list.bytes);
            std::vector<std::string> names{lut.title.value_or("")};
            names.insert(names.end(), lut.headerComments.begin(), lut.headerComments.end());
            if (names != list.names) return {Outcome::garbled, names.front()};
            return {Outcome::readAtOnce, ""};
        }
        }
    } catch (const std::exception& error) {
        return {Outcome::refused, error.what()};
    }
    return {Outcome::garbled, ""};
}

/// "UTF-8", "UTF-8 with its mark", "UTF-16", "legacy": how the totals group.
std::string encodingGroup(const NamedList& list) {
    if (list.legacy) return "legacy (" + list.encoding + ")";
    return list.encoding;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path keep;
    bool listEach = false;
    std::size_t sweep = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else if (argument == "--list") {
            listEach = true;
        } else if (argument == "--sweep" && i + 1 < argc) {
            sweep = std::stoul(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: encoding-corpus [--keep DIR] [--list] [--sweep N]\n");
            return 2;
        }
    }
    if (!keep.empty()) std::filesystem::create_directories(keep);

    std::map<Outcome, std::size_t> totals;
    std::map<std::string, std::map<Outcome, std::size_t>> byKind, byEncoding;
    std::vector<std::string> garbled;
    std::size_t files = 0;
    for (const auto kind : {NamedListKind::cameraCSV, NamedListKind::deviceCSV, NamedListKind::deviceText,
                            NamedListKind::cubeLUT}) {
        std::vector<NamedList> lists;
        if (sweep == 0) {
            lists = test::namedLists(kind);
        } else {
            std::mt19937 random(static_cast<unsigned>(sweep));
            for (const auto& language : test::realNames()) {
                for (const std::size_t count : {1, 2, 3, 5, 8}) {
                    for (std::size_t n = 0; n < sweep; ++n) {
                        std::vector<std::string> names;
                        for (std::size_t i = 0; i < count; ++i)
                            names.push_back(language.names[random() % language.names.size()]);
                        auto some = test::namedLists(kind, language, names);
                        lists.insert(lists.end(), some.begin(), some.end());
                    }
                }
            }
        }
        for (const auto& list : lists) {
            ++files;
            const auto judged = judge(list, kind);
            ++totals[judged.outcome];
            ++byKind[kindName(kind)][judged.outcome];
            ++byEncoding[encodingGroup(list)][judged.outcome];
            const auto line = fmt::format("{}: {}: {}{}{}", kindName(kind), list.label, outcomeName(judged.outcome),
                                          judged.detail.empty() ? "" : " \u2014 ", judged.detail);
            if (judged.outcome == Outcome::garbled) garbled.push_back(line);
            if (listEach) std::printf("%s\n", line.c_str());
            if (!keep.empty()) {
                std::string name = fmt::format("{:04} {} {}", files, kindName(kind), list.label);
                for (auto& c : name)
                    if (c == '/' || c == ',') c = '_';
                std::ofstream(keep / name, std::ios::binary) << list.bytes;
            }
        }
    }

    const auto row = [](const std::string& name, std::map<Outcome, std::size_t>& counts) {
        std::printf("%-32s %8zu %8zu %8zu %8zu\n", name.c_str(), counts[Outcome::readAtOnce], counts[Outcome::asked],
                    counts[Outcome::refused], counts[Outcome::garbled]);
    };
    std::printf("%-32s %8s %8s %8s %8s\n", "", "at once", "asked", "refused", "garbled");
    for (auto& [name, counts] : byKind) row(name, counts);
    std::printf("\n");
    for (auto& [name, counts] : byEncoding) row(name, counts);
    std::printf("\n");
    row(fmt::format("all {} files", files), totals);
    for (const auto& line : garbled) std::printf("GARBLED %s\n", line.c_str());
    return garbled.empty() ? 0 : 1;
}
