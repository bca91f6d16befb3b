/*
 * Turns the planner's settings into a storage report and lays that report out as CSV. make() folds
 * the entries into groups and expands the groups into single cameras, has the calculator evaluate
 * both lists, and stores the results as display lines, totals and coverage. The groups feed the
 * group lines, pull list, totals and coverage, while the expanded cameras feed the camera lines.
 * rows() then reads only those stored fields, so make() must have filled them first, and csv()
 * joins what rows() returns. The header's title, file name and date helpers stand apart from that
 * path.
 */
#include "planner/core/CardwiseReport.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <utf8proc.h>

#include "planner/core/CardwiseDetail.h"
#include "core/CSVField.h"
#include "planner/core/CardwiseCalculator.h"
#include "planner/core/CardwiseCameraList.h"
#include "planner/core/CardwiseRateTable.h"
#include "platform/TextFormat.h"

namespace reelkit {

using cardwise_detail::saturatingAdd;

namespace {

constexpr std::string_view middleDot = " \xC2\xB7 ";
constexpr std::string_view emDash = "\xE2\x80\x94";
// The literal is split before the B because B is a hex digit: in one piece the compiler would read
// it as part of the last \x escape.
constexpr std::string_view relayText = "Relay A\xE2\x86\x92" "B";
// Indexed by month minus one in displayDate(), so the order matters. Fixed English names keep the
// text the same in every locale.
constexpr std::array<std::string_view, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A number for the CSV: printf's fixed-point text, then trailing zeros and
// a trailing point dropped (12.50 → 12.5, 3.0 → 3). Never the user's locale.
std::string plain(double value, int places) {
    auto text = fixedDecimal(value, places);
    // Zeros are dropped only after a point. Without this test a whole number asked for with no
    // places, such as 200, would shrink to 2.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

// The separator goes between parts, even empty ones, so callers that want no stray separators
// leave empty parts out beforehand. An empty list gives an empty text.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

// A plan may name a card the table does not have; its raw id is then shown instead of a model.
std::string cardText(const CardwiseRateTable& table, const std::string& id) {
    const auto* card = table.card(id);
    return card ? card->model : id;
}

// A slot B card left in a plan whose mode is single does not count, nor does a two-slot mode
// without a second card. The callers dereference plan.slotB only after this has answered true.
bool usesSlotB(const CardwiseCardPlan& plan) {
    return plan.mode != CardwiseSlotMode::single && plan.slotB.has_value();
}

// Every mode but simultaneous reads as relay, so callers must rule out single first, which they do
// through usesSlotB().
std::string modeText(CardwiseSlotMode mode) {
    return mode == CardwiseSlotMode::simultaneous ? "Simultaneous" : std::string(relayText);
}

// Expects a row that stands for one camera, as the expanded list gives: only the first label and
// the first camera name are taken.
CardwiseReport::CameraLine cameraLine(const CardwiseEntry& row, const CardwiseEntryResult& result,
                                      CardwiseCameraNaming naming, const CardwiseRateTable& table) {
    CardwiseReport::CameraLine line;
    line.label = row.labels.empty() ? std::string() : row.labels.front();
    const auto cameras = row.cameras(naming);
    line.name = cameras.empty() ? std::string() : cameras.front().name;
    line.camera = table.cameraName(row.rate.cameraID);
    line.mode = table.modeName(row.rate.cameraID, row.rate.imagerModeID).value_or("");
    line.raster = row.rate.raster;
    line.codec = row.rate.codec;
    line.quality = row.rate.quality;
    line.fps = result.effectiveFPS;
    // mbps stays unset without a rate. rateBasisSummary() and the CSV test it to tell rated
    // cameras from unrated ones, so it must not be given a zero instead.
    if (result.rate) line.mbps = result.rate->mbps;
    line.rateBasis = result.rate ? std::string(toString(result.rate->confidence)) : "no rate";
    line.gbPerMinute = result.nominalGBPerMinute;
    line.gbPerMinuteWithHeadroom = result.gbPerMinuteWithHeadroom;
    line.rollPercent = row.rollFraction * 100;
    // Without a card plan the card and slot mode fields keep their initial values. A two-slot mode
    // that lacks a second card is reported as Single.
    if (row.cardPlan) {
        const auto& plan = *row.cardPlan;
        line.cardA = cardText(table, plan.slotA);
        if (usesSlotB(plan)) line.cardB = cardText(table, *plan.slotB);
        line.slotMode = usesSlotB(plan) ? modeText(plan.mode) : "Single";
    }
    line.spares = row.sparesPerCamera;
    line.recordMinutesA = result.recordMinutesSlotA;
    line.recordMinutesB = result.recordMinutesSlotB;
    const bool simultaneous = row.cardPlan && row.cardPlan->mode == CardwiseSlotMode::simultaneous;
    for (const auto& show : result.shows) {
        CardwiseReport::ShowLine showLine;
        showLine.footageGB = show.footageGBPerCamera;
        showLine.cardsA = show.cardsPerCamera.a;
        showLine.cardsB = show.cardsPerCamera.b;
        // Card names are filed under the camera's label, so line.label has to be set before this
        // loop runs.
        if (const auto names = show.cardNames.find(line.label); names != show.cardNames.end()) {
            for (const auto& name : names->second)
                showLine.names.push_back(simultaneous && name.slot == CardwiseSlot::b ? name.name + " (B)" : name.name);
        }
        line.shows.push_back(std::move(showLine));
    }
    return line;
}

// Describes a whole grouped row. The labels are passed in because only make() knows which expanded
// cameras belong to the group.
CardwiseReport::GroupLine groupLine(const CardwiseEntry& row, std::vector<std::string> labels,
                                    const CardwiseEntryResult& result, const CardwiseRateTable& table) {
    CardwiseReport::GroupLine line;
    line.labels = std::move(labels);
    // A quantity of zero or less is shown as one camera.
    line.quantity = std::max<std::int64_t>(row.quantity, 1);
    line.camera = table.cameraName(row.rate.cameraID);
    std::vector<std::string> format;
    // The mode is added only when the table knows one, so that a camera without modes gets no
    // leading dot in its format text.
    if (auto mode = table.modeName(row.rate.cameraID, row.rate.imagerModeID)) format.push_back(std::move(*mode));
    format.push_back(row.rate.raster);
    // The quality where the codec offers several, as the row's menu does:
    // an FX3 at 100M and at 200M must not read alike.
    const auto& qualities =
        table.catalog(row.rate.cameraID).qualities({row.rate.imagerModeID, row.rate.raster}, row.rate.codec);
    format.push_back(qualities.size() >= 2 ? row.rate.codec + " " + row.rate.quality : row.rate.codec);
    line.format = joined(format, middleDot);
    line.fps = result.effectiveFPS;
    // Left unset without a rate, so that a missing rate is not mistaken for a rate of zero.
    if (result.rate) line.gbPerMinute = result.nominalGBPerMinute;
    if (!row.cardPlan) {
        line.cardPlan = emDash;
    } else if (!usesSlotB(*row.cardPlan)) {
        line.cardPlan = cardText(table, row.cardPlan->slotA);
    } else {
        line.cardPlan = cardText(table, row.cardPlan->slotA) + " + " + cardText(table, *row.cardPlan->slotB) +
                        std::string(middleDot) + modeText(row.cardPlan->mode);
    }
    // Slot A decides: without its minutes the cell is a dash. With both slots the text takes the
    // form 42.5 / 21.3.
    if (!result.recordMinutesSlotA) {
        line.recordMinutes = emDash;
    } else {
        line.recordMinutes = CardwiseFormat::fixed(*result.recordMinutesSlotA, 1);
        if (result.recordMinutesSlotB) line.recordMinutes += " / " + CardwiseFormat::fixed(*result.recordMinutesSlotB, 1);
    }
    // A count needs a show, a card plan and a rate. When one is missing, a dash is shown, since a
    // 0 would read as a real result.
    if (result.shows.empty() || !row.cardPlan || !result.rate) {
        line.cardsPerCamera = emDash;
    } else {
        // Only the first show is quoted here. Counts of 3 and 2 give "3 A + 2 B", while 3 and 0
        // give plain "3".
        const auto& counts = result.shows.front().cardsPerCamera;
        line.cardsPerCamera = usesSlotB(*row.cardPlan) && counts.b != 0 ? fmt::format("{} A + {} B", counts.a, counts.b)
                                                                         : fmt::format("{}", counts.a);
    }
    // This is the first show's footage for the whole row, unlike the camera lines, which take the
    // footage per camera.
    line.footageGB = result.shows.empty() ? 0 : result.shows.front().footageGB;
    return line;
}

using Row = std::vector<std::string>;

// Builds one line of the totals block; its cells must stay in the order of the titles in rows().
// Dividing by 1000 turns GB into decimal TB, so 2500 GB prints as 2.5. The card counts of all ids
// are added up, stopping at the integer limit instead of overflowing.
Row totalsRow(const std::string& name, double trtMinutes, const CardwiseShowTotals& totals) {
    std::int64_t cards = 0;
    for (const auto& [id, count] : totals.cards) cards = saturatingAdd(cards, count);
    return Row{name,
               plain(trtMinutes, 1),
               plain(totals.nominalGB / 1000, 3),
               plain(totals.footageGB / 1000, 3),
               plain(totals.offloadGB / 1000, 3),
               plain(totals.offloadHours, 2),
               fmt::format("{}", cards)};
}

// Looks the id up without inserting it: a card that a show does not use counts as 0.
std::int64_t countOf(const CardwiseCardCounts& counts, const std::string& id) {
    const auto it = counts.find(id);
    return it == counts.end() ? 0 : it->second;
}

std::string camerasText(std::int64_t count) { return fmt::format("{} camera{}", count, count == 1 ? "" : "s"); }

} // namespace

// Coverage ----------------------------------------------------------------------

CardwiseCoverage CardwiseCoverage::of(const std::vector<CardwiseEntry>& entries, const CardwiseResult& result,
                                      const CardwiseRateTable& table) {
    CardwiseCoverage coverage;
    // Entries and results are paired by position, so the result must come from these same entries
    // in the same order. The shorter list ends the loop.
    for (std::size_t i = 0; i < std::min(entries.size(), result.entries.size()); ++i) {
        const auto& entry = entries[i];
        const auto cameras = cardwiseCameraCount(entry.quantity);
        coverage.cameras = saturatingAdd(coverage.cameras, cameras);
        // Skipping here means a camera with a card but no rate is not counted as carded, which
        // keeps carded <= rated <= cameras. Three rated cameras with a known card and two without
        // a rate give cameras 5, rated 3 and carded 3. Only slot A's card is looked up.
        if (!result.entries[i].rate) continue;
        coverage.rated = saturatingAdd(coverage.rated, cameras);
        if (entry.cardPlan && table.card(entry.cardPlan->slotA)) coverage.carded = saturatingAdd(coverage.carded, cameras);
    }
    return coverage;
}

// Empty when every camera has a rate. With 3 of 5 rated it reads "3 of 5 cameras".
std::string CardwiseCoverage::footageCaption() const {
    return rated < cameras ? fmt::format("{} of {}", rated, camerasText(cameras)) : std::string();
}

std::string CardwiseCoverage::camerasCaption() const {
    return rated < cameras ? fmt::format("{} without a rate", cameras - rated) : std::string();
}

std::string CardwiseCoverage::cardsCaption() const {
    // Compares with all cameras, not just the rated ones, so a camera without a rate is also
    // missing from this count.
    return carded < cameras ? fmt::format("for {} of {}", carded, camerasText(cameras)) : std::string();
}

// Header ----------------------------------------------------------------------

std::string CardwiseReport::Header::title() const {
    std::vector<std::string> parts;
    if (!jobNumber.empty()) parts.push_back(jobNumber);
    if (!jobName.empty()) parts.push_back(jobName);
    const auto job = joined(parts, " ");
    // The job number and name win, with the company added after a bar. Failing those, the company
    // alone is used, then the show name, then a fixed title, so the title is not empty.
    if (!job.empty()) return company.empty() ? job : job + " | " + company;
    if (!company.empty()) return company;
    if (!showName.empty()) return showName;
    return "Cardwise storage plan";
}

std::string CardwiseReport::Header::fileStem() const {
    std::vector<std::string> parts;
    if (!jobNumber.empty()) parts.push_back(jobNumber);
    if (!jobName.empty()) parts.push_back(jobName);
    auto base = joined(parts, "_");
    // The show name stands in only when both the job number and the job name are empty. The
    // company is not used in file names.
    if (base.empty()) base = showName;

    std::string cleaned;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(base.data());
    utf8proc_ssize_t at = 0;
    const auto size = static_cast<utf8proc_ssize_t>(base.size());
    while (at < size) {
        utf8proc_int32_t codePoint = -1;
        const auto length = utf8proc_iterate(bytes + at, size - at, &codePoint);
        // A byte that does not start valid UTF-8 becomes one underscore and is stepped over alone.
        // Without that step the loop would not advance, since the length is zero or negative.
        if (length <= 0) {
            cleaned += '_';
            ++at;
            continue;
        }
        // Letters, combining marks, numbers and the hyphen are kept, in any script. Each other
        // code point, such as a space, slash or dot, becomes one underscore: "12_A/B" gives
        // "12_A_B". Marks are kept so that an accent stored as its own code point stays with its
        // letter.
        bool keep = codePoint == '-';
        switch (utf8proc_category(codePoint)) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
        case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
            keep = true;
            break;
        default:
            break;
        }
        if (keep) cleaned.append(base, static_cast<std::size_t>(at), static_cast<std::size_t>(length));
        else cleaned += '_';
        at += length;
    }
    const auto date = fileDate(generated);
    // Each character leaves something behind, so cleaned is empty only when there was no name at
    // all; the stem is then just the prefix and the date.
    return cleaned.empty() ? "Cardwise_" + date : "Cardwise_" + cleaned + "_" + date;
}

// Dates -------------------------------------------------------------------------

std::optional<std::chrono::year_month_day> CardwiseReport::isoDate(std::string_view text) {
    // Accepts only ten characters with hyphens at the fifth and eighth place. The size is tested
    // first, which is what makes the fixed indexes valid.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int values[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t lengths[3] = {4, 2, 2};
    for (int part = 0; part < 3; ++part) {
        for (std::size_t i = starts[part]; i < starts[part] + lengths[part]; ++i) {
            // Checked digit by digit, so signs and spaces are refused. With at most four digits
            // per part the value cannot overflow an int.
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            values[part] = values[part] * 10 + (text[i] - '0');
        }
    }
    const std::chrono::year_month_day date{std::chrono::year{values[0]}, std::chrono::month{static_cast<unsigned>(values[1])},
                                           std::chrono::day{static_cast<unsigned>(values[2])}};
    // The digits may still name no real day: month 13 or 30 February stops here.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::string CardwiseReport::displayDate(std::chrono::year_month_day date) {
    const auto month = static_cast<unsigned>(date.month());
    // A year_month_day can hold a month outside 1 to 12, which would index past the names, so such
    // a month prints as a question mark.
    const auto name = month >= 1 && month <= 12 ? monthNames[month - 1] : std::string_view("?");
    return fmt::format("{} {}, {:04}", name, static_cast<unsigned>(date.day()), static_cast<int>(date.year()));
}

// Uses the calendar day in the machine's local time zone, so the same instant can give different
// dates on different machines. localtime_r fills the caller's own struct rather than a shared one.
// tm_year counts from 1900 and tm_mon from 0, hence the additions.
std::string CardwiseReport::fileDate(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Building ------------------------------------------------------------------------

CardwiseReport CardwiseReport::make(const Header& header, const CardwiseSettings& settings, const CardwiseRateTable& table,
                                    const std::vector<std::string>& checks, const CardwiseNumberStyle& numberStyle) {
    CardwiseReport report;
    report.header = header;
    report.project = settings.project;
    report.checks = checks;
    report.numberStyle = numberStyle;

    // Both evaluations start from this one grouping, so groups and cameras describe the same plan
    // and the label walk below can match them by position.
    const auto grouped = CardwiseCameraList::grouped(settings.entries);
    const auto groupResult = CardwiseCalculator::evaluate(settings.project, grouped, table);
    // As the checks name the report's cameras (cameraRows()).
    const auto expanded = CardwiseCameraList::expanded(grouped);
    const auto cameraResult = CardwiseCalculator::evaluate(settings.project, expanded, table);

    for (std::size_t i = 0; i < std::min(expanded.size(), cameraResult.entries.size()); ++i)
        report.cameras.push_back(cameraLine(expanded[i], cameraResult.entries[i], settings.cameraNaming, table));
    // A group is told by the letters its cameras carry in the camera lines
    // (those the report gives a camera left without one included): each
    // grouped row expands to its cameras, in order.
    std::size_t camera = 0;
    for (std::size_t i = 0; i < std::min(grouped.size(), groupResult.entries.size()); ++i) {
        std::vector<std::string> labels;
        // The camera index runs on from group to group and is not reset: quantities of 2 and 3
        // take cameras 0 to 1 and then 2 to 4. The count must match how the list was expanded, or
        // later groups would get the wrong letters.
        const auto count = static_cast<std::size_t>(cardwiseCameraCount(grouped[i].quantity));
        for (; labels.size() < count && camera < expanded.size(); ++camera)
            labels.push_back(expanded[camera].labels.empty() ? std::string() : expanded[camera].labels.front());
        report.groups.push_back(groupLine(grouped[i], std::move(labels), groupResult.entries[i], table));
    }

    CardwiseCardCounts spares;
    for (const auto& result : groupResult.entries) {
        // Reading a new id through the brackets creates it at zero, so the first addition needs no
        // special case.
        for (const auto& [id, count] : result.spares) spares[id] = saturatingAdd(spares[id], count);
    }
    // Walking the table's cards puts the pull list in catalogue order rather than in order of id.
    // Cards absent from the total are left out.
    for (const auto& card : table.cards()) {
        if (!groupResult.total.cards.count(card.id)) continue;
        PullLine line;
        line.card = cardText(table, card.id);
        // One count per show, in the results' order. rows() titles these columns from
        // project.shows, so the two orders have to agree.
        for (const auto& show : groupResult.shows) line.perShow.push_back(countOf(show.cards, card.id));
        line.spares = countOf(spares, card.id);
        line.total = countOf(groupResult.total.cards, card.id);
        report.pullList.push_back(std::move(line));
    }
    report.showTotals = groupResult.shows;
    report.total = groupResult.total;
    report.coverage = CardwiseCoverage::of(grouped, groupResult, table);
    return report;
}

// Must repeat the grouping and expanding that make() does, so that a caller's rows line up with
// the report's camera lines.
std::vector<CardwiseEntry> CardwiseReport::cameraRows(const std::vector<CardwiseEntry>& entries) {
    return CardwiseCameraList::expanded(CardwiseCameraList::grouped(entries));
}

std::string CardwiseReport::rateBasisSummary() const {
    if (cameras.empty()) return "no cameras";
    std::int64_t without = 0;
    std::vector<std::string> parts;
    for (const auto confidence : {CardwiseConfidence::verified, CardwiseConfidence::derived, CardwiseConfidence::gross,
                                  CardwiseConfidence::unverified}) {
        // cameraLine() stored the same toString() text in rateBasis, so comparing the words
        // matches the confidence. If either side changed its wording, the counts would drop to
        // zero.
        const std::string word(toString(confidence));
        const auto n = std::count_if(cameras.begin(), cameras.end(),
                                     [&](const CameraLine& camera) { return camera.mbps && camera.rateBasis == word; });
        // Confidences that no camera has are left out of the text.
        if (n > 0) parts.push_back(fmt::format("{} {}", n, word));
    }
    for (const auto& camera : cameras) without += camera.mbps ? 0 : 1;
    std::string text = (cameras.size() == 1 ? "rate of 1 camera" : "rates of " + camerasText(static_cast<std::int64_t>(cameras.size())));
    text += ": ";
    if (!parts.empty()) text += CardwiseFormat::nameList(parts);
    // The semicolon is needed only after a list of confidences. Three cameras, one of them
    // unrated, end in "; 1 camera without a rate"; if none is rated, that part follows the colon
    // directly.
    if (without > 0) text += (parts.empty() ? "" : "; ") + camerasText(without) + " without a rate";
    return text;
}

// CSV -----------------------------------------------------------------------------------

std::vector<std::vector<std::string>> CardwiseReport::rows() const {
    const auto fps = [&](double value) { return CardwiseFormat::number(value, 3, numberStyle); };
    const auto integer = [](std::int64_t value) { return fmt::format("{}", value); };
    std::vector<Row> rows;
    rows.push_back({"Cardwise storage plan", header.title()});
    rows.push_back({"Job Number", header.jobNumber});
    rows.push_back({"Job Name / Client", header.jobName});
    rows.push_back({"Production Co.", header.company});
    rows.push_back({"Dates", joined(header.dates, "; ")});
    rows.push_back({"Project FPS", fps(project.projectFPS)});
    // Headroom is held as a fraction, so 0.1 prints as 10.
    rows.push_back({"Headroom %", plain(project.headroom * 100, 1)});
    rows.push_back({"Offload MB/s", plain(project.offloadMBPerSecond, 0)});
    rows.push_back({"Verify pass", project.verifyPass ? "Yes" : "No"});
    std::vector<std::string> shows;
    for (const auto& show : project.shows) shows.push_back(show.name + " (" + plain(show.trtMinutes, 1) + " min)");
    rows.push_back({"Shows", joined(shows, "; ")});
    rows.push_back({"Generated", isoUtcTimestamp(header.generated), "Reelkit " + header.appVersion,
                    "rate data " + header.dataBuilt});
    rows.push_back(
        {"Units", "decimal GB/TB; " + rateBasisSummary() + " (Rate basis column); footage and cards include headroom"});
    // An empty row becomes a blank line in the CSV and parts one block from the next.
    rows.push_back({});
    // These titles and the cells pushed in the loop below are matched by position alone, so a
    // column has to be added or moved in both places.
    rows.push_back({"Camera", "Name", "Body", "Imager mode", "Raster", "Codec", "Quality", "FPS", "Mbps", "Rate basis",
                    "GB/min nominal", "GB/min with headroom", "Roll %", "Card A", "Card B", "Slot mode", "Spares",
                    "Show", "TRT min", "Footage GB", "Cards A", "Cards B", "Card names", "Record min per card A",
                    "Record min per card B"});
    for (const auto& camera : cameras) {
        // One row per camera and show, with the camera's own cells repeated each time. A camera
        // without show results gets no row.
        for (std::size_t p = 0; p < camera.shows.size(); ++p) {
            const auto& show = camera.shows[p];
            // Guards the lookup by index: a result beyond the project's shows keeps its row, with
            // a blank name and a running time of 0.
            const bool known = p < project.shows.size();
            rows.push_back({camera.label, camera.name, camera.camera, camera.mode, camera.raster, camera.codec,
                            camera.quality, fps(camera.fps), camera.mbps ? plain(*camera.mbps, 1) : "no rate",
                            camera.rateBasis, plain(camera.gbPerMinute, 3), plain(camera.gbPerMinuteWithHeadroom, 3),
                            plain(camera.rollPercent, 1), camera.cardA, camera.cardB, camera.slotMode,
                            integer(camera.spares), known ? project.shows[p].name : "",
                            known ? plain(project.shows[p].trtMinutes, 1) : "0", plain(show.footageGB, 1),
                            integer(show.cardsA), integer(show.cardsB), joined(show.names, " "),
                            camera.recordMinutesA ? plain(*camera.recordMinutesA, 1) : "",
                            camera.recordMinutesB ? plain(*camera.recordMinutesB, 1) : ""});
        }
    }
    rows.push_back({});
    rows.push_back({"Show", "TRT min", "Footage nominal TB", "Footage with headroom TB", "Offloaded TB", "Offload hours",
                    "Cards"});
    // The running times are summed here, over all the project's shows. The other cells of the
    // closing row come from the stored total, not from adding up the rows above.
    double allMinutes = 0;
    for (const auto& show : project.shows) allMinutes += show.trtMinutes;
    for (std::size_t i = 0; i < std::min(project.shows.size(), showTotals.size()); ++i)
        rows.push_back(totalsRow(project.shows[i].name, project.shows[i].trtMinutes, showTotals[i]));
    rows.push_back(totalsRow("All shows", allMinutes, total));
    if (coverage.partial()) {
        // Beneath each totals column, the cameras it takes in.
        const auto footage = fmt::format("{} of {}", coverage.rated, camerasText(coverage.cameras));
        // The blank second cell keeps the counts under their columns: the footage and offload
        // columns take the rated cameras, the card column the carded ones.
        rows.push_back({"Cameras covered", "", footage, footage, footage, footage,
                        fmt::format("{} of {}", coverage.carded, camerasText(coverage.cameras))});
    }
    rows.push_back({});
    // The show columns vary in number with the project, so the titles are built in the same order
    // as the cells below: card, shows, spares, total.
    Row pullTitles{"Card"};
    for (const auto& show : project.shows) pullTitles.push_back("Per show: " + show.name);
    pullTitles.push_back("Spares");
    pullTitles.push_back("Total");
    rows.push_back(std::move(pullTitles));
    for (const auto& line : pullList) {
        Row row{line.card};
        for (const auto count : line.perShow) row.push_back(integer(count));
        row.push_back(integer(line.spares));
        row.push_back(integer(line.total));
        rows.push_back(std::move(row));
    }
    // With no checks, the blank line and the heading are left out too.
    if (!checks.empty()) {
        rows.push_back({});
        rows.push_back({"Checks"});
        for (const auto& check : checks) rows.push_back({check});
    }
    return rows;
}

// Rows are written at their own length, without padding to a common width, and each ends in a line
// feed, including the last.
std::string CardwiseReport::csv() const {
    std::string text;
    for (const auto& row : rows()) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) text += ',';
            // Also quotes a lone carriage return, which spreadsheet programs
            // take as the end of the record.
            text += CSVField::escape(row[i]);
        }
        text += '\n';
    }
    return text;
}

} // namespace reelkit
