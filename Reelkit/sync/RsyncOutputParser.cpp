#include "sync/RsyncOutputParser.h"

#include "platform/TextFormat.h"
#include "sync/SyncPathText.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace reelkit {
namespace {

/// One compiled expression, shared by every parser; compiled on first use.
class Pattern {
public:
    Pattern(const char* text, bool caseless) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), PCRE2_ZERO_TERMINATED,
                               caseless ? PCRE2_CASELESS : 0u, &error, &offset, nullptr);
        if (!m_code) std::abort(); // a fixed expression that does not compile is a programming error
    }
    ~Pattern() { pcre2_code_free(m_code); }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    /// The capture groups of the first match (an absent group is nothing);
    /// nothing when it does not match.
    std::optional<std::vector<std::optional<std::string_view>>> match(std::string_view text) const {
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
            pcre2_match_data_create_from_pattern(m_code, nullptr), &pcre2_match_data_free);
        if (!data) return std::nullopt;
        const int count = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                                      data.get(), nullptr);
        if (count <= 0) return std::nullopt;
        const PCRE2_SIZE* ranges = pcre2_get_ovector_pointer(data.get());
        std::uint32_t groups = 0;
        pcre2_pattern_info(m_code, PCRE2_INFO_CAPTURECOUNT, &groups);
        std::vector<std::optional<std::string_view>> result(groups + 1);
        for (int i = 0; i < count; ++i) {
            if (ranges[2 * i] == PCRE2_UNSET) continue;
            result[i] = text.substr(ranges[2 * i], ranges[2 * i + 1] - ranges[2 * i]);
        }
        return result;
    }

private:
    pcre2_code* m_code = nullptr;
};

const Pattern& perFilePattern() {
    static const Pattern p(R"(^\s*([\d.,]+[KMGT]?)\s+(\d+)%\s+([\d.,]+[KMGT]?B/s)\s+(\d+:\d{2}:\d{2})(?:\s+\(xfr#(\d+),\s*(?:to|ir)-chk=(\d+)/(\d+)\))?)",
                           true);
    return p;
}
const Pattern& aggregatePattern() {
    static const Pattern p(R"(^\s*([\d.,]+[KMGT]?)\s+(\d+)%\s+([\d.,]+[KMGT]?B/s)\s+(\d+:\d{2}:\d{2})\s+\(xfr#(\d+),\s*(?:to|ir)-chk=(\d+)/(\d+)\))",
                           true);
    return p;
}
const Pattern& humanBytePattern() {
    static const Pattern p(R"(^([\d.]+)\s*([KMGT])(i?)(?:B?)$)", true);
    return p;
}
const Pattern& numberOfFilesPattern() {
    static const Pattern p(R"(Number of files:\s+([\d,]+))", false);
    return p;
}
const Pattern& numberOfTransferredPattern() {
    static const Pattern p(R"(Number of regular files transferred:\s+([\d,]+))", false);
    return p;
}
// With "--human-readable" the two byte figures come as "4.29G": they are
// read whole and converted like the progress figures, never cut at the point.
const Pattern& totalFileSizePattern() {
    static const Pattern p(R"(Total file size:\s+([\d,]+(?:\.\d+)?[KMGT]?))", false);
    return p;
}
const Pattern& totalTransferredPattern() {
    static const Pattern p(R"(Total transferred file size:\s+([\d,]+(?:\.\d+)?[KMGT]?))", false);
    return p;
}

template <typename Int>
std::optional<Int> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    Int value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

template <typename Int>
std::optional<Int> decimalGroup(const std::optional<std::string_view>& text) {
    return text ? decimal<Int>(*text) : std::nullopt;
}

std::string withoutCommas(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != ',') out.push_back(c);
    return out;
}

bool contains(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }
bool startsWith(std::string_view line, std::string_view part) { return line.substr(0, part.size()) == part; }

void fillCommonFields(SyncProgress& progress, const std::vector<std::optional<std::string_view>>& groups) {
    if (groups[1]) progress.bytesTransferred = RsyncOutputParser::parseBytes(*groups[1]);
    progress.percent = decimalGroup<int>(groups[2]);
    if (groups[3]) progress.speed = std::string(*groups[3]);
    if (groups[4]) progress.eta = std::string(*groups[4]);
}

std::optional<SyncProgress> matchAggregateProgress(std::string_view line, SyncProgress start) {
    if (!contains(line, "xfr#") && !contains(line, "ir-chk=") && !contains(line, "to-chk=")) return std::nullopt;
    const auto groups = aggregatePattern().match(line);
    if (!groups) return std::nullopt;
    fillCommonFields(start, *groups);
    start.filesTransferred = decimalGroup<int>((*groups)[5]);
    if ((*groups)[6] && (*groups)[7]) {
        start.filesRemaining = decimalGroup<int>((*groups)[6]);
        start.filesTotal = decimalGroup<int>((*groups)[7]);
    }
    return start;
}

