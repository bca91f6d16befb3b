/*
 * Compiles a pattern once with PCRE2 and runs it over UTF-8 text, copying the groups out as
 * strings. matches() goes through captures(), so both report no match alike when the pattern did
 * not compile, memory runs out or PCRE2 returns an error. Each call makes its own match data and
 * only reads the compiled code.
 */
#include "platform/RegexPattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace reelkit {

struct RegexPattern::Code {
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code{nullptr, &pcre2_code_free};
};

RegexPattern::RegexPattern(std::string_view pattern, Case matching) : m_code(std::make_unique<Code>()) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // With PCRE2_MATCH_INVALID_UTF, broken UTF-8 in the text cannot match but does not fail the
    // whole search.
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (matching == Case::insensitive) flags |= PCRE2_CASELESS;
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    if (context) pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANY);
    m_code->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                                     &error, &offset, context.get()));
}

RegexPattern::~RegexPattern() = default;
RegexPattern::RegexPattern(RegexPattern&&) noexcept = default;
RegexPattern& RegexPattern::operator=(RegexPattern&&) noexcept = default;

// m_code itself is null once the object has been moved from.
bool RegexPattern::valid() const noexcept { return m_code && m_code->code; }

bool RegexPattern::matches(std::string_view text) const { return captures(text).has_value(); }

std::optional<std::vector<std::string>> RegexPattern::captures(std::string_view text) const {
    if (!valid()) return std::nullopt;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(m_code->code.get(), nullptr), &pcre2_match_data_free);
    if (!data) return std::nullopt;
    const int found = pcre2_match(m_code->code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                  0, data.get(), nullptr);
    if (found < 0) return std::nullopt;
    // Counts the pattern's groups, not those that matched: (a)|(b) on "a" gives found 2 but count
    // 3, so group 2 is still returned, empty.
    const auto count = pcre2_get_ovector_count(data.get());
    const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data.get());
    std::vector<std::string> groups;
    groups.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto begin = vector[2 * i];
        const auto end = vector[2 * i + 1];
        // A \K inside a lookahead can put the start after the end, and the subtraction below would
        // wrap.
        if (begin == PCRE2_UNSET || end < begin) {
            groups.emplace_back();
        } else {
            groups.emplace_back(text.substr(begin, end - begin));
        }
    }
    return groups;
}

} // namespace reelkit
