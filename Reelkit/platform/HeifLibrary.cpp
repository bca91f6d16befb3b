#include "platform/HeifLibrary.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace reelkit {
namespace {

struct Loaded {
    HeifLibrary library;
    std::string error;
    bool ok = false;
};

const Loaded& loaded() {
    static const Loaded result = [] {
        Loaded out;
        void* handle = ::dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = ::dlerror();
            out.error = reason ? reason : "libheif.so.1 was not found";
            return out;
        }
        bool complete = true;
        auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                ::dlsym(handle, name));
            if (!function && complete) {
                complete = false;
                out.error = std::string("it has no ") + name;
            }
        };
        auto& l = out.library;
        bind(l.check_filetype, "heif_check_filetype");
        bind(l.context_alloc, "heif_context_alloc");
        bind(l.context_free, "heif_context_free");
        bind(l.context_read_from_memory_without_copy, "heif_context_read_from_memory_without_copy");
        bind(l.context_get_primary_image_handle, "heif_context_get_primary_image_handle");
        bind(l.context_get_encoder_for_format, "heif_context_get_encoder_for_format");
        bind(l.context_encode_image, "heif_context_encode_image");
        bind(l.context_add_exif_metadata, "heif_context_add_exif_metadata");
        bind(l.context_add_XMP_metadata, "heif_context_add_XMP_metadata");
        bind(l.context_write, "heif_context_write");
        bind(l.image_handle_release, "heif_image_handle_release");
        bind(l.image_handle_get_width, "heif_image_handle_get_width");
        bind(l.image_handle_get_height, "heif_image_handle_get_height");
        bind(l.image_handle_get_luma_bits_per_pixel, "heif_image_handle_get_luma_bits_per_pixel");
        bind(l.image_handle_has_alpha_channel, "heif_image_handle_has_alpha_channel");
        bind(l.image_handle_get_raw_color_profile_size,
             "heif_image_handle_get_raw_color_profile_size");
        bind(l.image_handle_get_raw_color_profile, "heif_image_handle_get_raw_color_profile");
        bind(l.image_handle_get_number_of_metadata_blocks,
             "heif_image_handle_get_number_of_metadata_blocks");
        bind(l.image_handle_get_list_of_metadata_block_IDs,
             "heif_image_handle_get_list_of_metadata_block_IDs");
        bind(l.image_handle_get_metadata_content_type,
             "heif_image_handle_get_metadata_content_type");
        bind(l.image_handle_get_metadata_size, "heif_image_handle_get_metadata_size");
        bind(l.image_handle_get_metadata, "heif_image_handle_get_metadata");
        bind(l.decode_image, "heif_decode_image");
        bind(l.image_create, "heif_image_create");
        bind(l.image_release, "heif_image_release");
        bind(l.image_add_plane, "heif_image_add_plane");
        bind(l.image_get_plane, "heif_image_get_plane");
        bind(l.image_get_plane_readonly, "heif_image_get_plane_readonly");
        bind(l.image_get_width, "heif_image_get_width");
        bind(l.image_get_height, "heif_image_get_height");
        bind(l.image_get_bits_per_pixel_range, "heif_image_get_bits_per_pixel_range");
        bind(l.image_set_raw_color_profile, "heif_image_set_raw_color_profile");
        bind(l.encoder_release, "heif_encoder_release");
        bind(l.encoder_set_lossy_quality, "heif_encoder_set_lossy_quality");
        out.ok = complete;
        return out;
    }();
    return result;
}

} // namespace

const HeifLibrary* HeifLibrary::find() {
    const auto& result = loaded();
    return result.ok ? &result.library : nullptr;
}

const HeifLibrary& HeifLibrary::get() {
    const auto& result = loaded();
    if (!result.ok)
        throw std::runtime_error(
            "HEIC and HEIF pictures cannot be read or written: libheif could not be loaded (" +
            result.error + ").");
    return result.library;
}

} // namespace reelkit
