#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// A self-check's failure; `what()` is the text its "✗" line shows.
class VerifyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The report of a self-check mode: a headline, detail lines indented by
/// four blanks, one "✓ name" or "✗ name — reason" line per check, and a
/// summary that decides the exit code. A check that could not be judged
/// here (a skip) is neither passed nor failed: it is counted apart and
/// named in the summary.
class SelfCheckReport {
public:
    /// `separator` goes between a failed check's name and its reason.
    explicit SelfCheckReport(std::ostream& out, std::string_view separator = " \u2014 ");

    /// "=== title ==="
    void headline(std::string_view title);
    /// A line as it stands.
    void line(std::string_view text);
    /// "    " + text
    void detail(std::string_view text);

    void pass(std::string_view name);
    void fail(std::string_view name, std::string_view reason);
    /// "○ name — skipped: reason"
    void skip(std::string_view name, std::string_view reason);

    /// Runs `body`: a return passes the check, any exception fails it with
    /// its `what()`. True when it passed.
    bool check(std::string_view name, const std::function<void()>& body);

    int failures() const noexcept { return m_failures; }
    const std::vector<std::string>& skipped() const noexcept { return m_skipped; }

    /// Prints "=== ALL PASS ===" or "=== N FAILED ===" (with the skipped
    /// checks named when there are any) and returns the exit code: 0 when
    /// nothing failed, else 1.
    int finish();

    /// The summary line for these counts, without printing it.
    static std::string summaryLine(int failures, const std::vector<std::string>& skipped);

private:
    std::ostream& m_out;
    std::string m_separator;
    int m_failures = 0;
    std::vector<std::string> m_skipped;
};

} // namespace reelkit
