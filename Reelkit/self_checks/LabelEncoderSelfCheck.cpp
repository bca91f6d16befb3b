#include "self_checks/LabelEncoderSelfCheck.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "labels/layout/LabelLayoutEngine.h"
#include "labels/model/MediaProfile.h"
#include "labels/model/TagsmithSet.h"
#include "platform/AtomicFile.h"
#include "platform/Uuid.h"
#include "self_checks/SelfCheckReport.h"

namespace reelkit::LabelEncoderSelfCheck {
namespace {

TagsmithSet labelCheckMockSet() {
    TagsmithSet set;
    set.project.name = "MIDNIGHT CAMERA TEST";
    set.project.date = "May 12-14, 2026";
    set.project.dailiesCodecs = {"PRORES 422 LT"};
    set.project.defaultAudio = AudioState::audio;
    set.project.includesOCNByDefault = true;
    Drive master;
    master.id = Uuid::random();
    master.name = "A001_MASTER";
    master.copy = Copy::master;
    master.order = 1;
    master.audio = AudioState::audio;
    Drive clone = master;
    clone.id = Uuid::random();
    clone.name = "A001_CLONE";
    clone.copy = Copy::clone;
    clone.audio = AudioState::mos;
    set.drives = {master, clone};
    set.printWarningLabel = true;
    set.boxName = "BOX A";
    set.printBoxLabels = true;
    set.samsungFormatLimit = false;
    set.driveLabelCopies = 1;
    set.boxLabelCopies = 1;
    return set;
}

// These media belong to the check: it must not pass because the module's
// own catalogue changed along with the encoder.
const MediaProfile labelCheckDK62{"brother-dk-62mm-continuous-300dpi",
                                  "Brother QL-800 Series",
                                  "DK 62 mm Continuous",
                                  62.0,
                                  300,
                                  696,
                                  720,
                                  1.5,
                                  0,
                                  90};

std::vector<std::pair<std::string, MediaProfile>> labelCheckProfiles() {
    return {
        {"TZe 24 mm (PTCBP)",
         {"brother-tze-24mm-180dpi", "Brother P-Touch PT-P710BT/PT-P910BT", "TZe 24 mm", 24.0, 180,
          128, 128, 3.0, 174, 16}},
        {"TZe 36 mm (PTCBP)",
         {"brother-tze-36mm-360dpi", "Brother P-Touch CUBE XP (PT-P910BT)", "TZe 36 mm", 36.0, 360,
          454, 560, 2.03, 0, 70}},
        {"DK 62 mm (QL-800)", labelCheckDK62},
        {"DK 12 mm (QL-800)",
         {"brother-dk-12mm-continuous-300dpi", "Brother QL-800 Series", "DK 12 mm Continuous", 12.0,
          300, 106, 720, 1.5, 0, 90}},
    };
}

void labelCheckWriteDump(const std::filesystem::path& file, const TagsmithBytes& data) {
    writeFileAtomically(file,
                        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void labelCheckProfileCheck(SelfCheckReport& report, const Setup& setup,
                            const std::filesystem::path& folder, const TagsmithSet& set,
                            const MediaProfile& profile) {
    const auto labels = LabelLayoutEngine(profile).renderDeliverableSet(set);
    if (labels.empty()) throw VerifyError("no labels rendered");
    std::size_t total = 0;
    for (const auto& label : labels) {
        const auto stream = setup.encode(label);
        const auto& stem = label.descriptor.fileStem;
        if (stream.lineCount != label.widthDots)
            throw VerifyError(fmt::format("line count {} != width {} for {}", stream.lineCount,
                                          label.widthDots, stem));
        if (stream.data.empty() || stream.data.back() != 0x1A)
            throw VerifyError("stream missing final print command for " + stem);
        total += stream.data.size();
        labelCheckWriteDump(folder / (profile.identifier + "-" + stem + ".prn"), stream.data);
    }
    const bool ql = profile.identifier.rfind("brother-dk", 0) == 0;
    report.detail("family=" +
                  std::string(ql ? QL800RasterEncoder().name() : PTouchRasterEncoder(2).name()));
    report.detail(fmt::format("head={} pins, line={} bytes, printable={} dots @ {} dpi",
                              profile.printHeadPins, profile.rasterLineBytes,
                              profile.printableWidthDots, profile.dpi));
    report.detail(fmt::format("{} labels, {} bytes; first label {} raster lines", labels.size(),
                              total, labels.front().widthDots));
}

void labelCheckTwoColourCheck(SelfCheckReport& report, const Setup& setup,
                              const std::filesystem::path& folder, TagsmithSet set) {
    set.redElements = {TagsmithElement::driveName};
    const auto labels = LabelLayoutEngine(labelCheckDK62).renderDeliverableSet(set);
    const TagsmithRenderedLabel* drive = nullptr;
    for (const auto& label : labels)
        if (label.descriptor.kind.driveId()) {
            drive = &label;
            break;
        }
    if (!drive) throw VerifyError("no drive label");
    if (!drive->redPlanePNGData) throw VerifyError("expected a red plane");
    const auto stream = setup.encode(*drive);
    const auto& data = stream.data;
    std::optional<std::uint8_t> mode;
    for (std::size_t i = 0; i + 3 < data.size(); ++i)
        if (data[i] == 0x1B && data[i + 1] == 0x69 && data[i + 2] == 0x4B) {
            mode = data[i + 3];
            break;
        }
    if (!mode) throw VerifyError("expanded mode nil != 0x09");
    if (*mode != 0x09) throw VerifyError(fmt::format("expanded mode 0x{:02x} != 0x09", *mode));
    labelCheckWriteDump(folder / ("two-color-" + drive->descriptor.fileStem + ".prn"), data);
    report.detail(fmt::format("{} bytes, expanded mode 0x09, black + red planes", data.size()));
}

} // namespace

Setup Setup::live() {
    return {std::filesystem::temp_directory_path(), [](const TagsmithRenderedLabel& label) {
                return TagsmithPrintEncoder::encode(label, std::nullopt);
            }};
}

int run(std::ostream& out, const Setup& setup) {
    SelfCheckReport report(out);
    report.headline("Phase 5 verification (print encoders, mock)");
    const auto set = labelCheckMockSet();
    const auto folder = setup.temporaryDirectory / ("reelkit-phase5-" + Uuid::random().toString());
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    for (const auto& [name, profile] : labelCheckProfiles())
        report.check(name, [&, &profile = profile] {
            labelCheckProfileCheck(report, setup, folder, set, profile);
        });
    report.check("DK 62 mm two-color (red Name | Role)",
                 [&] { labelCheckTwoColourCheck(report, setup, folder, set); });
    report.line("Raw command dumps: " + folder.string());
    return report.finish();
}

} // namespace reelkit::LabelEncoderSelfCheck
