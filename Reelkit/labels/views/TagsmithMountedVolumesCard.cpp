/*
 * Shows the mounted volumes and matches each one to a drive of the set. The constructor builds the
 * fixed widgets once, and refresh then redoes the counts, the notes and the rows from the model
 * whenever one of three model signals fires or the list is folded or unfolded. Matching goes
 * through a map from volume key to drive name that is computed anew on every refresh, so no link
 * state is kept here. Buttons that change data only call the model, and the card redraws when the
 * model signals back.
 */
#include "labels/views/TagsmithMountedVolumesCard.h"

#include <QHBoxLayout>
#include <QLabel>

#include "core/ByteSize.h"
#include "design/DSButton.h"
#include "design/DSElidedLabel.h"
#include "design/DSIcon.h"
#include "design/DSSection.h"
#include "design/DSText.h"
#include "design/DSTokens.h"
#include "labels/view_model/TagsmithViewModel.h"
#include "labels/views/TagsmithControls.h"

namespace reelkit {

// Both sides of the match use this key: the mounts recorded for drives and the volumes listed now.
// If one side built it differently, a linked volume would be counted and drawn as unlinked. A path
// that is present but empty is still used, without falling back to the name.
std::string TagsmithMountedVolumesCard::volumeKey(const TagsmithMountedVolume& volume) {
    return volume.path ? *volume.path : volume.name;
}

// Walks the drives in label order and looks up each one's mount by drive id. Drives without a
// mount add nothing.
std::map<std::string, std::string> TagsmithMountedVolumesCard::linkedDriveNamesByVolume() const {
    std::map<std::string, std::string> links;
    const auto& mounts = m_model.driveMounts();
    for (const auto& drive : m_model.settings().set.orderedDrives()) {
        const auto found = mounts.find(drive.id);
        // emplace leaves an existing key alone, which is what makes the first drive win. If A001
        // and A002 both point at /Volumes/X, the map keeps A001; assigning with [] would leave
        // A002.
        if (found != mounts.end()) links.emplace(volumeKey(found->second), drive.name);
    }
    return links;
}

// Expects unlinked to be a part of volumes. For example, 1 and 0 give "1 mounted volume, all
// linked to drives.", while 2 and 2 give "2 mounted volumes, 2 not linked to a drive."
QString TagsmithMountedVolumesCard::volumesSummary(std::size_t volumes, std::size_t unlinked) {
    if (volumes == 0) return QStringLiteral("No mounted volumes found.");
    QString text = QStringLiteral("%1 mounted volume%2").arg(volumes).arg(volumes == 1 ? "" : "s");
    if (unlinked != 0) return text + QStringLiteral(", %1 not linked to a drive.").arg(unlinked);
    return text + QStringLiteral(", all linked to drives.");
}

// Absent parts are left out together with their separator, so a volume with path /Volumes/A, no
// capacity, serial X1 and source USB reads "/Volumes/A  ID X1  USB".
QString TagsmithMountedVolumesCard::mountedVolumeDetail(const TagsmithMountedVolume& volume) {
    QStringList parts;
    if (volume.path) parts << tagsmithQs(*volume.path);
    if (volume.capacityBytes) parts << tagsmithQs(ByteSize::format(*volume.capacityBytes));
    // An empty serial counts as none, otherwise a bare "ID " would show.
    if (volume.serial && !volume.serial->empty())
        parts << QStringLiteral("ID ") + tagsmithQs(*volume.serial);
    parts << tagsmithQs(volume.sourceDescription);
    return parts.join(QStringLiteral("  "));
}

// The toggle starts as "Hide" with an upward chevron because m_showVolumes starts true; a change
// to that default has to change the title and icon here too.
TagsmithMountedVolumesCard::TagsmithMountedVolumesCard(TagsmithViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new DSSection(QStringLiteral("Mounted Volumes"),
                                  {QStringLiteral("internaldrive"), false}, this);
    m_unlinked = DS::makeLabel({}, DS::Font::xsmall(), DS::Color::text3(), section);
    section->addHeadRight(m_unlinked);
    auto* refreshButton = new DSButton(QStringLiteral("Refresh"), DSButton::Variant::ghost,
                                       {QStringLiteral("arrow.clockwise"), true}, section);
    connect(refreshButton, &DSButton::clicked, &m_model,
            [this] { m_model.refreshMountedVolumes(true); });
    section->addHeadRight(refreshButton);
    m_toggle = new DSButton(QStringLiteral("Hide"), DSButton::Variant::ghost,
                            {QStringLiteral("chevron.up"), true}, section);
    connect(m_toggle, &DSButton::clicked, this, [this] { setShowVolumes(!m_showVolumes); });
    section->addHeadRight(m_toggle);

    m_summary = new DSMutedNote({}, section);
    m_list = new QWidget(section);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_serialNote =
        new DSMutedNote(QStringLiteral("Reported serials may identify a USB or Thunderbolt "
                                       "bridge rather than the physical disk."),
                        section);
    section->addWidget(m_summary);
    section->addWidget(m_list);
    section->addWidget(m_serialNote);
    column->addWidget(section);

    // The links depend on the volumes, on the drive mounts and on the drives in the settings, so a
    // change to any of the three redraws the card.
    for (auto signal :
         {&TagsmithViewModel::mountedVolumesChanged, &TagsmithViewModel::driveMountsChanged,
          &TagsmithViewModel::settingsChanged})
        connect(&m_model, signal, this, &TagsmithMountedVolumesCard::refresh);
    // The signals only report later changes, so the first fill is done by hand, once every widget
    // that refresh touches exists.
    refresh();
}

// The flag is set before refresh, which reads it to choose between the rows and the summary. A
// call with the current state returns early and rebuilds nothing.
void TagsmithMountedVolumesCard::setShowVolumes(bool show) {
    if (show == m_showVolumes) return;
    m_showVolumes = show;
    m_toggle->setTitle(show ? QStringLiteral("Hide") : QStringLiteral("Show"));
    m_toggle->setIcon(DS::icon(show ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                               12, DS::Color::text2()));
    refresh();
}

// Updates the notes first, then drops every row and builds new ones. Rows are never updated in
// place, so pointers to them must not be kept across a refresh.
void TagsmithMountedVolumesCard::refresh() {
    const auto& volumes = m_model.mountedVolumes();
    const auto links = linkedDriveNamesByVolume();
    std::size_t unlinked = 0;
    for (const auto& volume : volumes)
        unlinked += links.count(volumeKey(volume)) ? 0 : 1;

    m_unlinked->setVisible(unlinked >= 1);
    m_unlinked->setText(QStringLiteral("%1 not linked to a drive").arg(unlinked));
    // Unfolded, the note is only visible when there are no volumes, so its text can be fixed;
    // folded, it carries the counts in place of the list.
    m_summary->setText(m_showVolumes ? QStringLiteral("No mounted volumes found.")
                                     : volumesSummary(volumes.size(), unlinked));
    m_summary->setVisible(!m_showVolumes || volumes.empty());
    m_list->setVisible(m_showVolumes && !volumes.empty());
    m_serialNote->setVisible(m_showVolumes);

    // Hidden at once, not only when deleted: out of the layout a row
    // would still show where it was.
    while (auto* item = m_rows->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            // A click on "Add as Drive" can lead back here while that button is still emitting.
            // deleteLater keeps it alive until control returns to the event loop.
            item->widget()->deleteLater();
        }
        // takeAt hands the layout item over to the caller; deleting it does not delete the widget
        // it held.
        delete item;
    }
    // Folded, the card holds no rows at all; unfolding builds them again through refresh.
    if (!m_showVolumes) return;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const auto& volume = volumes[i];
        auto* row = new QWidget(m_list);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(
            DS::makeLabel(tagsmithQs(volume.name), DS::Font::monoSmall(), DS::Color::text1(), row));
        auto* detail = new DSElidedLabel(row);
        detail->setFont(DS::Font::xsmall());
        DS::setTextColor(detail, DS::Color::text3());
        detail->setFullText(mountedVolumeDetail(volume));
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        const auto link = links.find(volumeKey(volume));
        if (link != links.end()) {
            // A linked drive may have an empty name, and the label then reads "Linked to a drive".
            const QString name =
                link->second.empty() ? QStringLiteral("a drive") : tagsmithQs(link->second);
            line->addWidget(DS::makeLabel(QStringLiteral("Linked to ") + name, DS::Font::xsmall(),
                                          DS::Color::ok(), row));
        } else {
            auto* add = new DSButton(QStringLiteral("Add as Drive"), DSButton::Variant::ghost,
                                     {QStringLiteral("plus"), true}, row);
            // The volume is captured by value, since the loop variable refers into the model's
            // list, which may have changed by the time of the click.
            connect(add, &DSButton::clicked, &m_model,
                    [this, volume] { m_model.addDrive(volume, Copy::master); });
            line->addWidget(add);
        }
        m_rows->addWidget(row);
        // Dividers go between rows, so the last row gets none.
        const bool last = volumeKey(volume) == volumeKey(volumes.back());
        if (!last) {
            auto* divider = new DSDivider(m_list);
            divider->setObjectName(QStringLiteral("volumeDivider"));
            m_rows->addWidget(divider);
        }
        (void)i;
    }
}

} // namespace reelkit
