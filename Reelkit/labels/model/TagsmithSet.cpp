/*
 * Orders, numbers and words the drives of a label set, and writes the set to JSON and reads it
 * back. The derived texts build on one another: orderedDrives feeds both the deliverable order and
 * the box rows, and derivedDriveInfo takes a drive's number from its place in the deliverable
 * order. Nothing derived is stored, so a change to the drives shows at the next call. Reading goes
 * from the set down to its project, drives, fonts and logo; the first bad member throws and no
 * half-read set is returned.
 */
#include "labels/model/TagsmithSet.h"

#include <algorithm>
#include <numeric>

#include "labels/model/TagsmithJsonRead.h"
#include "platform/Base64.h"
#include "platform/UnicodeText.h"

namespace reelkit {

nlohmann::ordered_json TagsmithFonts::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // An unset family writes no key, which fromJson reads back as unset; both thus keep the system
    // font.
    if (text) json["text"] = *text;
    if (code) json["code"] = *code;
    json["uppercase"] = uppercase;
    return json;
}

TagsmithFonts TagsmithFonts::fromJson(const nlohmann::ordered_json& json) {
    using namespace tagsmith_json;
    requireObject(json, "fonts");
    TagsmithFonts fonts;
    fonts.text = presentString(json, "text");
    fonts.code = presentString(json, "code");
    fonts.uppercase = presentBool(json, "uppercase").value_or(false);
    return fonts;
}

nlohmann::ordered_json TagsmithLogo::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["pngData"] = Base64::encode(pngData);
    json["placement"] = std::string(toString(placement));
    json["onDriveLabels"] = onDriveLabels;
    json["onBoxLabels"] = onBoxLabels;
    // nlohmann writes a NaN or an infinity as null, and fromJson would read that null as the
    // default 1.0, so the scale passes through finiteForJson first.
    json["scale"] = finiteForJson(scale, "logo scale");
    return json;
}

TagsmithLogo TagsmithLogo::fromJson(const nlohmann::ordered_json& json) {
    using namespace tagsmith_json;
    requireObject(json, "logo");
    TagsmithLogo logo;
    const auto& encoded = requireMember(json, "pngData");
    if (!encoded.is_string()) throw JsonRecordError("member \"pngData\" is not a string");
    // A reference into the JSON, since the text can run to megabytes and need not be copied to be
    // measured and decoded.
    const auto& text = encoded.get_ref<const std::string&>();
    // Measured before decoding, so an oversized logo costs no decoding work. Four Base64
    // characters hold three bytes, so the limit of 8,000,000 characters admits about 6,000,000
    // bytes of PNG.
    if (text.size() > maximumBase64Length)
        throw JsonRecordError(fmt::format(
            "the logo takes {} bytes of Base64 text; a label logo may take at most {}",
            text.size(), maximumBase64Length));
    auto bytes = Base64::decode(text);
    if (!bytes) throw JsonRecordError("member \"pngData\" is not Base64 text");
    logo.pngData = std::move(*bytes);
    if (presentMember(json, "placement"))
        logo.placement = requireEnum(json, "placement", tagsmithLogoPlacementFromString);
    logo.onDriveLabels = presentBool(json, "onDriveLabels").value_or(true);
    logo.onBoxLabels = presentBool(json, "onBoxLabels").value_or(true);
    // An out-of-range scale is pulled to the nearer bound and not refused: 5.0 becomes 2.0, and
    // 0.1 becomes 0.25.
    logo.scale =
        std::clamp(presentNumber(json, "scale").value_or(1.0), minimumScale, maximumScale);
    return logo;
}

std::vector<Drive> TagsmithSet::orderedDrives(std::optional<Copy> role) const {
    std::vector<std::size_t> positions;
    positions.reserve(drives.size());
    for (std::size_t i = 0; i < drives.size(); ++i)
        if (!role || drives[i].copy == *role) positions.push_back(i);
    // Sorts positions and not the drives themselves, so each chosen drive is copied just once. The
    // sort must be stable to keep list order among equals: orders 2, 1, 1 at positions 0, 1, 2
    // give 1, 2, 0.
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        return drives[a].order < drives[b].order;
    });
    std::vector<Drive> ordered;
    ordered.reserve(positions.size());
    for (auto i : positions) ordered.push_back(drives[i]);
    return ordered;
}

