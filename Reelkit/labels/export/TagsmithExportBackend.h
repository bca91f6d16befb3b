#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "labels/model/MediaProfile.h"
#include "labels/model/TagsmithRenderedLabel.h"
#include "labels/model/TagsmithSet.h"

namespace reelkit {

/// What one export wrote.
struct TagsmithExportResult {
    std::filesystem::path directory;
    /// One per exported label, in print order, copies included.
    std::vector<TagsmithLabelDescriptor> labels;
    /// In the order written.
    std::vector<std::filesystem::path> writtenFiles;

    friend bool operator==(const TagsmithExportResult&, const TagsmithExportResult&) = default;
};

/// Exports a whole set as files; the view model holds it behind this seam.
class TagsmithPreviewExporting {
public:
    virtual ~TagsmithPreviewExporting() = default;
    /// Renders `set` for `profile` and writes every label into `directory`.
    /// @throws TagsmithLayoutError before anything touches the disk, or
    ///         FileError when the folder or a file cannot be written (files
    ///         written before then stay).
    virtual TagsmithExportResult exportSet(const TagsmithSet& set,
                                           const std::filesystem::path& directory,
                                           const MediaProfile& profile) const = 0;
};

/// Writes each label as "<nn>-<stem>.png", ".pdf" and ".1bit.png", numbered
/// from 01 in print order.
class TagsmithExportBackend final : public TagsmithPreviewExporting {
public:
    TagsmithExportResult exportSet(const TagsmithSet& set, const std::filesystem::path& directory,
                                   const MediaProfile& profile) const override;

    /// The colour PNG, the PDF and the 1-bit PNG of `label`, each replacing
    /// any file of its name atomically; the red plane is never written.
    /// @throws FileError at the first failing write.
    static std::vector<std::filesystem::path> writeFiles(const TagsmithRenderedLabel& label,
                                                         const std::filesystem::path& directory,
                                                         const std::string& prefix);
};

} // namespace reelkit
