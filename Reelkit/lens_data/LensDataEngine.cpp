#include "lens_data/LensDataEngine.h"

#include <cmath>
#include <limits>

#include <deque>
#include <optional>

#include <fmt/format.h>
#include <utf8proc.h>

#include "core/CSVField.h"
#include "platform/UTF8Text.h"
#include "platform/XmlEventReader.h"

namespace reelkit {
namespace {

std::string formatDecimal(double value, int maxPlaces) {
    std::string text = fmt::format("{:.{}f}", value, maxPlaces);
    while (text.size() > 1 && text.back() == '0' && !text.ends_with(".0"))
        text.pop_back();
    return text;
}

std::string wholeNumber(double value) {
    // |value| stays far below 2^63 for any 64-bit input scaled here.
    return fmt::format("{}", static_cast<std::int64_t>(value));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// Every code point numeric (any Unicode number category) and their count.
bool numericOfLength(std::string_view text, std::size_t length) {
    if (!isValidUTF8(text)) return false;
    std::size_t count = 0;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t at = 0;
    while (at < static_cast<utf8proc_ssize_t>(text.size())) {
        utf8proc_int32_t codePoint = 0;
        const auto read = utf8proc_iterate(
            bytes + at, static_cast<utf8proc_ssize_t>(text.size()) - at, &codePoint);
        if (read <= 0) return false;
        const auto category = utf8proc_category(codePoint);
        if (category != UTF8PROC_CATEGORY_ND && category != UTF8PROC_CATEGORY_NL &&
            category != UTF8PROC_CATEGORY_NO) {
            return false;
        }
        ++count;
        at += read;
    }
    return count == length;
}

std::string withoutHyphens(std::string text) {
    std::erase(text, '-');
    return text;
}

} // namespace

std::string_view rawValue(LensDataEngine::Unit unit) noexcept {
    return unit == LensDataEngine::Unit::metric ? "metric" : "imperial";
}

std::string_view displayWord(LensDataEngine::Unit unit) noexcept {
    return unit == LensDataEngine::Unit::metric ? "Metric" : "Imperial";
}

namespace {

/// Gathers the rows while the document is read: only the rows and the text
/// of their time and axis elements are kept, never a tree of the file.
class LensDataReader final : public XmlEventHandler {
public:
    explicit LensDataReader(std::size_t inputSize)
        : m_textBudget(2 * inputSize + 4096) {}

    void startElement(std::string_view name, const XmlAttributes&) override {
        Frame frame;
        if (!m_frames.empty()) {
            Frame& parent = m_frames.back();
            if (name == "data") {
                frame.dataRow = m_rows.size();
                m_rows.emplace_back();
            } else if (parent.dataRow && name == "time" && !parent.sawTime) {
                parent.sawTime = true;
                frame.target = &pending(*parent.dataRow).row.timecode;
            } else if (parent.dataRow && name == "lens" && !parent.sawLens) {
                parent.sawLens = true;
                frame.lensRow = parent.dataRow;
            } else if (parent.lensRow) {
                auto& row = pending(*parent.lensRow);
                const std::pair<std::string_view, std::string*> axes[] = {
                    {"iris", &row.row.irisHex},
                    {"focus", &row.row.focusHex},
                    {"zoom", &row.row.zoomHex},
                    {"aux", &row.row.auxHex}};
                for (std::size_t axis = 0; axis < std::size(axes); ++axis) {
                    if (name != axes[axis].first || parent.sawAxis[axis]) continue;
                    parent.sawAxis[axis] = true;
                    row.hasAxis[axis] = true;
                    frame.target = axes[axis].second;
                }
            }
        }
        if (frame.target) m_targets.push_back(frame.target);
        m_frames.push_back(frame);
    }

    void endElement() override {
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        if (frame.target) m_targets.pop_back();
        if (!frame.dataRow) return;
        const bool complete = frame.sawTime && frame.sawLens;
        pending(*frame.dataRow).complete = complete;
        // A `data` element that makes no row costs nothing once it ends
        // (unless a row inside it came after it and holds its place).
        if (!complete && *frame.dataRow + 1 == m_rows.size()) m_rows.pop_back();
    }

    void text(std::string_view text) override {
        // The string value of an element holds the text of everything in
        // it, so text inside nested targets counts for each of them; a file
        // that nests them to copy its text many times over is refused.
        for (std::string* target : m_targets) {
            if (text.size() > m_textBudget)
                throw LensDataXMLError("The XML nests its lens data too deeply to be read.");
            m_textBudget -= text.size();
            target->append(text);
        }
    }

    bool wantsText() const override { return !m_targets.empty(); }

