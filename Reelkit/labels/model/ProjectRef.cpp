/*
 * Derives the texts and defaults that labels take from the project settings, and builds the
 * content line of a drive from them. ProjectRef::make gathers the name, date range, codec list,
 * audio state and OCN flag into one snapshot, which can be stored as JSON without the settings.
 * TagsmithContentResolver then combines that snapshot with a drive's own choices. Its codec
 * shortening serves both stages: custom folder names when the snapshot is made, and every listed
 * or overriding codec when the line is built.
 */
#include "labels/model/ProjectRef.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "labels/model/TagsmithJsonRead.h"
#include "platform/JsonRecord.h"
#include "platform/UnicodeText.h"
#include "project/ProjectSettings.h"

namespace reelkit {
namespace {

// English abbreviations whatever the user's locale: labels travel between
// facilities and are read by people who did not choose the language.
constexpr std::array<std::string_view, 12> monthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Needs a month from 1 to 12, since it is used as an index without a check: March is 3 and reads
// entry 2. The dates that labelDate passes come from isoDate, which yields valid ones only.
std::string_view monthName(std::chrono::year_month_day day) {
    return monthAbbreviations[static_cast<unsigned>(day.month()) - 1];
}

std::string monthDay(std::chrono::year_month_day day) {
    return fmt::format("{} {}", monthName(day), static_cast<unsigned>(day.day()));
}

std::string monthDayYear(std::chrono::year_month_day day) {
    return fmt::format("{}, {}", monthDay(day), static_cast<int>(day.year()));
}

bool isBlank(std::string_view text) { return UnicodeText::trimmed(text).empty(); }

/// Counts code points, as the folder-name suffixes are compared per character.
std::vector<std::string_view> codePoints(std::string_view text) {
    // The views point into the caller's text, which must outlive them and stay unchanged.
    std::vector<std::string_view> points;
    std::size_t at = 0;
    while (at < text.size()) {
        // The lead byte gives the length of a UTF-8 sequence: 0xC3 starts two bytes, 0xE2 three
        // and 0xF0 four. A stray continuation byte counts as one point, so the loop moves on
        // whatever the input.
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        // A sequence cut off at the end of the text is shortened to the bytes that are left.
        length = std::min(length, text.size() - at);
        points.push_back(text.substr(at, length));
        at += length;
    }
    return points;
}

} // namespace

ProjectRef ProjectRef::make(const ProjectSettings& settings) {
    ProjectRef ref;
    ref.name = projectName(settings);
    ref.date = labelDate(settings);
    ref.dailiesCodecs = dailiesCodecsFrom(settings);
    ref.defaultAudio = defaultAudioFrom(settings);
    ref.includesOCNByDefault = includesOCN(settings);
    return ref;
}

// Job "1234", client "Nightfall" and project "Acme" give "1234 Nightfall | Acme". Separators
// appear only between parts that are not blank: without a client the job stands alone before the
// bar, and without both only the project text remains.
std::string ProjectRef::projectName(const ProjectSettings& settings) {
    const auto job = UnicodeText::trimmed(settings.job);
    const auto client = UnicodeText::trimmed(settings.client);
    const auto company = UnicodeText::trimmed(settings.project);
    std::string first;
    if (!client.empty())
        first = job.empty() ? std::string(client) : fmt::format("{} {}", job, client);
    else
        first = std::string(job);
    if (first.empty()) return std::string(company);
    if (company.empty()) return first;
    return fmt::format("{} | {}", first, company);
}

std::optional<std::chrono::year_month_day> ProjectRef::isoDate(std::string_view text) {
    return parseShootDay(text);
}

std::string ProjectRef::labelDate(const ProjectSettings& settings) {
    std::vector<std::chrono::year_month_day> days;
    for (const auto& entry : settings.selectedDates)
        if (auto day = isoDate(entry)) days.push_back(*day);
    // Also protects the lines below, as minmax_element on an empty list would give iterators that
    // must not be dereferenced.
    if (days.empty()) return "";
    // The selected dates may be in any order; only the two ends are needed, so nothing is sorted.
    const auto [firstIt, lastIt] = std::minmax_element(days.begin(), days.end());
    const auto first = *firstIt;
    const auto last = *lastIt;
    if (days.size() == 1) return monthDayYear(first);
    // Parts shared by both ends are printed once: "Mar 3-7, 2025", then "Mar 30 - Apr 2, 2025",
    // then "Dec 30, 2024 - Jan 2, 2025". The year is compared along with the month, or March of
    // two different years would merge into one range.
    if (first.year() == last.year() && first.month() == last.month())
        return fmt::format("{} {}-{}, {}", monthName(first), static_cast<unsigned>(first.day()),
                           static_cast<unsigned>(last.day()), static_cast<int>(first.year()));
    if (first.year() == last.year())
        return fmt::format("{} - {}", monthDay(first), monthDayYear(last));
    return fmt::format("{} - {}", monthDayYear(first), monthDayYear(last));
}

// The four fixed codecs are added in their final spelling; only the custom values are folder names
// that need normalising. The order of the tests is the order on the label.
std::vector<std::string> ProjectRef::dailiesCodecsFrom(const ProjectSettings& settings) {
    std::vector<std::string> list;
    if (settings.dnxdh) list.emplace_back("DNxHD 36");
    if (settings.dnxhr) list.emplace_back("DNxHR LB");
    if (settings.proresProxy) list.emplace_back("PRORES 422 PROXY");
    if (settings.proresLt) list.emplace_back("PRORES 422 LT");
    if (settings.customTranscode) appendCustomCodec(settings.customTranscodeValue, list);
    if (settings.customTranscode2Enabled) appendCustomCodec(settings.customTranscode2Value, list);
    if (settings.customTranscode3Enabled) appendCustomCodec(settings.customTranscode3Value, list);
    return list;
}

// "AVID_DNxHD_36_MXF_1080P_OFFLINE" becomes "AVID DNxHD 36 MXF 1080P OFFLINE", loses its last 18
// characters to leave "AVID DNxHD 36", and ends as "DNxHD 36" once the vendor word is dropped.
std::string ProjectRef::normalizedCodecToken(std::string_view folderName) {
    std::string spaced(folderName);
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    auto text = UnicodeText::collapsedWhiteSpace(spaced);
    // Longest first, as each suffix ends with the next one: trying " OFFLINE" earlier would leave
    // "MXF 1080P" behind. The leading space limits a match to whole words.
    static constexpr std::array<std::string_view, 3> suffixes = {" MXF 1080P OFFLINE",
                                                                 " 1080P OFFLINE", " OFFLINE"};
    const auto points = codePoints(text);
    for (const auto suffix : suffixes) {
        // Keeps the subtraction below from wrapping around. The suffixes are plain ASCII, so their
        // byte size is also their character count.
        if (points.size() < suffix.size()) continue;
        // Compared per character of the upper-cased text, so "_offline" counts too.
        const auto tailStart = points.size() - suffix.size();
        std::string tail;
        for (auto i = tailStart; i < points.size(); ++i) tail += points[i];
        if (UnicodeText::upperCased(tail) != suffix) continue;
        // The cut is a byte offset into the original text, not the upper-cased tail, because
        // changing case can change the number of bytes.
        const auto cut = static_cast<std::size_t>(points[tailStart].data() - text.data());
        text = UnicodeText::collapsedWhiteSpace(std::string_view(text).substr(0, cut));
        // Besides limiting the cut to one suffix, leaving here matters because the points refer to
        // the text that was just replaced.
        break;
    }
    return TagsmithContentResolver::abbreviatedCodec(text);
}

void ProjectRef::appendCustomCodec(std::string_view folderName, std::vector<std::string>& list) {
    // A folder name made up only of vendor words, such as "AVID", yields an empty token and adds
    // nothing.
    auto token = normalizedCodecToken(folderName);
    if (!token.empty()) list.push_back(std::move(token));
}

// The first switch that is set wins, in the order default, MOS, custom. Custom audio counts as
// audio whatever its text says, but a blank text counts as none.
AudioState ProjectRef::defaultAudioFrom(const ProjectSettings& settings) {
    if (settings.audioDefault) return AudioState::audio;
    if (settings.audioMos) return AudioState::mos;
    if (!settings.audioCustom) return AudioState::none;
    return isBlank(settings.customAudio) ? AudioState::none : AudioState::audio;
}

// As with custom audio, a custom original counts only when its text is not blank.
bool ProjectRef::includesOCN(const ProjectSettings& settings) {
    if (settings.origOnline || settings.origOcn) return true;
    if (!settings.origCustom) return false;
    return !isBlank(settings.customOrig);
}

nlohmann::ordered_json ProjectRef::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["name"] = name;
    json["date"] = date;
    json["dailiesCodecs"] = dailiesCodecs;
    json["defaultAudio"] = std::string(toString(defaultAudio));
    json["includesOCNByDefault"] = includesOCNByDefault;
    return json;
}

