/*
 * Builds a default file stem from the camera, imager mode, codec and squeeze, and falls back to a
 * fixed stem when the camera or mode is not found. The joined stem passes through `sanitize`, the
 * same cleaning that is offered for other names.
 */
#include "export/FileNaming.h"

#include "cameras/CameraDatabase.h"
#include "cameras/MaxCaptureRate.h"
#include "platform/UnicodeText.h"

namespace tarsil::FileNaming {

namespace {

// Continues after the inserted text, so a replacement that contains `from` is not replaced again
// without end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// "2K 16:9 (2048 x 1152)" becomes "2K-16x9-2048-x-1152".
std::string modeToken(std::string name) {
    // Must run before the plain space rule, which would turn " (" into "-(" and leave the bracket
    // in the name.
    replaceAll(name, " (", "-");
    replaceAll(name, ")", "");
    replaceAll(name, ":", "x");
    replaceAll(name, " ", "-");
    return name;
}

} // namespace

std::string compose(const ProjectState& state) {
    const auto camera = CameraDatabase::camera(state);
    if (!camera) return std::string(fallbackStem);
    const auto mode = CameraDatabase::imagerMode(state);
    if (!mode) return std::string(fallbackStem);
    const std::string stem = camera->fileNameToken + "_" + modeToken(mode->displayName) + "_" +
                             std::string(fileNameToken(state.codec)) + "_" +
                             squeezeToken(state.lensSqueeze);
    return sanitize(stem);
}

std::string sanitize(std::string_view name) {
    std::string safe(name);
    // The ten characters are ASCII, so a byte-wise pass touches no other
    // scalar's bytes.
    for (char& c : safe) {
        switch (c) {
        case '/': case '\\': case ':': case '?': case '%':
        case '*': case '|': case '"': case '<': case '>':
            c = '-';
            break;
        default:
            break;
        }
    }
    // Cuts by grapheme cluster rather than by byte, so a multi-byte character is not split.
    return std::string(reelkit::UnicodeText::firstGraphemes(safe, maxLength));
}

std::string squeezeToken(double value) { return MaxCaptureRate::fpsText(value); }

} // namespace tarsil::FileNaming
