/*
 * Gives each label enum its stored text and the way back from it, plus display or print wording
 * where that differs. Reading goes through one helper that searches a list of cases for the one
 * whose toString matches, so each spelling is written once and both directions agree. The lists in
 * the header therefore have to name every case that should be readable.
 */
#include "labels/model/TagsmithEnums.h"

namespace reelkit {
namespace {

// Compares exactly, so case and spaces matter, and text that matches no case gives nothing instead
// of a default. The element type selects the toString overload, so another enum needs only that
// overload and an array of its cases.
template <class E, std::size_t N>
std::optional<E> caseNamed(const std::array<E, N>& cases, std::string_view raw) noexcept {
    for (auto value : cases)
        if (toString(value) == raw) return value;
    return std::nullopt;
}

} // namespace

// These texts are stored values: changing one makes copyFromString reject data already written
// with the old spelling.
std::string_view toString(Copy copy) noexcept {
    switch (copy) {
    case Copy::master: return "master";
    case Copy::clone: return "clone";
    case Copy::vfx: return "vfx";
    case Copy::shuttle: return "shuttle";
    }
    // For a value outside the enumerators only. Each switch has no default label, which lets a
    // compiler warn when a new case is not handled.
    return "master";
}

std::optional<Copy> copyFromString(std::string_view raw) noexcept {
    return caseNamed(allCopies, raw);
}

// Wording for print, not for storage: copyFromString accepts "master" but not "MASTER".
std::string_view defaultTerm(Copy copy) noexcept {
    switch (copy) {
    case Copy::master: return "MASTER";
    case Copy::clone: return "CLONE";
    case Copy::vfx: return "VFX";
    case Copy::shuttle: return "SHUTTLE";
    }
    return "MASTER";
}

std::string_view toString(AudioState audio) noexcept {
    switch (audio) {
    case AudioState::audio: return "audio";
    case AudioState::mos: return "mos";
    case AudioState::none: return "none";
    }
    // An out-of-range value is treated as no sound, so it claims nothing about the drive.
    return "none";
}

std::optional<AudioState> audioStateFromString(std::string_view raw) noexcept {
    return caseNamed(allAudioStates, raw);
}

std::string_view toString(TagsmithElement element) noexcept {
    switch (element) {
    case TagsmithElement::driveHeader: return "driveHeader";
    case TagsmithElement::driveName: return "driveName";
    case TagsmithElement::driveDetail: return "driveDetail";
    case TagsmithElement::driveContent: return "driveContent";
    case TagsmithElement::boxHeader: return "boxHeader";
    case TagsmithElement::boxLine: return "boxLine";
    case TagsmithElement::boxCount: return "boxCount";
    case TagsmithElement::boxRows: return "boxRows";
    case TagsmithElement::warningTitle: return "warningTitle";
    case TagsmithElement::warningCount: return "warningCount";
    case TagsmithElement::warningBody: return "warningBody";
    }
    return "driveHeader";
}

std::optional<TagsmithElement> tagsmithElementFromString(std::string_view raw) noexcept {
    return caseNamed(allTagsmithElements, raw);
}

// Text for people only, with no function that reads it back, so it can be reworded without
// touching stored data. The part before the dot names the kind of label: drive, box or warning.
std::string_view displayName(TagsmithElement element) noexcept {
    switch (element) {
    case TagsmithElement::driveHeader: return "Drive \u00B7 Project header";
    case TagsmithElement::driveName: return "Drive \u00B7 Name | Role";
    case TagsmithElement::driveDetail: return "Drive \u00B7 Number & date";
    case TagsmithElement::driveContent: return "Drive \u00B7 Content line";
    case TagsmithElement::boxHeader: return "Box \u00B7 Project header";
    case TagsmithElement::boxLine: return "Box \u00B7 Box line";
    case TagsmithElement::boxCount: return "Box \u00B7 Drive count";
    case TagsmithElement::boxRows: return "Box \u00B7 Drive list";
    case TagsmithElement::warningTitle: return "Warning \u00B7 Title bar";
    case TagsmithElement::warningCount: return "Warning \u00B7 Drive count";
    case TagsmithElement::warningBody: return "Warning \u00B7 \"DO NOT DISCARD\"";
    }
    return "";
}

// Here the stored value is also the printed text, hence the mixed case of "DNxHD 36". Four of
// these spellings are repeated as literals in ProjectRef::dailiesCodecsFrom and must be changed
// together to keep labels uniform.
std::string_view toString(TagsmithDailiesCodec codec) noexcept {
    switch (codec) {
    case TagsmithDailiesCodec::proresProxy: return "PRORES 422 PROXY";
    case TagsmithDailiesCodec::proresLT: return "PRORES 422 LT";
    case TagsmithDailiesCodec::prores422: return "PRORES 422";
    case TagsmithDailiesCodec::proresHQ: return "PRORES 422 HQ";
    case TagsmithDailiesCodec::prores4444: return "PRORES 4444";
    case TagsmithDailiesCodec::dnxhd36: return "DNxHD 36";
    case TagsmithDailiesCodec::dnxhrLB: return "DNxHR LB";
    case TagsmithDailiesCodec::dnxhrSQ: return "DNxHR SQ";
    case TagsmithDailiesCodec::dnxhrHQ: return "DNxHR HQ";
    }
    return "";
}

// An override typed freely, such as "DNxHD 115", matches no case and gives nothing.
std::optional<TagsmithDailiesCodec> tagsmithDailiesCodecFromString(std::string_view raw) noexcept {
    return caseNamed(allTagsmithDailiesCodecs, raw);
}

std::string_view toString(TagsmithLogoPlacement placement) noexcept {
    // Every value other than right is written as "left".
    return placement == TagsmithLogoPlacement::right ? "right" : "left";
}

std::optional<TagsmithLogoPlacement> tagsmithLogoPlacementFromString(std::string_view raw) noexcept {
    return caseNamed(allTagsmithLogoPlacements, raw);
}

} // namespace reelkit
