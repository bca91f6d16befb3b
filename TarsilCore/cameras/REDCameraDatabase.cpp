/*
 * Turns text tables of recording formats into the list of RED cameras. Each table is paired with a
 * sensor's full size in a SensorProfile; build parses it with parseREDRows and derives each mode's
 * id, tier, squeezes and physical size from the row's name and raster. redCameras attaches the
 * modes to a camera directly or, for the V-RAPTOR bodies, through software variants. Row names are
 * therefore more than labels: their wording decides squeezes and the anamorphic flag, and
 * monstroRow serves the same rows by name to the Panavision list.
 */
#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "cameras/CatalogueRows.h"
#include "cameras/MakerLists.h"
#include "cameras/REDFormatRows.h"
#include "platform/TextFormat.h"

namespace tarsil::detail {

namespace {

// Each sensor's format rows: name|width|height|maximum fps. A row without
// the fourth field has no published rate.
constexpr std::string_view vRaptorXRows = R"rows(8K 17:9|8192|4320|120
8K 2:1|8192|4096|126
8K 2.4:1|8192|3456|150
8K 16:9|7680|4320|120
8K 1:1|4320|4320|120
8K 3:2 (1.8x, 1.6x)|6480|4320|120
8K 4:3 (2x, 1.8x)|5760|4320|120
8K 6:5 (2x)|5184|4320|120
7K 17:9|7168|3780|140
7K 2:1|7168|3584|144
7K 2.4:1|7168|3024|175
7K 16:9|6720|3780|137
7K 1:1|3780|3780|137
7K 3:2 (1.8x, 1.6x)|5670|3780|137
7K 4:3 (2x, 1.8x)|5040|3780|137
7K 6:5 (2x)|4536|3780|137
6K 17:9|6144|3240|160
6K 2:1|6144|3072|168
6K 2.4:1|6144|2592|200
6K 16:9|5760|3240|160
6K 1:1|3240|3240|160
5K 17:9|5120|2700|192
5K 2:1|5120|2560|202
5K 2.4:1|5120|2160|240
5K 16:9|4800|2700|192
5K 1:1|2700|2700|192
4K 17:9|4096|2160|240
4K 2:1|4096|2048|253
4K 2.4:1|4096|1728|300
4K 16:9|3840|2160|240
4K 1:1|2160|2160|240
3K 17:9|3072|1620|320
3K 2:1|3072|1536|337
3K 2.4:1|3072|1296|400
3K 16:9|2880|1620|320
3K 1:1|1620|1620|320
2K 17:9|2048|1080|480
2K 2:1|2048|1024|505
2K 2.4:1|2048|852|600
2K 16:9|1920|1080|480
2K 1:1|1080|1080|480
4K 8:1|4096|492|1000)rows";

// Matches vRaptorXRows except for two heights: 2K 2.4:1 is 864 instead of 852, and 4K 8:1 is 512
// instead of 492. vRaptorS35Rows filters this table, so an edit here also changes the S35 variant.
constexpr std::string_view vRaptorRows = R"rows(8K 17:9|8192|4320|120
8K 2:1|8192|4096|126
8K 2.4:1|8192|3456|150
8K 16:9|7680|4320|120
8K 1:1|4320|4320|120
8K 3:2 (1.8x, 1.6x)|6480|4320|120
8K 4:3 (2x, 1.8x)|5760|4320|120
8K 6:5 (2x)|5184|4320|120
7K 17:9|7168|3780|140
7K 2:1|7168|3584|144
7K 2.4:1|7168|3024|175
7K 16:9|6720|3780|137
7K 1:1|3780|3780|137
7K 3:2 (1.8x, 1.6x)|5670|3780|137
7K 4:3 (2x, 1.8x)|5040|3780|137
7K 6:5 (2x)|4536|3780|137
6K 17:9|6144|3240|160
6K 2:1|6144|3072|168
6K 2.4:1|6144|2592|200
6K 16:9|5760|3240|160
6K 1:1|3240|3240|160
5K 17:9|5120|2700|192
5K 2:1|5120|2560|202
5K 2.4:1|5120|2160|240
5K 16:9|4800|2700|192
5K 1:1|2700|2700|192
4K 17:9|4096|2160|240
4K 2:1|4096|2048|253
4K 2.4:1|4096|1728|300
4K 16:9|3840|2160|240
4K 1:1|2160|2160|240
3K 17:9|3072|1620|320
3K 2:1|3072|1536|337
3K 2.4:1|3072|1296|400
3K 16:9|2880|1620|320
3K 1:1|1620|1620|320
2K 17:9|2048|1080|480
2K 2:1|2048|1024|505
2K 2.4:1|2048|864|600
2K 16:9|1920|1080|480
2K 1:1|1080|1080|480
4K 8:1|4096|512|1000)rows";

