#include <fmt/format.h>

#include "cameras/CatalogueRows.h"
#include "cameras/MakerLists.h"

// iPhones: each lens is its own camera module, so each becomes a software
// variant whose modes follow from a few rules about what the capture apps
// record. No module's physical geometry is published.
namespace tarsil::detail {

namespace {

using C = Codec;

constexpr const char* captureProfile = "Blackmagic Camera for iOS";
constexpr const char* defaultMinimumOSVersion = "iOS 17.0+";

struct LensSpec {
    std::string id;
    std::string name;
    std::string position;
    std::optional<std::string> focalLength;
    bool isPhysical = true;
    bool openGate = false;
    bool openGateExternalRAW = false;
    bool verifiedPortraitWithoutRotation = false;
    bool deviceVerifiedRearPortrait = false;
    bool supports4K = true;
};

struct DeviceSpec {
    const char* id;
    const char* name;
    const char* token;
    const char* logName;
    std::vector<LensSpec> lenses;
    std::optional<std::string> minimumAppVersion;
    bool appleRAWReferences = false;
    std::optional<Codecs> codecs;
    std::optional<std::string> minimumOSVersion;
    std::optional<std::string> sourceNote;
};

enum Flag : unsigned { G = 1, X = 2, F = 4, R = 8, noK = 16 };

LensSpec rear(const char* id, const char* prefix, const char* focal, unsigned flags = 0) {
    return {id,
            std::string(prefix) + focal,
            "Rear",
            std::string(focal),
            true,
            (flags & G) != 0,
            (flags & X) != 0,
            (flags & F) != 0,
            (flags & R) != 0,
            (flags & noK) == 0};
}

LensSpec front(const char* id, const char* name, unsigned flags = 0) {
    return {id,
            name,
            "Front",
            std::nullopt,
            true,
            (flags & G) != 0,
            (flags & X) != 0,
            (flags & F) != 0,
            (flags & R) != 0,
            (flags & noK) == 0};
}

LensSpec cropPreset(const std::string& id, const std::string& label,
                    const std::string& focalLength) {
    return {id,     "Rear · " + label + " · " + focalLength + " (sensor crop)",
            "Rear", focalLength,
            false,  false,
            false,  false,
            false,  true};
}

constexpr const char* fusionMain = "Rear · Fusion Main · ";
constexpr const char* fusionUltraWide = "Rear · Fusion Ultra Wide · ";
constexpr const char* fusionTelephoto = "Rear · Fusion Telephoto · ";
constexpr const char* main = "Rear · Main · ";
constexpr const char* ultraWide = "Rear · Ultra Wide · ";
constexpr const char* telephoto = "Rear · Telephoto · ";

const std::vector<DeviceSpec>& devices() {
    static const std::vector<DeviceSpec> rows = [] {
        const std::vector<LensSpec> iPhone18{rear("main-24mm", fusionMain, "24mm"),
                                             rear("ultra-wide-13mm", fusionUltraWide, "13mm"),
                                             rear("telephoto-100mm", fusionTelephoto, "100mm"),
                                             front("center-stage", "Front · 18MP Center Stage")};
        const std::vector<LensSpec> duo{
            rear("main-26mm", fusionMain, "26mm"), rear("ultra-wide-13mm", fusionUltraWide, "13mm"),
            front("outer-center-stage", "Front · Outer · 12MP Center Stage"),
            front("inner-facetime", "Front · Inner · Under-display FaceTime", noK)};
        const std::vector<LensSpec> iPhone17{rear("main-24mm", fusionMain, "24mm", G | X | R),
                                             rear("ultra-wide-13mm", fusionUltraWide, "13mm"),
                                             rear("telephoto-100mm", fusionTelephoto, "100mm"),
                                             front("center-stage", "Front · 18MP Center Stage", F)};
        const std::vector<LensSpec> iPhone16{
            rear("main-24mm", fusionMain, "24mm", G), rear("ultra-wide-13mm", ultraWide, "13mm"),
            rear("telephoto-120mm", telephoto, "120mm"), front("truedepth", "Front · TrueDepth")};
        const std::vector<LensSpec> iPhone15Pro{
            rear("main-24mm", main, "24mm", G), cropPreset("crop-48mm", "2x", "48mm"),
            rear("ultra-wide-13mm", ultraWide, "13mm"), rear("telephoto-77mm", telephoto, "77mm"),
            front("truedepth", "Front · TrueDepth")};
        const std::vector<LensSpec> iPhone15ProMax{
            rear("main-24mm", main, "24mm", G), rear("ultra-wide-13mm", ultraWide, "13mm"),
            rear("telephoto-120mm", telephoto, "120mm"), front("truedepth", "Front · TrueDepth")};
        const std::string duoNote = "Apple documents HEVC/H.264 recording on iPhone Duo: main and "
                                    "ultra-wide rear cameras, outer front camera "
                                    "up to 4K, and inner under-display front camera up to 1080p. "
                                    "Blackmagic lists Duo as compatible but does "
                                    "not publish its per-lens mode matrix; confirm lens "
                                    "availability and stored orientation on the device. "
                                    "ProRes, RAW, Apple Log, and open-gate modes are not included "
                                    "without source confirmation.";
        return std::vector<DeviceSpec>{
            {"apple-iphone-18-pro", "Apple iPhone 18 Pro", "IP18P", "Log 2", iPhone18, "3.5", true,
             std::nullopt, "iOS 27.0+", std::nullopt},
            {"apple-iphone-18-pro-max", "Apple iPhone 18 Pro Max", "IP18PM", "Log 2", iPhone18,
             "3.5", true, std::nullopt, "iOS 27.0+", std::nullopt},
            {"apple-iphone-duo", "Apple iPhone Duo", "IPDUO", "", duo, std::nullopt, false,
             Codecs{C::hevc, C::h264}, "iOS 27.0+", duoNote},
            {"apple-iphone-17-pro", "Apple iPhone 17 Pro", "IP17P", "Log 2", iPhone17},
            {"apple-iphone-17-pro-max", "Apple iPhone 17 Pro Max", "IP17PM", "Log 2", iPhone17},
            {"apple-iphone-16-pro", "Apple iPhone 16 Pro", "IP16P", "Log", iPhone16},
            {"apple-iphone-16-pro-max", "Apple iPhone 16 Pro Max", "IP16PM", "Log", iPhone16},
            {"apple-iphone-15-pro", "Apple iPhone 15 Pro", "IP15P", "Log", iPhone15Pro},
            {"apple-iphone-15-pro-max", "Apple iPhone 15 Pro Max", "IP15PM", "Log", iPhone15ProMax},
        };
    }();
    return rows;
}

std::string verificationNote(const DeviceSpec& device) {
    if (device.sourceNote) return *device.sourceNote;
    if (device.appleRAWReferences)
        return "iPhone 18 support requires Blackmagic Camera 3.5 or later. RAW raster references "
               "come from Apple's "
               "Final Cut Camera documentation; confirm the selected lens, codec, storage, and "
               "orientation on the "
               "recording device.";
    return "Blackmagic's public documentation does not publish a per-device/per-lens mode matrix; "
           "confirm "
           "availability in Blackmagic Camera 3.3.1 on the physical device.";
}

const Squeezes phoneSqueezes{1.0, 1.33, 1.55};

std::vector<ImagerMode> modes(const DeviceSpec& device, const LensSpec& lens) {
    const std::string prefix = fmt::format("{}-{}-", device.id, lens.id);
    const Codecs ordinary = device.codecs.value_or(Codecs{C::appleProRes, C::hevc, C::h264});
    const std::string deviceNote = verificationNote(device);
    const auto make = [&](const std::string& suffix, const std::string& name, std::int64_t w,
                          std::int64_t h, CaptureOrientation orientation, Codecs codecs,
                          const std::optional<std::string>& minimumApp, const std::string& note) {
        const auto id = prefix + suffix;
        auto m = mode(
            id, name, w, h, 0, 0,
            {recording(Resolution(fmt::format("{} ({} x {})", name, w, h), w, h, id + "-raster"),
                       std::move(codecs), std::nullopt, std::nullopt, phoneSqueezes)});
        m.physicalGeometryPublished = false;
        m.captureOrientation = orientation;
        m.storedRasterOrientation = StoredRasterOrientation::uprightPixels;
        m.minimumAppVersion = minimumApp;
        m.minimumOSVersion = device.minimumOSVersion.value_or(defaultMinimumOSVersion);
        m.verificationNote = note;
        return m;
    };
    using O = CaptureOrientation;
    constexpr const char* rearPortraitNote =
        "Rear portrait is absent from Blackmagic's public docs (through 3.4); device-verified on "
        "iPhone 17 Pro Max "
        "(2026-08-08) as an upright stored raster. The Pro shares the identical camera system.";

    std::vector<ImagerMode> list;
    list.push_back(make("1080p-landscape", "1080p · Landscape", 1920, 1080, O::landscape, ordinary,
                        device.minimumAppVersion, deviceNote));
    if (lens.supports4K)
        list.insert(list.begin(),
                    make("4k-landscape", "4K UHD · Landscape", 3840, 2160, O::landscape, ordinary,
                         device.minimumAppVersion, deviceNote));
    if (lens.position == "Rear")
        list.push_back(make("720p-landscape", "720p · Landscape", 1280, 720, O::landscape, ordinary,
                            device.minimumAppVersion, deviceNote));
    if (device.appleRAWReferences && lens.id == "main-24mm") {
        struct RAWReference {
            const char* suffix;
            const char* name;
            std::int64_t w, h;
        };
        for (const auto& row :
             {RAWReference{"raw-open-gate-4224x3024", "Open Gate · ProRes RAW (Apple)", 4224, 3024},
              RAWReference{"raw-native-17x9-4224x2240", "17:9 Native · ProRes RAW (Apple)", 4224,
                           2240}})
            list.push_back(
                make(row.suffix, row.name, row.w, row.h, O::landscape, {C::appleProResRAW},
                     std::string("2.4"),
                     fmt::format(
                         "Apple's Final Cut Camera 2.4 documents {} x {} ProRes RAW on iPhone 17 "
                         "Pro or later. This is a native raster reference; verify availability "
                         "for the selected lens and storage in your recording app. ProRes RAW and "
                         "portrait modes in Blackmagic Camera have not been device-verified for "
                         "iPhone 18.",
                         row.w, row.h)));
    }
    if (lens.openGate)
        list.push_back(make(
            "open-gate-1920x1440",
            std::string(lens.openGateExternalRAW ? "Open Gate Internal · Apple "
                                                 : "Open Gate · Apple ") +
                device.logName,
            1920, 1440, O::landscape, {C::hevc, C::h264}, std::string("3.1.2"),
            "1920 x 1440 Open Gate with Apple Log is documented in Blackmagic Camera 3.1.2; exact "
            "per-lens availability still requires device confirmation."));
    if (lens.openGateExternalRAW)
        list.push_back(make(
            "open-gate-4224x3024-external", "Open Gate External · ProRes RAW", 4224, 3024,
            O::landscape, {C::appleProResRAW}, std::string("3.3"),
            "4224 x 3024 open-gate ProRes RAW records to an external USB-C drive on iPhone 17 Pro "
            "/ "
            "Pro Max (internal storage stays 1920 x 1440); confirm availability and app version on "
            "the device."));
    if (lens.verifiedPortraitWithoutRotation)
        list.push_back(make("4k-portrait", "4K UHD · Portrait", 2160, 3840, O::portrait, ordinary,
                            std::string("3.3"),
                            "Blackmagic Camera 3.3 documents iPhone 17 front-camera portrait and "
                            "landscape recording "
                            "without rotation."));
    if (lens.deviceVerifiedRearPortrait) {
        list.push_back(make("4k-portrait", "4K UHD · Portrait", 2160, 3840, O::portrait, ordinary,
                            device.minimumAppVersion, rearPortraitNote));
        if (lens.openGateExternalRAW)
            list.push_back(
                make("open-gate-3024x4224-external-portrait",
                     "Open Gate External · ProRes RAW · Portrait", 3024, 4224, O::portrait,
                     {C::appleProResRAW}, std::string("3.3"),
                     std::string(
                         "Open-gate portrait records an upright 3024 x 4224 ProRes RAW raster to "
                         "external USB-C storage. ") +
                         rearPortraitNote));
    }
    return list;
}

} // namespace

std::vector<CameraModel> appleCameras() {
    std::vector<CameraModel> list = [] {
        std::vector<CameraModel> cameras;
        for (const auto& device : devices()) {
            CameraModel camera;
            camera.id = device.id;
            camera.displayName = device.name;
            camera.manufacturer = CameraManufacturer::apple;
            camera.sensorPartNumber = "Unpublished";
            for (const auto& lens : device.lenses) {
                CameraSoftwareVariant variant;
                variant.id = fmt::format("{}-{}", device.id, lens.id);
                variant.displayName = lens.name;
                variant.imagerModes = modes(device, lens);
                variant.cameraPosition = lens.position;
                variant.focalLengthEquivalent = lens.focalLength;
                variant.isPhysicalCamera = lens.isPhysical;
                variant.verificationNote = verificationNote(device);
                camera.softwareVariants.push_back(std::move(variant));
            }
            camera.fileNameToken = device.token;
            camera.frameLineFileSupport = FrameLineFileSupport::referenceExportsOnly;
            camera.supportedLensSqueezes = phoneSqueezes;
            camera.captureProfileName =
                device.appleRAWReferences ? "Blackmagic Camera / Final Cut Camera" : captureProfile;
            camera.dataVerificationNote = verificationNote(device);
            cameras.push_back(std::move(camera));
        }
        return cameras;
    }();
    return list;
}

} // namespace tarsil::detail