std::vector<Drive> TagsmithSet::orderedDeliverableDrives() const {
    std::vector<Drive> ordered;
    ordered.reserve(drives.size());
    // The sequence of allCopies decides the deliverable order, and with it every drive number. The
    // drives can be moved out of ofRole because orderedDrives returns copies; the set itself stays
    // untouched.
    for (auto role : allCopies) {
        auto ofRole = orderedDrives(role);
        ordered.insert(ordered.end(), std::make_move_iterator(ofRole.begin()),
                       std::make_move_iterator(ofRole.end()));
    }
    return ordered;
}

ContentSpec TagsmithSet::defaultContent(Copy role) const {
    ContentSpec spec;
    // Shuttle drives leave out OCN whatever the project says; the other roles follow the project's
    // default. Audio goes to master and clone only, so a vfx drive in a project with OCN gets OCN
    // and dailies.
    spec.includeOCN = role != Copy::shuttle && project.includesOCNByDefault;
    spec.includeDailies = true;
    spec.includeAudio = role == Copy::master || role == Copy::clone;
    return spec;
}

std::optional<TagsmithDriveInfo> TagsmithSet::derivedDriveInfo(const Uuid& id) const {
    // Looks the drive up in the set first, which settles unknown identifiers before any sorting
    // and gives access to its overrides. Both searches stop at the first match, so they speak of
    // the same drive only while identifiers are unique; readDrives sees to that for stored sets.
    const auto found =
        std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.id == id; });
    if (found == drives.end()) return std::nullopt;
    const auto ordered = orderedDeliverableDrives();
    const auto at = std::find_if(ordered.begin(), ordered.end(),
                                 [&](const Drive& d) { return d.id == id; });
    if (at == ordered.end()) return std::nullopt;
    TagsmithDriveInfo info;
    // The index counts from 0, the label from 1: with two masters and one clone, the clone sits at
    // index 2 and reads as 3 of 3.
    info.number = (at - ordered.begin()) + 1;
    info.total = static_cast<std::int64_t>(ordered.size());
    info.contentLine = TagsmithContentResolver::contentLine(
        project, found->audio, found->contentOverride.value_or(defaultContent(found->copy)),
        found->codecOverride);
    return info;
}

