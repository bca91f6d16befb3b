#pragma once

#include <libheif/heif.h>

namespace reelkit {

/// libheif, opened the first time a HEIC or HEIF picture is looked at: the
/// codecs it brings (x265, libde265, dav1d, aom) are not loaded each time
/// the program starts. Each member is libheif's function of the same name
/// without its "heif_" prefix.
struct HeifLibrary {
    decltype(&::heif_check_filetype) check_filetype = nullptr;
    decltype(&::heif_context_alloc) context_alloc = nullptr;
    decltype(&::heif_context_free) context_free = nullptr;
    decltype(&::heif_context_read_from_memory_without_copy) context_read_from_memory_without_copy =
        nullptr;
    decltype(&::heif_context_get_primary_image_handle) context_get_primary_image_handle = nullptr;
    decltype(&::heif_context_get_encoder_for_format) context_get_encoder_for_format = nullptr;
    decltype(&::heif_context_encode_image) context_encode_image = nullptr;
    decltype(&::heif_context_add_exif_metadata) context_add_exif_metadata = nullptr;
    decltype(&::heif_context_add_XMP_metadata) context_add_XMP_metadata = nullptr;
    decltype(&::heif_context_write) context_write = nullptr;
    decltype(&::heif_image_handle_release) image_handle_release = nullptr;
    decltype(&::heif_image_handle_get_width) image_handle_get_width = nullptr;
    decltype(&::heif_image_handle_get_height) image_handle_get_height = nullptr;
    decltype(&::heif_image_handle_get_luma_bits_per_pixel) image_handle_get_luma_bits_per_pixel =
        nullptr;
    decltype(&::heif_image_handle_has_alpha_channel) image_handle_has_alpha_channel = nullptr;
    decltype(&::heif_image_handle_get_raw_color_profile_size)
        image_handle_get_raw_color_profile_size = nullptr;
    decltype(&::heif_image_handle_get_raw_color_profile) image_handle_get_raw_color_profile =
        nullptr;
    decltype(&::heif_image_handle_get_number_of_metadata_blocks)
        image_handle_get_number_of_metadata_blocks = nullptr;
    decltype(&::heif_image_handle_get_list_of_metadata_block_IDs)
        image_handle_get_list_of_metadata_block_IDs = nullptr;
    decltype(&::heif_image_handle_get_metadata_content_type)
        image_handle_get_metadata_content_type = nullptr;
    decltype(&::heif_image_handle_get_metadata_size) image_handle_get_metadata_size = nullptr;
    decltype(&::heif_image_handle_get_metadata) image_handle_get_metadata = nullptr;
    decltype(&::heif_decode_image) decode_image = nullptr;
    decltype(&::heif_image_create) image_create = nullptr;
    decltype(&::heif_image_release) image_release = nullptr;
    decltype(&::heif_image_add_plane) image_add_plane = nullptr;
    decltype(&::heif_image_get_plane) image_get_plane = nullptr;
    decltype(&::heif_image_get_plane_readonly) image_get_plane_readonly = nullptr;
    decltype(&::heif_image_get_width) image_get_width = nullptr;
    decltype(&::heif_image_get_height) image_get_height = nullptr;
    decltype(&::heif_image_get_bits_per_pixel_range) image_get_bits_per_pixel_range = nullptr;
    decltype(&::heif_image_set_raw_color_profile) image_set_raw_color_profile = nullptr;
    decltype(&::heif_encoder_release) encoder_release = nullptr;
    decltype(&::heif_encoder_set_lossy_quality) encoder_set_lossy_quality = nullptr;

    /// The library, opened on the first call.
    /// @throws std::runtime_error "HEIC and HEIF pictures cannot be read or
    ///         written: libheif could not be loaded (REASON)."
    static const HeifLibrary& get();
    /// Null instead of the exception.
    static const HeifLibrary* find();
};

} // namespace reelkit
