#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "film/EnumText.h"

namespace tarsil {

/// A recording codec. Its stored raw value is also its display text
/// ("Apple ProRes", "X-OCN ST").
enum class Codec {
    xocnXT, xocnST, xocnLT, xocnC1, xocnC2, mpegHD422, xavcHI, xavcHL, xavcI, xavcL, xavcHS,
    xavcS, xavcSI, raw16SDI, raw16HDMI, arriRaw, arriCore, appleProRes, appleProResRAW,
    proRes4444XQ, proRes4444, proRes422HQ, proRes422, proRes422LT, proRes422Proxy,
    redcodeRaw, blackmagicRaw, cineRaw, pixboomRaw, cinemaDNG, cinemaRAWLight, xfAVC,
    xfAVCS, xfHEVCS, nRAW, r3dNE, avcIntra, avcLongG, vRAW, avchd, hevc, h264, custom
};

std::string_view toString(Codec codec) noexcept;
template <> std::optional<Codec> fromString<Codec>(std::string_view);
/// The codec's short token in export file names ("PRORES", "XAVC-I").
std::string_view fileNameToken(Codec codec) noexcept;

/// Every codec in declaration order.
extern const std::array<Codec, 43> allCodecs;

} // namespace tarsil
