#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// A regular expression compiled once (PCRE2, UTF with Unicode classes, so
/// \d and \s match as ICU's do). `$` also matches before a final line break
/// of any kind. A pattern that does not compile matches nothing.
class RegexPattern {
public:
    enum class Case { sensitive, insensitive };

    explicit RegexPattern(std::string_view pattern, Case matching = Case::sensitive);
    ~RegexPattern();
    RegexPattern(RegexPattern&&) noexcept;
    RegexPattern& operator=(RegexPattern&&) noexcept;

    bool valid() const noexcept;
    /// Whether the pattern matches anywhere in `text`.
    bool matches(std::string_view text) const;
    /// The capture groups of the first match (group 0 is the whole match; a
    /// group that took no part is empty); nothing when there is no match.
    std::optional<std::vector<std::string>> captures(std::string_view text) const;

private:
    struct Code;
    std::unique_ptr<Code> m_code;
};

} // namespace reelkit