// Has the names and sizes of vRaptorXRows with each rate halved and rounded down: 175 becomes 87
// and 505 becomes 252.
constexpr std::string_view vRaptorXERows = R"rows(8K 17:9|8192|4320|60
8K 2:1|8192|4096|63
8K 2.4:1|8192|3456|75
8K 16:9|7680|4320|60
8K 1:1|4320|4320|60
8K 3:2 (1.8x, 1.6x)|6480|4320|60
8K 4:3 (2x, 1.8x)|5760|4320|60
8K 6:5 (2x)|5184|4320|60
7K 17:9|7168|3780|70
7K 2:1|7168|3584|72
7K 2.4:1|7168|3024|87
7K 16:9|6720|3780|68
7K 1:1|3780|3780|68
7K 3:2 (1.8x, 1.6x)|5670|3780|68
7K 4:3 (2x, 1.8x)|5040|3780|68
7K 6:5 (2x)|4536|3780|68
6K 17:9|6144|3240|80
6K 2:1|6144|3072|84
6K 2.4:1|6144|2592|100
6K 16:9|5760|3240|80
6K 1:1|3240|3240|80
5K 17:9|5120|2700|96
5K 2:1|5120|2560|101
5K 2.4:1|5120|2160|120
5K 16:9|4800|2700|96
5K 1:1|2700|2700|96
4K 17:9|4096|2160|120
4K 2:1|4096|2048|126
4K 2.4:1|4096|1728|150
4K 16:9|3840|2160|120
4K 1:1|2160|2160|120
3K 17:9|3072|1620|160
3K 2:1|3072|1536|168
3K 2.4:1|3072|1296|200
3K 16:9|2880|1620|160
3K 1:1|1620|1620|160
2K 17:9|2048|1080|240
2K 2:1|2048|1024|252
2K 2.4:1|2048|852|300
2K 16:9|1920|1080|240
2K 1:1|1080|1080|240
4K 8:1|4096|492|500)rows";

// The bracketed factors in a name are read by redSqueezes, so dropping "(2x)" from a row would
// turn it into a spherical mode.
constexpr std::string_view komodoXRows = R"rows(6K 17:9|6144|3240|80
6K 2:1|6144|3072|84
6K 2.4:1|6144|2592|100
6K 16:9|5760|3240|80
6K 1:1|3240|3240|80
6K 4:3 (2x, 1.8x)|4320|3240|80
6K 6:5 (2x)|3888|3240|80
6K 3:2 (1.8x, 1.6x)|4860|3240|80
5K 17:9|5120|2700|96
5K 16:9|4800|2700|96
4K 17:9|4096|2160|120
4K 16:9|3840|2160|120
2K 17:9|2048|1080|240)rows";

// The rows share their sizes with komodoXRows and run at half its rates; 6K 1:1 and 5K 16:9 are
// absent.
constexpr std::string_view komodoRows = R"rows(6K 17:9|6144|3240|40
6K 2:1|6144|3072|42
6K 2.4:1|6144|2592|50
6K 16:9|5760|3240|40
6K 4:3 (2x, 1.8x)|4320|3240|40
6K 6:5 (2x)|3888|3240|40
6K 3:2 (1.8x, 1.6x)|4860|3240|40
5K 17:9|5120|2700|48
4K 17:9|4096|2160|60
4K 16:9|3840|2160|60
2K 17:9|2048|1080|120)rows";

