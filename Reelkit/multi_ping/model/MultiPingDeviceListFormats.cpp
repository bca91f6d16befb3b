#include "multi_ping/model/MultiPingDeviceListFormats.h"

#include "core/CSVField.h"
#include "multi_ping/engine/IPv4.h"
#include "multi_ping/engine/MultiPingHostValidator.h"
#include "multi_ping/model/MultiPingNameOrder.h"
#include "multi_ping/model/MultiPingSpreadsheetMapper.h"
#include "spreadsheet/SpreadsheetCSV.h"
#include "platform/UnicodeText.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace reelkit {

namespace {

constexpr std::string_view reportNotice =
    "MultiPing status report detected: using its NAME and HOST columns; other columns ignored.";

std::string warning(std::int64_t line, std::string_view ending) {
    return fmt::format("Line {}{}", line, ending);
}

constexpr std::string_view formEnding =
    " skipped: expected NAME:IP_ADDRESS, NAME,IP_ADDRESS, or NAME IP_ADDRESS.";
constexpr std::string_view missingEnding = " skipped: name and host are required.";
constexpr std::string_view shortRowEnding =
    " skipped: report row is too short to hold a HOST column.";
constexpr std::string_view columnsEnding = " skipped: expected NAME,HOST columns.";

/// Names come from files and cells that may hold line breaks or tabs; the
/// list, its duplicate checks and its exports see the cleaned name.
std::string finalName(std::string_view raw) {
    return std::string(UnicodeText::trimmed(cleanedDeviceName(UnicodeText::trimmed(raw))));
}

/// Adds the device, or the warning that says why not.
void take(MultiPingDeviceListParser::Result& result, std::int64_t line, std::string_view rawName,
          std::string_view rawHost) {
    const auto name = finalName(rawName);
    const auto host = std::string(UnicodeText::trimmed(rawHost));
    if (name.empty() || host.empty()) {
        result.warnings.push_back(warning(line, missingEnding));
        return;
    }
    // A file cut short mid-line ("Cam B:10") must not become a device whose
    // host ping would read as another address.
    if (const auto message = MultiPingHostValidator::listEntryMessage(host)) {
        result.warnings.push_back(warning(line, " skipped: " + *message));
        return;
    }
    result.devices.push_back(MultiPingDevice::fresh(Uuid::random(), name, host));
}

/// Line-break sequence length at `i`, 0 when none: LF VT FF CR NEL LS PS,
/// CR LF counted as one.
std::size_t lineBreakAt(std::string_view text, std::size_t i) noexcept {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') return (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    if (c == '\n' || c == 0x0B || c == 0x0C) return 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
        return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto last = static_cast<unsigned char>(text[i + 2]);
        if (last == 0xA8 || last == 0xA9) return 3;
    }
    return 0;
}

/// Pieces of `text` between blank characters (white space other than line
/// breaks), empty pieces dropped.
std::vector<std::string_view> blankSeparated(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto rest = text.substr(at);
        const auto codePoint = multi_ping_detail::firstCodePoint(rest);
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(text[at]);
        if (codePoint != static_cast<char32_t>(-1))
            length = lead < 0x80 ? 1 : (lead < 0xE0 ? 2 : (lead < 0xF0 ? 3 : 4));
        if (codePoint != static_cast<char32_t>(-1) && multi_ping_detail::isBlank(codePoint)) {
            if (at > start) pieces.push_back(text.substr(start, at - start));
            start = at + length;
        }
        at += length;
    }
    if (at > start && start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

bool containsBlank(std::string_view text) {
    const auto pieces = blankSeparated(text);
    return pieces.size() != 1 || pieces.front().size() != text.size();
}

std::optional<std::pair<std::string, std::string>> split(std::string_view line, char separator) {
    const auto cut = line.find(separator);
    if (cut == std::string_view::npos) return std::nullopt;
    const auto name = UnicodeText::trimmed(line.substr(0, cut));
    const auto host = UnicodeText::trimmed(line.substr(cut + 1));
    if (!host.empty() && containsBlank(host)) return std::nullopt;
    return std::pair{std::string(name), std::string(host)};
}

bool isStatusReportHeader(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ' || line[i] == '\t') {
            if (i > start) pieces.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces.size() >= 3 && pieces[0] == "NAME" && pieces[1] == "HOST" &&
           pieces[2] == "STATUS";
}

std::optional<std::size_t> columnStart(std::string_view title,
                                       const std::vector<std::string_view>& characters) {
    const auto wanted = multi_ping_detail::graphemes(title);
    if (wanted.empty() || characters.size() < wanted.size()) return std::nullopt;
    for (std::size_t i = 0; i + wanted.size() <= characters.size(); ++i) {
        if (!std::equal(wanted.begin(), wanted.end(),
                        characters.begin() + static_cast<std::ptrdiff_t>(i)))
            continue;
        const bool before = i == 0 || characters[i - 1] == " ";
        const auto after = i + wanted.size();
        const bool behind = after == characters.size() || characters[after] == " ";
        if (before && behind) return i;
    }
    return std::nullopt;
}

std::string joined(const std::vector<std::string_view>& characters, std::size_t from,
                   std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < characters.size(); ++i)
        out += characters[i];
    return out;
}

