#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QImage>

#include "stills/lut_burn_in/CubeLUT.h"
#include "stills/lut_burn_in/LutBurnInJob.h"
#include "stills/lut_burn_in/OutputColorSpace.h"

namespace reelkit {

/// Why a still could not be baked; what() is the user's sentence.
class LutBurnInBakeError : public std::runtime_error {
public:
    enum class Kind { cannotReadImage, cubeTooLarge, unsupportedColorSpace, renderFailed };
    LutBurnInBakeError(Kind kind, const std::string& message)
        : std::runtime_error(message)
        , m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

    /// "Could not read image: " + path + " (" + why + ")"
    static LutBurnInBakeError cannotReadImage(const std::filesystem::path& path, const std::string& why);
    /// "LUT cube size 129 exceeds the maximum Core Image supports (128)."
    static LutBurnInBakeError cubeTooLarge(int edge);
    static LutBurnInBakeError unsupportedColorSpace();
    static LutBurnInBakeError renderFailed();

private:
    Kind m_kind;
};

/// A LUT ready to apply to pixels: the domain folded into a scale and an
/// offset, and the table as a cube (3D) or as three curves (1D), both in
/// 32-bit float. Built once per bake, then read by every row in parallel.
class LutBurnInLUTSampler {
public:
    /// The largest cube edge. 1D tables are used whole, at any length.
    static constexpr int maximumEdge = CubeLUTParser::maximumCubeEdge;

    /// @throws LutBurnInBakeError (cubeTooLarge) for a cube above 128 points.
    explicit LutBurnInLUTSampler(const CubeLUT& lut);

    /// One stored RGB triple through the LUT: mapped from the domain onto
    /// [0, 1], clamped there, then looked up trilinearly (a 1D table acts as
    /// three independent curves). The result is not clamped.
    std::array<float, 3> apply(float red, float green, float blue) const;

    /// Points per axis of the table that is looked up.
    int edge() const noexcept { return m_edge; }

private:
    bool m_isCube = true;
    int m_edge = 0;
    std::array<float, 3> m_scale{1, 1, 1};
    std::array<float, 3> m_offset{0, 0, 0};
    /// Cube: RGB triples, red fastest. Curves: the table's RGB rows, `m_edge`
    /// of them.
    std::vector<float> m_table;
};

/// Bakes a LOG still through a LUT. The stored values go in as they are and
/// come out as they are (no colour management); the output colour space
/// only tags the result. Alpha is kept, colours are taken unpremultiplied.
/// Stateless; safe from any thread.
struct LutBurnInPipeline {
    struct Output {
        /// 8 bits a channel, or 16 when the target is HDR or the source is
        /// deeper than 8 bits; tagged with the output colour space.
        QImage image;
        std::vector<std::string> warnings;
    };

    /// Size, depth and profile name from the header; nothing when the file
    /// is not a still that can be read or declares no positive size.
    /// @throws StillImageError when the metadata module cannot be opened.
    static std::optional<LutBurnInSourceInfo> sourceInfo(const std::filesystem::path& file);

    /// @throws LutBurnInBakeError
    static Output bake(const std::filesystem::path& source, const CubeLUT& lut,
                       OutputColorSpace space);

    /// The same for a decoded still, which is consumed: its pixels are
    /// rewritten in place where the depth allows, so that no second copy of
    /// a large still is held.
    /// @throws LutBurnInBakeError
    static Output bake(QImage image, const CubeLUT& lut, OutputColorSpace space, bool deepSource);
};

} // namespace reelkit
