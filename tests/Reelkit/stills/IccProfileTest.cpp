#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#include <QByteArray>
#include <QColorSpace>

#include "StillsTestImages.h"
#include "stills/lut_burn_in/IccProfile.h"
#include "stills/lut_burn_in/OutputQColorSpace.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using CS = OutputColorSpace;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 |
           std::uint32_t{b.at(at + 2)} << 8 | b.at(at + 3);
}
std::uint16_t be16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) << 8 | b.at(at + 1));
}
std::string fourCC(const Bytes& b, std::size_t at) {
    return {b.begin() + at, b.begin() + at + 4};
}

struct Tag {
    std::string signature;
    std::uint32_t offset, size;
};
std::vector<Tag> tagTable(const Bytes& b) {
    std::vector<Tag> tags;
    for (std::uint32_t i = 0; i < be32(b, 128); ++i)
        tags.push_back({fourCC(b, 132 + 12 * i), be32(b, 136 + 12 * i), be32(b, 140 + 12 * i)});
    return tags;
}
Tag tagNamed(const Bytes& b, const std::string& signature) {
    for (const auto& t : tagTable(b))
        if (t.signature == signature) return t;
    ADD_FAILURE() << "no " << signature << " tag";
    return {};
}

// Worked out by hand from the published layout of the profile, not from the builder.
const char* const kRec709Golden =
    "000002406170706c043000006d6e74725247422058595a2007ea000100010000"
    "00000000616373704150504c0000000000000000000000000000000000000000"
    "000000000000f6d6000100000000d32d00000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000"
    "0000000a64657363000000fc0000005463707274000001500000004477747074"
    "000001940000001463686164000001a80000002c7258595a000001d400000014"
    "6758595a000001e8000000146258595a000001fc000000147254524300000210"
    "000000106754524300000220000000106254524300000230000000106d6c7563"
    "00000000000000010000000c656e5553000000380000001c005200650063002e"
    "0020003700300039002000470061006d006d006100200032002e003400200028"
    "005200650065006c006b0069007400296d6c756300000000000000010000000c"
    "656e5553000000280000001c00470065006e0065007200610074006500640020"
    "006200790020005200650065006c006b0069007458595a20000000000000f6d6"
    "000100000000d32d736633320000000000010c3d000005dcfffff32b00000790"
    "0000fd90fffffba3fffffda3000003da0000c08c58595a200000000000006fa2"
    "000038f50000039058595a2000000000000062990000b785000018da58595a20"
    "00000000000024a000000f840000b6cf70617261000000000000000000026666"
    "7061726100000000000000000002666670617261000000000000000000026666";

std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

TEST(Rec709Gamma24Profile, MatchesTheGoldenBytes) {
    const Bytes& data = Rec709Gamma24Profile::iccData();
    ASSERT_EQ(data.size(), 576u);
    EXPECT_EQ(hex(data), kRec709Golden);
    EXPECT_EQ(be32(data, 0), 576u);
    EXPECT_EQ(fourCC(data, 36), "acsp");

    const Tag desc = tagNamed(data, "desc");
    std::u16string text;
    for (std::uint32_t i = 0; i < be32(data, desc.offset + 20); i += 2)
        text.push_back(
            static_cast<char16_t>(be16(data, desc.offset + be32(data, desc.offset + 24) + i)));
    EXPECT_EQ(text, u"Rec. 709 Gamma 2.4 (Reelkit)");
}

TEST(Rec709Gamma24Profile, IsBuiltOnceAcrossThreads) {
    const Bytes* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &Rec709Gamma24Profile::iccData(); });
    for (auto& t : threads)
        t.join();
    for (const auto* p : seen)
        EXPECT_EQ(p, &iccProfile(CS::rec709G24));
}