// Three users depend on this table: the MONSTRO and HELIUM cameras, which differ only in physical
// sensor size and coverage, and the DXL2, which finds rows by exact name through monstroRow. The
// names "5K 2.4:1" and "3K 2.4:1" carry no "(WS)", and the DXL2 code maps its own names to these
// spellings.
constexpr std::string_view monstroRows = R"rows(8K Full Format|8192|4320|60
8K 2:1|8192|4096|60
8K 2.4:1 (WS)|8192|3456|75
8K 16:9 (HD)|7680|4320|60
8K 14:9|6720|4320|60
8K 3:2|6480|4320|60
8K 6:5|5184|4320|60
8K 8:9|3840|4320|60
8K 4:1|8192|2048|120
8K 8:1|8192|1024|240
7.5K Full Format|7680|4080|60
7.5K 2:1|7680|3840|60
7.5K 2.4:1 (WS)|7680|3240|75
7.5K 16:9 (HD)|7296|4104|60
7.5K 4:1|7680|1920|120
7.5K 8:1|7680|960|240
7K Full Format|7168|3780|60
7K 2:1|7168|3584|60
7K 2.4:1 (WS)|7168|3024|75
7K 16:9 (HD)|6720|3780|60
7K 8:9|3360|3780|60
7K 6:5|4536|3780|60
7K 4:1|7168|1792|150
7K 8:1|7168|896|300
6.5K Full Format|6656|3536|60
6.5K 2:1|6656|3328|60
6.5K 2.4:1 (WS)|6656|2808|75
6.5K 16:9 (HD)|6144|3456|60
6.5K 4:1|6656|1664|150
6.5K 8:1|6656|832|300
6K Full Format|6144|3240|75
6K 2:1|6144|3072|75
6K 2.4:1 (WS)|6144|2592|100
6K 16:9 (HD)|5760|3240|75
6K 3:2|5760|3840|60
6K 4:3|5760|4320|60
6K 8:9|2880|3240|75
6K 6:5|3888|3240|75
6K 4:1|6144|1536|150
6K 8:1|6144|768|300
5.5K Full Format|5632|2948|75
5.5K 2:1|5632|2816|75
5.5K 2.4:1 (WS)|5632|2376|96
5.5K 16:9 (HD)|5376|3024|75
5.5K 4:1|5632|1408|150
5.5K 8:1|5632|704|300
5K Full Format|5120|2700|96
5K 2:1|5120|2560|96
5K 2.4:1|5120|2160|120
5K 16:9 (HD)|4800|2700|96
5K 4:3|5120|3840|60
5K 8:9|2400|2700|96
5K 6:5|3240|2700|96
5K 4:1|5120|1280|200
5K 8:1|5120|640|300
4.5K Full Format|4608|2412|96
4.5K 2:1|4608|2304|96
4.5K 2.4:1 (WS)|4608|1944|120
4.5K 16:9 (HD)|4224|2376|96
4.5K 3:2|4320|2880|96
4.5K 4:3|4320|3240|75
4.5K 5:4|4320|3456|60
4.5K 4:1|4608|1152|200
4.5K 8:1|4608|576|300
4K Full Format|4096|2160|120
4K 2:1|4096|2048|120
4K 2.4:1 (WS)|4096|1728|150
4K 16:9 (HD)|3840|2160|120
4K 3:2|3840|2560|96
4K 4:3|3840|2880|75
4K 5:4|3840|3072|75
4K 8:9|1920|2160|120
4K 6:5|2592|2160|120
4K 4:1|4096|1024|240
4K 8:1|4096|512|300
3.5K Full Format|3584|1876|120
3.5K 2:1|3584|1792|120
3.5K 2.4:1 (WS)|3584|1512|150
3.5K 16:9 (HD)|3456|1944|120
3.5K 3:2|3360|2240|96
3.5K 4:3|3360|2520|96
3.5K 5:4|3360|2688|96
3.5K 4:1|3584|896|240
3.5K 8:1|3584|448|300
3K Full Format|3072|1620|150
3K 2:1|3072|1536|150
3K 2.4:1|3072|1296|200
3K 16:9 (HD)|2880|1620|150
3K 3:2|2880|1920|120
3K 4:3|2880|2160|120
3K 5:4|2880|2304|96
3K 6:5|1944|1620|150
3K 4:1|3072|768|300
3K 8:1|3072|384|300
2.5K Full Format|2560|1340|150
2.5K 2:1|2560|1280|200
2.5K 2.4:1 (WS)|2560|1080|240
2.5K 16:9 (HD)|2304|1296|150
2.5K 3:2|2400|1600|150
2.5K 4:3|2400|1800|120
2.5K 5:4|2400|1920|120
2.5K 4:1|2560|640|300
2.5K 8:1|2560|320|300
2K Full Format|2048|1080|240
2K 2:1|2048|1024|240
2K 2.4:1 (WS)|2048|864|300
2K 16:9 (HD)|1920|1080|240
2K 3:2|1920|1280|150
2K 4:3|1920|1440|150
2K 5:4|1920|1536|150
2K 6:5|1296|1080|240
2K 4:1|2048|512|300
2K 8:1|2048|256|300)rows";

