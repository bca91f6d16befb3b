#include "planner/core/CardwiseImport.h"

#include <algorithm>
#include <unordered_map>

#include <utf8proc.h>

#include "planner/core/CardwiseDetail.h"
#include "planner/core/CardwiseCameraList.h"
#include "planner/core/CardwiseCameraMatcher.h"
#include "spreadsheet/SpreadsheetText.h"
#include "platform/UnicodeText.h"

namespace reelkit {

using cardwise_detail::isLetterOrNumber;

namespace {

// The header's words: the normalised text split into runs of letters and
// numbers ("Cam. ID" → CAM, ID).
std::vector<std::string> words(std::string_view header) {
    const auto text = SpreadsheetHeader::normalized(std::string(header));
    std::vector<std::string> result;
    std::string word;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    for (utf8proc_ssize_t at = 0; at < size;) {
        utf8proc_int32_t codePoint = -1;
        auto length = utf8proc_iterate(bytes + at, size - at, &codePoint);
        if (length <= 0) length = 1;
        if (codePoint >= 0 && isLetterOrNumber(codePoint)) {
            word.append(text, static_cast<std::size_t>(at), static_cast<std::size_t>(length));
        } else if (!word.empty()) {
            result.push_back(std::move(word));
            word.clear();
        }
        at += length;
    }
    if (!word.empty()) result.push_back(std::move(word));
    return result;
}

bool containsWord(const std::vector<std::string>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::string cellAt(const std::vector<std::string>& row, std::optional<std::int64_t> column) {
    if (!column || *column < 0 || static_cast<std::size_t>(*column) >= row.size()) return {};
    return row[static_cast<std::size_t>(*column)];
}

std::string trimmedUpper(std::string_view cell) {
    return spreadsheet_detail::upperCased(UnicodeText::trimmed(cell));
}

// The first header cell whose normalised text equals the remembered one.
std::optional<std::int64_t> remembered(const std::vector<std::string>& normalised, const std::string& header) {
    if (header.empty()) return std::nullopt;
    const auto wanted = SpreadsheetHeader::normalized(header);
    const auto it = std::find(normalised.begin(), normalised.end(), wanted);
    if (it == normalised.end()) return std::nullopt;
    return static_cast<std::int64_t>(it - normalised.begin());
}

} // namespace

bool CardwiseImport::isIDHeader(std::string_view header) {
    if (header.find('#') != std::string_view::npos) return true;
    const auto w = words(header);
    if (containsWord(w, "ID")) return true;
    return w.size() == 1 && (w[0] == "CAM" || w[0] == "CAMERA" || w[0] == "CHAR");
}

bool CardwiseImport::isTypeHeader(std::string_view header) {
    const auto w = words(header);
    const bool typeWord = containsWord(w, "TYPE") || containsWord(w, "MODEL") || containsWord(w, "BODY");
    return typeWord && !isIDHeader(header);
}

bool CardwiseImport::isPlaceholder(std::string_view cell) {
    return CardwiseCameraMatcher::placeholders().count(trimmedUpper(cell)) != 0;
}

bool CardwiseImport::hasContent(const SpreadsheetSheet& sheet) {
    for (const auto& row : sheet.rows) {
        for (const auto& cell : row) {
            if (!cell.empty()) return true;
        }
    }
    return false;
}

std::size_t CardwiseImport::headerRow(const SpreadsheetSheet& sheet) {
    return SpreadsheetHeader::rowGuess(sheet.rows, headerScanLimit,
                                       [](const std::string& cell) { return isTypeHeader(cell); });
}

std::size_t CardwiseImport::preferredSheet(const SpreadsheetWorkbook& workbook, std::string_view remembered) {
    const auto& sheets = workbook.sheets;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (sheets[i].name == remembered && hasContent(sheets[i])) return i;
    }
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const auto& sheet = sheets[i];
        if (sheet.isHidden || !hasContent(sheet)) continue;
        if (!first) first = i;
        const auto row = headerRow(sheet);
        if (row >= sheet.rows.size()) continue;
        const auto& header = sheet.rows[row];
        if (std::any_of(header.begin(), header.end(), [](const std::string& cell) { return isTypeHeader(cell); }))
            return i;
    }
    return first.value_or(0);
}

