#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// A 1D or 3D table read from a .cube file. Every table the parser returns
/// holds exactly 3 × size (1D) or 3 × size³ (3D) finite floats, rows in file
/// order (red fastest for a cube), and a domain whose minimum is below its
/// maximum on every channel.
struct CubeLUT {
    enum class Kind { oneD, threeD };
    struct Dimension {
        Kind kind = Kind::threeD;
        int size = 0;
        bool operator==(const Dimension&) const = default;
    };

    std::optional<std::string> title;
    Dimension dimension;
    std::array<float, 3> domainMin{0, 0, 0};
    std::array<float, 3> domainMax{1, 1, 1};
    std::vector<float> values;
    std::vector<std::string> headerComments;

    bool operator==(const CubeLUT&) const = default;

    /// "1D · 1024" or "33×33×33".
    std::string sizeLabel() const;
};

/// Why a .cube text was refused; what() is the message shown to the user.
class CubeLUTParseError : public std::runtime_error {
public:
    enum class Kind {
        cannotRead,
        invalidSize,
        invalidLine,
        wrongComponentCount,
        dataCountMismatch,
        emptyFile,
        missingSize,
        conflictingSize,
        invalidDomain,
        /// A cube larger than the bake can use, refused at its size line.
        cubeTooLarge,
        /// A number written with a decimal comma.
        decimalComma,
        /// Text whose encoding cannot be told, or that reads in none: the
        /// first such line is named.
        invalidEncoding
    };
    CubeLUTParseError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

    static CubeLUTParseError cannotRead(std::string_view path);

private:
    Kind kind_;
};

struct CubeLUTParser {
    /// The largest cube edge the bake can use. A larger cube is refused at
    /// its size line, before any of its rows are read.
    static constexpr int maximumCubeEdge = 128;

    /// The whole text of a .cube file, as its bytes: UTF-8, UTF-16 (told by
    /// its byte-order mark or its zero bytes), or else Windows-1252. Memory
    /// grows only with the rows actually present, never with the size a
    /// file declares.
    /// @throws CubeLUTParseError (never cannotRead).
    static CubeLUT parse(std::string_view text);
};

} // namespace reelkit
