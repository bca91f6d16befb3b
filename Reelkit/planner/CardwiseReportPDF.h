#pragma once

#include <stdexcept>
#include <string>

namespace reelkit {

struct CardwiseReport;

/// The planner's printable storage plan: landscape US Letter pages (792 × 612
/// points) with the title, six summary tiles, the cameras table, the
/// per-show table (several shows only), the card pull list, the card names,
/// the checks, and a numbered footer on every page. Needs a QGuiApplication;
/// main thread.
namespace CardwiseReportPDF {

class RenderError : public std::runtime_error {
public:
    enum class Kind { contextUnavailable };
    static RenderError contextUnavailable() { return RenderError(Kind::contextUnavailable); }
    Kind kind() const noexcept { return m_kind; }
    friend bool operator==(const RenderError& a, const RenderError& b) noexcept { return a.m_kind == b.m_kind; }

private:
    explicit RenderError(Kind kind) : std::runtime_error("contextUnavailable"), m_kind(kind) {}
    Kind m_kind;
};

/// The PDF document's bytes. @throws RenderError when no PDF can be drawn.
std::string data(const CardwiseReport& report);

} // namespace CardwiseReportPDF

} // namespace reelkit
