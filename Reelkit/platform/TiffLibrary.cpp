#include "platform/TiffLibrary.h"

#include "platform/SharedLibrary.h"

#include <stdexcept>
#include <string>

namespace reelkit {
namespace {

struct LoadedTiff {
    TiffLibrary library;
    std::string error; // empty when every function was found
};

const LoadedTiff& loadedTiff() {
    static const LoadedTiff result = [] {
        LoadedTiff out;
        SharedLibrary library("libtiff.so.6");
        auto& l = out.library;
        library.bind(l.GetField, "TIFFGetField");
        library.bind(l.GetFieldDefaulted, "TIFFGetFieldDefaulted");
        library.bind(l.ReadScanline, "TIFFReadScanline");
        library.bind(l.IsTiled, "TIFFIsTiled");
        library.bind(l.ReadTile, "TIFFReadTile");
        library.bind(l.RGBAImageOK, "TIFFRGBAImageOK");
        library.bind(l.RGBAImageGet, "TIFFRGBAImageGet");
        library.bind(l.RGBAImageEnd, "TIFFRGBAImageEnd");
        library.bind(l.RGBAImageBegin, "TIFFRGBAImageBegin");
        library.bind(l.OpenOptionsSetWarningHandlerExtR, "TIFFOpenOptionsSetWarningHandlerExtR");
        library.bind(l.OpenOptionsSetErrorHandlerExtR, "TIFFOpenOptionsSetErrorHandlerExtR");
        library.bind(l.OpenOptionsFree, "TIFFOpenOptionsFree");
        library.bind(l.OpenOptionsAlloc, "TIFFOpenOptionsAlloc");
        library.bind(l.NumberOfTiles, "TIFFNumberOfTiles");
        library.bind(l.NumberOfStrips, "TIFFNumberOfStrips");
        library.bind(l.IsCODECConfigured, "TIFFIsCODECConfigured");
        library.bind(l.Close, "TIFFClose");
        library.bind(l.ClientOpenExt, "TIFFClientOpenExt");
        library.bind(l.TileRowSize64, "TIFFTileRowSize64");
        library.bind(l.TileSize64, "TIFFTileSize64");
        library.bind(l.ScanlineSize64, "TIFFScanlineSize64");
        out.error = library.error();
        return out;
    }();
    return result;
}

} // namespace

const TiffLibrary* TiffLibrary::find() {
    const auto& result = loadedTiff();
    return result.error.empty() ? &result.library : nullptr;
}

const TiffLibrary& TiffLibrary::get() {
    const auto& result = loadedTiff();
    if (!result.error.empty())
        throw std::runtime_error("TIFF pictures cannot be read: libtiff could not be loaded (" +
                                 result.error + ").");
    return result.library;
}

} // namespace reelkit
