// The drive operations of the label view model: editing the set's drives,
// linking them to mounted volumes and importing finished sync jobs.
#include "labels/view_model/TagsmithViewModel.h"

#include <algorithm>

#include <fmt/format.h>

#include <QStringList>
#include <QTimer>

#include "labels/view_model/TagsmithViewModelDetail.h"
#include "project/ProjectSettings.h"

namespace reelkit {

using detail::tagsmithText;

namespace detail {

/// One more than the highest order of `role`, or 1 without drives of it.
std::int64_t tagsmithNextOrder(Copy role, const TagsmithSet& set) {
    std::int64_t highest = 0;
    // The first drive found sets the highest order whatever its sign, so a role holding only order
    // -3 gives -2. Orders 1, 2 and 4 give 5; gaps are not filled here.
    bool any = false;
    for (const auto& drive : set.drives)
        if (drive.copy == role) {
            highest = any ? std::max(highest, drive.order) : drive.order;
            any = true;
        }
    return any ? highest + 1 : 1;
}

/// Numbers the drives of `role` 1, 2, 3… in their label order.
void tagsmithNormalizeOrders(Copy role, TagsmithSet& set) {
    std::int64_t k = 0;
    for (const auto& ordered : set.orderedDrives(role)) {
        ++k;
        // The number is written to the drive with the same id in the set itself, so the vector
        // keeps its storage order and only the order values change. Orders 1 and 3, left by a
        // removal, become 1 and 2.
        for (auto& drive : set.drives)
            if (drive.id == ordered.id) {
                drive.order = k;
                break;
            }
    }
}

void tagsmithNormalizeAllOrders(TagsmithSet& set) {
    for (const Copy role : allCopies)
        tagsmithNormalizeOrders(role, set);
}

/// Lower case, "_" and "-" as spaces, runs of white space as one: MASTER_01,
/// master 01 and Master-01 all read "master 01".
QString tagsmithNameKey(const std::string& name) {
    QString text = tagsmithText(name);
    // Separators turn into spaces before simplified() runs, so mixed runs such as "A_-B" also
    // shrink to "a b". A name made only of separators gives an empty key, which matchedVolume()
    // must not compare.
    text.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
    return text.simplified().toLower();
}

} // namespace detail

// --- Drive edits -------------------------------------------------------------------

std::string TagsmithViewModel::defaultDriveName(Copy copy) const {
    // Two digits are a minimum width: with the role label MASTER, order 3 gives MASTER_03 and
    // order 100 gives MASTER_100.
    return fmt::format("{}_{:02d}", m_settings.set.roleLabel(copy),
                       detail::tagsmithNextOrder(copy, m_settings.set));
}

// Shared by both addDrive() overloads and the sync import. The order is computed before the drive
// joins the set, so it lands behind the present drives of its role. An empty volumeName leaves the
// field unset, which lets applyVolumeAutofill() fill it later.
void TagsmithViewModel::seedDrive(const std::string& name, const std::string& volumeName, Copy copy,
                                  bool copyUnassigned,
                                  const std::optional<TagsmithMountedVolume>& mount) {
    Drive drive;
    drive.id = Uuid::random();
    drive.name = name;
    if (!volumeName.empty()) drive.volumeName = volumeName;
    drive.copy = copy;
    drive.order = detail::tagsmithNextOrder(copy, m_settings.set);
    drive.audio = m_settings.set.project.defaultAudio;
    drive.copyUnassigned = copyUnassigned;
    updateSet([&](TagsmithSet& set) { set.drives.push_back(drive); });
    if (mount) {
        // The link is made at once instead of at the next poll. The setter takes a whole map, so
        // the current one is copied and extended.
        auto mounts = m_driveMounts;
        mounts[drive.id] = *mount;
        setDriveMounts(std::move(mounts));
    }
}

void TagsmithViewModel::addDrive(Copy copy) {
    seedDrive(defaultDriveName(copy), {}, copy, false, {});
}

void TagsmithViewModel::addDrive(const TagsmithMountedVolume& volume, Copy copy) {
    // The volume's name serves as both drive name and volume name, so a later
    // applyVolumeAutofill(), which matches by name, can find the volume again.
    seedDrive(volume.name, volume.name, copy, false, volume);
}

void TagsmithViewModel::removeDrive(const Uuid& id) {
    updateSet([&](TagsmithSet& set) {
        std::erase_if(set.drives, [&](const Drive& drive) { return drive.id == id; });
        // Closes the gap the removed drive leaves: 1, 2, 3 without the second becomes 1, 2.
        detail::tagsmithNormalizeAllOrders(set);
    });
    auto mounts = m_driveMounts;
    mounts.erase(id);
    setDriveMounts(std::move(mounts));
}

namespace detail {

/// The position of `id` among its role's drives in label order, and their count.
std::optional<std::pair<int, int>> tagsmithRolePosition(const TagsmithSet& set, const Uuid& id) {
    const auto found = std::find_if(set.drives.begin(), set.drives.end(),
                                    [&](const Drive& drive) { return drive.id == id; });
    // An unknown id gives no position, which canMove() reports as false and moveDrive() treats as
    // nothing to do. Positions count from 0, while normalized orders count from 1.
    if (found == set.drives.end()) return std::nullopt;
    const auto ordered = set.orderedDrives(found->copy);
    for (std::size_t p = 0; p < ordered.size(); ++p)
        if (ordered[p].id == id)
            return std::pair{static_cast<int>(p), static_cast<int>(ordered.size())};
    return std::nullopt;
}

} // namespace detail

void TagsmithViewModel::moveDrive(const Uuid& id, int offset) {
    updateSet([&](TagsmithSet& set) {
        const auto found = std::find_if(set.drives.begin(), set.drives.end(),
                                        [&](const Drive& drive) { return drive.id == id; });
        if (found == set.drives.end()) return;
        const Copy role = found->copy;
        // Swapping works only on distinct orders: two drives that both held 1 would trade equal
        // values and stay put. Numbering comes first for that reason, and it also happens when the
        // target then proves out of range.
        detail::tagsmithNormalizeOrders(role, set);
        const auto ordered = set.orderedDrives(role);
        const auto position = detail::tagsmithRolePosition(set, id);
        if (!position) return;
        // Moving the second of three drives by -1 gives position 1, target 0, and orders 2 and 1
        // trade places. A larger offset swaps the two ends without shifting those between: moving
        // the first of three by 2 turns 1, 2, 3 into 3, 2, 1.
        const int target = position->first + offset;
        if (target < 0 || target >= position->second) return;
        const Uuid other = ordered[static_cast<std::size_t>(target)].id;
        // Both pointers are set after the loop, because both ids were just found in this set. With
        // offset 0 they point to the same drive and the swap changes nothing.
        Drive* a = nullptr;
        Drive* b = nullptr;
        for (auto& drive : set.drives) {
            if (!a && drive.id == id) a = &drive;
            if (!b && drive.id == other) b = &drive;
        }
        std::swap(a->order, b->order);
    });
}

bool TagsmithViewModel::canMove(const Uuid& id, int offset) const {
    const auto position = detail::tagsmithRolePosition(m_settings.set, id);
    if (!position) return false;
    // Uses the same position and bounds as moveDrive(), without renumbering. The first of three
    // drives can move by 1 or 2, but not by -1 or 3.
    const int target = position->first + offset;
    return target >= 0 && target < position->second;
}

void TagsmithViewModel::updateDrive(const Uuid& id, const std::function<void(Drive&)>& body) {
    updateSet([&](TagsmithSet& set) {
        // Stops at the first drive with this id; for an unknown id the body is not called.
        for (auto& drive : set.drives)
            if (drive.id == id) {
                body(drive);
                return;
            }
    });
}

void TagsmithViewModel::updateDriveName(const Uuid& id, const std::string& name) {
    updateDrive(id, [&](Drive& drive) { drive.name = name; });
}

void TagsmithViewModel::updateDriveAudio(const Uuid& id, AudioState audio) {
    updateDrive(id, [&](Drive& drive) { drive.audio = audio; });
}

void TagsmithViewModel::updateDriveCodec(const Uuid& id, const std::optional<std::string>& codec) {
    updateDrive(id, [&](Drive& drive) { drive.codecOverride = codec; });
}

void TagsmithViewModel::updateDriveCopy(const Uuid& id, Copy copy) {
    updateSet([&](TagsmithSet& set) {
        const auto found = std::find_if(set.drives.begin(), set.drives.end(),
                                        [&](const Drive& drive) { return drive.id == id; });
        if (found == set.drives.end()) return;
        // Imported drives carry Copy::master as a placeholder role. Choosing master for one is
        // therefore a real assignment and must not take the early return meant for an unchanged
        // role.
        const bool wasUnassigned = found->copyUnassigned;
        found->copyUnassigned = false;
        if (!wasUnassigned && found->copy == copy) return;
        found->copy = copy;
        // The drive already counts towards its new role here, its old order included. One with
        // order 5 joining a role with orders 1 and 2 first gets 6, and normalizing makes that 3.
        // Normalizing all roles also closes the gap in the role it left.
        found->order = detail::tagsmithNextOrder(copy, set);
        detail::tagsmithNormalizeAllOrders(set);
    });
}

std::optional<Drive> TagsmithViewModel::drive(const Uuid& id) const {
    for (const auto& drive : m_settings.set.drives)
        if (drive.id == id) return drive;
    return std::nullopt;
}

std::vector<TagsmithRenderedLabel> TagsmithViewModel::renderedDriveLabels(const Uuid& id) const {
    std::vector<TagsmithRenderedLabel> labels;
    for (const auto& label : m_renderedLabels)
        if (label.descriptor.kind.driveId() == id) labels.push_back(label);
    return labels;
}

bool TagsmithViewModel::isDriveSelected(const Uuid& id) const {
    // Asked once per drive row at every redraw: no copies of the images.
    return std::any_of(m_renderedLabels.begin(), m_renderedLabels.end(), [&](const auto& label) {
        // One label still selected is enough: with two labels and one deselected, the drive counts
        // as selected. A drive without rendered labels does not.
        return label.descriptor.kind.driveId() == id && !m_deselected.count(label.id());
    });
}

void TagsmithViewModel::setDriveSelected(const Uuid& id, bool selected) {
    // The state stores what is left out, not what is chosen, so a label whose id is absent from it
    // counts as selected. The change covers all rendered labels of the drive and is handed over as
    // one new set.
    auto deselected = m_deselected;
    for (const auto& label : renderedDriveLabels(id)) {
        if (selected)
            deselected.erase(label.id());
        else
            deselected.insert(label.id());
    }
    setDeselected(std::move(deselected));
}

// --- Volumes -----------------------------------------------------------------------

std::optional<TagsmithMountedVolume> TagsmithViewModel::mountInfo(const Uuid& id) const {
    const auto found = m_driveMounts.find(id);
    if (found == m_driveMounts.end()) return std::nullopt;
    return found->second;
}

std::optional<TagsmithMountedVolume> TagsmithViewModel::matchedVolume(const Drive& drive) const {
    // The drive's own name and its stored volume name are both tried, so a drive named MASTER_01
    // finds a volume named Master-01. The first volume in list order that fits either key wins.
    const QString nameKey = detail::tagsmithNameKey(drive.name);
    const QString volumeKey = detail::tagsmithNameKey(drive.volumeName.value_or(std::string()));
    for (const auto& volume : m_mountedVolumes) {
        const QString key = detail::tagsmithNameKey(volume.name);
        // Empty keys are skipped; otherwise a drive without a volume name would match a volume
        // whose name reduces to nothing.
        if ((!nameKey.isEmpty() && key == nameKey) || (!volumeKey.isEmpty() && key == volumeKey))
            return volume;
    }
    return std::nullopt;
}

void TagsmithViewModel::applyVolumeAutofill() {
    // The links are built from nothing, so a drive whose volume is gone loses its entry. This
    // relies on m_mountedVolumes being current, hence callers that read the volumes do so first.
    std::map<Uuid, TagsmithMountedVolume, UuidLess> mounts;
    auto settings = m_settings;
    for (auto& drive : settings.set.drives) {
        const auto volume = matchedVolume(drive);
        if (!volume) continue;
        mounts.emplace(drive.id, *volume);
        // Only a blank volume name is filled. Once filled it keeps the match through later renames
        // of the drive, since matchedVolume() also looks at it.
        if (tagsmithText(drive.volumeName.value_or(std::string())).trimmed().isEmpty())
            drive.volumeName = volume->name;
    }
    setDriveMounts(std::move(mounts));
    setSettings(settings);
}

void TagsmithViewModel::refreshMountedVolumes(bool logResult) {
    // Without a volume provider the list is empty, and the autofill that follows then clears every
    // link.
    setMountedVolumes(m_deps.volumes ? m_deps.volumes->mountedVolumes()
                                     : std::vector<TagsmithMountedVolume>{});
    applyVolumeAutofill();
    if (logResult)
        report(LogSeverity::info,
               fmt::format("Found {} mounted volume(s).", m_mountedVolumes.size()));
}

void TagsmithViewModel::pollMountedVolumes() {
    refreshMountedVolumes(false);
}

void TagsmithViewModel::startMountPolling() {
    // Started again, the one timer begins a fresh period.
    if (!m_refreshTimer) {
        // The view model is the timer's parent, so Qt deletes the timer with it.
        m_refreshTimer = new QTimer(this);
        m_refreshTimer->setInterval(volumePollMilliseconds);
        connect(m_refreshTimer, &QTimer::timeout, this, &TagsmithViewModel::pollMountedVolumes);
    }
    m_refreshTimer->start();
}

// --- Sync import ---------------------------------------------------------------------

std::string TagsmithViewModel::fallbackDriveName(const std::string& path,
                                                 const std::string& basename,
                                                 const VolumePaths& roots) {
    // For "/Volumes/SHUTTLE_A/Day01" the pieces are Volumes, SHUTTLE_A and Day01, and the result
    // is SHUTTLE_A. The bound skips a last piece named Volumes, which has no folder after it.
    const QStringList pieces = tagsmithText(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        if (pieces[i] == QLatin1String("Volumes")) return pieces[i + 1].toStdString();
    // The path is normalized as text alone, so the destination need not exist any more.
    if (const auto folder = roots.volumeFolder(std::filesystem::path(path).lexically_normal()))
        return folder->filename().string();
    return basename;
}

std::pair<std::string, std::optional<TagsmithMountedVolume>> TagsmithViewModel::resolvedImportDrive(
    const TagsmithSyncImportJob::Destination& destination) const {
    const TagsmithMountedVolume* best = nullptr;
    for (const auto& volume : m_mountedVolumes) {
        if (!volume.path || volume.path->empty()) continue;
        const std::string& root = *volume.path;
        // The closing slash keeps "/Volumes/A" from claiming "/Volumes/AB/x". A root that already
        // ends in one, such as "/", gets no second slash, which would match nothing below it.
        const std::string prefix = root.ends_with('/') ? root : root + "/";
        const bool contains = destination.path == root || destination.path.starts_with(prefix);
        if (!contains) continue;
        // Counted in characters, as people read paths.
        if (!best || tagsmithText(root).size() > tagsmithText(*best->path).size()) best = &volume;
    }
    // The longest root wins, so "/Volumes/A/Day01" belongs to "/Volumes/A" even when "/" is listed
    // as well. Of equally long roots the first stays.
    if (best) return {best->name, *best};
    return {fallbackDriveName(destination.path, destination.volumeName, m_roots), std::nullopt};
}

void TagsmithViewModel::importCompletedSyncJob(const TagsmithSyncImportJob& job) {
    if (job.destinations.empty()) return;
    // Destinations are matched by path against the volumes mounted now, not those of the last
    // poll, so the list is read again before the loop.
    setMountedVolumes(m_deps.volumes ? m_deps.volumes->mountedVolumes()
                                     : std::vector<TagsmithMountedVolume>{});
    applyVolumeAutofill();
    for (const auto& destination : job.destinations) {
        const auto [name, volume] = resolvedImportDrive(destination);
        // Each destination becomes a drive of its own, marked unassigned until updateDriveCopy()
        // clears the flag. As every call computes the next order afresh, three destinations
        // imported into an empty set get 1, 2 and 3.
        seedDrive(name, name, Copy::master, true, volume);
    }
    report(LogSeverity::info,
           fmt::format("Imported {} drive(s) from Sync {}. Assign a copy role to each before "
                       "printing.",
                       job.destinations.size(), job.slot));
    report(LogSeverity::warning, "Reported drive serials may identify a USB/Thunderbolt bridge "
                                 "rather than the physical disk.");
}

void TagsmithViewModel::refreshProjectBinding() {
    const ProjectRef project = ProjectRef::make(currentProjectSettings());
    // An unchanged project ends here, without a new render or a log line.
    if (project == m_settings.set.project) return;
    auto settings = m_settings;
    settings.set.project = project;
    setSettings(settings);
    // The autofill starts from m_settings, so the new project must be stored first. The preview
    // comes after both and shows their result.
    applyVolumeAutofill();
    refreshPreview(false);
    report(LogSeverity::success, "Project data refreshed from the Project module.");
}

} // namespace reelkit
