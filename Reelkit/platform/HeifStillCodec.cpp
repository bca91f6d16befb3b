/*
 * Reads and writes HEIC and HEIF stills as QImage, reaching libheif through the function pointers
 * in HeifLibrary. Reading starts in open(), which parses the container in memory and returns a
 * context with its primary image handle; size, pixels and metadata are then taken from that
 * handle. Writing copies the QImage into a libheif picture, encodes it as HEVC into a context and
 * writes that context to a string, with the colour profile set before encoding and Exif and XMP
 * attached after it. Failed decodes and encodes are thrown as StillImageError.
 */
#include <cstring>
#include <memory>
#include <vector>

#include <QColorSpace>

#include <fmt/format.h>

#include "platform/HeifLibrary.h"
#include "platform/StillImageCodec.h"
#include "platform/StillImageMetadataData.h"

namespace reelkit {

namespace {

/// The library, or the reason it is missing as a still-image error.
const HeifLibrary& heif(StillImageError::Kind kind = StillImageError::Kind::cannotDecode) {
    try {
        return HeifLibrary::get();
    } catch (const std::runtime_error& error) {
        // The library's own message is passed on, so the reason for the failed load reaches the
        // caller. Reading uses the default kind; encode() asks for cannotWrite.
        throw StillImageError(kind, error.what());
    }
}

// The deleters keep no state and look the library up at each release. A unique_ptr calls its
// deleter only for a non-null pointer, and such a pointer can only have come from a library that
// is already open.
struct FreeContext {
    void operator()(heif_context* context) const { HeifLibrary::get().context_free(context); }
};
struct ReleaseHandle {
    void operator()(heif_image_handle* handle) const { HeifLibrary::get().image_handle_release(handle); }
};
struct ReleaseImage {
    void operator()(heif_image* image) const { HeifLibrary::get().image_release(image); }
};
struct ReleaseEncoder {
    void operator()(heif_encoder* encoder) const { HeifLibrary::get().encoder_release(encoder); }
};
using Context = std::unique_ptr<heif_context, FreeContext>;
using Handle = std::unique_ptr<heif_image_handle, ReleaseHandle>;
using Image = std::unique_ptr<heif_image, ReleaseImage>;

// fmt cannot format a null C string, so an error without a message is shown with empty brackets.
[[noreturn]] void failDecode(const heif_error& error) {
    throw StillImageError(StillImageError::Kind::cannotDecode,
                          fmt::format("the HEIF image cannot be decoded ({})", error.message ? error.message : ""));
}

[[noreturn]] void failEncode(const heif_error& error) {
    throw StillImageError(StillImageError::Kind::cannotWrite,
                          fmt::format("the HEIF image cannot be encoded ({})", error.message ? error.message : ""));
}

// Members are destroyed in reverse order of declaration, so the handle is released before the
// context it was taken from. Keep the context first.
struct Opened {
    Context context;
    Handle handle;
};

// Parses the container only; nothing is decoded. The bytes must outlive the
// context (libheif reads from them without copying). Nothing, as for a
// container that does not read, when libheif cannot be opened: sizes and
// metadata are then unknown, and decoding says why.
std::optional<Opened> open(const QByteArray& bytes) {
    if (!HeifLibrary::find()) return std::nullopt;
    Opened opened;
    opened.context.reset(heif().context_alloc());
    if (!opened.context) return std::nullopt;
    if (heif().context_read_from_memory_without_copy(opened.context.get(), bytes.constData(),
                                                   static_cast<std::size_t>(bytes.size()), nullptr)
            .code != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* handle = nullptr;
    if (heif().context_get_primary_image_handle(opened.context.get(), &handle).code != heif_error_Ok)
        return std::nullopt;
    // Ownership is taken only after the call has succeeded; the early returns above have no handle
    // to release.
    opened.handle.reset(handle);
    return opened;
}

// Returns the first block of the given item type that can be read, or an empty vector. With a null
// contentType the type alone decides, as for Exif; "mime" items can hold other things than XMP, so
// those are told apart by content type. A block that fails to read is passed over and the next one
// tried.
std::vector<std::uint8_t> metadataBlock(const heif_image_handle* handle, const char* type,
                                        const char* contentType) {
    const int count = heif().image_handle_get_number_of_metadata_blocks(handle, type);
    if (count <= 0) return {};
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif().image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
    for (const heif_item_id id : ids) {
        if (contentType && std::strcmp(heif().image_handle_get_metadata_content_type(handle, id), contentType) != 0)
            continue;
        std::vector<std::uint8_t> data(heif().image_handle_get_metadata_size(handle, id));
        if (heif().image_handle_get_metadata(handle, id, data.data()).code == heif_error_Ok) return data;
    }
    return {};
}

// A 10- or 12-bit sample in a 16-bit word, spread over the whole 16 bits.
std::uint16_t widen(std::uint16_t value, int bits) {
    // A 16-bit sample already has the full range, and zero or less is no usable depth, so both
    // pass unchanged.
    if (bits >= 16 || bits <= 0) return value;
    // The top bits are repeated in the gap the shift leaves, so that white stays white: at 10
    // bits, 1023 becomes (1023 << 6) | (1023 >> 4) = 65472 + 63 = 65535, where the shift alone
    // would stop at 65472. At 12 bits the shifts are 4 and 8.
    return static_cast<std::uint16_t>((value << (16 - bits)) | (value >> (2 * bits - 16 > 0 ? 2 * bits - 16 : 0)));
}

class HeifStillCodec final : public StillImageCodec {
public:
    bool recognises(const QByteArray& bytes) const override {
        const auto* library = HeifLibrary::find();
        // Without libheif a file-type box still tells the container apart,
        // so that decoding it names the missing library, not the format.
        if (!library) return bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp";
        // The file type stands at the very start, so at most 64 bytes are handed over, which also
        // keeps the length within an int.
        const auto result = library->check_filetype(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                    static_cast<int>(std::min<qsizetype>(bytes.size(), 64)));
        // A HEIF kind that this libheif does not support is still claimed here, so that the
        // failure comes from decoding it.
        return result == heif_filetype_yes_supported || result == heif_filetype_yes_unsupported;
    }

    // Takes the size from the image handle, so no pixels are decoded. An absent library, an
    // unreadable container or a side below 1 gives nothing instead of an exception.
    std::optional<QSize> pixelSize(const QByteArray& bytes) const override {
        auto opened = open(bytes);
        if (!opened) return std::nullopt;
        const int width = heif().image_handle_get_width(opened->handle.get());
        const int height = heif().image_handle_get_height(opened->handle.get());
        if (width < 1 || height < 1) return std::nullopt;
        return QSize(width, height);
    }

    QImage decode(const QByteArray& bytes) const override {
        // Called for its exception alone: open() gives nothing when libheif is absent, and that
        // would be reported below as an unreadable container.
        heif();
        auto opened = open(bytes);
        if (!opened)
            throw StillImageError(StillImageError::Kind::cannotDecode, "the HEIF container cannot be read");
        heif_image_handle* handle = opened->handle.get();
        const int width = heif().image_handle_get_width(handle);
        const int height = heif().image_handle_get_height(handle);
        // The limit is tested on the size the container declares, before decode_image() spends
        // memory and time on the pixels.
        if (!StillImageLimits::allows(width, height))
            throw StillImageError(StillImageError::Kind::tooLarge, StillImageLimits::refusal(width, height));
        const bool deep = heif().image_handle_get_luma_bits_per_pixel(handle) > 8;
        const bool alpha = heif().image_handle_has_alpha_channel(handle) != 0;
        // Asking for interleaved RGB leaves the colour conversion to libheif and gives a single
        // plane to copy. Deep samples are requested as little-endian because the loop below reads
        // them through a uint16_t pointer, which matches a little-endian host.
        const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                        : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
        heif_image* raw = nullptr;
        const heif_error error = heif().decode_image(handle, &raw, heif_colorspace_RGB, chroma, nullptr);
        if (error.code != heif_error_Ok) failDecode(error);
        Image image(raw);
        int stride = 0;
        const std::uint8_t* plane = heif().image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        if (!plane) throw StillImageError(StillImageError::Kind::cannotDecode, "the HEIF image has no pixels");
        // From here on the decoded picture's own size counts, since the plane is laid out by it.
        const int w = heif().image_get_width(image.get(), heif_channel_interleaved);
        const int h = heif().image_get_height(image.get(), heif_channel_interleaved);

        QImage out;
        if (!deep) {
            // The view only wraps libheif's memory, and it needs the stride because rows can be
            // padded. The copy has to be made while `image` is still alive.
            const QImage view(plane, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
            out = view.copy(); // the pixels belong to libheif
        } else {
            const int bits = heif().image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
            // An opaque deep picture goes into RGBX64, which has four samples to a pixel where
            // libheif delivers three. Pixel 2 is therefore read from samples 6 to 8 and written to
            // samples 8 to 10.
            out = QImage(w, h, alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
            if (out.isNull()) throw StillImageError(StillImageError::Kind::cannotDecode, "out of memory");
            const int channels = alpha ? 4 : 3;
            for (int y = 0; y < h; ++y) {
                const auto* in = reinterpret_cast<const std::uint16_t*>(plane + static_cast<std::ptrdiff_t>(y) * stride);
                auto* line = reinterpret_cast<std::uint16_t*>(out.scanLine(y));
                for (int x = 0; x < w; ++x) {
                    for (int c = 0; c < 3; ++c) line[4 * x + c] = widen(in[channels * x + c], bits);
                    // Qt expects the unused fourth sample of RGBX64 to be at full value.
                    line[4 * x + 3] = alpha ? widen(in[channels * x + 3], bits) : 0xFFFF;
                }
            }
        }
        // Catches a copy() that could not allocate; the deep branch had to check earlier, before
        // writing into its rows.
        if (out.isNull()) throw StillImageError(StillImageError::Kind::cannotDecode, "out of memory");
        const std::size_t iccSize = heif().image_handle_get_raw_color_profile_size(handle);
        // The profile is optional: when it cannot be fetched, the picture is returned without one.
        if (iccSize > 0) {
            QByteArray icc(static_cast<qsizetype>(iccSize), '\0');
            if (heif().image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
                out.setColorSpace(QColorSpace::fromIccProfile(icc));
        }
        return out;
    }

    StillImageMetadata metadata(const QByteArray& bytes) const override {
        // Opened first: a missing module is said, not taken for a still
        // without metadata.
        detail::metadataModule(StillImageError::Kind::cannotDecode);
        auto opened = open(bytes);
        if (!opened) return {};
        auto exif = metadataBlock(opened->handle.get(), "Exif", nullptr);
        // The block starts with the offset of the TIFF header inside it.
        if (exif.size() > 4) {
            const std::size_t offset = (std::size_t{exif[0]} << 24) | (std::size_t{exif[1]} << 16) |
                                       (std::size_t{exif[2]} << 8) | exif[3];
            // The offset counts from the byte after the four-byte field. With an offset of 6, 4 +
            // 6 = 10 bytes are removed and the block then starts at the TIFF header. An offset
            // that points past the data drops the Exif block, while XMP is still read.
            if (offset < exif.size() - 4)
                exif.erase(exif.begin(), exif.begin() + 4 + static_cast<std::ptrdiff_t>(offset));
            else
                exif.clear();
        } else {
            exif.clear();
        }
        const auto xmp = metadataBlock(opened->handle.get(), "mime", "application/rdf+xml");
        return detail::readMetadataBlocks(exif, xmp);
    }

    std::string encode(const QImage& source, const StillWriteOptions& options) const override {
        const bool alpha = source.hasAlphaChannel();
        // Deep stills (a 10-bit HEIC that was only cropped, say) keep their
        // depth: written at 10 bits, the depth HEIC viewers read.
        const bool deep = source.depth() == 64;
        // The many QImage formats are brought down to four, all in R, G, B, A order with straight
        // alpha, so the row loop needs only a deep and an 8-bit case.
        const QImage image = source.convertToFormat(
            deep ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                 : (alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888));
        if (image.isNull()) throw StillImageError(StillImageError::Kind::cannotWrite, "out of memory");
        // Must come before the other library calls: they use the default kind and would report a
        // missing library as cannotDecode.
        heif(StillImageError::Kind::cannotWrite);
        Context context(heif().context_alloc());
        heif_encoder* rawEncoder = nullptr;
        heif_error error = heif().context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
        if (error.code != heif_error_Ok) failEncode(error);
        std::unique_ptr<heif_encoder, ReleaseEncoder> encoder(rawEncoder);
        // Options give the quality from 0 to 1, libheif takes 0 to 100; an unset value becomes 92.
        // Rounding matters because 0.29 * 100 falls just below 29 in floating point and a plain
        // cast would give 28.
        heif().encoder_set_lossy_quality(encoder.get(),
                                       static_cast<int>(std::lround(std::clamp(options.quality.value_or(0.92), 0.0, 1.0) * 100)));

        const heif_chroma chroma =
            deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_BE : heif_chroma_interleaved_RRGGBB_BE)
                 : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
        heif_image* raw = nullptr;
        error = heif().image_create(image.width(), image.height(), heif_colorspace_RGB, chroma, &raw);
        if (error.code != heif_error_Ok) failEncode(error);
        Image picture(raw);
        error = heif().image_add_plane(picture.get(), heif_channel_interleaved, image.width(),
                                     image.height(), deep ? 10 : 8);
        if (error.code != heif_error_Ok) failEncode(error);
        int stride = 0;
        std::uint8_t* plane = heif().image_get_plane(picture.get(), heif_channel_interleaved, &stride);
        if (!plane) throw StillImageError(StillImageError::Kind::cannotWrite, "out of memory");
        const int channels = alpha ? 4 : 3;
        for (int y = 0; y < image.height(); ++y) {
            std::uint8_t* to = plane + static_cast<std::ptrdiff_t>(y) * stride;
            if (!deep) {
                // Only the pixel bytes are copied, not whole rows, as the two sides can pad their
                // rows differently.
                std::memcpy(to, image.constScanLine(y),
                            static_cast<std::size_t>(image.width()) * channels);
                continue;
            }
            // RGBX64 rows keep four samples per pixel even without alpha, hence 4 * x when reading
            // and channels * x when writing.
            const auto* in = reinterpret_cast<const std::uint16_t*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                for (int c = 0; c < channels; ++c) {
                    // 16 bits to 10, rounded; stored big-endian.
                    const auto value = static_cast<std::uint16_t>(
                        (std::uint32_t{in[4 * x + c]} * 1023 + 32767) / 65535);
                    // The scaling above turns 65535 into 1023 and 32768 into 512, which is stored
                    // as the bytes 2 and 0. Writing single bytes gives this order on any host.
                    to[2 * (channels * x + c)] = static_cast<std::uint8_t>(value >> 8);
                    to[2 * (channels * x + c) + 1] = static_cast<std::uint8_t>(value & 0xFF);
                }
        }
        // Has to be set before the picture is encoded, because the encoder takes the profile from
        // the picture.
        const QByteArray icc = source.colorSpace().isValid() ? source.colorSpace().iccProfile() : QByteArray();
        if (!icc.isEmpty())
            heif().image_set_raw_color_profile(picture.get(), "prof", icc.constData(), static_cast<std::size_t>(icc.size()));

        heif_image_handle* rawHandle = nullptr;
        error = heif().context_encode_image(context.get(), picture.get(), encoder.get(), nullptr, &rawHandle);
        if (error.code != heif_error_Ok) failEncode(error);
        Handle handle(rawHandle);

        // Metadata goes in between encoding and writing: it is attached to the handle that
        // encoding returned, and must be in the context before context_write().
        if (const auto* data = options.metadata.data()) {
            const auto out = detail::metadataForOutput(*data, image.size(), StillImageType::heif);
            const auto [exif, xmp] = detail::heifMetadataBlocks(*out);
            if (!exif.empty())
                heif().context_add_exif_metadata(context.get(), handle.get(), exif.data(),
                                                 static_cast<int>(exif.size()));
            if (!xmp.empty())
                heif().context_add_XMP_metadata(context.get(), handle.get(), xmp.data(),
                                                static_cast<int>(xmp.size()));
        }

        std::string bytes;
        heif_writer writer{};
        writer.writer_api_version = 1;
        // The address of `bytes` comes back as `target`. The lambda captures nothing, so it
        // converts to the plain function pointer libheif wants, and appending lets the data arrive
        // in more than one piece.
        writer.write = [](heif_context*, const void* data, std::size_t size, void* target) {
            static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
            return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
        };
        error = heif().context_write(context.get(), &writer, &bytes);
        if (error.code != heif_error_Ok) failEncode(error);
        return bytes;
    }
};

} // namespace

const StillImageCodec& stillHeifCodec() {
    // Made on the first call and then shared. Creating it does not open libheif; that waits until
    // a picture is handled.
    static const HeifStillCodec codec;
    return codec;
}

} // namespace reelkit
