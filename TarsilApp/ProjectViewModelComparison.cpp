// The comparison list of the state: adding entries and editing each by id,
// and the choices the comparison panel offers for an entry.
#include <algorithm>

#include "TarsilApp/ProjectViewModel.h"
#include "cameras/CameraDatabase.h"
#include "film/FilmFormatCatalog.h"

namespace tarsil::app {

namespace {

// Limit for adding only: a sixth entry is refused, while the edit methods below work on an entry
// at whatever position it has.
constexpr std::size_t comparisonMaximumEntries = 5;

// Compares what a user would see of a mode, not its id, so the same mode listed under two software
// variants counts as one. The sensor sizes must match exactly; there is no tolerance.
bool comparisonSameMode(const ImagerMode& a, const ImagerMode& b) {
    return a.displayName == b.displayName && a.activePhotositesW == b.activePhotositesW &&
           a.activePhotositesH == b.activePhotositesH && a.sensorWidthMM == b.sensorWidthMM &&
           a.sensorHeightMM == b.sensorHeightMM;
}

// The variant comes first and may be empty, in which case the tag starts with the separator.
// setComparisonModeChoice() cuts at the first separator, so a variant id must not contain that
// character.
std::string comparisonTag(const std::string& variantID, const std::string& modeID) {
    return variantID + ProjectViewModel::comparisonTagSeparator + modeID;
}

/// The first mode of the variant whose physical size is published.
std::optional<std::string> comparisonFirstEligibleMode(const CameraModel& camera,
                                                       const std::optional<std::string>& variant) {
    for (const auto& mode : camera.imagerModesFor(variant))
        if (mode.hasPublishedPhysicalGeometry()) return mode.id;
    // Callers treat this differently: addComparisonFormat() adds nothing, setComparisonCamera()
    // stores an empty mode id.
    return std::nullopt;
}

// Returns a copy because the custom camera is built from the state on each call, while the others
// come from the catalogue. An unknown id gives nothing.
std::optional<CameraModel> comparisonCamera(const std::string& cameraID, const ProjectState& state) {
    if (cameraID == CameraDatabase::customCameraID) return CameraDatabase::customCamera(state);
    if (const auto* camera = CameraDatabase::camera(cameraID)) return *camera;
    return std::nullopt;
}

} // namespace

// Shared path of the entry setters: finds the entry by id and runs the change on a copy of the
// state, which assign() then hands to setState(). An unknown id does nothing, and a change that
// leaves the entry equal schedules no render or autosave.
void ProjectViewModel::updateComparisonEntry(const reelkit::Uuid& entryID,
                                             const std::function<void(ComparisonFormat&)>& change) {
    const auto& list = m_state.comparisonFormats;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const ComparisonFormat& entry) { return entry.id == entryID; });
    if (found == list.end()) return;
    // The position is kept rather than the iterator, because the change is made in the copied
    // state's list, to which an iterator of the current list does not belong.
    const auto index = static_cast<std::size_t>(found - list.begin());
    assign([&](ProjectState& s) { change(s.comparisonFormats[index]); });
}

void ProjectViewModel::addComparisonFormat() {
    if (m_state.comparisonFormats.size() >= comparisonMaximumEntries) return;
    // The panel's source filter decides the kind of entry: film takes the first format in picker
    // order with its default aperture, anything else adds a camera.
    if (m_state.compareSourceFilter == CompareSourceFilter::film) {
        const auto formats = comparisonFilmFormats();
        if (formats.empty()) return;
        const auto& format = formats.front();
        auto entry = ComparisonFormat::film(reelkit::Uuid::random(), format.id.rawValue,
                                            format.defaultApertureID.rawValue, false);
        assign([&](ProjectState& s) { s.comparisonFormats.push_back(entry); });
        return;
    }
    const auto eligible = comparisonEligibleCameras();
    if (eligible.empty()) return;
    // Prefers the camera of the main set-up, so the comparison starts from what is being worked
    // on, and falls back to the first eligible one.
    auto chosen = std::find_if(eligible.begin(), eligible.end(),
                               [&](const CameraModel& camera) { return camera.id == m_state.cameraID; });
    if (chosen == eligible.end()) chosen = eligible.begin();
    const auto variant = chosen->defaultSoftwareVariantID();
    const auto mode = comparisonFirstEligibleMode(*chosen, variant);
    // Can still be empty for an eligible camera: eligibility accepts a published size in any of
    // allImagerModes(), but here the mode must belong to the default variant.
    if (!mode) return;
    ComparisonFormat entry;
    entry.id = reelkit::Uuid::random();
    entry.cameraID = chosen->id;
    entry.softwareVariantID = variant;
    entry.imagerModeID = *mode;
    assign([&](ProjectState& s) { s.comparisonFormats.push_back(entry); });
}