// The two Full Height rows use all 3000 lines, which is the full height given in this sensor's
// profile; Full Format stops at 2700.
constexpr std::string_view geminiRows = R"rows(5K Full Height 1.7:1|5120|3000|75
5K Full Height 6:5|3600|3000|75
5K Full Format|5120|2700|96
5K 2:1|5120|2560|100
5K 2.4:1 (WS)|5120|2160|120
5K 16:9 (HD)|4800|2700|96
5K 4:1|5120|1280|200
5K 8:1|5120|640|300
4.5K Full Format|4608|2412|100
4.5K 2:1|4608|2304|100
4.5K 2.4:1 (WS)|4608|1944|120
4.5K 16:9 (HD)|4224|2376|100
4.5K 3:2|4320|2880|90
4.5K 4:1|4608|1152|200
4.5K 8:1|4608|576|400
4K Full Format|4096|2160|120
4K 2:1|4096|2048|120
4K 2.4:1 (WS)|4096|1728|150
4K 16:9 (HD)|3840|2160|120
4K 3:2|3840|2560|100
4K 4:3|3840|2880|90
4K 6:5|2592|2160|120
4K 4:1|4096|1024|240
4K 8:1|4096|512|400
3.5K Full Format|3584|1876|120
3.5K 2:1|3584|1792|120
3.5K 2.4:1 (WS)|3584|1512|150
3.5K 16:9 (HD)|3456|1944|120
3.5K 3:2|3360|2240|100
3.5K 4:3|3360|2520|100
3.5K 5:4|3360|2688|96
3.5K 4:1|3584|896|240
3.5K 8:1|3584|448|400
3K Full Format|3072|1620|150
3K 2:1|3072|1536|150
3K 2.4:1 (WS)|3072|1296|200
3K 16:9 (HD)|2880|1620|150
3K 3:2|2880|1920|120
3K 4:3|2880|2160|120
3K 5:4|2880|2304|100
3K 6:5|1944|1620|150
3K 4:1|3072|768|300
3K 8:1|3072|384|400
2.5K Full Format|2560|1340|175
2.5K 2:1|2560|1280|200
2.5K 2.4:1 (WS)|2560|1080|200
2.5K 16:9 (HD)|2304|1296|175
2.5K 3:2|2400|1600|150
2.5K 4:3|2400|1800|120
2.5K 5:4|2400|1920|120
2.5K 4:1|2560|640|300
2.5K 8:1|2560|320|400
2K Full Format|2048|1080|240
2K 2:1|2048|1024|240
2K 2.4:1 (WS)|2048|864|300
2K 16:9 (HD)|1920|1080|240
2K 3:2|1920|1280|200
2K 4:3|1920|1440|175
2K 5:4|1920|1536|150
2K 6:5|1296|1080|240
2K 4:1|2048|512|400
2K 8:1|2048|256|400)rows";

// Rows with three fields, such as "5K 2:1|5632|2816", parse normally and leave maxFPS empty.
constexpr std::string_view dragonXRows = R"rows(6K Full Format|6144|3160|75
6K 16:9 (HD)|5568|3132
6K 3:2|4752|3160
6K 6:5|3792|3160
5K Full Format|5120|2700|96
5K 2:1|5632|2816
5K 2.4:1 (WS)|5120|2160|120
5K 16:9 (HD)|4800|2700
5K 6:5|3240|2700
4K Full Format|4096|2160|120
4K 2:1|4096|2048
4K 2.4:1 (WS)|4096|1728|150
4K 16:9 (HD)|3840|2160
4K 6:5|2592|2160
3K Full Format|3072|1620|150
3K 2:1|3072|1536
3K 2.4:1 (WS)|3072|1296|200
3K 16:9 (HD)|2880|1620
3K 6:5|1944|1620
2K Full Format|2048|1080|240
2K 2:1|2048|1024
2K 2.4:1 (WS)|2048|864|300
2K 16:9 (HD)|1920|1080
2K 6:5|1296|1080)rows";

// Read with the plain style, under which a name without "ANA" gives a squeeze of 1.0 alone and no
// anamorphic flag. That holds for every row here.
constexpr std::string_view dragon45Rows = R"rows(4.5K Full Format|4608|2160|120
4.5K 2.4:1 (WS)|4608|1944|120
4K Full Format|4096|2160|120
4K 2:1|4096|2048|120
4K 2.4:1 (WS)|4096|1728|150
4K 16:9 (HD)|3840|2160|120
3.5K Full Format|3584|1876|120
3.5K 2:1|3584|1792|120
3.5K 2.4:1 (WS)|3584|1512|150
3.5K 16:9 (HD)|3456|1944|120
3K Full Format|3072|1620|150
3K 2:1|3072|1536|150
3K 2.4:1 (WS)|3072|1296|200
3K 16:9 (HD)|2880|1620|150
3K 3:2|2880|1920|120
2.5K Full Format|2560|1340|175
2.5K 2:1|2560|1280|200
2.5K 2.4:1 (WS)|2560|1080|200
2.5K 16:9 (HD)|2304|1296|175
2.5K 3:2|2400|1600|150
2K Full Format|2048|1080|240
2K 2:1|2048|1024|240
2K 2.4:1 (WS)|2048|864|300
2K 16:9 (HD)|1920|1080|240
2K 3:2|1920|1280|200)rows";

