#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "labels/model/Drive.h"
#include "labels/model/ProjectRef.h"
#include "labels/model/TagsmithEnums.h"
#include "platform/Uuid.h"

namespace reelkit {

/// The fonts labels are set in.
struct TagsmithFonts {
    /// Family of ordinary text; nothing: the system font.
    std::optional<std::string> text;
    /// Family of drive codes and other monospaced text; nothing: the system
    /// monospaced font.
    std::optional<std::string> code;
    bool uppercase = false;

    nlohmann::ordered_json toJson() const;
    static TagsmithFonts fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const TagsmithFonts&, const TagsmithFonts&) = default;
};

/// A logo printed in a column beside the label text.
struct TagsmithLogo {
    static constexpr double minimumScale = 0.25;
    static constexpr double maximumScale = 2.0;
    /// The longest Base64 text of a logo that a stored set may carry. The
    /// importer's PNG (at most 1024 pixels a side) stays well below it; a
    /// larger one would be decoded and drawn again on every edit.
    static constexpr std::size_t maximumBase64Length = 8'000'000;

    /// PNG bytes as the logo importer makes them.
    std::vector<std::uint8_t> pngData;
    TagsmithLogoPlacement placement = TagsmithLogoPlacement::left;
    bool onDriveLabels = true;
    bool onBoxLabels = true;
    /// 1.0 is the natural size; kept within [minimumScale, maximumScale].
    double scale = 1.0;

    nlohmann::ordered_json toJson() const;
    /// Absent optional keys take the defaults above; a scale is clamped.
    /// @throws JsonRecordError without PNG bytes, for bytes that are not
    ///         Base64 or longer than maximumBase64Length, or an unknown placement.
    static TagsmithLogo fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const TagsmithLogo&, const TagsmithLogo&) = default;
};

/// What a set derives for one drive.
struct TagsmithDriveInfo {
    /// 1-based position in deliverable order.
    std::int64_t number = 0;
    /// Drives in deliverable order.
    std::int64_t total = 0;
    std::string contentLine;

    friend bool operator==(const TagsmithDriveInfo&, const TagsmithDriveInfo&) = default;
};

/// The one document of the drive-label module: everything printed on
/// drive, box and warning labels comes from it.
struct TagsmithSet {
    static constexpr std::int64_t minimumCopies = 1;
    static constexpr std::int64_t maximumCopies = 10;
    /// Far beyond any shoot; a set file with more drives is refused, since
    /// every edit lays out every drive again.
    static constexpr std::size_t maximumDrives = 1000;

    /// A snapshot; the view model rebuilds it from the live project.
    ProjectRef project;
    /// In the order the user added them.
    std::vector<Drive> drives;
    bool printWarningLabel = false;
    std::optional<std::string> boxName;
    bool printBoxLabels = true;
    /// House-style term per role, keyed by the role's stored value; a blank
    /// term means the default.
    std::map<std::string, std::string> roleLabels;
    std::set<TagsmithElement> redElements;
    /// Caps TZe drive labels at 3 in.
    bool samsungFormatLimit = false;
    /// Within [minimumCopies, maximumCopies].
    std::int64_t driveLabelCopies = 1;
    std::int64_t boxLabelCopies = 1;
    TagsmithFonts fonts;
    std::optional<TagsmithLogo> logo;

    /// The drives of `role` (of every role when nothing), sorted by `order`,
    /// equal orders in list order. Unassigned drives are not left out.
    std::vector<Drive> orderedDrives(std::optional<Copy> role = std::nullopt) const;
    /// Master, clone, vfx and shuttle drives, each role in label order.
    std::vector<Drive> orderedDeliverableDrives() const;
    /// Number, total and content line of the drive with `id`; nothing when
    /// no drive has it.
    std::optional<TagsmithDriveInfo> derivedDriveInfo(const Uuid& id) const;
    /// "1.  A001   MASTER": one line per drive of orderedDrives(role); the
    /// term is left out when the upper-cased name already holds it.
    std::vector<std::string> driveListRows(std::optional<Copy> role = std::nullopt) const;
    /// The house term of `role`, trimmed and upper-cased, or its default.
    std::string roleLabel(Copy role) const;
    /// This set without the drives that have no role yet.
    TagsmithSet assignedOnly() const;
    /// What a drive of `role` carries when it has no override.
    ContentSpec defaultContent(Copy role) const;

    /// Optional members are left out when absent; "redElements" is sorted by
    /// stored value so that equal sets write equal text.
    nlohmann::ordered_json toJson() const;
    /// The whole set or nothing: any missing required key, wrong type,
    /// unknown value or malformed identifier fails it. Copy counts and the
    /// logo scale are clamped. A drive whose identifier an earlier drive
    /// already has gets a fresh one, so every label and file stays its own.
    /// @throws JsonRecordError naming the problem; also for more than
    ///         maximumDrives drives.
    static TagsmithSet fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const TagsmithSet&, const TagsmithSet&) = default;
};

} // namespace reelkit