    std::vector<LensDataEngine::Row> rows() && {
        std::vector<LensDataEngine::Row> rows;
        rows.reserve(m_rows.size());
        for (auto& pendingRow : m_rows) {
            if (!pendingRow.complete) continue;
            auto row = std::move(pendingRow.row);
            if (row.timecode.empty()) row.timecode = "00:00:00:00";
            std::string* axes[] = {&row.irisHex, &row.focusHex, &row.zoomHex, &row.auxHex};
            for (std::size_t axis = 0; axis < std::size(axes); ++axis)
                if (!pendingRow.hasAxis[axis]) *axes[axis] = "0";
            rows.push_back(std::move(row));
        }
        return rows;
    }

private:
    struct PendingRow {
        LensDataEngine::Row row;
        bool hasAxis[4] = {false, false, false, false};
        bool complete = false;
    };
    struct Frame {
        /// This is a `data` element: the index of its row.
        std::optional<std::size_t> dataRow;
        bool sawTime = false;
        bool sawLens = false;
        /// This is the `lens` element of a row.
        std::optional<std::size_t> lensRow;
        bool sawAxis[4] = {false, false, false, false};
        /// Where this element's text goes.
        std::string* target = nullptr;
    };

    PendingRow& pending(std::size_t index) { return m_rows[index]; }

    // A deque: targets point into rows that stay where they are.
    std::deque<PendingRow> m_rows;
    std::vector<Frame> m_frames;
    std::vector<std::string*> m_targets;
    std::size_t m_textBudget;
};

/// Lens files are flat: a row is three elements deep below the root.
constexpr int lensDataMaxDepth = 256;

} // namespace

std::vector<LensDataEngine::Row> LensDataEngine::parseXML(std::string_view bytes) {
    // Read as a stream: memory follows the rows found, not the file's
    // markup. No DTD entity is ever expanded or fetched.
    LensDataReader reader(bytes.size());
    try {
        readXmlEvents(bytes, reader, XmlBlankText::keep, lensDataMaxDepth);
    } catch (const XmlSyntaxError& error) {
        throw LensDataXMLError(fmt::format("The XML is not well formed: {} (at byte {}).",
                                           error.what(), error.byteOffset()));
    }
    return std::move(reader).rows();
}

std::int64_t LensDataEngine::hexToDecimal(std::string_view text) {
    text = trimSpacesAndTabs(text);
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.empty()) return 0;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63
                 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) return 0;
        if (magnitude > (limit - static_cast<std::uint64_t>(digit)) / 16) return 0;
        magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
}

std::string LensDataEngine::csv(const std::vector<Row>& rows, Unit unit) {
    std::string text = "Timecode,";
    text += unit == Unit::imperial ? "Focus (ft)" : "Focus (m)";
    text += ",Iris (T),Zoom(mm),Aux\r\n";
    for (const auto& row : rows) {
        const double f = static_cast<double>(hexToDecimal(row.focusHex));
        const double h = std::round(f / 500 * 100);
        const double focus =
            unit == Unit::imperial ? h / 100 : std::round(h / 100 * 0.3048 * 100) / 100;

        const double i = static_cast<double>(hexToDecimal(row.irisHex));
        const double iris = i == 0 ? 1.4 : std::round((i / 65535 * 20.6 + 1.4) * 10) / 10;

        const double z = static_cast<double>(hexToDecimal(row.zoomHex));
        const double zoom = std::round(z / 65535 * 82 + 18);

        // The timecode is the file's text, whatever it holds.
        text += CSVField::escape(row.timecode);
        text += ',';
        text += formatDecimal(focus, 2);
        text += ',';
        text += formatDecimal(iris, 1);
        text += ',';
        text += wholeNumber(zoom);
        text += ',';
        text += fmt::format("{}", hexToDecimal(row.auxHex));
        text += "\r\n";
    }
    return text;
}

std::string LensDataEngine::outputFilename(std::string_view inputName, Unit unit) {
    std::string stem{inputName};
    if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
    const std::string word{displayWord(unit)};

    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto underscore = stem.find('_', start);
        parts.push_back(stem.substr(start, underscore - start));
        if (underscore == std::string::npos) break;
        start = underscore + 1;
    }
    if (parts.size() >= 2) {
        const std::string date = withoutHyphens(parts[parts.size() - 2]);
        const std::string time = withoutHyphens(parts.back());
        if (numericOfLength(date, 8) && numericOfLength(time, 6)) {
            std::string prefix;
            for (std::size_t p = 0; p + 2 < parts.size(); ++p) {
                if (p > 0) prefix += '_';
                prefix += parts[p];
            }
            return prefix + (prefix.empty() ? "" : "_") + date + "_" + time + "_" + word + ".csv";
        }
    }
    return stem + "_" + word + ".csv";
}

} // namespace reelkit
