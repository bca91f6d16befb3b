#include "multi_ping/view_model/MultiPingViewModel.h"

#include "multi_ping/model/MultiPingReportFormatter.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>

namespace reelkit {

namespace multi_ping_reports {

QDateTime localDateTime(std::chrono::system_clock::time_point when) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

/// The user's date with an abbreviated month and the time with seconds,
/// the nearest this platform has to a "medium" date and time.
std::string mediumDateTime(std::chrono::system_clock::time_point when) {
    const QLocale locale;
    auto date = locale.dateFormat(QLocale::LongFormat);
    date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    static const QRegularExpression weekday(QStringLiteral("dddd[,.]?\\s*"));
    date.remove(weekday);
    auto time = locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    time.remove(zone);
    return locale
        .toString(localDateTime(when), date.trimmed() + QStringLiteral(" ") + time.trimmed())
        .toStdString();
}

} // namespace multi_ping_reports

void MultiPingViewModel::exportStatusReport() {
    if (m_devices.empty()) {
        report("Export skipped: no devices loaded.", LogSeverity::warning);
        return;
    }
    const auto stamp = multi_ping_reports::localDateTime(now())
                           .toString(QStringLiteral("yyyyMMdd_HHmmss"))
                           .toStdString();
    FilePanelRequest request;
    request.title = "Export MultiPing Status Report";
    request.fileTypes = {"csv", "txt"};
    request.suggestedName = "multiping_status_" + stamp + ".csv";
    const auto path = m_dialogs.chooseFileToSave(request);
    if (!path) return;
    auto extension = path->extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto devices = sortedDevices();
    const auto dateText =
        m_deps.reportDateText
            ? m_deps.reportDateText
            : MultiPingReportFormatter::DateText(&multi_ping_reports::mediumDateTime);
    const auto text = extension == ".txt" ? MultiPingReportFormatter::txt(devices, now(), dateText)
                                          : MultiPingReportFormatter::csv(devices);
    try {
        writeChosenFileAtomically(*path, text);
    } catch (const std::exception& error) {
        report(std::string("Export failed: ") + error.what(), LogSeverity::warning);
        return;
    }
    report("Exported status report to " + path->filename().string() + ".", LogSeverity::success);
}

} // namespace reelkit