std::string lowerTrimmed(std::string_view field) {
    std::string out(UnicodeText::trimmed(field));
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isBlankField(const std::string& field) {
    return UnicodeText::trimmed(field).empty();
}

} // namespace

std::vector<std::string_view> MultiPingDeviceListParser::lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (const auto length = lineBreakAt(text, i); length > 0) {
            out.push_back(text.substr(start, i - start));
            i += length;
            start = i;
        } else {
            ++i;
        }
    }
    out.push_back(text.substr(start));
    return out;
}

std::optional<std::pair<std::string, std::string>>
MultiPingDeviceListParser::parseDeviceParts(std::string_view line) {
    if (auto pair = split(line, ':')) {
        // A name that holds a colon ("A:B", as the TXT export writes it)
        // leaves no address after the first colon; the last one then cuts.
        if (const auto last = line.rfind(':');
            last != line.find(':') && !MultiPingHostValidator::isAddress(pair->second)) {
            const auto host = UnicodeText::trimmed(line.substr(last + 1));
            if (!containsBlank(host) && MultiPingHostValidator::isAddress(host))
                return std::pair{std::string(UnicodeText::trimmed(line.substr(0, last))), std::string(host)};
        }
        return pair;
    }
    if (auto pair = split(line, ',')) return pair;
    const auto pieces = blankSeparated(UnicodeText::trimmed(line));
    if (pieces.size() == 2) return std::pair{std::string(pieces[0]), std::string(pieces[1])};
    if (pieces.size() < 2) return std::nullopt;
    const auto address = std::find_if(pieces.begin(), pieces.end(), [](std::string_view piece) {
        return IPv4Address::parse(piece).has_value();
    });
    if (address == pieces.end() || address == pieces.begin()) return std::nullopt;
    std::string name;
    for (auto it = pieces.begin(); it != address; ++it) {
        if (!name.empty()) name += ' ';
        name += *it;
    }
    return std::pair{name, std::string(*address)};
}

std::optional<MultiPingDeviceListParser::Result>
MultiPingDeviceListParser::parseStatusReport(const std::vector<std::string_view>& lines) {
    const auto header = std::find_if(lines.begin(), lines.end(), isStatusReportHeader);
    if (header == lines.end()) return std::nullopt;
    const auto headerCharacters = multi_ping_detail::graphemes(*header);
    const auto hostAt = columnStart("HOST", headerCharacters);
    const auto statusAt = columnStart("STATUS", headerCharacters);
    if (!hostAt || !statusAt || *hostAt >= *statusAt) return std::nullopt;
    Result result;
    for (auto it = header + 1; it != lines.end(); ++it) {
        if (UnicodeText::trimmed(*it).empty()) break;
        const auto lineNumber = static_cast<std::int64_t>(it - lines.begin()) + 1;
        const auto characters = multi_ping_detail::graphemes(*it);
        if (characters.size() <= *hostAt) {
            result.warnings.push_back(warning(lineNumber, shortRowEnding));
            continue;
        }
        const auto name = joined(characters, 0, *hostAt);
        const auto host = joined(characters, *hostAt, std::min(*statusAt, characters.size()));
        take(result, lineNumber, name, host);
    }
    result.notices.emplace_back(reportNotice);
    return result;
}

