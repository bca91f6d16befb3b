#include "labels/export/TagsmithExportBackend.h"

#include <system_error>

#include <fmt/format.h>

#include "labels/layout/LabelLayoutEngine.h"
#include "platform/AtomicFile.h"

namespace reelkit {
namespace {

void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                               bytes.size()));
}

} // namespace

TagsmithExportResult TagsmithExportBackend::exportSet(const TagsmithSet& set,
                                                      const std::filesystem::path& directory,
                                                      const MediaProfile& profile) const {
    // Render first: a set that cannot be laid out leaves no folder behind.
    const auto labels = LabelLayoutEngine(profile).renderDeliverableSet(set);
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error)
        throw FileError(directory, error.value(),
                        fmt::format("Could not create the folder {}: {}.", directory.string(),
                                    error.message()));
    TagsmithExportResult result;
    result.directory = directory;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto prefix = fmt::format("{:02}-{}", i + 1, labels[i].descriptor.fileStem);
        auto written = writeFiles(labels[i], directory, prefix);
        result.writtenFiles.insert(result.writtenFiles.end(), written.begin(), written.end());
        result.labels.push_back(labels[i].descriptor);
    }
    return result;
}

std::vector<std::filesystem::path> TagsmithExportBackend::writeFiles(
    const TagsmithRenderedLabel& label, const std::filesystem::path& directory,
    const std::string& prefix) {
    const std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>> files = {
        {prefix + ".png", &label.pngData},
        {prefix + ".pdf", &label.pdfData},
        {prefix + ".1bit.png", &label.monochromePNGData},
    };
    std::vector<std::filesystem::path> written;
    for (const auto& [name, bytes] : files) {
        const auto path = directory / name;
        write(path, *bytes);
        written.push_back(path);
    }
    return written;
}

} // namespace reelkit
