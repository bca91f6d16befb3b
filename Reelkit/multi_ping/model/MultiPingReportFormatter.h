#pragma once

#include "multi_ping/model/MultiPingDevice.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// The status report in its two forms: a CSV table, and a text report whose
/// fixed-width table the device-list reader takes back.
struct MultiPingReportFormatter {
    using Date = std::chrono::system_clock::time_point;
    /// A date as the report shows it to people (the user's locale).
    using DateText = std::function<std::string(Date)>;

    /// Nine columns, every field CSV-quoted as needed, LF line ends.
    static std::string csv(const std::vector<MultiPingDevice>& devices);
    /// Title, generation date, the table and a summary of the counts.
    static std::string txt(const std::vector<MultiPingDevice>& devices, Date generatedAt,
                           const DateText& dateText);
    /// Columns at least 12 characters wide, each cell padded to its width
    /// plus two; widths count user-perceived characters.
    static std::string fixedWidthTable(const std::vector<std::string>& headers,
                                       const std::vector<std::vector<std::string>>& rows);
    /// `name` with / \ : ? % * | " < > each made "_", trimmed;
    /// "multiping_preset" when nothing is left.
    static std::string safeFileName(std::string_view name);
};

} // namespace reelkit
