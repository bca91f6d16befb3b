#include "multi_ping/model/MultiPingReportFormatter.h"

#include "core/CSVField.h"
#include "multi_ping/model/MultiPingDeviceOrder.h"
#include "multi_ping/model/MultiPingNameOrder.h"
#include "platform/TextFormat.h"
#include "platform/UnicodeText.h"

#include <fmt/format.h>

#include <algorithm>

namespace reelkit {

namespace {

std::string upperStatus(MultiPingStatus status) {
    std::string text(toString(status));
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c - 'a' + 'A'); });
    return text;
}

std::string isoOrEmpty(const std::optional<MultiPingDevice::Date>& date) {
    return date ? isoUtcTimestamp(*date) : std::string();
}

std::size_t characterCount(std::string_view text) {
    return multi_ping_detail::graphemes(text).size();
}

} // namespace

std::string MultiPingReportFormatter::csv(const std::vector<MultiPingDevice>& devices) {
    std::string out = "Name,Host,Status,LatencyMs,PacketLossPercent,LastCheck,LastSeen,"
                      "ConsecutiveFailures,LastErrorMessage\n";
    for (const auto& device : devices) {
        const std::vector<std::string> cells{
            device.name,
            device.host,
            upperStatus(device.status),
            device.latencyMs ? fixedDecimal(*device.latencyMs, 3) : std::string(),
            device.packetLossPercent ? fixedDecimal(*device.packetLossPercent, 3) : std::string(),
            isoOrEmpty(device.lastCheckDate),
            isoOrEmpty(device.lastSeenDate),
            fmt::format("{}", device.consecutiveFailures),
            device.lastErrorMessage.value_or(std::string()),
        };
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) out += ',';
            out += CSVField::escape(cells[i]);
        }
        out += '\n';
    }
    return out;
}

std::string
MultiPingReportFormatter::fixedWidthTable(const std::vector<std::string>& headers,
                                          const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(headers.size(), 12);
    const auto measure = [&](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], characterCount(cells[i]));
    };
    measure(headers);
    for (const auto& row : rows)
        measure(row);
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const std::string cell = i < cells.size() ? cells[i] : std::string();
            out += cell;
            out.append(widths[i] + 2 - characterCount(cell), ' ');
        }
        return out;
    };
    std::string out = line(headers);
    for (const auto& row : rows) {
        out += '\n';
        out += line(row);
    }
    return out;
}

std::string MultiPingReportFormatter::txt(const std::vector<MultiPingDevice>& devices,
                                          Date generatedAt, const DateText& dateText) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(devices.size());
    for (const auto& device : devices) {
        rows.push_back(
            {device.name, device.host, upperStatus(device.status),
             device.latencyMs ? latencyText(*device.latencyMs) : std::string("--"),
             device.packetLossPercent ? fixedDecimal(*device.packetLossPercent, 0) + "%"
                                      : std::string("--"),
             device.lastSeenDate ? dateText(*device.lastSeenDate) : std::string("--")});
    }
    std::string out = "MultiPing Status Report\n";
    out += "Generated: " + dateText(generatedAt);
    out += "\n\n";
    out += fixedWidthTable({"NAME", "HOST", "STATUS", "LATENCY", "PACKET LOSS", "LAST SEEN"}, rows);
    out += fmt::format("\n\nSummary:\nUP: {} DOWN: {} ERROR: {}\n",
                       MultiPingDeviceOrder::count(devices, MultiPingStatus::up),
                       MultiPingDeviceOrder::count(devices, MultiPingStatus::down),
                       MultiPingDeviceOrder::count(devices, MultiPingStatus::error));
    return out;
}

std::string MultiPingReportFormatter::safeFileName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        switch (c) {
        case '/':
        case '\\':
        case ':':
        case '?':
        case '%':
        case '*':
        case '|':
        case '"':
        case '<':
        case '>':
            out += '_';
            break;
        default:
            out += c;
        }
    }
    const auto trimmed = UnicodeText::trimmed(out);
    if (trimmed.empty()) return "multiping_preset";
    return std::string(trimmed);
}

} // namespace reelkit
