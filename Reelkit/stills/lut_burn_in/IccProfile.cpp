/*
 * Builds ICC display profiles as big-endian byte vectors, one for each output colour space, and
 * keeps the finished bytes for the life of the process. A request through iccProfile goes to
 * iccProfileFor, which picks a description, three D50 colorants and a tone curve; buildIccProfile
 * then encodes these as tags and puts the header and tag table in front. The append helpers only
 * add to the end of a buffer, so the order of calls is the file layout. Offsets are worked out
 * from the sizes of what is already written, so a field added or dropped shifts everything after
 * it.
 */
#include "stills/lut_burn_in/IccProfile.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace reelkit {

namespace {

using IccBytes = std::vector<std::uint8_t>;

// Bradford adaptation from D65 to the D50 connection space, row by row.
constexpr double kIccBradfordD65ToD50[3][3] = {
    {1.0478112, 0.0228866, -0.050127},
    {0.0295424, 0.9904844, -0.0170491},
    {-0.0092345, 0.0150436, 0.7521316},
};
// Written twice, as the wtpt tag and as the illuminant in the header. The colorants are adapted to
// this same white, so changing it alone would leave them inconsistent with it.
constexpr IccXYZ kIccD50{0.9642, 1.0, 0.8249};

// The high byte goes first because ICC numbers are big-endian, whatever the host's byte order; the
// second cast keeps just the low eight bits.
void appendIccU16(std::uint16_t value, IccBytes& out) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void appendIccU32(std::uint32_t value, IccBytes& out) {
    appendIccU16(static_cast<std::uint16_t>(value >> 16), out);
    appendIccU16(static_cast<std::uint16_t>(value), out);
}

// Nothing pads or checks the length, so callers must pass exactly four characters. That is why
// "XYZ " and "RGB " carry a trailing space: three bytes would shift every field that follows.
void appendIccSignature(std::string_view four, IccBytes& out) {
    out.insert(out.end(), four.begin(), four.end());
}

// s15Fixed16: value × 65536, to the nearest integer with ties away from zero.
void appendIccS15Fixed16(double value, IccBytes& out) {
    // The step through int32 gives negative values their two's complement form: -0.0170491 becomes
    // -1117, written as FF FF FB A3, while 1.0 is 00 01 00 00. Values must lie within about ±32768
    // to fit.
    appendIccU32(
        static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value * 65536.0))), out);
}

// Every tag body starts with these eight bytes, a type signature and four reserved zeros; offsets
// inside a tag count from here.
IccBytes iccTypeHead(std::string_view type) {
    IccBytes out;
    appendIccSignature(type, out);
    appendIccU32(0, out);
    return out;
}

// Localized text with one en-US record, UTF-16 big-endian, no terminator.
IccBytes iccMluc(std::string_view utf8) {
    std::u16string text;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone decides the sequence length, so the input must be valid UTF-8. For
        // "é" (C3 A9) the length is 2, and 0x03 shifted by six plus 0x29 gives 0xE9.
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        for (int k = 1; k < length && i + k < utf8.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        // Code points above 0xFFFF need a surrogate pair in UTF-16. U+1F600 leaves 0xF600 after
        // the subtraction, which splits into D83D and DE00.
        if (code > 0xFFFF) {
            code -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(code));
        }
    }
    IccBytes out = iccTypeHead("mluc");
    // One record of 12 bytes follows: language and country, text length, text offset. The length
    // is in bytes, hence twice the number of units, and the text begins at 28 because 8 bytes of
    // head, 8 of counts and 12 of record precede it.
    appendIccU32(1, out);
    appendIccU32(12, out);
    appendIccSignature("enUS", out);
    appendIccU32(static_cast<std::uint32_t>(text.size() * 2), out);
    appendIccU32(28, out);
    for (const char16_t unit : text)
        appendIccU16(unit, out);
    return out;
}

