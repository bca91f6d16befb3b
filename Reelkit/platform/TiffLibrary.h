#pragma once

#include <tiffio.h>

namespace reelkit {

/// libtiff, opened the first time a TIFF is read: it and the codecs it
/// brings (JPEG, WebP, LZMA, ZSTD, JBIG, LERC) are not loaded each time the
/// program starts. Each member is libtiff's function of the same name
/// without its "TIFF" prefix.
struct TiffLibrary {
    decltype(&::TIFFGetField) GetField = nullptr;
    decltype(&::TIFFGetFieldDefaulted) GetFieldDefaulted = nullptr;
    decltype(&::TIFFReadScanline) ReadScanline = nullptr;
    decltype(&::TIFFIsTiled) IsTiled = nullptr;
    decltype(&::TIFFReadTile) ReadTile = nullptr;
    decltype(&::TIFFRGBAImageOK) RGBAImageOK = nullptr;
    decltype(&::TIFFRGBAImageGet) RGBAImageGet = nullptr;
    decltype(&::TIFFRGBAImageEnd) RGBAImageEnd = nullptr;
    decltype(&::TIFFRGBAImageBegin) RGBAImageBegin = nullptr;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) OpenOptionsSetWarningHandlerExtR = nullptr;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) OpenOptionsSetErrorHandlerExtR = nullptr;
    decltype(&::TIFFOpenOptionsFree) OpenOptionsFree = nullptr;
    decltype(&::TIFFOpenOptionsAlloc) OpenOptionsAlloc = nullptr;
    decltype(&::TIFFNumberOfTiles) NumberOfTiles = nullptr;
    decltype(&::TIFFNumberOfStrips) NumberOfStrips = nullptr;
    decltype(&::TIFFIsCODECConfigured) IsCODECConfigured = nullptr;
    decltype(&::TIFFClose) Close = nullptr;
    decltype(&::TIFFClientOpenExt) ClientOpenExt = nullptr;
    decltype(&::TIFFTileRowSize64) TileRowSize64 = nullptr;
    decltype(&::TIFFTileSize64) TileSize64 = nullptr;
    decltype(&::TIFFScanlineSize64) ScanlineSize64 = nullptr;

    /// The library, opened on the first call.
    /// @throws std::runtime_error "TIFF pictures cannot be read: libtiff
    ///         could not be loaded (REASON)."
    static const TiffLibrary& get();
    /// Null instead of the exception.
    static const TiffLibrary* find();
};

} // namespace reelkit