// Only the Full Format rows carry a rate. "5K 1.22:1" is not flagged anamorphic, since the plain
// style looks for "ANA" and ignores the ratio.
constexpr std::string_view mysteriumX5Rows = R"rows(5K Full Format|5120|2700|120
5K 2:1|5120|2560
5K 2.4:1 (WS)|5120|2160
5K 16:9 (HD)|4800|2700
5K 1.22:1|3300|2700
4K Full Format|4096|2160|150
4K 2.4:1 (WS)|4096|1708
4K 16:9 (HD)|3840|2160
3K Full Format|3072|1620|200
3K 2.4:1 (WS)|3072|1284
3K 16:9 (HD)|2880|1620
2K Full Format|2048|1080|300
2K 2.4:1 (WS)|2048|854
2K 16:9 (HD)|1920|1080
1K 16:9 (HD)|1280|720
1K 2.4:1 (WS)|1280|480)rows";

// The ANA rows are the ones that get squeezes 1.0 and 2.0 and the anamorphic flag. No single row
// covers the full 4480 x 2304 of the profile: the widest is 4480 x 1920 and the tallest 4096 x
// 2304.
constexpr std::string_view mysteriumX45Rows = R"rows(4.5K WS|4480|1920|30
4K 16:9|4096|2304|30
4K 2:1|4096|2048|30
4K HD|3840|2160|30
4K ANA|2816|2304|30
3K 16:9|3072|1728|60
3K 2:1|3072|1536|60
3K ANA|2112|1728|60
2K 16:9|2048|1152|120
2K 2:1|2048|1024|120
2K ANA|1408|1152|120)rows";

// Input to build for one sensor. fullW and fullH must describe the same area as widthMM and
// heightMM, because their ratio sets the physical size of each mode. The id becomes part of each
// mode id, and an empty coverage is passed on as empty. The table is an owned string, so filtered
// text can be used as well as the constants.
struct SensorProfile {
    const char* id;
    const char* displayName;
    std::int64_t fullW, fullH;
    double widthMM, heightMM;
    std::string table;
    REDAnamorphicStyle style;
    std::optional<SensorCoverage> coverage;
};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Accepts a field only if the whole of it is an integer. std::from_chars does not take a leading
// plus, so one is removed first. Empty text, trailing characters as in "8192 ", and values too
// large for 64 bits give nullopt.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Makes one mode per parsed row, in table order. Ids have the form red-<profile id>-<slug>, for
// example "red-komodo-6k-6k-17x9", and the recording inside adds "-r3d".
std::vector<ImagerMode> build(const SensorProfile& profile) {
    std::vector<ImagerMode> modes;
    for (const auto& row : parseREDRows(profile.table)) {
        const std::string id = fmt::format("red-{}-{}", profile.id, redSlug(row.name));
        auto squeezes = redSqueezes(row.name, profile.style);
        // This must run before the squeezes are moved into the recording below, since the modern
        // style decides from their values.
        const bool anamorphic = redAnamorphicNative(row.name, profile.style, squeezes);
        // Width and height are scaled separately from the full sensor. HELIUM's 4K Full Format is
        // 4096 * 29.9 / 8192 = 14.95 mm wide and 2160 * 15.77 / 4320 = 7.885 mm high. The casts
        // keep the arithmetic in floating point.
        auto m = mode(
            id, row.name, row.width, row.height,
            (static_cast<double>(row.width) * profile.widthMM) / static_cast<double>(profile.fullW),
            (static_cast<double>(row.height) * profile.heightMM) /
                static_cast<double>(profile.fullH),
            {recording(Resolution(fmt::format("{} ({} x {})", row.name, row.width, row.height),
                                  row.width, row.height, id + "-r3d"),
                       {Codec::redcodeRaw}, row.maxFPS, std::nullopt, std::move(squeezes))});
        m.isAnamorphicNative = anamorphic;
        m.resolutionTier = redTier(row.name);
        m.fullSensorPhotositesW = profile.fullW;
        m.fullSensorPhotositesH = profile.fullH;
        m.fullSensorWidthMM = profile.widthMM;
        m.fullSensorHeightMM = profile.heightMM;
        m.coverage = profile.coverage;
        modes.push_back(std::move(m));
    }
    return modes;
}