IccBytes iccXYZ(const IccXYZ& value) {
    IccBytes out = iccTypeHead("XYZ ");
    appendIccS15Fixed16(value.x, out);
    appendIccS15Fixed16(value.y, out);
    appendIccS15Fixed16(value.z, out);
    return out;
}

// No count is stored; a reader derives it from the tag size. The nine matrix values give 8 + 9 × 4
// = 44 bytes.
IccBytes iccSf32(const std::vector<double>& values) {
    IccBytes out = iccTypeHead("sf32");
    for (const double v : values)
        appendIccS15Fixed16(v, out);
    return out;
}

IccBytes iccCurve(const IccToneCurve& curve) {
    if (const auto* gamma = std::get_if<IccGammaCurve>(&curve)) {
        IccBytes out = iccTypeHead("para");
        // Function type 0 is a plain power with gamma as its one parameter; the second zero is a
        // reserved field.
        appendIccU16(0, out);
        appendIccU16(0, out);
        appendIccS15Fixed16(gamma->gamma, out);
        return out;
    }
    if (const auto* piecewise = std::get_if<IccPiecewiseCurve>(&curve)) {
        IccBytes out = iccTypeHead("para");
        // Function type 3 is (a·x + b)^g from d upwards and c·x below it. The parameters must be
        // written in the order g, a, b, c, d, since the format identifies them by position.
        appendIccU16(3, out);
        appendIccU16(0, out);
        for (const double v :
             {piecewise->g, piecewise->a, piecewise->b, piecewise->c, piecewise->d})
            appendIccS15Fixed16(v, out);
        return out;
    }
    const auto& table = std::get<IccTableCurve>(curve);
    IccBytes out = iccTypeHead("curv");
    // The count changes the meaning of the tag: 0 stands for identity and 1 for a single gamma
    // value, so a sampled curve needs at least two entries.
    appendIccU32(static_cast<std::uint32_t>(table.samples.size()), out);
    for (const auto sample : table.samples)
        appendIccU16(sample, out);
    return out;
}

// ITU-R BT.2100 PQ EOTF, normalised so that 10 000 cd/m² is 1.
double iccPqToLinear(double signal) {
    constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    const double p = std::pow(signal, 1.0 / m2);
    // The max keeps the base of the power from going negative near black, where the result would
    // be NaN. Signal 0 gives 0, and signal 1 gives 1 because 1 - c1 equals c2 - c3.
    return std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
}

// ITU-R BT.2100 HLG inverse OETF: signal to normalised scene light.
double iccHlgToLinear(double signal) {
    constexpr double a = 0.17883277, b = 1.0 - 4.0 * a;
    // This choice of c makes the two branches meet: at signal 0.5 the exponential equals 4a,
    // adding b gives 1, and 1/12 is also what 0.5² / 3 yields.
    const double c = 0.5 - a * std::log(4.0 * a);
    if (signal <= 0.5) return signal * signal / 3.0;
    return (std::exp((signal - c) / a) + b) / 12.0;
}

IccTableCurve iccSampled(double (*toLinear)(double)) {
    IccTableCurve table;
    table.samples.reserve(iccTransferTableSize);
    // Dividing by the size less one puts the first sample at signal 0 and the last at exactly 1.
    for (std::size_t i = 0; i < iccTransferTableSize; ++i) {
        const double linear =
            toLinear(static_cast<double>(i) / static_cast<double>(iccTransferTableSize - 1));
        // The clamp comes before the scaling because a rounded result above 65535 would wrap in 16
        // bits and turn white into black.
        table.samples.push_back(
            static_cast<std::uint16_t>(std::lround(std::clamp(linear, 0.0, 1.0) * 65535.0)));
    }
    return table;
}

struct IccChromaticity {
    double x, y;
};

