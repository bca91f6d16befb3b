// The plan as a production report: CSV text and PDF pages, saved where the
// user chooses.
#include <algorithm>

#include "core/AppInfo.h"
#include "planner/CardwiseReportPDF.h"
#include "planner/CardwiseViewModel.h"
#include "platform/UnicodeText.h"
#include "project/ProjectSettings.h"

namespace reelkit {

std::optional<CardwiseReport> CardwiseViewModel::makeReport(std::chrono::system_clock::time_point now) const {
    if (!m_table) return std::nullopt;
    CardwiseReport::Header header;
    if (const auto settings = m_projectSettings ? m_projectSettings() : std::nullopt) {
        header.jobNumber = std::string(UnicodeText::trimmed(settings->job));
        header.jobName = std::string(UnicodeText::trimmed(settings->client));
        header.company = std::string(UnicodeText::trimmed(settings->project));
        auto dates = settings->selectedDates;
        std::sort(dates.begin(), dates.end());
        for (const auto& date : dates)
            if (const auto day = CardwiseReport::isoDate(date)) header.dates.push_back(CardwiseReport::displayDate(*day));
    }
    header.generated = now;
    header.appVersion = AppInfo::version() + " (" + AppInfo::build() + ")";
    header.dataBuilt = m_table->built();
    if (const auto* current = currentProject()) header.showName = std::string(UnicodeText::trimmed(current->name));
    std::vector<std::string> texts;
    for (const auto& check : checks()) texts.push_back(check.text);
    return CardwiseReport::make(header, m_settings, *m_table, texts, m_services.numberStyle);
}

void CardwiseViewModel::exportCSV() {
    const auto report = makeReport(std::chrono::system_clock::now());
    if (!report) return;
    save(report->csv(), report->header.fileStem() + ".csv", "CSV");
}

void CardwiseViewModel::exportPDF() {
    const auto report = makeReport(std::chrono::system_clock::now());
    if (!report) return;
    std::string pdf;
    try {
        pdf = CardwiseReportPDF::data(*report);
    } catch (const CardwiseReportPDF::RenderError& error) {
        setStatusMessage(std::string("Couldn't build the PDF (") + error.what() + ").");
        return;
    }
    save(pdf, report->header.fileStem() + ".pdf", "PDF");
}

} // namespace reelkit
