#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace reelkit {

/// A drive's copy role. Declaration order is the deliverable order: labels,
/// numbering and box lists go master, clone, vfx, shuttle.
enum class Copy { master, clone, vfx, shuttle };
inline constexpr std::array<Copy, 4> allCopies = {Copy::master, Copy::clone, Copy::vfx,
                                                  Copy::shuttle};
/// "master", "clone", "vfx", "shuttle": the stored value and the key of a
/// house-style term.
std::string_view toString(Copy copy) noexcept;
std::optional<Copy> copyFromString(std::string_view raw) noexcept;
/// The term printed when the house style gives none: "MASTER", "CLONE", …
std::string_view defaultTerm(Copy copy) noexcept;

/// What a drive holds of the shoot's sound: "AUDIO", "MOS" or nothing on
/// its content line.
enum class AudioState { audio, mos, none };
inline constexpr std::array<AudioState, 3> allAudioStates = {AudioState::audio, AudioState::mos,
                                                             AudioState::none};
std::string_view toString(AudioState audio) noexcept;
std::optional<AudioState> audioStateFromString(std::string_view raw) noexcept;

/// A part of a label that may be printed in red on two-colour media.
enum class TagsmithElement {
    driveHeader,
    driveName,
    driveDetail,
    driveContent,
    boxHeader,
    boxLine,
    boxCount,
    boxRows,
    warningTitle,
    warningCount,
    warningBody,
};
inline constexpr std::array<TagsmithElement, 11> allTagsmithElements = {
    TagsmithElement::driveHeader,  TagsmithElement::driveName,    TagsmithElement::driveDetail,
    TagsmithElement::driveContent, TagsmithElement::boxHeader,    TagsmithElement::boxLine,
    TagsmithElement::boxCount,     TagsmithElement::boxRows,      TagsmithElement::warningTitle,
    TagsmithElement::warningCount, TagsmithElement::warningBody};
/// The case name, which is also the stored value.
std::string_view toString(TagsmithElement element) noexcept;
std::optional<TagsmithElement> tagsmithElementFromString(std::string_view raw) noexcept;
/// What the setup panel lists, for example "Drive · Name | Role".
std::string_view displayName(TagsmithElement element) noexcept;

/// The dailies codecs offered as a drive's codec override. The raw value is
/// the text stored in the override and printed on the label.
enum class TagsmithDailiesCodec {
    proresProxy,
    proresLT,
    prores422,
    proresHQ,
    prores4444,
    dnxhd36,
    dnxhrLB,
    dnxhrSQ,
    dnxhrHQ,
};
inline constexpr std::array<TagsmithDailiesCodec, 9> allTagsmithDailiesCodecs = {
    TagsmithDailiesCodec::proresProxy, TagsmithDailiesCodec::proresLT,
    TagsmithDailiesCodec::prores422,   TagsmithDailiesCodec::proresHQ,
    TagsmithDailiesCodec::prores4444,  TagsmithDailiesCodec::dnxhd36,
    TagsmithDailiesCodec::dnxhrLB,     TagsmithDailiesCodec::dnxhrSQ,
    TagsmithDailiesCodec::dnxhrHQ};
/// "PRORES 422 PROXY", …, "DNxHR HQ".
std::string_view toString(TagsmithDailiesCodec codec) noexcept;
std::optional<TagsmithDailiesCodec> tagsmithDailiesCodecFromString(std::string_view raw) noexcept;

/// Which side of a label the logo column stands on.
enum class TagsmithLogoPlacement { left, right };
inline constexpr std::array<TagsmithLogoPlacement, 2> allTagsmithLogoPlacements = {
    TagsmithLogoPlacement::left, TagsmithLogoPlacement::right};
std::string_view toString(TagsmithLogoPlacement placement) noexcept;
std::optional<TagsmithLogoPlacement> tagsmithLogoPlacementFromString(std::string_view raw) noexcept;

/// The ink of a drawn line or fill; never stored.
enum class TagsmithInk { black, red };

} // namespace reelkit