std::vector<CameraModel> ProjectViewModel::comparisonEligibleCameras() const {
    std::vector<std::string> used;
    for (const auto& entry : m_state.comparisonFormats) used.push_back(entry.cameraID);
    auto published = [](const CameraModel& camera) {
        const auto modes = camera.allImagerModes();
        return std::any_of(modes.begin(), modes.end(),
                           [](const ImagerMode& mode) { return mode.hasPublishedPhysicalGeometry(); });
    };
    std::vector<CameraModel> list;
    for (const auto& camera : CameraDatabase::cameras()) {
        // The custom camera is left out here and added last from the state, so that it carries the
        // user's own geometry and appears once.
        if (camera.manufacturer == CameraManufacturer::custom) continue;
        if (!published(camera)) continue;
        // A legacy combined camera is offered only while an entry already uses it, so that entry's
        // picker still contains its current choice.
        if (camera.legacyCombined.value_or(false) &&
            std::find(used.begin(), used.end(), camera.id) == used.end())
            continue;
        list.push_back(camera);
    }
    auto custom = CameraDatabase::customCamera(m_state);
    if (published(custom)) list.push_back(std::move(custom));
    return list;
}

// Groups the filtered formats by family and keeps the picker's order within each. With families A,
// B and a picker of b1, a1, b2 the result is a1, b1, b2. A format whose family is not in
// familyOrder() is not listed.
std::vector<FilmFormatStandard> ProjectViewModel::comparisonFilmFormats() const {
    const auto picker = FilmFormatCatalog::pickerFormats(m_state.compareFilmRoleFilter);
    std::vector<FilmFormatStandard> ordered;
    for (const auto family : FilmFormatCatalog::familyOrder())
        for (const auto& format : picker)
            if (format.family == family) ordered.push_back(format);
    return ordered;
}

std::vector<FilmApertureReference> ProjectViewModel::comparisonApertures(const ComparisonFormat& entry) const {
    const auto reference = entry.filmReference();
    if (!reference) return {};
    auto apertures = FilmFormatCatalog::visibleApertures(reference->first, m_state.compareFilmRoleFilter);
    const auto& current = reference->second;
    // The entry's own aperture is appended when the role filter hides it, so the picker can still
    // show the current selection.
    if (std::none_of(apertures.begin(), apertures.end(),
                     [&](const FilmApertureReference& aperture) { return aperture.id == current.id; }))
        apertures.push_back(current);
    return apertures;
}

// Builds the mode picker: one untitled group for the custom camera or a camera without variants,
// otherwise one group per variant. Modes without a published physical size are left out, and an
// unknown camera gives no groups.
std::vector<ProjectViewModel::ComparisonModeGroup>
ProjectViewModel::comparisonModeGroups(const ComparisonFormat& entry) const {
    auto singleGroup = [](const std::vector<ImagerMode>& modes) {
        ComparisonModeGroup group{"-", std::nullopt, {}};
        for (const auto& mode : modes)
            if (mode.hasPublishedPhysicalGeometry()) group.choices.push_back({comparisonTag("", mode.id), mode});
        return std::vector<ComparisonModeGroup>{group};
    };
    if (entry.cameraID == CameraDatabase::customCameraID)
        return singleGroup(CameraDatabase::customCamera(m_state).imagerModes);
    const auto* camera = CameraDatabase::camera(entry.cameraID);
    if (!camera) return {};
    if (camera->softwareVariants.empty()) return singleGroup(camera->imagerModes);

    std::vector<ComparisonModeGroup> groups;
    std::vector<ImagerMode> listed;
    for (const auto& variant : camera->softwareVariants) {
        ComparisonModeGroup group{variant.id, variant.displayName, {}};
        for (const auto& mode : variant.imagerModes) {
            if (!mode.hasPublishedPhysicalGeometry()) continue;
            // A mode already offered by an earlier variant is skipped. If v1 has m1 and v2 has m1
            // and m2 with equal data for m1, the groups are v1 with m1 and v2 with m2.
            // comparisonModeTag() maps an entry on v2 and m1 back to v1's choice.
            if (std::any_of(listed.begin(), listed.end(),
                            [&](const ImagerMode& earlier) { return comparisonSameMode(earlier, mode); }))
                continue;
            group.choices.push_back({comparisonTag(variant.id, mode.id), mode});
        }
        // Only modes of earlier variants count as already listed.
        for (const auto& choice : group.choices) listed.push_back(choice.mode);
        // A variant whose modes were all skipped gets no group, so the picker has no empty
        // heading.
        if (!group.choices.empty()) groups.push_back(std::move(group));
    }
    // With a single group left there is nothing to tell apart, so its title is dropped.
    if (groups.size() == 1) groups.front().title.reset();
    return groups;
}

