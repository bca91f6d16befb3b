// The spreadsheet import's readers on camera lists at the row limit and on a
// list as large as the import takes, and the planner's number texts, which
// every redraw of the planner page writes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "planner/CardwiseFormat.h"
#include "platform/OutsideText.h"
#include "spreadsheet/SpreadsheetCSV.h"
#include "spreadsheet/SpreadsheetXLSXReader.h"

namespace {

using namespace reelkit;

// Both small fixtures share this count. The CSV puts a header line on top, so it has 5001 lines,
// while the workbook starts straight at row 1 with data.
constexpr int rowCount = 5000;
// Must match the twelve names in the CSV header. The workbook builds each column letter as 'A'
// plus the index, so a value above 26 would run past Z.
constexpr int columnCount = 12;

std::string csvText() {
    std::string text = "Cam,Camera type,Codec,FPS,Cards,Notes,a,b,c,d,e,f\r\n";
    for (int r = 0; r < rowCount; ++r) {
        // The camera type is quoted because it holds a comma, so the reader has to go through its
        // quoted-field handling on every row.
        text += "A" + std::to_string(r) + ",\"ARRI ALEXA 35, body " + std::to_string(r) + "\",ProRes 4444 XQ,23.976,4";
        // Starts at 5 because the five fields above are already written; the seven notes bring the
        // row to twelve.
        for (int c = 5; c < columnCount; ++c) text += ",note " + std::to_string(c);
        text += "\r\n";
    }
    return text;
}

// Appends the lowest bytes of value, least significant first, as ZIP records need: 0x04034b50 in 4
// bytes becomes 50 4B 03 04. More than 4 bytes would shift past the width of the type.
void put(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A package of deflated parts, written the way a spreadsheet program does.
std::vector<std::uint8_t> xlsxBytes() {
    std::string sheet = "<worksheet><sheetData>";
    for (int r = 1; r <= rowCount; ++r) {
        sheet += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 0; c < columnCount; ++c) {
            const std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r);
            // Odd columns hold plain numbers, such as 4.500000 in row 3. Even columns hold an
            // index into the shared strings, c / 2, so columns 0, 2 to 10 use entries 0 to 5.
            sheet += c % 2 ? "<c r=\"" + ref + "\"><v>" + std::to_string(r * 1.5) + "</v></c>"
                           : "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(c / 2) + "</v></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    std::string strings = "<sst>";
    // One entry for each even column. Fewer would leave cells pointing past the end of the table.
    for (int i = 0; i < columnCount / 2; ++i) strings += "<si><t>ARRI ALEXA 35 " + std::to_string(i) + "</t></si>";
    strings += "</sst>";
    // The parts refer to one another: the sheet's r:id names a relationship, whose target is the
    // worksheet's path relative to xl/. Renaming one means changing the others.
    const std::vector<std::pair<std::string, std::string>> parts{
        {"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Cameras\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", strings},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    std::string archive, directory;
    for (const auto& [name, content] : parts) {
        // Room for the worst case, so that a single deflate call with Z_FINISH can write the whole
        // part without a loop.
        uLongf size = compressBound(static_cast<uLong>(content.size()));
        std::string deflated(size, '\0');
        z_stream stream{};
        // Negative window bits give a raw deflate stream without zlib's header and checksum, which
        // is what ZIP method 8 holds.
        deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
        stream.avail_in = static_cast<uInt>(content.size());
        stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
        stream.avail_out = static_cast<uInt>(deflated.size());
        deflate(&stream, Z_FINISH);
        deflated.resize(stream.total_out);
        deflateEnd(&stream);
        // ZIP keeps the checksum of the uncompressed bytes, so it is taken from content and not
        // from deflated.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
        // Taken before the local header is appended, since the directory entry must point at the
        // start of that header.
        const auto offset = static_cast<std::uint32_t>(archive.size());
        put(archive, 0x04034b50, 4); put(archive, 20, 2); put(archive, 0, 2); put(archive, 8, 2); put(archive, 0, 4);
        put(archive, crc, 4); put(archive, static_cast<std::uint32_t>(deflated.size()), 4);
        put(archive, static_cast<std::uint32_t>(content.size()), 4);
        put(archive, static_cast<std::uint32_t>(name.size()), 2); put(archive, 0, 2);
        archive += name + deflated;
        // The directory entry repeats the checksum, sizes and name of the local header and must
        // agree with it. Entries gather in their own string because the directory follows the last
        // part.
        put(directory, 0x02014b50, 4); put(directory, 20, 2); put(directory, 20, 2); put(directory, 0, 2);
        put(directory, 8, 2); put(directory, 0, 4); put(directory, crc, 4);
        put(directory, static_cast<std::uint32_t>(deflated.size()), 4);
        put(directory, static_cast<std::uint32_t>(content.size()), 4);
        put(directory, static_cast<std::uint32_t>(name.size()), 2); put(directory, 0, 2); put(directory, 0, 2);
        put(directory, 0, 2); put(directory, 0, 2); put(directory, 0, 4); put(directory, offset, 4);
        directory += name;
    }
    // Must be read before the directory is appended; the end record below tells readers where to
    // find it.
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put(archive, 0x06054b50, 4); put(archive, 0, 2); put(archive, 0, 2);
    put(archive, static_cast<std::uint32_t>(parts.size()), 2); put(archive, static_cast<std::uint32_t>(parts.size()), 2);
    put(archive, static_cast<std::uint32_t>(directory.size()), 4); put(archive, directoryOffset, 4); put(archive, 0, 2);
    return {archive.begin(), archive.end()};
}

void BM_CSVSheet(benchmark::State& state) {
    const std::string text = csvText();
    for (auto _ : state) benchmark::DoNotOptimize(SpreadsheetCSV::sheet(text, "cameras.csv"));
    // Lets the library report bytes per second, from the text length times the iterations run.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CSVSheet)->Unit(benchmark::kMillisecond);

void BM_XLSXWorkbook(benchmark::State& state) {
    const auto bytes = xlsxBytes();
    for (auto _ : state) benchmark::DoNotOptimize(SpreadsheetXLSXReader::workbook(bytes));
    state.counters["rows"] = rowCount;
}
BENCHMARK(BM_XLSXWorkbook)->Unit(benchmark::kMillisecond);

// A camera list of the import's largest size, its names in UTF-8 (0) or in
// Windows-1252 (1): how long telling its encoding and reading it take.
std::string largeList(bool western) {
    std::string text = "Cam,Camera type,Location,Notes\r\n";
    // In Windows-1252, FC is ü and 96 is an en dash; neither byte is valid UTF-8 where it stands
    // here. A hex escape runs on through following hex digits, so these work only because n, a
    // space and h come next.
    const std::string place = western ? "M\xFCnchen \x96 B\xFChne" : "M\u00fcnchen \u2013 B\u00fchne";
    // The size is checked before each row, so the text ends with a whole row and runs slightly
    // past 63,000,000 bytes.
    for (int r = 0; text.size() < 63'000'000; ++r)
        text += "A" + std::to_string(r) + ",ARRI ALEXA 35," + place + " " + std::to_string(r % 97) + ",day " +
                std::to_string(r % 40) + "\r\n";
    return text;
}

void BM_LargeListEncoding(benchmark::State& state) {
    const std::string bytes = largeList(state.range(0) == 1);
    for (auto _ : state) benchmark::DoNotOptimize(OutsideText::encodings(bytes, "list"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
// Argument 0 times the UTF-8 list and 1 the Windows-1252 one. The fixed iteration count keeps a
// run over such large input short.
BENCHMARK(BM_LargeListEncoding)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LargeListSheet(benchmark::State& state) {
    const std::string text = largeList(false);
    for (auto _ : state) benchmark::DoNotOptimize(SpreadsheetCSV::sheet(text, "cameras.csv"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LargeListSheet)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CardwiseNumber(benchmark::State& state) {
    const CardwiseNumberStyle style;
    // Grows with each iteration, so that no two calls in a row format the same number.
    double x = 1234.5678;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CardwiseFormat::number(x, 3, style));
        x += 0.001;
    }
}
BENCHMARK(BM_CardwiseNumber);

} // namespace

BENCHMARK_MAIN();
