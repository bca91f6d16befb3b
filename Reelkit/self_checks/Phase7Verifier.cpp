#include "self_checks/Phase7Verifier.h"

#include <cmath>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "labels/layout/LabelLayoutEngine.h"
#include "labels/model/TagsmithSet.h"
#include "labels/printing/TagsmithPrintEncoder.h"
#include "labels/printing/UsbBackend.h"
#include "platform/Uuid.h"

namespace reelkit::Phase7Verifier {
namespace {

bool phase7IsQL(std::uint16_t productID) { return productID == TagsmithUSB::ql800; }

std::optional<TagsmithPrinterStatus> phase7Status(const Setup& setup, const TagsmithUSBDevice& device) {
    // The session is released as soon as its answer is in.
    const auto session = TagsmithUSBSession::open(setup.backend(), *setup.clock, device.productID, device.serial);
    if (!session) return std::nullopt;
    return session->requestStatus(phase7IsQL(device.productID));
}

void phase7Print(std::ostream& out, const std::string& text) { out << text << '\n' << std::flush; }

TagsmithSet phase7TestSet(const Uuid& driveId) {
    TagsmithSet set;
    set.project.name = "USB TEST";
    set.project.date = "Jun 2, 2026";
    set.project.dailiesCodecs = {"PRORES 422 LT"};
    set.project.defaultAudio = AudioState::audio;
    set.project.includesOCNByDefault = true;
    Drive drive;
    drive.id = driveId;
    drive.name = "A001_USB";
    drive.copy = Copy::master;
    drive.order = 1;
    drive.audio = AudioState::audio;
    set.drives = {drive};
    set.printWarningLabel = false;
    set.printBoxLabels = true;
    set.driveLabelCopies = 1;
    set.boxLabelCopies = 1;
    return set;
}

} // namespace

Setup Setup::live() { return {[] { return makeLibusbBackend(); }, &systemUsbClock()}; }

bool isTwoColorMedia(std::uint8_t textColorRaw) noexcept { return (textColorRaw & 0xF7) != 0; }

std::optional<TagsmithTapeSize> tapeForLoadedMedia(int widthMM, bool isQL) {
    for (const auto size : allTagsmithTapeSizes) {
        const auto& media = profile(size);
        const bool dk = media.identifier.rfind("brother-dk", 0) == 0;
        if (dk == isQL && std::lround(media.tapeWidthMillimeters) == widthMM) return size;
    }
    return std::nullopt;
}

int runListing(std::ostream& out, const Setup& setup) {
    const TagsmithUSB usb(setup.backend, *setup.clock);
    phase7Print(out, "=== Phase 7.1 verification (USB printer discovery) ===");
    phase7Print(out, fmt::format("libusb bridge: {} total USB device(s) visible", usb.totalDeviceCount()));
    const auto printers = usb.discover();
    if (printers.empty()) phase7Print(out, "No Brother label printers found over USB (awake and connected?).");
    for (const auto& printer : printers) {
        const bool ql = phase7IsQL(printer.productID);
        phase7Print(out, fmt::format("\u2713 {}  pid=0x{:04x}  serial={}  family={}", printer.model, printer.productID,
                                     printer.serial.empty() ? "?" : printer.serial, ql ? "QL" : "P-touch"));
        const auto status = phase7Status(setup, printer);
        if (!status) {
            phase7Print(out, "    (status read failed)");
            continue;
        }
        phase7Print(out, fmt::format("    media: {} mm, type=0x{:02x}, tapeColor=0x{:02x}, textColor=0x{:02x}",
                                     status->mediaWidthMM, status->mediaTypeRaw, status->tapeColorRaw,
                                     status->textColorRaw));
        const auto matched = TagsmithUSB::profile(status->mediaWidthMM, ql, printer.productID);
        phase7Print(out, fmt::format("    two-color media: {}, matched profile: {}", isTwoColorMedia(status->textColorRaw),
                                     matched ? matched->identifier : std::string("none")));
        phase7Print(out, "    errors: " + (status->errors.empty() ? std::string("none")
                                                                  : fmt::format("{}", fmt::join(status->errors, ", "))));
    }
    phase7Print(out, fmt::format("=== {} printer(s) found ===", printers.size()));
    return 0;
}

int runPrintTest(std::ostream& out, const Setup& setup) {
    const TagsmithUSB usb(setup.backend, *setup.clock);
    phase7Print(out, "=== Phase 7.3 verification (USB print transport) ===");
    const auto printers = usb.discover();
    if (printers.empty()) {
        phase7Print(out, "No printer connected.");
        return 1;
    }
    const auto& printer = printers.front();
    std::optional<TagsmithPrinterStatus> status;
    for (int attempt = 0; attempt < 5 && !status; ++attempt) status = phase7Status(setup, printer);
    if (!status) {
        phase7Print(out, "Status read failed (printer awake?).");
        return 1;
    }
    phase7Print(out, fmt::format("printer: {}  loaded: {} mm  two-color={}", printer.model, status->mediaWidthMM,
                                 isTwoColorMedia(status->textColorRaw)));
    const auto tape = tapeForLoadedMedia(status->mediaWidthMM, phase7IsQL(printer.productID));
    if (!tape) {
        phase7Print(out, "No profile for the loaded media.");
        return 1;
    }
    const auto& media = profile(*tape);
    const auto driveId = Uuid::random();
    std::optional<TagsmithRenderedLabel> label;
    std::optional<TagsmithPrintStream> stream;
    try {
        label = LabelLayoutEngine(media).renderDriveLabel(driveId, phase7TestSet(driveId));
        stream = TagsmithPrintEncoder::encode(*label, printer.productID);
    } catch (const std::exception&) {
        phase7Print(out, "Encode failed.");
        return 1;
    }
    phase7Print(out, fmt::format("label length: {} dots = {:.1f} mm (min cut ~25.4 mm)", label->widthDots,
                                 static_cast<double>(label->widthDots) / static_cast<double>(media.dpi) * 25.4));
    const auto outcome = usb.print({stream->data}, printer, media, false,
                                   [&out](const std::string& text) { phase7Print(out, "    " + text); });
    phase7Print(out, "print test: " + outcome.message(printer.model));
    return std::holds_alternative<TagsmithPrintOutcome::Printed>(outcome.value) ? 0 : 1;
}

} // namespace reelkit::Phase7Verifier