std::optional<RsyncOutputParser::StatsSummary> matchStatsLine(std::string_view line) {
    RsyncOutputParser::StatsSummary summary;
    bool matched = false;
    if (const auto g = numberOfFilesPattern().match(line)) {
        matched = true;
        summary.totalFiles = decimal<int>(withoutCommas(*(*g)[1]));
    }
    if (const auto g = numberOfTransferredPattern().match(line)) {
        matched = true;
        summary.transferredFiles = decimal<int>(withoutCommas(*(*g)[1]));
    }
    if (const auto g = totalFileSizePattern().match(line)) {
        matched = true;
        summary.totalBytes = RsyncOutputParser::parseBytes(*(*g)[1]);
    }
    if (const auto g = totalTransferredPattern().match(line)) {
        matched = true;
        summary.transferredBytes = RsyncOutputParser::parseBytes(*(*g)[1]);
    }
    if (!matched) return std::nullopt;
    return summary;
}

bool looksLikeFilenameHeader(std::string_view line) {
    if (!line.empty() && line.front() == ' ') return false;
    if (contains(line, "%") || contains(line, "bytes/sec")) return false;
    static constexpr std::array<std::string_view, 9> notNames{
        "rsync:", "rsync error:", "Number of", "Total", "Literal data:", "Matched data:",
        "File list", "sent ", "total size"};
    for (const auto prefix : notNames)
        if (startsWith(line, prefix)) return false;
    return true;
}

} // namespace

RsyncOutputParser::RsyncOutputParser(Now now) : m_now(std::move(now)) {
    if (!m_now) m_now = [] { return std::chrono::system_clock::now(); };
}

std::optional<SyncProgress> RsyncOutputParser::matchPerFileProgress(std::string_view line) const {
    if (!contains(line, "%")) return std::nullopt;
    const auto groups = perFilePattern().match(line);
    if (!groups) return std::nullopt;
    SyncProgress progress;
    progress.currentFile = m_lastFilename;
    progress.capturedAt = m_now();
    fillCommonFields(progress, *groups);
    if ((*groups)[5]) progress.filesTransferred = decimalGroup<int>((*groups)[5]);
    const auto remaining = decimalGroup<int>((*groups)[6]);
    const auto total = decimalGroup<int>((*groups)[7]);
    if (remaining && total) {
        progress.filesRemaining = remaining;
        progress.filesTotal = total;
    }
    return progress;
}

RsyncOutputParser::ParseResult RsyncOutputParser::parse(std::string_view rawLine) {
    const auto line = detail::trimmedPathText(rawLine);
    if (line.empty()) return Noise{};
    if (startsWith(line, "sending incremental file list") || startsWith(line, "sending file list"))
        return InfoKind{StartedFileList{}};
    if (auto summary = matchStatsLine(line)) return *summary;
    SyncProgress start;
    start.capturedAt = m_now();
    if (auto progress = matchAggregateProgress(line, start)) return *progress;
    if (auto progress = matchPerFileProgress(line)) return *progress;
    if (looksLikeFilenameHeader(line)) {
        m_lastFilename = std::string(line);
        return InfoKind{FilenameHeader{std::string(line)}};
    }
    return Noise{};
}

std::optional<std::int64_t> RsyncOutputParser::parseBytes(std::string_view text) {
    const auto plain = withoutCommas(text);
    std::string_view digits = plain;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
        // More digits than 64 bits hold give no figure.
        return decimal<std::int64_t>(negative ? "-" + std::string(digits) : std::string(digits));
    }
    const auto groups = humanBytePattern().match(plain);
    if (!groups) return std::nullopt;
    const auto number = parseDoubleC(*(*groups)[1]);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    int exponent = 0;
    switch ((*groups)[2]->front()) {
    case 'K': case 'k': exponent = 1; break;
    case 'M': case 'm': exponent = 2; break;
    case 'G': case 'g': exponent = 3; break;
    case 'T': case 't': exponent = 4; break;
    default: break;
    }
    const double base = (*groups)[3] && !(*groups)[3]->empty() ? 1024.0 : 1000.0;
    const double value = std::pow(base, exponent) * *number;
    // 2^63 is exactly representable; anything at or past it does not fit.
    if (!(value < 9223372036854775808.0) || value <= -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

} // namespace reelkit
