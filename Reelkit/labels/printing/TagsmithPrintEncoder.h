#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "labels/model/MediaProfile.h"
#include "labels/model/TagsmithRenderedLabel.h"

class QImage;

namespace reelkit {

using TagsmithBytes = std::vector<std::uint8_t>;
/// One column of the label: `rasterLineBytes` bytes, pin p is bit
/// (7 - p % 8) of byte p / 8, a set bit prints a dot.
using TagsmithRasterLine = std::vector<std::uint8_t>;

/// One label encoded for one printer, ready to send unchanged.
struct TagsmithPrintStream {
    TagsmithLabelDescriptor descriptor;
    /// The encoder's name.
    std::string family;
    /// Black raster lines: the pixel width of the label's 1-bit image.
    std::int64_t lineCount = 0;
    TagsmithBytes data;

    friend bool operator==(const TagsmithPrintStream&, const TagsmithPrintStream&) = default;
};

class TagsmithPrintError : public std::runtime_error {
public:
    /// The only case: a plane that does not decode as an image.
    static TagsmithPrintError unreadableRaster(const std::string& what);
    const std::string& payload() const noexcept { return m_payload; }

private:
    TagsmithPrintError(std::string sentence, std::string payload)
        : std::runtime_error(std::move(sentence)), m_payload(std::move(payload)) {}
    std::string m_payload;
};

/// A Brother raster dialect.
class TagsmithPrintEncoding {
public:
    virtual ~TagsmithPrintEncoding() = default;
    virtual std::string name() const = 0;
    virtual TagsmithBytes encode(const std::vector<TagsmithRasterLine>& blackLines,
                                 const std::optional<std::vector<TagsmithRasterLine>>& redLines,
                                 const MediaProfile& profile) const = 0;
};

/// QL-800 on DK rolls, black or black and red.
class QL800RasterEncoder final : public TagsmithPrintEncoding {
public:
    std::string name() const override { return "Brother QL-800 (raster)"; }
    TagsmithBytes encode(const std::vector<TagsmithRasterLine>& blackLines,
                         const std::optional<std::vector<TagsmithRasterLine>>& redLines,
                         const MediaProfile& profile) const override;
};

/// P-touch printers on TZe tape; one colour, so red lines are ignored.
class PTouchRasterEncoder final : public TagsmithPrintEncoding {
public:
    explicit PTouchRasterEncoder(std::uint8_t pageKind) : m_pageKind(pageKind) {}
    std::string name() const override { return "Brother P-touch (PTCBP raster)"; }
    std::uint8_t pageKind() const noexcept { return m_pageKind; }
    TagsmithBytes encode(const std::vector<TagsmithRasterLine>& blackLines,
                         const std::optional<std::vector<TagsmithRasterLine>>& redLines,
                         const MediaProfile& profile) const override;

private:
    std::uint8_t m_pageKind;
};

struct TagsmithRasterLines {
    /// One line per image column, left edge first; rows centred on the head
    /// (top row on the lowest pin). Grey and 1-bit images print below 128,
    /// colour images where R + G + B is below 384; alpha is ignored.
    static std::vector<TagsmithRasterLine> extract(const QImage& image, const MediaProfile& media);
    /// @throws TagsmithPrintError when `plane` does not decode as an image.
    static std::vector<TagsmithRasterLine> extract(const TagsmithBytes& plane,
                                                   const MediaProfile& media);
};

struct TagsmithRasterCommand {
    /// A negative value gives four zero bytes.
    static std::array<std::uint8_t, 4> littleEndian32(std::int64_t value);
};

struct TagsmithPrintEncoder {
    static constexpr std::uint16_t ptP710btProductID = 0x20AF;
    /// QL stream for DK media whatever the printer, P-touch for everything
    /// else (page kind 0 on the PT-P710BT, 2 otherwise).
    /// @throws TagsmithPrintError when a plane is unreadable.
    static TagsmithPrintStream encode(const TagsmithRenderedLabel& label,
                                      std::optional<std::uint16_t> productID);
};

} // namespace reelkit
