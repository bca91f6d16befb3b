#include "platform/TiffLibrary.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <type_traits>

namespace reelkit {
namespace {

struct LoadedTiff {
    TiffLibrary library;
    std::string error;
    bool ok = false;
};

const LoadedTiff& loadedTiff() {
    static const LoadedTiff result = [] {
        LoadedTiff out;
        void* handle = ::dlopen("libtiff.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = ::dlerror();
            out.error = reason ? reason : "libtiff.so.6 was not found";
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
        bind(l.GetField, "TIFFGetField");
        bind(l.GetFieldDefaulted, "TIFFGetFieldDefaulted");
        bind(l.ReadScanline, "TIFFReadScanline");
        bind(l.IsTiled, "TIFFIsTiled");
        bind(l.ReadTile, "TIFFReadTile");
        bind(l.RGBAImageOK, "TIFFRGBAImageOK");
        bind(l.RGBAImageGet, "TIFFRGBAImageGet");
        bind(l.RGBAImageEnd, "TIFFRGBAImageEnd");
        bind(l.RGBAImageBegin, "TIFFRGBAImageBegin");
        bind(l.OpenOptionsSetWarningHandlerExtR, "TIFFOpenOptionsSetWarningHandlerExtR");
        bind(l.OpenOptionsSetErrorHandlerExtR, "TIFFOpenOptionsSetErrorHandlerExtR");
        bind(l.OpenOptionsFree, "TIFFOpenOptionsFree");
        bind(l.OpenOptionsAlloc, "TIFFOpenOptionsAlloc");
        bind(l.NumberOfTiles, "TIFFNumberOfTiles");
        bind(l.NumberOfStrips, "TIFFNumberOfStrips");
        bind(l.IsCODECConfigured, "TIFFIsCODECConfigured");
        bind(l.Close, "TIFFClose");
        bind(l.ClientOpenExt, "TIFFClientOpenExt");
        bind(l.TileRowSize64, "TIFFTileRowSize64");
        bind(l.TileSize64, "TIFFTileSize64");
        bind(l.ScanlineSize64, "TIFFScanlineSize64");
        out.ok = complete;
        return out;
    }();
    return result;
}

} // namespace

const TiffLibrary* TiffLibrary::find() {
    const auto& result = loadedTiff();
    return result.ok ? &result.library : nullptr;
}

const TiffLibrary& TiffLibrary::get() {
    const auto& result = loadedTiff();
    if (!result.ok)
        throw std::runtime_error("TIFF pictures cannot be read: libtiff could not be loaded (" +
                                 result.error + ").");
    return result.library;
}

} // namespace reelkit