MultiPingDeviceListParser::Result MultiPingDeviceListParser::parse(std::string_view text) {
    const auto all = lines(text);
    if (auto report = parseStatusReport(all)) return std::move(*report);
    Result result;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto lineNumber = static_cast<std::int64_t>(i) + 1;
        const auto trimmed = UnicodeText::trimmed(all[i]);
        if (trimmed.empty()) continue;
        const bool commentCandidate = trimmed.front() == '#';
        const auto pair = parseDeviceParts(all[i]);
        if (!pair) {
            if (!commentCandidate) result.warnings.push_back(warning(lineNumber, formEnding));
            continue;
        }
        if (commentCandidate && !IPv4Address::parse(pair->second) &&
            !MultiPingSpreadsheetMapper::isHostname(pair->second))
            continue;
        take(result, lineNumber, pair->first, pair->second);
    }
    return result;
}

std::optional<std::pair<std::size_t, std::size_t>>
MultiPingCSVParser::headerMapping(const std::vector<std::string>& fields) {
    static constexpr std::array<std::string_view, 6> nameWords{
        "name", "device", "device name", "device_name", "devicename", "label"};
    static constexpr std::array<std::string_view, 8> hostWords{
        "host", "ip", "ip address", "ip_address", "ipaddress", "ip addr", "address", "hostname"};
    std::optional<std::size_t> name;
    std::optional<std::size_t> host;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto cell = lowerTrimmed(fields[i]);
        if (!name && std::find(nameWords.begin(), nameWords.end(), cell) != nameWords.end())
            name = i;
        if (!host && std::find(hostWords.begin(), hostWords.end(), cell) != hostWords.end())
            host = i;
    }
    if (!name || !host || *name == *host) return std::nullopt;
    return std::pair{*name, *host};
}

bool MultiPingCSVParser::isCommentRecord(const std::vector<std::string>& fields) {
    std::size_t nonBlank = 0;
    std::string_view only;
    for (const auto& field : fields) {
        const auto trimmed = UnicodeText::trimmed(field);
        if (trimmed.empty()) continue;
        ++nonBlank;
        only = trimmed;
    }
    return nonBlank == 1 && only.front() == '#';
}

MultiPingDeviceListParser::Result MultiPingCSVParser::parse(std::string_view text) {
    MultiPingDeviceListParser::Result result;
    std::vector<SpreadsheetCSV::Record> kept;
    std::optional<std::int64_t> unclosedQuote;
    const SpreadsheetCSV::Reading reading{.unclosedQuoteLine = &unclosedQuote};
    for (auto& record : SpreadsheetCSV::records(text, SpreadsheetCSV::separator(text), reading)) {
        if (std::all_of(record.fields.begin(), record.fields.end(), isBlankField)) continue;
        if (isCommentRecord(record.fields)) continue;
        kept.push_back(std::move(record));
    }
    // Whatever came after it went into one field: said, so that a list
    // shorter than its file is never taken for the whole of it.
    if (unclosedQuote) result.warnings.push_back(SpreadsheetCSV::unclosedQuoteSentence(*unclosedQuote));
    if (kept.empty()) return result;
    std::size_t nameColumn = 0;
    std::size_t hostColumn = 1;
    std::size_t first = 0;
    if (const auto mapping = headerMapping(kept.front().fields)) {
        std::tie(nameColumn, hostColumn) = *mapping;
        first = 1;
    }
    const auto needed = std::max(nameColumn, hostColumn) + 1;
    for (std::size_t i = first; i < kept.size(); ++i) {
        const auto& record = kept[i];
        if (record.fields.size() < needed) {
            result.warnings.push_back(warning(record.lineNumber, columnsEnding));
            continue;
        }
        // A name the exporter led with an apostrophe (so that no spreadsheet
        // runs it) comes back as it was.
        take(result, record.lineNumber, CSVField::unescapedText(record.fields[nameColumn]),
             CSVField::unescapedText(record.fields[hostColumn]));
    }
    return result;
}

std::string
MultiPingPresetTextCodec::exportText(const std::vector<MultiPingPresetDevice>& devices) {
    std::string out;
    for (const auto& device : devices)
        out += device.name + ":" + device.host + "\n";
    return out;
}

std::string MultiPingPresetCSVCodec::exportCSV(const std::vector<MultiPingPresetDevice>& devices) {
    std::string out = "name,host\n";
    for (const auto& device : devices) {
        out += CSVField::escape(device.name) + "," + CSVField::escape(device.host) + "\n";
    }
    return out;
}

} // namespace reelkit
