/*
 * Maps codec values to their display text and file name token, and maps display text back to a
 * codec. One constant table backs both directions, so what toString writes, fromString reads back
 * to the same value. A separate public array lists the codecs for callers that need to walk them.
 * Nothing here changes at run time, so calls may come in any order.
 */
#include "model/Codec.h"

namespace tarsil {
namespace {

// The text is the form that gets parsed back, so it must be unique among the rows; the token is
// only ever written.
struct CodecText {
    Codec value;
    std::string_view text;
    // Tokens keep to capitals, digits and hyphens, without the spaces, dots and brackets found in
    // some texts: "HEVC (H.265)" becomes "HEVC".
    std::string_view token;
};

constexpr CodecText codecs[] = {
    {Codec::xocnXT, "X-OCN XT", "XOCN-XT"},
    {Codec::xocnST, "X-OCN ST", "XOCN-ST"},
    {Codec::xocnLT, "X-OCN LT", "XOCN-LT"},
    {Codec::xocnC1, "X-OCN C1", "XOCN-C1"},
    {Codec::xocnC2, "X-OCN C2", "XOCN-C2"},
    {Codec::mpegHD422, "MPEG HD422", "MPEG-HD422"},
    {Codec::xavcHI, "XAVC H-I", "XAVC-HI"},
    {Codec::xavcHL, "XAVC H-L", "XAVC-HL"},
    {Codec::xavcI, "XAVC-I", "XAVC-I"},
    {Codec::xavcL, "XAVC-L", "XAVC-L"},
    {Codec::xavcHS, "XAVC-HS", "XAVC-HS"},
    {Codec::xavcS, "XAVC-S", "XAVC-S"},
    {Codec::xavcSI, "XAVC-S-I", "XAVC-SI"},
    {Codec::raw16SDI, "16-bit RAW (SDI)", "RAW16-SDI"},
    {Codec::raw16HDMI, "16-bit RAW (HDMI)", "RAW16-HDMI"},
    {Codec::arriRaw, "ARRIRAW", "ARRIRAW"},
    {Codec::arriCore, "ARRICORE", "ARRICORE"},
    {Codec::appleProRes, "Apple ProRes", "PRORES"},
    {Codec::appleProResRAW, "Apple ProRes RAW", "PRORES-RAW"},
    {Codec::proRes4444XQ, "ProRes 4444 XQ", "PR4444XQ"},
    {Codec::proRes4444, "ProRes 4444", "PR4444"},
    {Codec::proRes422HQ, "ProRes 422 HQ", "PR422HQ"},
    {Codec::proRes422, "ProRes 422", "PR422"},
    {Codec::proRes422LT, "ProRes 422 LT", "PR422LT"},
    {Codec::proRes422Proxy, "ProRes 422 Proxy", "PR422PX"},
    {Codec::redcodeRaw, "REDCODE RAW", "R3D"},
    {Codec::blackmagicRaw, "Blackmagic RAW", "BRAW"},
    {Codec::cineRaw, "Cine RAW", "CINERAW"},
    {Codec::pixboomRaw, "Pixboom Raw", "PBRAW"},
    {Codec::cinemaDNG, "CinemaDNG", "CDNG"},
    {Codec::cinemaRAWLight, "Cinema RAW Light", "CRM"},
    {Codec::xfAVC, "XF-AVC", "XFAVC"},
    {Codec::xfAVCS, "XF-AVC S", "XFAVCS"},
    {Codec::xfHEVCS, "XF-HEVC S", "XFHEVCS"},
    {Codec::nRAW, "N-RAW", "NRAW"},
    {Codec::r3dNE, "R3D NE", "R3DNE"},
    {Codec::avcIntra, "AVC-Intra", "AVCI"},
    {Codec::avcLongG, "AVC-LongG", "AVCLG"},
    {Codec::vRAW, "V-RAW", "VRAW"},
    {Codec::avchd, "AVCHD", "AVCHD"},
    {Codec::hevc, "HEVC (H.265)", "HEVC"},
    {Codec::h264, "H.264", "H264"},
    {Codec::custom, "Custom", "CUSTOM"},
};

// Linear search by value, so row order need not follow the enum. A value without a row gets the
// first row, "X-OCN XT", instead of an error. The reference points into static storage and stays
// valid.
const CodecText& entryOf(Codec codec) noexcept {
    for (const auto& entry : codecs)
        if (entry.value == codec) return entry;
    return codecs[0];
}

} // namespace

// Kept by hand in the same order as the table. A new codec needs a row there, an entry here and a
// larger size; with too few entries the tail would be filled with Codec's zero value.
const std::array<Codec, 43> allCodecs{
    Codec::xocnXT,
    Codec::xocnST,
    Codec::xocnLT,
    Codec::xocnC1,
    Codec::xocnC2,
    Codec::mpegHD422,
    Codec::xavcHI,
    Codec::xavcHL,
    Codec::xavcI,
    Codec::xavcL,
    Codec::xavcHS,
    Codec::xavcS,
    Codec::xavcSI,
    Codec::raw16SDI,
    Codec::raw16HDMI,
    Codec::arriRaw,
    Codec::arriCore,
    Codec::appleProRes,
    Codec::appleProResRAW,
    Codec::proRes4444XQ,
    Codec::proRes4444,
    Codec::proRes422HQ,
    Codec::proRes422,
    Codec::proRes422LT,
    Codec::proRes422Proxy,
    Codec::redcodeRaw,
    Codec::blackmagicRaw,
    Codec::cineRaw,
    Codec::pixboomRaw,
    Codec::cinemaDNG,
    Codec::cinemaRAWLight,
    Codec::xfAVC,
    Codec::xfAVCS,
    Codec::xfHEVCS,
    Codec::nRAW,
    Codec::r3dNE,
    Codec::avcIntra,
    Codec::avcLongG,
    Codec::vRAW,
    Codec::avchd,
    Codec::hevc,
    Codec::h264,
    Codec::custom};

std::string_view toString(Codec codec) noexcept { return entryOf(codec).text; }
std::string_view fileNameToken(Codec codec) noexcept { return entryOf(codec).token; }

// Matches the whole text exactly, including case and spaces: "ProRes 422" gives proRes422, while
// the token "PR422" gives nothing.
template <> std::optional<Codec> fromString<Codec>(std::string_view text) {
    for (const auto& entry : codecs)
        if (entry.text == text) return entry.value;
    return std::nullopt;
}

} // namespace tarsil