ProjectRef ProjectRef::fromJson(const nlohmann::ordered_json& json) {
    using namespace tagsmith_json;
    requireObject(json, "project");
    ProjectRef ref;
    ref.name = requireString(json, "name");
    ref.date = requireString(json, "date");
    ref.dailiesCodecs = requireStringList(json, "dailiesCodecs");
    ref.defaultAudio = requireEnum(json, "defaultAudio", audioStateFromString);
    ref.includesOCNByDefault = requireBool(json, "includesOCNByDefault");
    return ref;
}

nlohmann::ordered_json ContentSpec::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["includeOCN"] = includeOCN;
    json["includeDailies"] = includeDailies;
    json["includeAudio"] = includeAudio;
    return json;
}

ContentSpec ContentSpec::fromJson(const nlohmann::ordered_json& json) {
    tagsmith_json::requireObject(json, "contentOverride");
    ContentSpec spec;
    spec.includeOCN = requireBool(json, "includeOCN");
    spec.includeDailies = requireBool(json, "includeDailies");
    spec.includeAudio = requireBool(json, "includeAudio");
    return spec;
}

std::string TagsmithContentResolver::contentLine(const ProjectRef& project, AudioState audio,
                                                 const ContentSpec& contentSpec,
                                                 const std::optional<std::string>& codecOverride) {
    std::vector<std::string> parts;
    if (contentSpec.includeOCN) parts.emplace_back("OCN");
    if (contentSpec.includeDailies) {
        // The two branches differ in kind, so the result is a temporary vector, copied from the
        // project's list when there is no override. Binding it to a const reference keeps it alive
        // for the loop.
        const auto& codecs =
            codecOverride ? std::vector<std::string>{*codecOverride} : project.dailiesCodecs;
        std::string joined;
        for (const auto& codec : codecs) {
            auto shortName = abbreviatedCodec(codec);
            // An empty override ends here as its single entry is skipped, which leaves the line
            // without a codec part.
            if (shortName.empty()) continue;
            if (!joined.empty()) joined += ", ";
            joined += shortName;
        }
        if (!joined.empty())
            parts.push_back(contentSpec.includeOCN ? joined : "DAILIES: " + joined);
    }
    if (contentSpec.includeAudio) {
        // AudioState::none adds no part, even when the audio switch is on.
        if (audio == AudioState::audio) parts.emplace_back("AUDIO");
        if (audio == AudioState::mos) parts.emplace_back("MOS");
    }
    return fmt::format("{}", fmt::join(parts, " \u00B7 "));
}

std::string TagsmithContentResolver::abbreviatedCodec(std::string_view codec) {
    const auto collapsed = UnicodeText::collapsedWhiteSpace(codec);
    std::string_view rest = collapsed;
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        // Collapsing has left single spaces, so each pass takes one whole word; with no space
        // left, substr takes the rest. Words are dropped only from the front, so "ProRes Apple"
        // stays as it is.
        const auto word = UnicodeText::upperCased(rest.substr(0, space));
        if (word != "AVID" && word != "APPLE") break;
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    }
    return std::string(rest);
}

} // namespace reelkit