std::optional<CardwiseImport::Columns> CardwiseImport::columnGuesses(const std::vector<std::string>& header,
                                                                     const CardwiseImportMemory& memory) {
    std::vector<std::string> normalised;
    normalised.reserve(header.size());
    for (const auto& cell : header) normalised.push_back(SpreadsheetHeader::normalized(cell));

    auto type = remembered(normalised, memory.typeHeader);
    for (std::size_t i = 0; !type && i < header.size(); ++i) {
        if (isTypeHeader(header[i])) type = static_cast<std::int64_t>(i);
    }
    if (!type) return std::nullopt;
    auto id = remembered(normalised, memory.idHeader);
    for (std::size_t i = 0; !id && i < header.size(); ++i) {
        if (static_cast<std::int64_t>(i) != *type && isIDHeader(header[i])) id = static_cast<std::int64_t>(i);
    }
    return Columns{id, *type, remembered(normalised, memory.groupHeader)};
}

std::string CardwiseImport::mappingKey(std::string_view type, std::string_view group) {
    auto key = CardwiseCameraMatcher::mappingKey(type);
    const auto groupKey = CardwiseCameraMatcher::mappingKey(group);
    if (!groupKey.empty()) key.append(keySeparator).append(groupKey);
    return key;
}

CardwiseImport::ParsedRows CardwiseImport::rows(const SpreadsheetSheet& sheet, std::size_t headerRow,
                                                const Columns& columns) {
    ParsedRows parsed;
    // A list names few types over many rows: each key is made once.
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> keys;
    for (std::size_t index = headerRow + 1; index < sheet.rows.size(); ++index) {
        const auto& cells = sheet.rows[index];
        const auto type = cellAt(cells, columns.type);
        const auto id = cellAt(cells, columns.id);
        auto group = cellAt(cells, columns.group);
        if (isPlaceholder(type)) {
            if (!id.empty() || !type.empty()) ++parsed.skipped;
            continue;
        }
        // A name longer than a show may hold is no camera's name.
        if (std::count_if(id.begin(), id.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }) >
            static_cast<std::ptrdiff_t>(cardwiseMaxTextCharacters)) {
            ++parsed.skipped;
            continue;
        }
        if (isPlaceholder(group)) group.clear();
        auto& known = keys[type];
        auto found = known.find(group);
        if (found == known.end()) found = known.emplace(group, mappingKey(type, group)).first;
        auto key = found->second;
        parsed.rows.push_back(Row{static_cast<std::int64_t>(index) + 1, id, type, std::move(group), std::move(key)});
    }
    return parsed;
}

std::vector<CardwiseImport::TypeGroup> CardwiseImport::typeGroups(const std::vector<Row>& rows) {
    std::vector<TypeGroup> groups;
    std::unordered_map<std::string, std::size_t> positions;
    for (const auto& row : rows) {
        const auto [it, isNew] = positions.try_emplace(row.key, groups.size());
        if (isNew) groups.push_back(TypeGroup{row.key, row.type, row.group, 1});
        else ++groups[it->second].count;
    }
    return groups;
}

std::vector<CardwiseEntry> CardwiseImport::entries(const std::vector<Row>& rows,
                                                   const std::map<std::string, CardwiseTypeMapping>& mappings,
                                                   const std::set<std::string>& usedLabels) {
    std::vector<std::pair<const Row*, const CardwiseTypeMapping*>> kept;
    for (const auto& row : rows) {
        const auto it = mappings.find(row.key);
        if (it != mappings.end() && !it->second.skip && it->second.rate) kept.emplace_back(&row, &it->second);
    }
    const auto letters = CardwiseCameraList::nextLabels(static_cast<std::int64_t>(kept.size()), usedLabels);
    std::vector<CardwiseEntry> result;
    result.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto& [row, mapping] = kept[i];
        CardwiseEntry entry;
        entry.labels = {letters[i]};
        const auto name = UnicodeText::trimmed(row->name);
        if (!name.empty()) entry.names = {std::string(name)};
        entry.quantity = 1;
        entry.rate = *mapping->rate;
        entry.rollFraction = 1.0;
        entry.cardPlan = mapping->cardPlan;
        entry.sparesPerCamera = 0;
        result.push_back(std::move(entry));
    }
    return result;
}

} // namespace reelkit
