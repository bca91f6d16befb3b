/*
 * Binds the libheif functions at run time, so the program starts without the library and learns on
 * first use whether it is there. Both ways in share one result, built once per process: find()
 * answers with null when something is lacking, for callers that can do without, and get() throws
 * with the reason.
 */
#include "platform/HeifLibrary.h"

#include "platform/SharedLibrary.h"

#include <stdexcept>
#include <string>

namespace reelkit {
namespace {

// The table counts as usable only as a whole: one message covers all functions, and both accessors
// test it before they give the table out.
struct Loaded {
    HeifLibrary library;
    std::string error; // empty when every function was found
};

// The static is filled by the first caller, while other threads that arrive meanwhile wait for it.
// A failure is kept as well, so a library installed later is not noticed until the process starts
// again.
const Loaded& loaded() {
    static const Loaded result = [] {
        Loaded out;
        // The name carries the major version of the binary interface, so a libheif with another
        // one is not picked up.
        SharedLibrary library("libheif.so.1");
        auto& l = out.library;
        library.bind(l.check_filetype, "heif_check_filetype");
        library.bind(l.context_alloc, "heif_context_alloc");
        library.bind(l.context_free, "heif_context_free");
        library.bind(l.context_read_from_memory_without_copy,
                     "heif_context_read_from_memory_without_copy");
        library.bind(l.context_get_primary_image_handle, "heif_context_get_primary_image_handle");
        library.bind(l.context_get_encoder_for_format, "heif_context_get_encoder_for_format");
        library.bind(l.context_encode_image, "heif_context_encode_image");
        library.bind(l.context_add_exif_metadata, "heif_context_add_exif_metadata");
        library.bind(l.context_add_XMP_metadata, "heif_context_add_XMP_metadata");
        library.bind(l.context_write, "heif_context_write");
        library.bind(l.image_handle_release, "heif_image_handle_release");
        library.bind(l.image_handle_get_width, "heif_image_handle_get_width");
        library.bind(l.image_handle_get_height, "heif_image_handle_get_height");
        library.bind(l.image_handle_get_luma_bits_per_pixel,
                     "heif_image_handle_get_luma_bits_per_pixel");
        library.bind(l.image_handle_has_alpha_channel, "heif_image_handle_has_alpha_channel");
        library.bind(l.image_handle_get_raw_color_profile_size,
                     "heif_image_handle_get_raw_color_profile_size");
        library.bind(l.image_handle_get_raw_color_profile,
                     "heif_image_handle_get_raw_color_profile");
        library.bind(l.image_handle_get_number_of_metadata_blocks,
                     "heif_image_handle_get_number_of_metadata_blocks");
        library.bind(l.image_handle_get_list_of_metadata_block_IDs,
                     "heif_image_handle_get_list_of_metadata_block_IDs");
        library.bind(l.image_handle_get_metadata_content_type,
                     "heif_image_handle_get_metadata_content_type");
        library.bind(l.image_handle_get_metadata_size, "heif_image_handle_get_metadata_size");
        library.bind(l.image_handle_get_metadata, "heif_image_handle_get_metadata");
        library.bind(l.decode_image, "heif_decode_image");
        library.bind(l.image_create, "heif_image_create");
        library.bind(l.image_release, "heif_image_release");
        library.bind(l.image_add_plane, "heif_image_add_plane");
        library.bind(l.image_get_plane, "heif_image_get_plane");
        library.bind(l.image_get_plane_readonly, "heif_image_get_plane_readonly");
        library.bind(l.image_get_width, "heif_image_get_width");
        library.bind(l.image_get_height, "heif_image_get_height");
        library.bind(l.image_get_bits_per_pixel_range, "heif_image_get_bits_per_pixel_range");
        library.bind(l.image_set_raw_color_profile, "heif_image_set_raw_color_profile");
        library.bind(l.encoder_release, "heif_encoder_release");
        library.bind(l.encoder_set_lossy_quality, "heif_encoder_set_lossy_quality");
        // Read after the last bind so that it covers the whole list; a function added to the table
        // needs its bind above this line.
        out.error = library.error();
        return out;
    }();
    return result;
}

} // namespace

// The pointer leads into the static result, so callers may keep it and must not free it.
const HeifLibrary* HeifLibrary::find() {
    const auto& result = loaded();
    return result.error.empty() ? &result.library : nullptr;
}

const HeifLibrary& HeifLibrary::get() {
    const auto& result = loaded();
    // The message is a full sentence with the loader's reason in brackets. Each call throws anew,
    // as the kept error does not change.
    if (!result.error.empty())
        throw std::runtime_error(
            "HEIC and HEIF pictures cannot be read or written: libheif could not be loaded (" +
            result.error + ").");
    return result.library;
}

} // namespace reelkit