std::vector<std::string> TagsmithSet::driveListRows(std::optional<Copy> role) const {
    std::vector<std::string> rows;
    std::size_t number = 0;
    // Rows are numbered within this list, starting at 1 on each call. Without a role the drives
    // are sorted by order across all roles, so a row number can differ from the number
    // derivedDriveInfo gives the same drive.
    for (const auto& drive : orderedDrives(role)) {
        auto row = fmt::format("{}.  {}", ++number, drive.name);
        const auto term = roleLabel(drive.copy);
        // The search is case-sensitive, so the name is upper-cased to meet an upper-cased house
        // term. With the term "Backup", a drive named "a002 backup" gets the row "1.  a002 backup"
        // without a second BACKUP.
        if (UnicodeText::upperCased(drive.name).find(term) == std::string::npos)
            row += "   " + term;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string TagsmithSet::roleLabel(Copy role) const {
    if (const auto it = roleLabels.find(std::string(toString(role))); it != roleLabels.end()) {
        const auto term = UnicodeText::trimmed(it->second);
        // A term of blanks alone is empty once trimmed and falls through to the default, just as a
        // missing one does.
        if (!term.empty()) return UnicodeText::upperCased(term);
    }
    return std::string(defaultTerm(role));
}

TagsmithSet TagsmithSet::assignedOnly() const {
    TagsmithSet copy = *this;
    std::erase_if(copy.drives, [](const Drive& d) { return d.copyUnassigned; });
    return copy;
}

nlohmann::ordered_json TagsmithSet::toJson() const {
    // An ordered object keeps keys in the order they are added, so moving these assignments
    // changes the text of every written set.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["project"] = project.toJson();
    auto driveList = nlohmann::ordered_json::array();
    for (const auto& drive : drives) driveList.push_back(drive.toJson());
    json["drives"] = std::move(driveList);
    json["printWarningLabel"] = printWarningLabel;
    if (boxName) json["boxName"] = *boxName;
    json["printBoxLabels"] = printBoxLabels;
    auto terms = nlohmann::ordered_json::object();
    for (const auto& [role, term] : roleLabels) terms[role] = term;
    json["roleLabels"] = std::move(terms);
    std::vector<std::string> red;
    for (auto element : redElements) red.emplace_back(toString(element));
    // The set iterates in the order of the enumeration; sorting the names frees the written text
    // from that order.
    std::sort(red.begin(), red.end());
    json["redElements"] = red;
    json["samsungFormatLimit"] = samsungFormatLimit;
    json["driveLabelCopies"] = driveLabelCopies;
    json["boxLabelCopies"] = boxLabelCopies;
    json["fonts"] = fonts.toJson();
    if (logo) json["logo"] = logo->toJson();
    return json;
}

namespace {

std::int64_t clampedCopies(const nlohmann::ordered_json& json, std::string_view key) {
    // An absent or null count reads as 1, and others are clamped: 0 becomes 1 and 25 becomes 10.
    const auto count = tagsmith_json::presentInteger(json, key).value_or(1);
    return std::clamp(count, TagsmithSet::minimumCopies, TagsmithSet::maximumCopies);
}

std::vector<Drive> readDrives(const nlohmann::ordered_json& list) {
    if (!list.is_array()) throw JsonRecordError("member \"drives\" is not a list");
    // Checked before the first drive is read, so an overlong list is refused without building any
    // of it.
    if (list.size() > TagsmithSet::maximumDrives)
        throw JsonRecordError(fmt::format("the set has {} drives; a label set holds at most {}",
                                          list.size(), TagsmithSet::maximumDrives));
    std::vector<Drive> drives;
    drives.reserve(list.size());
    // Identifiers taken so far. A replacement goes through the same insert, so it is checked too,
    // and the first drive to use an identifier keeps it.
    std::set<Uuid::Bytes> seen;
    for (const auto& element : list) {
        try {
            drives.push_back(Drive::fromJson(element));
        } catch (const JsonRecordError& error) {
            // The failing drive was not added, so size() + 1 is its place in the list: after two
            // good drives the message says "drive 3".
            throw JsonRecordError(fmt::format("drive {}: {}", drives.size() + 1, error.what()));
        }
        // Labels, focus and exported files are all keyed by the identifier:
        // a repeated one would print one drive twice and overwrite files.
        while (!seen.insert(drives.back().id.bytes()).second) drives.back().id = Uuid::random();
    }
    return drives;
}

} // namespace

TagsmithSet TagsmithSet::fromJson(const nlohmann::ordered_json& json) {
    using namespace tagsmith_json;
    requireObject(json, "the label set");
    TagsmithSet set;
    // Adds the part's name to the message, since a bare "missing member" would not tell which
    // object lacks it.
    try {
        set.project = ProjectRef::fromJson(requireMember(json, "project"));
    } catch (const JsonRecordError& error) {
        throw JsonRecordError(fmt::format("project: {}", error.what()));
    }
    set.drives = readDrives(requireMember(json, "drives"));
    set.printWarningLabel = requireBool(json, "printWarningLabel");
    set.boxName = presentString(json, "boxName");
    set.printBoxLabels = presentBool(json, "printBoxLabels").value_or(true);
    if (const auto* terms = presentMember(json, "roleLabels")) {
        requireObject(*terms, "member \"roleLabels\"");
        // Keys are not matched against the known roles. An unfamiliar one is kept and written back
        // by toJson, but roleLabel looks up only the stored names of roles.
        for (auto it = terms->begin(); it != terms->end(); ++it) {
            if (!it->is_string())
                throw JsonRecordError(
                    fmt::format("role label \"{}\" is not a string", shownValue(it.key())));
            set.roleLabels[it.key()] = it->get<std::string>();
        }
    }
    // A name listed twice is stored once, as the elements form a set; one unknown name fails the
    // whole read.
    if (const auto* red = presentMember(json, "redElements"))
        for (const auto& raw : stringList(*red, "redElements"))
            set.redElements.insert(enumValue(raw, "redElements", tagsmithElementFromString));
    set.samsungFormatLimit = presentBool(json, "samsungFormatLimit").value_or(false);
    set.driveLabelCopies = clampedCopies(json, "driveLabelCopies");
    set.boxLabelCopies = clampedCopies(json, "boxLabelCopies");
    if (const auto* fonts = presentMember(json, "fonts")) set.fonts = TagsmithFonts::fromJson(*fonts);
    if (const auto* logo = presentMember(json, "logo")) {
        try {
            set.logo = TagsmithLogo::fromJson(*logo);
        } catch (const JsonRecordError& error) {
            throw JsonRecordError(fmt::format("logo: {}", error.what()));
        }
    }
    return set;
}

} // namespace reelkit
