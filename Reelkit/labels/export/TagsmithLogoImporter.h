#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QImage>
#include <QStringList>

namespace reelkit {

/// A file the user picked as a logo could not be read as an image.
class TagsmithLogoImportError : public std::runtime_error {
public:
    /// "Could not read <name> as an image. Use a PNG, JPEG, TIFF, HEIC or PDF."
    explicit TagsmithLogoImportError(const std::string& fileName);
    const std::string& fileName() const noexcept { return m_fileName; }

private:
    std::string m_fileName;
};

/// Turns a picked file into the PNG a label set stores: images are turned
/// upright and reduced to at most 1024 pixels on their longer side (never
/// enlarged); the first page of a PDF is drawn with its longer side exactly
/// 1024 pixels, its unpainted parts transparent.
struct TagsmithLogoImporter {
    /// The picker's types: PNG, JPEG, TIFF, HEIC and PDF, as MIME types.
    static const QStringList& allowedContentTypes();

    /// @throws FileError when the file is not a regular file or is larger
    ///         than maximumFileBytes (the sentence names the limit);
    ///         TagsmithLogoImportError naming only the file's last path
    ///         component for anything else (missing, unreadable, not a
    ///         picture, a JPEG cut short).
    static std::vector<std::uint8_t> normalizedPNG(const std::filesystem::path& file);

    /// Page 1 of a PDF's bytes as a viewer shows it (crop box, page
    /// rotation), or nothing. The PDF reader is a module beside the
    /// program ("reelkit_pdf_raster.so"), loaded on the first call.
    /// @throws std::runtime_error when that module cannot be loaded.
    static std::optional<QImage> rasterizedPDF(const std::string& bytes);
    /// The picture in an image file's bytes, upright and at most 1024
    /// pixels a side, or nothing. `extension` is the lower-cased file-name
    /// extension with its dot (".heic" takes libheif).
    static std::optional<QImage> downscaledImage(const std::string& bytes,
                                                 const std::string& extension);

    static constexpr int maximumSide = 1024;
    /// A logo file is read whole: pictures and one-page PDFs are megabytes.
    static constexpr std::uint64_t maximumFileBytes = 64'000'000;
};

} // namespace reelkit