/// The V-RAPTOR 8K S35 rows: the 8K VV rows without the 7K anamorphic ones.
const std::string& vRaptorS35Rows() {
    // The text is filtered once, on first use, and kept for later calls. Matching is by line
    // prefix, so the 7K 3:2, 4:3 and 6:5 rows go while their 8K counterparts stay.
    static const std::string text = [] {
        std::string kept;
        std::string_view rest = vRaptorRows;
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            const auto line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            if (line.starts_with("7K 3:2") || line.starts_with("7K 4:3") ||
                line.starts_with("7K 6:5"))
                continue;
            // Newlines go between kept lines only, so the result has no trailing newline, like the
            // tables it comes from.
            if (!kept.empty()) kept += '\n';
            kept += line;
        }
        return kept;
    }();
    return text;
}

using S = REDAnamorphicStyle;
using SC = SensorCoverage;

SensorProfile vRaptorX() {
    return {
        "vraptor-x-8k-vv", "V-RAPTOR [X] 8K VV", 8192, 4320, 40.96, 21.6, std::string(vRaptorXRows),
        S::modern,         SC::vistaVision};
}
SensorProfile vRaptor() {
    return {"vraptor-8k-vv",          "V-RAPTOR 8K VV", 8192,           4320, 40.96, 21.6,
            std::string(vRaptorRows), S::modern,        SC::vistaVision};
}
// Uses the same photosite counts as the VV profiles over a smaller area, so an 8K 17:9 mode is
// 26.21 mm wide here against 40.96 mm there.
SensorProfile vRaptorS35() {
    return {"vraptor-8k-s35", "V-RAPTOR 8K S35", 8192,       4320, 26.21, 13.82,
            vRaptorS35Rows(), S::modern,         SC::super35};
}

// The variant's id and name do not reach its modes: mode ids come from the profile. The XL and the
// standard V-RAPTOR pass the same profiles, so their modes carry equal ids, and telling them apart
// takes the camera or variant id as well.
CameraSoftwareVariant variant(const char* id, const char* name, const SensorProfile& profile) {
    CameraSoftwareVariant v;
    v.id = id;
    v.displayName = name;
    v.imagerModes = build(profile);
    return v;
}

} // namespace

