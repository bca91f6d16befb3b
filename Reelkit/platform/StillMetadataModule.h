#pragma once

// The boundary between the still-image code and the module that holds the
// metadata library (EXIF, XMP, IPTC). The module is opened the first time a
// still is read or written, so the library, its relocations and its tag
// tables cost the program's start nothing. Only plain types cross: bytes in
// and out, and an opaque handle for the metadata carried from a source to
// its outputs. No exception leaves the module; failures come back as a
// status and a sentence.

#include <cstddef>
#include <cstdint>

extern "C" {

/// The metadata read from one still (EXIF, XMP and IPTC together).
struct ReelkitStillMetadata;

/// Bytes made by the module; handed back through release_bytes.
struct ReelkitStillMetadataBytes {
    char* data;
    std::size_t size;
};

/// Text given as bytes and a length; data is null when there is none.
struct ReelkitStillMetadataText {
    const char* data;
    std::size_t size;
};

/// Tags to change, as StillMetadataEdits says.
struct ReelkitStillMetadataEdits {
    ReelkitStillMetadataText userComment;
    ReelkitStillMetadataText imageDescription;
    /// 0 to 65535, or -1 to leave the tag as it is.
    std::int32_t exifColorSpace;
};

/// The file types, numbered as StillImageType.
enum : std::int32_t {
    reelkitStillMetadataJpeg = 0,
    reelkitStillMetadataPng = 1,
    reelkitStillMetadataTiff = 2,
    reelkitStillMetadataHeif = 3,
};

/// Room for a failure's sentence, ending in a NUL.
constexpr std::size_t reelkitStillMetadataErrorSize = 512;

/// Raised whenever a member is added, moved or changes meaning: a module left
/// over from another build is refused instead of called wrongly.
constexpr std::uint32_t reelkitStillMetadataVersion = 1;

struct ReelkitStillMetadataFunctions {
    std::uint32_t version;

    /// The metadata of a JPEG, PNG or TIFF (whole, or the part of it that
    /// holds the metadata); null when there is none or it cannot be parsed.
    ReelkitStillMetadata* (*read)(const char* bytes, std::size_t size);
    /// The metadata of a HEIF from its EXIF block (the TIFF header onwards)
    /// and XMP packet, either may be empty; null as for read.
    ReelkitStillMetadata* (*readBlocks)(const char* exif, std::size_t exifSize, const char* xmp,
                                        std::size_t xmpSize);
    void (*destroy)(ReelkitStillMetadata* metadata);
    /// 1 when it holds no tag at all.
    int (*isEmpty)(const ReelkitStillMetadata* metadata);
    /// The stored EXIF orientation, 1 to 8; 0 without a valid one.
    int (*orientation)(const ReelkitStillMetadata* metadata);
    /// The embedded ICC profile of a JPEG, PNG or TIFF into `profile`: 1
    /// when there is one, else 0 with nothing to release.
    int (*iccProfile)(const char* bytes, std::size_t size, ReelkitStillMetadataBytes* profile);
    /// A copy of `source` (null: nothing) with `edits` applied; null on
    /// failure with the reason in `error`.
    ReelkitStillMetadata* (*edited)(const ReelkitStillMetadata* source,
                                    const ReelkitStillMetadataEdits* edits, char* error);
    /// What a new file of `type` and this size may carry: the source's
    /// metadata less thumbnails and layout tags, the pixel dimensions set
    /// and any orientation upright. Null on failure, reason in `error`.
    ReelkitStillMetadata* (*forOutput)(const ReelkitStillMetadata* source, std::int32_t width,
                                       std::int32_t height, std::int32_t type, char* error);
    /// `encoded` (JPEG, PNG or TIFF of `type`) with `metadata` (made by
    /// forOutput) written in, into `out`. 0 on success; else the reason in
    /// `error` and nothing to release.
    int (*writeInto)(const char* encoded, std::size_t size, std::int32_t type,
                     const ReelkitStillMetadata* metadata, ReelkitStillMetadataBytes* out,
                     char* error);
    /// The EXIF (TIFF structure, little-endian) and the XMP packet for a
    /// HEIF; either comes back empty when absent or not encodable.
    void (*heifBlocks)(const ReelkitStillMetadata* metadata, ReelkitStillMetadataBytes* exif,
                       ReelkitStillMetadataBytes* xmp);
    /// The metadata as a TIFF of its own in the machine's byte order:
    /// header, first directory and the directories it points to. 0 on
    /// success (empty when there is nothing to write); else the reason in
    /// `error`.
    int (*tiffBlock)(const ReelkitStillMetadata* metadata, ReelkitStillMetadataBytes* out,
                     char* error);
    void (*releaseBytes)(ReelkitStillMetadataBytes* bytes);
};

/// The module's one entry point.
const ReelkitStillMetadataFunctions* reelkit_still_metadata_functions();
}

/// The entry point's name, for dlsym.
#define REELKIT_STILL_METADATA_ENTRY "reelkit_still_metadata_functions"