TEST(IccProfile, EveryProfileIsWellFormedAndQtReadsIt) {
    for (const auto space : allOutputColorSpaces) {
        SCOPED_TRACE(std::string(toString(space)));
        const Bytes& data = iccProfile(space);
        ASSERT_GE(data.size(), 252u);
        EXPECT_EQ(be32(data, 0), data.size());
        EXPECT_EQ(be32(data, 8), 0x04300000u);
        EXPECT_EQ(fourCC(data, 12), "mntr");
        EXPECT_EQ(fourCC(data, 36), "acsp");
        const auto tags = tagTable(data);
        ASSERT_EQ(tags.size(), 10u);
        std::uint32_t expectedOffset = 252;
        for (const auto& t : tags) {
            EXPECT_EQ(t.offset, expectedOffset) << t.signature;
            EXPECT_EQ(t.offset % 4, 0u) << t.signature;
            EXPECT_LE(t.offset + t.size, data.size()) << t.signature;
            expectedOffset = t.offset + (t.size + 3) / 4 * 4;
        }
        EXPECT_EQ(expectedOffset, data.size());

        const QColorSpace qt = QColorSpace::fromIccProfile(QByteArray(
            reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
        EXPECT_TRUE(qt.isValid());
    }
    const QColorSpace rec709 = QColorSpace::fromIccProfile(
        QByteArray(reinterpret_cast<const char*>(Rec709Gamma24Profile::iccData().data()), 576));
    EXPECT_EQ(rec709.transferFunction(), QColorSpace::TransferFunction::Gamma);
    EXPECT_NEAR(rec709.gamma(), 2.4, 1e-4);
    EXPECT_EQ(QColorSpace::fromIccProfile(
                  QByteArray(reinterpret_cast<const char*>(iccProfile(CS::sRGB).data()),
                             static_cast<qsizetype>(iccProfile(CS::sRGB).size()))),
              QColorSpace(QColorSpace::SRgb));
}

TEST(OutputQColorSpace, EverySpaceTagsAValidQtColorSpace) {
    for (const auto space : allOutputColorSpaces)
        EXPECT_TRUE(outputQColorSpace(space).isValid()) << toString(space);
    const QColorSpace rec709 = outputQColorSpace(CS::rec709G24);
    EXPECT_EQ(rec709.primaries(), QColorSpace::Primaries::SRgb);
    EXPECT_EQ(rec709.transferFunction(), QColorSpace::TransferFunction::Gamma);
    EXPECT_NEAR(rec709.gamma(), 2.4, 1e-4);
    EXPECT_EQ(outputQColorSpace(CS::p3D65), QColorSpace(QColorSpace::DisplayP3));
}

// Primaries worked out from chromaticities land on the published D50 colorants.
TEST(IccProfile, ColorantsFromChromaticities) {
    const Bytes& rec709 = Rec709Gamma24Profile::iccData();
    const Bytes& srgb = iccProfile(CS::sRGB);
    for (const char* tag : {"rXYZ", "gXYZ", "bXYZ"})
        for (std::size_t i = 0; i < 3; ++i) {
            const auto a =
                static_cast<std::int32_t>(be32(rec709, tagNamed(rec709, tag).offset + 8 + 4 * i));
            const auto b =
                static_cast<std::int32_t>(be32(srgb, tagNamed(srgb, tag).offset + 8 + 4 * i));
            EXPECT_LE(std::abs(a - b), 20) << tag << " component " << i;
        }
    // The colorants of a display profile add up to its D50 white.
    for (const auto space : allOutputColorSpaces) {
        const Bytes& data = iccProfile(space);
        for (std::size_t i = 0; i < 3; ++i) {
            double sum = 0;
            for (const char* tag : {"rXYZ", "gXYZ", "bXYZ"})
                sum +=
                    static_cast<std::int32_t>(be32(data, tagNamed(data, tag).offset + 8 + 4 * i)) /
                    65536.0;
            EXPECT_NEAR(sum, (std::array{0.9642, 1.0, 0.8249})[i], 1e-3)
                << toString(space) << " component " << i;
        }
    }
}

double pqEotf(double e) {
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const double p = std::pow(e, 1 / m2);
    return std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}
double hlgInverseOetf(double e) {
    const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
}

TEST(IccProfile, PQAndHLGTablesFollowBT2100) {
    struct Case {
        CS space;
        double (*formula)(double);
    };
    for (const Case c : {Case{CS::rec2100PQ, pqEotf}, Case{CS::p3D65PQ, pqEotf},
                         Case{CS::rec2100HLG, hlgInverseOetf}}) {
        SCOPED_TRACE(std::string(toString(c.space)));
        const Bytes& data = iccProfile(c.space);
        for (const char* channel : {"rTRC", "gTRC", "bTRC"}) {
            const Tag trc = tagNamed(data, channel);
            ASSERT_EQ(fourCC(data, trc.offset), "curv");
            const std::uint32_t n = be32(data, trc.offset + 8);
            ASSERT_GE(n, 2u);
            ASSERT_EQ(trc.size, 12 + 2 * n);
            const auto sample = [&](std::uint32_t i) {
                return be16(data, trc.offset + 12 + 2 * i) / 65535.0;
            };
            EXPECT_EQ(sample(0), 0.0);
            EXPECT_NEAR(sample(n - 1), 1.0, 1e-4);
            double worst = 0;
            for (std::uint32_t i = 0; i + 1 < n; ++i) {
                const double x = static_cast<double>(i) / (n - 1);
                worst = std::max(worst, std::abs(sample(i) - c.formula(x)));
                const double mid =
                    (sample(i) + sample(i + 1)) / 2; // a reader interpolates linearly
                worst = std::max(worst, std::abs(mid - c.formula(x + 0.5 / (n - 1))));
            }
            EXPECT_LE(worst, 1e-4) << channel;
        }
    }
}

// An independent reader: lcms2's transicc opens every profile and takes grey
// through it to the connection space.
TEST(IccProfile, Lcms2TransformsThroughEveryProfile) {
    test::TempDir dir;
    struct Case {
        CS space;
        const char* rgb;
        double y;
    };
    const Case cases[] = {
        {CS::rec709G24, "127.5 127.5 127.5", 18.946}, // 0.5^2.4
        {CS::rec709G24, "255 255 255", 100.0},
        {CS::sRGB, "127.5 127.5 127.5", 21.404}, // the sRGB curve at 0.5
        {CS::p3D65, "255 255 255", 100.0},
        {CS::rec2020, "127.5 127.5 127.5", 25.972},    // the inverse BT.2020 camera curve at 0.5
        {CS::rec2100PQ, "127.5 127.5 127.5", 0.9224},  // 92.24 cd/m² of 10 000
        {CS::rec2100HLG, "127.5 127.5 127.5", 8.3333}, // 0.5² / 3
        {CS::p3D65PQ, "255 255 255", 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toString(c.space)) + " " + c.rgb);
        const Bytes& data = iccProfile(c.space);
        const auto file = dir / (std::string(toString(c.space)) + ".icc");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
        const auto input = dir.write("grey.txt", std::string(c.rgb) + "\n");
        const auto run =
            test::stills::runTool("sh", {"-c", "exec transicc -t1 -i\"$1\" -o'*XYZ' < \"$2\"", "sh",
                                         file.string(), input.string()});
        if (!run || run->output.find("not found") != std::string::npos)
            GTEST_SKIP() << "transicc (liblcms2-utils) is not installed";
        ASSERT_EQ(run->exitCode, 0) << run->output;
        const auto at = run->output.find("Y=");
        ASSERT_NE(at, std::string::npos) << run->output;
        EXPECT_NEAR(std::stod(run->output.substr(at + 2)), c.y, 0.01) << run->output;
    }
}

} // namespace
} // namespace reelkit