// The D50 colorants of RGB primaries whose white is D65: the columns of the
// RGB-to-XYZ matrix, adapted by Bradford.
std::array<IccXYZ, 3> iccColorants(IccChromaticity r, IccChromaticity g, IccChromaticity b) {
    const IccChromaticity w{0.3127, 0.3290};
    // Each column is the XYZ of one primary at luminance 1, with z taken as 1 - x - y. A primary's
    // y must therefore not be 0.
    const double p[3][3] = {
        {r.x / r.y, g.x / g.y, b.x / b.y},
        {1.0, 1.0, 1.0},
        {(1 - r.x - r.y) / r.y, (1 - g.x - g.y) / g.y, (1 - b.x - b.y) / b.y},
    };
    const double white[3] = {w.x / w.y, 1.0, (1 - w.x - w.y) / w.y};
    const auto det3 = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double det = det3(p);
    std::array<IccXYZ, 3> out;
    // Cramer's rule: putting the white in place of one column and dividing the determinants gives
    // that primary's share of white, so that equal full RGB lands on D65. For Rec. 709 red the
    // share is about 0.2126, and its D65 X is 1.939 × 0.2126, about 0.412. Primaries on one line
    // would make the divisor 0.
    for (int column = 0; column < 3; ++column) {
        double replaced[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                replaced[i][j] = j == column ? white[i] : p[i][j];
        const double scale = det3(replaced) / det;
        double d65[3];
        for (int i = 0; i < 3; ++i)
            d65[i] = p[i][column] * scale;
        double d50[3];
        for (int i = 0; i < 3; ++i)
            d50[i] = kIccBradfordD65ToD50[i][0] * d65[0] + kIccBradfordD65ToD50[i][1] * d65[1] +
                     kIccBradfordD65ToD50[i][2] * d65[2];
        out[static_cast<std::size_t>(column)] = {d50[0], d50[1], d50[2]};
    }
    return out;
}

const auto kIccRec709Primaries = [] {
    return iccColorants({0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06});
};
const auto kIccP3Primaries = [] {
    return iccColorants({0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060});
};
const auto kIccRec2020Primaries = [] {
    return iccColorants({0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046});
};

IccPiecewiseCurve iccSRGBCurve() {
    return {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
}

// The inverse of the BT.2020 (and BT.709) camera curve.
IccPiecewiseCurve iccRec2020Curve() {
    constexpr double alpha = 1.09929682680944, beta = 0.018053968510807;
    return {1 / 0.45, 1 / alpha, (alpha - 1) / alpha, 1 / 4.5, 4.5 * beta};
}

IccDisplayProfile iccProfileFor(OutputColorSpace space) {
    const std::string description = std::string(displayName(space)) + " (Reelkit)";
    switch (space) {
    case OutputColorSpace::rec709G24:
        // Leaves the switch for the fixed return at the end, which uses neither the description
        // above nor computed colorants.
        break;
    case OutputColorSpace::sRGB:
        return {description, kIccRec709Primaries(), iccSRGBCurve()};
    case OutputColorSpace::p3D65:
        return {description, kIccP3Primaries(), iccSRGBCurve()};
    case OutputColorSpace::rec2020:
        return {description, kIccRec2020Primaries(), iccRec2020Curve()};
    case OutputColorSpace::rec2100PQ:
        return {description, kIccRec2020Primaries(), iccSampled(iccPqToLinear)};
    case OutputColorSpace::rec2100HLG:
        return {description, kIccRec2020Primaries(), iccSampled(iccHlgToLinear)};
    case OutputColorSpace::p3D65PQ:
        return {description, kIccP3Primaries(), iccSampled(iccPqToLinear)};
    }
    // The fixed Rec.709 profile: its colorants are the published D50 values.
    return {"Rec. 709 Gamma 2.4 (Reelkit)",
            {IccXYZ{0.43607, 0.22249, 0.01392}, IccXYZ{0.38515, 0.71687, 0.09708},
             IccXYZ{0.14307, 0.06061, 0.71410}},
            IccGammaCurve{2.4}};
}

} // namespace

std::vector<std::uint8_t> buildIccProfile(const IccDisplayProfile& profile) {
    std::vector<double> chad;
    for (const auto& row : kIccBradfordD65ToD50)
        chad.insert(chad.end(), std::begin(row), std::end(row));
    const IccBytes curve = iccCurve(profile.curve);
    const std::pair<std::string_view, IccBytes> tags[] = {
        {"desc", iccMluc(profile.description)},
        {"cprt", iccMluc("Generated by Reelkit")},
        {"wtpt", iccXYZ(kIccD50)},
        {"chad", iccSf32(chad)},
        {"rXYZ", iccXYZ(profile.colorants[0])},
        {"gXYZ", iccXYZ(profile.colorants[1])},
        {"bXYZ", iccXYZ(profile.colorants[2])},
        {"rTRC", curve},
        {"gTRC", curve},
        {"bTRC", curve},
    };
    constexpr std::uint32_t tagCount = std::size(tags);

    IccBytes table;
    IccBytes data;
    appendIccU32(tagCount, table);
    // Tag data starts after the 128-byte header, the 4-byte count and 12 bytes for each of the ten
    // tags, at 252. This is a multiple of 4, so padding the data alone keeps every tag aligned.
    constexpr std::uint32_t dataStart = 128 + 4 + tagCount * 12;
    for (const auto& [signature, bytes] : tags) {
        appendIccSignature(signature, table);
        appendIccU32(dataStart + static_cast<std::uint32_t>(data.size()), table);
        // The recorded size leaves out the padding, while the next offset includes it. A 38-byte
        // tag is listed as 38 and the next one starts 40 bytes later.
        appendIccU32(static_cast<std::uint32_t>(bytes.size()), table);
        data.insert(data.end(), bytes.begin(), bytes.end());
        while (data.size() % 4 != 0)
            data.push_back(0);
    }

    IccBytes out;
    out.reserve(128 + table.size() + data.size());
    appendIccU32(static_cast<std::uint32_t>(128 + table.size() + data.size()), out);
    appendIccSignature("appl", out);
    appendIccU32(0x04300000, out);
    appendIccSignature("mntr", out);
    appendIccSignature("RGB ", out);
    appendIccSignature("XYZ ", out);
    // A fixed creation date makes the bytes depend on the profile argument alone, so building the
    // same profile again gives identical output.
    for (const std::uint16_t part : {2026, 1, 1, 0, 0, 0})
        appendIccU16(part, out);
    appendIccSignature("acsp", out);
    appendIccSignature("APPL", out);
    out.resize(64, 0);    // flags, manufacturer, model, attributes
    appendIccU32(0, out); // rendering intent: perceptual
    appendIccS15Fixed16(kIccD50.x, out);
    appendIccS15Fixed16(kIccD50.y, out);
    appendIccS15Fixed16(kIccD50.z, out);
    // The header must end at exactly 128 bytes, since the tag offsets were computed from that
    // length.
    out.resize(128, 0); // creator, profile identifier (no digest), reserved
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

const std::vector<std::uint8_t>& Rec709Gamma24Profile::iccData() {
    // Built on the first call and then kept, so the returned reference stays valid until static
    // objects are destroyed at exit.
    static const std::vector<std::uint8_t> bytes =
        buildIccProfile(iccProfileFor(OutputColorSpace::rec709G24));
    return bytes;
}

const std::vector<std::uint8_t>& iccProfile(OutputColorSpace space) {
    // The array below leaves this space's slot empty, so it has to be answered here.
    if (space == OutputColorSpace::rec709G24) return Rec709Gamma24Profile::iccData();
    // The first request for another space builds all of them at once. Slots are indexed by
    // enumerator value, so each value must stay below the size of allOutputColorSpaces.
    static const auto profiles = [] {
        std::array<std::vector<std::uint8_t>, allOutputColorSpaces.size()> built;
        for (const auto value : allOutputColorSpaces)
            if (value != OutputColorSpace::rec709G24)
                built[static_cast<std::size_t>(value)] = buildIccProfile(iccProfileFor(value));
        return built;
    }();
    return profiles[static_cast<std::size_t>(space)];
}

} // namespace reelkit
