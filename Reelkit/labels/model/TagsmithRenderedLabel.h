#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "labels/model/MediaProfile.h"
#include "labels/model/TagsmithEnums.h"
#include "platform/Uuid.h"

namespace reelkit {

/// Which label a rendered label is: a drive's, one page of a role's box
/// label, or the warning label.
struct TagsmithLabelKind {
    struct DriveLabel {
        Uuid driveId;
        friend bool operator==(const DriveLabel&, const DriveLabel&) = default;
    };
    struct BoxLabel {
        Copy copy = Copy::master;
        /// Counted from 1.
        std::int64_t page = 1;
        std::int64_t totalPages = 1;
        friend bool operator==(const BoxLabel&, const BoxLabel&) = default;
    };
    struct WarningLabel {
        friend bool operator==(const WarningLabel&, const WarningLabel&) = default;
    };

    std::variant<DriveLabel, BoxLabel, WarningLabel> value;

    static TagsmithLabelKind drive(const Uuid& driveId) { return {DriveLabel{driveId}}; }
    static TagsmithLabelKind box(Copy copy, std::int64_t page, std::int64_t totalPages) {
        return {BoxLabel{copy, page, totalPages}};
    }
    static TagsmithLabelKind warning() { return {WarningLabel{}}; }

    /// The drive of a drive label; nothing for the other kinds.
    std::optional<Uuid> driveId() const;
    /// The box of a box label; nothing for the other kinds.
    std::optional<BoxLabel> boxPage() const;

    friend bool operator==(const TagsmithLabelKind&, const TagsmithLabelKind&) = default;
};

/// A label's identity and its title for people.
struct TagsmithLabelDescriptor {
    TagsmithLabelKind kind;
    /// "A001 MASTER", "Box MASTER 2/3", "Warning".
    std::string title;
    /// File-name safe and lower case; names the label's files and identifies
    /// it ("drive-…", "box-…", "warning-multiple-drives", copies "-copy<n>").
    std::string fileStem;

    friend bool operator==(const TagsmithLabelDescriptor&,
                           const TagsmithLabelDescriptor&) = default;
};

/// How a box label's drive list was fitted.
enum class TagsmithBoxListStrategy { normal, compact, twoColumn, continuation };
inline constexpr std::array<TagsmithBoxListStrategy, 4> allTagsmithBoxListStrategies = {
    TagsmithBoxListStrategy::normal, TagsmithBoxListStrategy::compact,
    TagsmithBoxListStrategy::twoColumn, TagsmithBoxListStrategy::continuation};
/// "normal", "compact", "twoColumn", "continuation".
std::string_view toString(TagsmithBoxListStrategy strategy) noexcept;
std::optional<TagsmithBoxListStrategy>
tagsmithBoxListStrategyFromString(std::string_view raw) noexcept;

/// Whether a label fits its medium as designed. Drive and warning labels
/// always fit; box labels may shrink their list or run over pages.
struct TagsmithFitStatus {
    struct Fits {
        friend bool operator==(const Fits&, const Fits&) = default;
    };
    struct Degraded {
        TagsmithBoxListStrategy strategy = TagsmithBoxListStrategy::normal;
        friend bool operator==(const Degraded&, const Degraded&) = default;
    };
    struct Continuation {
        std::int64_t page = 1;
        std::int64_t totalPages = 1;
        friend bool operator==(const Continuation&, const Continuation&) = default;
    };

    std::variant<Fits, Degraded, Continuation> value;

    static TagsmithFitStatus fits() { return {Fits{}}; }
    static TagsmithFitStatus degraded(TagsmithBoxListStrategy strategy) {
        return {Degraded{strategy}};
    }
    static TagsmithFitStatus continuation(std::int64_t page, std::int64_t totalPages) {
        return {Continuation{page, totalPages}};
    }

    friend bool operator==(const TagsmithFitStatus&, const TagsmithFitStatus&) = default;
};

struct TagsmithFitReport {
    TagsmithFitStatus status = TagsmithFitStatus::fits();
    std::int64_t requiredHeightDots = 0;
    std::int64_t availableHeightDots = 0;
    /// Shown to the user.
    std::vector<std::string> messages;

    friend bool operator==(const TagsmithFitReport&, const TagsmithFitReport&) = default;
};

/// One finished label with its images. Copies of a label share the images
/// and differ only in title and file stem.
struct TagsmithRenderedLabel {
    TagsmithLabelDescriptor descriptor;
    /// The medium it was laid out for.
    MediaProfile media;
    std::int64_t widthDots = 0;
    /// The medium's printable width.
    std::int64_t heightDots = 0;
    /// Colour PNG for the preview and export.
    std::vector<std::uint8_t> pngData;
    /// One-page PDF.
    std::vector<std::uint8_t> pdfData;
    /// 1-bit PNG of the black plane: what is printed.
    std::vector<std::uint8_t> monochromePNGData;
    /// 1-bit PNG of the red plane, only when something is red.
    std::optional<std::vector<std::uint8_t>> redPlanePNGData;
    TagsmithFitReport fit;

    /// Unique within one rendered set.
    const std::string& id() const noexcept { return descriptor.fileStem; }

    friend bool operator==(const TagsmithRenderedLabel&, const TagsmithRenderedLabel&) = default;
};

} // namespace reelkit
