#include "self_checks/SelfCheckReport.h"

#include <exception>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace reelkit {

SelfCheckReport::SelfCheckReport(std::ostream& out, std::string_view separator)
    : m_out(out), m_separator(separator) {}

void SelfCheckReport::headline(std::string_view title) { line(fmt::format("=== {} ===", title)); }

void SelfCheckReport::line(std::string_view text) {
    m_out << text << '\n';
    // A child process's output is read while it runs; nothing may wait in a buffer.
    m_out.flush();
}

void SelfCheckReport::detail(std::string_view text) { line(fmt::format("    {}", text)); }

void SelfCheckReport::pass(std::string_view name) { line(fmt::format("\u2713 {}", name)); }

void SelfCheckReport::fail(std::string_view name, std::string_view reason) {
    ++m_failures;
    line(fmt::format("\u2717 {}{}{}", name, m_separator, reason));
}

void SelfCheckReport::skip(std::string_view name, std::string_view reason) {
    m_skipped.emplace_back(name);
    line(fmt::format("\u25cb {}{}skipped: {}", name, m_separator, reason));
}

bool SelfCheckReport::check(std::string_view name, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        fail(name, error.what());
        return false;
    } catch (...) {
        fail(name, "unknown error");
        return false;
    }
    pass(name);
    return true;
}

std::string SelfCheckReport::summaryLine(int failures, const std::vector<std::string>& skipped) {
    std::string summary = failures == 0 ? std::string("ALL PASS") : fmt::format("{} FAILED", failures);
    if (!skipped.empty())
        summary += fmt::format(", {} SKIPPED ({})", skipped.size(), fmt::join(skipped, "; "));
    return fmt::format("=== {} ===", summary);
}

int SelfCheckReport::finish() {
    line(summaryLine(m_failures, m_skipped));
    return m_failures == 0 ? 0 : 1;
}

} // namespace reelkit