// Finds the picker tag that stands for the entry's stored mode: the exact tag first, then a choice
// showing the same mode. If neither exists it returns the entry's own tag, which then matches no
// choice.
std::string ProjectViewModel::comparisonModeTag(const ComparisonFormat& entry) const {
    const auto* camera = CameraDatabase::camera(entry.cameraID);
    // A variant id stored on a camera without variants is ignored, because such a camera's choices
    // are tagged with an empty variant.
    const std::string variant =
        camera && !camera->softwareVariants.empty() ? entry.softwareVariantID.value_or("") : std::string();
    const std::string own = comparisonTag(variant, entry.imagerModeID);
    const auto groups = comparisonModeGroups(entry);
    // These pointers refer into `groups`, which must stay alive and unchanged while they are used.
    std::vector<const ComparisonModeGroup::Choice*> choices;
    for (const auto& group : groups)
        for (const auto& choice : group.choices) choices.push_back(&choice);
    for (const auto* choice : choices)
        if (choice->tag == own) return own;
    // Reached when the stored variant's mode was folded into an earlier variant's group. A known
    // mode is matched by its data; only a mode the catalogue cannot find is matched by id alone.
    if (const auto* mode = CameraDatabase::imagerMode(entry.cameraID, entry.softwareVariantID, entry.imagerModeID)) {
        for (const auto* choice : choices)
            if (comparisonSameMode(choice->mode, *mode)) return choice->tag;
    } else {
        for (const auto* choice : choices)
            if (choice->mode.id == entry.imagerModeID) return choice->tag;
    }
    return own;
}

void ProjectViewModel::setComparisonModeChoice(const reelkit::Uuid& entryID, const std::string& tag) {
    const auto split = tag.find(comparisonTagSeparator);
    // A tag without the separator is not one of comparisonTag()'s and changes nothing.
    if (split == std::string::npos) return;
    const std::string variant = tag.substr(0, split);
    const std::string mode = tag.substr(split + 1);
    updateComparisonEntry(entryID, [&](ComparisonFormat& entry) {
        // An empty variant means the camera's group has none, so the stored variant is left as it
        // is.
        if (!variant.empty()) entry.softwareVariantID = variant;
        entry.imagerModeID = mode;
    });
}

void ProjectViewModel::setComparisonCamera(const reelkit::Uuid& entryID, const std::string& cameraID) {
    const auto camera = comparisonCamera(cameraID, m_state);
    if (!camera) return;
    updateComparisonEntry(entryID, [&](ComparisonFormat& entry) {
        // Choosing the same camera again keeps the entry's variant and mode instead of resetting
        // them to the defaults.
        if (entry.cameraID == cameraID) return;
        entry.cameraID = cameraID;
        entry.softwareVariantID = camera->defaultSoftwareVariantID();
        entry.imagerModeID = comparisonFirstEligibleMode(*camera, entry.softwareVariantID).value_or("");
    });
}

void ProjectViewModel::setComparisonDigital(const reelkit::Uuid& entryID, const std::string& cameraID) {
    const auto& list = m_state.comparisonFormats;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const ComparisonFormat& entry) { return entry.id == entryID; });
    if (found != list.end() && found->filmFormatID) {
        // `found` is not used from here on, since each update replaces the state it points into.
        updateComparisonEntry(entryID, [](ComparisonFormat& entry) { entry.filmFormatID.reset(); });
        updateComparisonEntry(entryID, [](ComparisonFormat& entry) { entry.filmApertureID.reset(); });
        // Clearing the camera makes setComparisonCamera() see a change even when the entry held
        // this same camera before, so variant and mode are set afresh.
        updateComparisonEntry(entryID, [](ComparisonFormat& entry) { entry.cameraID.clear(); });
    }
    setComparisonCamera(entryID, cameraID);
}

void ProjectViewModel::setComparisonFilmFormat(const reelkit::Uuid& entryID, const std::string& filmID) {
    const auto format = FilmFormatCatalog::format(std::string_view(filmID));
    if (!format) return;
    updateComparisonEntry(entryID, [&](ComparisonFormat& entry) {
        // Choosing the same format again keeps the chosen aperture and edge setting. A different
        // format resets both, since an aperture belongs to its format.
        if (entry.filmFormatID == filmID) return;
        entry.filmFormatID = filmID;
        entry.filmApertureID = format->defaultApertureID.rawValue;
        entry.filmRenderDoubleEdge = false;
    });
}

void ProjectViewModel::setComparisonFilmAperture(const reelkit::Uuid& entryID, const std::string& apertureID) {
    updateComparisonEntry(entryID, [&](ComparisonFormat& entry) { entry.filmApertureID = apertureID; });
}

void ProjectViewModel::setComparisonImageCircle(const reelkit::Uuid& entryID, bool show) {
    updateComparisonEntry(entryID, [&](ComparisonFormat& entry) { entry.showImageCircle = show; });
}

void ProjectViewModel::setComparisonExtractionRatios(const reelkit::Uuid& entryID, bool show) {
    updateComparisonEntry(entryID, [&](ComparisonFormat& entry) { entry.showExtractionRatios = show; });
}

void ProjectViewModel::setComparisonFilmDoubleEdge(const reelkit::Uuid& entryID, bool doubleEdge) {
    updateComparisonEntry(entryID, [&](ComparisonFormat& entry) { entry.filmRenderDoubleEdge = doubleEdge; });
}

} // namespace tarsil::app
