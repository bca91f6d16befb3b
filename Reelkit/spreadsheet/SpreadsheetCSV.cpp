#include "spreadsheet/SpreadsheetCSV.h"

#include <utf8proc.h>

#include "spreadsheet/SpreadsheetText.h"

namespace reelkit {
namespace {

// One user-perceived character: its bytes and its first code point (-1 for
// a byte that is not valid UTF-8, which stands alone).
struct Cluster {
    std::string_view bytes;
    std::int32_t first = -1;
    bool single = false; // exactly one code point

    bool is(std::int32_t codePoint) const noexcept { return single && first == codePoint; }
    // The line ends CSV writers write, and quote inside a field.
    bool isLineEnd() const noexcept { return first == 0x0A || first == 0x0D; }
};

// Splits UTF-8 text into extended grapheme clusters, one at a time.
class ClusterReader {
public:
    explicit ClusterReader(std::string_view text) : m_text(text) { m_nextCode = decode(m_next); }

    bool next(Cluster& cluster) {
        if (m_at >= m_text.size()) return false;
        const std::size_t start = m_at;
        cluster.first = m_nextCode;
        int count = 0;
        utf8proc_int32_t state = 0;
        while (true) {
            const std::int32_t code = m_nextCode;
            m_at = m_next;
            ++count;
            if (m_at >= m_text.size()) break;
            m_nextCode = decode(m_next);
            // Invalid bytes never join a cluster.
            if (code < 0 || m_nextCode < 0) break;
            // Between two ASCII characters there is always a break, but for
            // CR LF; most of a CSV text never needs the full rules.
            if (code < 0x80 && m_nextCode < 0x80) {
                if (code == 0x0D && m_nextCode == 0x0A) continue;
                break;
            }
            if (utf8proc_grapheme_break_stateful(code, m_nextCode, &state)) break;
        }
        cluster.bytes = m_text.substr(start, m_at - start);
        cluster.single = count == 1;
        return true;
    }

private:
    // Decodes the code point at m_next and moves m_next past it.
    std::int32_t decode(std::size_t& position) {
        if (position >= m_text.size()) return -1;
        const auto byte = static_cast<unsigned char>(m_text[position]);
        if (byte < 0x80) {
            ++position;
            return byte;
        }
        utf8proc_int32_t scalar = -1;
        const auto n = utf8proc_iterate(
            reinterpret_cast<const utf8proc_uint8_t*>(m_text.data() + position),
            static_cast<utf8proc_ssize_t>(m_text.size() - position), &scalar);
        position += n > 0 ? static_cast<std::size_t>(n) : 1;
        return n > 0 ? scalar : -1;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::size_t m_next = 0;
    std::int32_t m_nextCode = -1;
};

} // namespace

namespace {

// How many lines that hold a separator decide: a title, the header and the
// first rows, never a whole large file.
constexpr int separatorLines = 25;

} // namespace

char SpreadsheetCSV::separator(std::string_view text) {
    ClusterReader reader(text);
    Cluster c;
    bool haveNext = reader.next(c);
    if (haveNext && c.is(0xFEFF)) haveNext = reader.next(c);

    // Each line votes for the separator it holds more of outside quotes. In
    // the semicolon form the header and most rows hold more semicolons than
    // decimal commas; a comma list outvotes a title that holds a semicolon.
    int commaLines = 0;
    int semicolonLines = 0;
    int lines = 0;
    std::int64_t commas = 0;
    std::int64_t semicolons = 0;
    bool quoted = false;
    bool atLineStart = true; // no character but blanks yet on this line
    bool comment = false;
    bool fieldEmpty = true;
    const auto endLine = [&] {
        if (!comment && commas + semicolons > 0) {
            ++lines;
            if (semicolons > commas) ++semicolonLines;
            if (commas > semicolons) ++commaLines;
        }
        commas = semicolons = 0;
        atLineStart = fieldEmpty = true;
        comment = false;
    };
    while (haveNext && lines < separatorLines) {
        Cluster following;
        bool haveFollowing = false;
        if (quoted) {
            if (c.is('"')) {
                haveFollowing = reader.next(following);
                if (haveFollowing && following.is('"')) {
                    haveNext = reader.next(c);
                    continue;
                }
                quoted = false;
            }
        } else if (c.isLineEnd()) {
            endLine();
        } else if (!comment) {
            if (atLineStart && c.is('#')) {
                comment = true;
            } else if (c.is(',') || c.is(';')) {
                ++(c.is(',') ? commas : semicolons);
                fieldEmpty = true;
            } else if (c.is('"') && fieldEmpty) {
                quoted = true;
            } else {
                fieldEmpty = false;
            }
            if (!(c.is(' ') || c.is('\t'))) atLineStart = false;
        }
        if (haveFollowing) {
            c = following;
        } else {
            haveNext = reader.next(c);
        }
    }
    if (lines < separatorLines) endLine();
    return semicolonLines > commaLines ? ';' : ',';
}

std::vector<SpreadsheetCSV::Record> SpreadsheetCSV::records(std::string_view text) {
    return records(text, separator(text));
}

std::vector<SpreadsheetCSV::Record> SpreadsheetCSV::records(std::string_view text, char separator) {
    return records(text, separator, Reading{});
}

std::vector<SpreadsheetCSV::Record> SpreadsheetCSV::records(std::string_view text, char separator,
                                                            const Reading& reading) {
    std::vector<Record> records;
    std::vector<std::string> fields;
    std::string field;
    std::int64_t line = 1;
    std::int64_t recordStart = 1;
    bool quoted = false;
    std::int64_t quoteLine = 0; // where the open quote opened
    std::size_t nextReport = 0;

    ClusterReader reader(text);
    Cluster c;
    bool haveNext = reader.next(c);
    if (haveNext && c.is(0xFEFF)) haveNext = reader.next(c);

    while (haveNext) {
        if (reading.progress) {
            const auto done = static_cast<std::size_t>(c.bytes.data() - text.data());
            if (done >= nextReport) {
                reading.progress->check();
                if (reading.progress->report) reading.progress->report(done, text.size());
                nextReport = done + (1 << 20);
            }
        }
        Cluster following;
        bool haveFollowing = false;
        if (quoted) {
            if (c.is('"')) {
                haveFollowing = reader.next(following);
                if (haveFollowing && following.is('"')) {
                    field += '"';
                    haveNext = reader.next(c);
                    continue;
                }
                quoted = false;
            } else {
                field += c.bytes;
                if (c.isLineEnd()) ++line;
            }
        } else if (c.is('"') && field.empty()) {
            quoted = true;
            quoteLine = line;
        } else if (c.is(separator)) {
            fields.push_back(std::move(field));
            field.clear();
        } else if (c.isLineEnd()) {
            ++line;
            fields.push_back(std::move(field));
            field.clear();
            records.push_back(Record{recordStart, std::move(fields)});
            fields.clear();
            recordStart = line;
        } else {
            field += c.bytes;
        }
        if (haveFollowing) {
            c = following;
        } else {
            haveNext = reader.next(c);
        }
    }
    if (!fields.empty() || !field.empty()) {
        fields.push_back(std::move(field));
        records.push_back(Record{recordStart, std::move(fields)});
    }
    if (quoted && reading.unclosedQuoteLine) *reading.unclosedQuoteLine = quoteLine;
    return records;
}

std::string SpreadsheetCSV::unclosedQuoteSentence(std::int64_t line) {
    return "Line " + std::to_string(line) +
           " opens a quote that never closes, so the rest of the file is read into one field.";
}

SpreadsheetSheet SpreadsheetCSV::sheet(std::string_view text, const std::string& name) {
    return sheet(text, name, Reading{});
}

SpreadsheetSheet SpreadsheetCSV::sheet(std::string_view text, const std::string& name, const Reading& reading) {
    SpreadsheetSheet sheet;
    sheet.id = 0;
    sheet.name = name;
    for (Record& record : records(text, separator(text), reading)) {
        std::vector<std::string> row;
        row.reserve(record.fields.size());
        for (const std::string& field : record.fields)
            row.emplace_back(spreadsheet_detail::trimmed(field));
        while (!row.empty() && row.back().empty()) row.pop_back();
        sheet.rows.push_back(std::move(row));
    }
    return sheet;
}

} // namespace reelkit