// Splits the text into lines and each line at its bars. A line that is empty, has fewer than three
// fields or has a width or height that is not a whole number is skipped without an error, so a
// mistyped row simply vanishes from the camera. Fields after the fourth are ignored. The rows own
// their names and do not refer back to the text.
std::vector<REDFormatRow> parseREDRows(std::string_view text) {
    std::vector<REDFormatRow> rows;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        // The last line has no newline, so the remainder is emptied explicitly; that is what ends
        // the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty()) continue;
        std::vector<std::string_view> fields;
        for (std::size_t start = 0;;) {
            const auto bar = line.find('|', start);
            fields.push_back(line.substr(
                start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
            if (bar == std::string_view::npos) break;
            start = bar + 1;
        }
        if (fields.size() < 3) continue;
        const auto width = wholeNumber(fields[1]);
        const auto height = wholeNumber(fields[2]);
        if (!width || !height) continue;
        REDFormatRow row{std::string(fields[0]), *width, *height, std::nullopt};
        // With three fields maxFPS stays nullopt, which keeps an unpublished rate distinct from a
        // rate of zero.
        if (fields.size() >= 4) row.maxFPS = reelkit::parseDoubleC(fields[3]);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Works in two passes: characters are first lowercased, mapped or dropped, then alphanumeric runs
// are joined with single hyphens. "8K 2.4:1 (WS)" becomes "8k-2-4x1-ws" and "8K 3:2 (1.8x, 1.6x)"
// becomes "8k-3x2-1-8x-1-6x". Changing a mapping changes the mode ids made by build.
std::string redSlug(std::string_view name) {
    std::string text;
    for (char c : name) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Brackets are removed instead of treated as separators, so the text on either side of one
        // is joined unless a space stands there too.
        if (lower == '[' || lower == ']' || lower == '(' || lower == ')') continue;
        text += lower == '.' ? '-' : lower == ':' ? 'x' : lower == '/' ? '-' : lower;
    }
    std::string slug;
    std::string piece;
    // Ignoring an empty piece means that repeated separators, such as a comma followed by a space,
    // add one hyphen, and that leading or trailing ones add none.
    const auto flush = [&] {
        if (piece.empty()) return;
        if (!slug.empty()) slug += '-';
        slug += piece;
        piece.clear();
    };
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            piece += c;
        else
            flush();
    }
    flush();
    return slug;
}

// The tier is the first space-delimited word: "7.5K 2:1" gives "7.5K". Leading spaces are skipped,
// a name without a later space is returned whole, and an empty or blank name gives "Other".
std::string redTier(std::string_view name) {
    const auto start = name.find_first_not_of(' ');
    if (start == std::string_view::npos) return "Other";
    const auto end = name.find(' ', start);
    return std::string(name.substr(start, end == std::string_view::npos ? end : end - start));
}

// Picks the lens squeezes a format offers from its name, using the naming habits of the given
// style. Lists are in ascending order, whatever order the name uses.
std::vector<double> redSqueezes(std::string_view name, REDAnamorphicStyle style) {
    switch (style) {
    case REDAnamorphicStyle::modern:
        // Names with bracketed factors get just those factors, without 1.0. "(2x)" includes its
        // closing bracket, so it does not match "(2x, 1.8x)", which the test before it handles.
        if (contains(name, "1.8x, 1.6x")) return {1.6, 1.8};
        if (contains(name, "2x, 1.8x")) return {1.8, 2.0};
        if (contains(name, "(2x)")) return {2.0};
        return {1.0};
    case REDAnamorphicStyle::monstroHelium: {
        std::vector<double> squeezes{1.0, 1.3, 2.0};
        // These comparisons need the exact name. The insert positions keep the list sorted: "8K
        // Full Format" gives 1.0, 1.25, 1.3, 2.0 and "8K 3:2" gives 1.0, 1.3, 1.8, 2.0.
        if (name == "8K Full Format" || name == "6K Full Format")
            squeezes.insert(squeezes.begin() + 1, 1.25);
        if (name == "8K 4:3" || name == "8K 3:2") squeezes.insert(squeezes.end() - 1, 1.8);
        return squeezes;
    }
    case REDAnamorphicStyle::legacyBase:
        return {1.0, 1.3, 2.0};
    case REDAnamorphicStyle::plain:
        return contains(name, "ANA") ? std::vector<double>{1.0, 2.0} : std::vector<double>{1.0};
    }
    return {1.0};
}

// Decides whether a format is made for anamorphic lenses, which is not the same as accepting them.
// "8K 2:1" on MONSTRO offers 1.3 and 2.0 yet is not flagged, while "8K 6:5" is.
bool redAnamorphicNative(std::string_view name, REDAnamorphicStyle style,
                         const std::vector<double>& squeezes) {
    switch (style) {
    case REDAnamorphicStyle::modern:
        // Anything other than the single value 1.0 counts as anamorphic, so this relies on the
        // list redSqueezes returned for the same name and style.
        return !(squeezes.size() == 1 && squeezes.front() == 1.0);
    case REDAnamorphicStyle::monstroHelium:
    case REDAnamorphicStyle::legacyBase:
        return contains(name, "4:3") || contains(name, "5:4") || contains(name, "6:5");
    case REDAnamorphicStyle::plain:
        return contains(name, "ANA");
    }
    return false;
}

// Parses the table on each call and searches it in order; a name that is not there gives nullopt.
// The match must be exact, including case and any "(WS)" or "(HD)". Moving the row out is fine
// because the parsed vector is discarded on return, and the result owns its name.
std::optional<REDFormatRow> monstroRow(std::string_view name) {
    for (auto& row : parseREDRows(monstroRows))
        if (row.name == name) return std::move(row);
    return std::nullopt;
}

// The list is built again on each call and returned by value, so callers may change their copy.
// Cameras keep the order of the rows array.
std::vector<CameraModel> redCameras() {
    std::vector<CameraModel> list = [] {
        // These lists are written by hand and match the union of what redSqueezes gives for the
        // modes of the cameras that use them. A new squeeze in a style needs adding here too.
        const Squeezes modern{1.0, 1.6, 1.8, 2.0};
        const Squeezes monstro{1.0, 1.25, 1.3, 1.8, 2.0};
        const Squeezes legacy{1.0, 1.3, 2.0};
        // Each entry fills either modes or variants and leaves the other empty: the V-RAPTOR XL
        // and V-RAPTOR use variants, the rest use modes. Code that wants a camera's formats has to
        // look in both places.
        struct Row {
            const char* id;
            const char* displayName;
            const char* sensorPartNumber;
            const char* fileNameToken;
            Squeezes squeezes;
            std::vector<ImagerMode> modes;
            std::vector<CameraSoftwareVariant> variants;
        };
        Row rows[] = {
            {"red-vraptor-xl",
             "RED V-RAPTOR XL",
             "V-RAPTOR family",
             "V-RAPTOR-XL",
             modern,
             {},
             {variant("vraptor-xl-x-8k-vv", "V-RAPTOR XL [X] 8K VV", vRaptorX()),
              variant("vraptor-xl-8k-vv", "V-RAPTOR XL 8K VV", vRaptor()),
              variant("vraptor-xl-8k-s35", "V-RAPTOR XL 8K S35", vRaptorS35())}},
            {"red-vraptor",
             "RED V-RAPTOR",
             "V-RAPTOR family",
             "V-RAPTOR",
             modern,
             {},
             {variant("vraptor-x-8k-vv", "V-RAPTOR [X] 8K VV", vRaptorX()),
              variant("vraptor-8k-vv", "V-RAPTOR 8K VV", vRaptor()),
              variant("vraptor-8k-s35", "V-RAPTOR 8K S35", vRaptorS35())}},
            {"red-vraptor-xe",
             "RED V-RAPTOR XE",
             "V-RAPTOR XE 8K VV",
             "V-RAPTOR-XE",
             modern,
             build({"vraptor-xe-8k-vv", "V-RAPTOR XE 8K VV", 8192, 4320, 40.96, 21.6,
                    std::string(vRaptorXERows), S::modern, SC::vistaVision}),
             {}},
            {"red-komodo-x",
             "RED KOMODO-X",
             "KOMODO-X 6K",
             "KOMODO-X",
             modern,
             build({"komodo-x-6k", "KOMODO-X 6K", 6144, 3240, 27.0336, 14.256,
                    std::string(komodoXRows), S::modern, SC::super35}),
             {}},
            {"red-komodo",
             "RED KOMODO",
             "KOMODO 6K",
             "KOMODO",
             modern,
             build({"komodo-6k", "KOMODO 6K", 6144, 3240, 27.0336, 14.256, std::string(komodoRows),
                    S::modern, SC::super35}),
             {}},
            {"red-monstro",
             "RED MONSTRO",
             "MONSTRO 8K VV",
             "MONSTRO",
             monstro,
             build({"monstro-8k-vv", "MONSTRO 8K VV", 8192, 4320, 40.96, 21.6,
                    std::string(monstroRows), S::monstroHelium, SC::vistaVision}),
             {}},
            {"red-helium",
             "RED HELIUM",
             "HELIUM 8K S35",
             "HELIUM",
             monstro,
             build({"helium-8k-s35", "HELIUM 8K S35", 8192, 4320, 29.9, 15.77,
                    std::string(monstroRows), S::monstroHelium, SC::super35}),
             {}},
            {"red-gemini",
             "RED GEMINI 5K",
             "GEMINI 5K S35",
             "GEMINI",
             legacy,
             build({"gemini-5k-s35", "GEMINI 5K S35", 5120, 3000, 30.72, 18.0,
                    std::string(geminiRows), S::legacyBase, SC::super35}),
             {}},
            {"red-dragon-x",
             "RED DRAGON-X 6K",
             "DRAGON-X 6K S35",
             "DRAGON-X",
             legacy,
             build({"dragon-x-6k-s35", "DRAGON-X 6K S35", 6144, 3160, 30.7, 15.8,
                    std::string(dragonXRows), S::legacyBase, SC::super35}),
             {}},
            {"red-dragon-4-5k",
             "RED DRAGON 4.5K",
             "DRAGON 4.5K",
             "DRAGON-45K",
             {1.0},
             build({"dragon-4-5k", "DRAGON 4.5K", 4608, 2160, 23.0, 10.8, std::string(dragon45Rows),
                    S::plain, std::nullopt}),
             {}},
            {"red-mysterium-x-5k",
             "RED MYSTERIUM-X 5K",
             "MYSTERIUM-X 5K",
             "MYST-X-5K",
             {1.0},
             build({"mysterium-x-5k", "MYSTERIUM-X 5K", 5120, 2700, 27.7, 14.6,
                    std::string(mysteriumX5Rows), S::plain, std::nullopt}),
             {}},
            {"red-one",
             "RED MYSTERIUM-X 4.5K (RED ONE)",
             "MYSTERIUM-X 4.5K",
             "RED-ONE",
             {1.0, 2.0},
             build({"mysterium-x-4-5k", "MYSTERIUM-X 4.5K", 4480, 2304, 24.2, 12.5,
                    std::string(mysteriumX45Rows), S::plain, std::nullopt}),
             {}},
        };
        std::vector<CameraModel> cameras;
        // The rows are taken by non-const reference so that the mode and variant vectors can be
        // moved instead of copied; the array is not used after this loop.
        for (auto& row : rows) {
            CameraModel camera;
            camera.id = row.id;
            camera.displayName = row.displayName;
            camera.manufacturer = CameraManufacturer::red;
            camera.sensorPartNumber = row.sensorPartNumber;
            camera.imagerModes = std::move(row.modes);
            camera.softwareVariants = std::move(row.variants);
            camera.fileNameToken = row.fileNameToken;
            camera.frameLineFileSupport = FrameLineFileSupport::referenceExportsOnly;
            camera.supportedLensSqueezes = row.squeezes;
            cameras.push_back(std::move(camera));
        }
        return cameras;
    }();
    return list;
}

} // namespace tarsil::detail
