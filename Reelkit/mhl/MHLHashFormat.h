#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// The checksum kinds of ASC MHL. The raw value is the XML element name in
/// manifests and chain files, the key digests travel under, and the label
/// pickers show. Declaration order is the order choices are offered in.
enum class MHLHashFormat { xxh64, xxh3, xxh128, md5, sha1, c4, xxh32 };

/// Every format in declaration order (xxh64 first, xxh32 last).
inline constexpr std::array<MHLHashFormat, 7> allMHLHashFormats = {
    MHLHashFormat::xxh64, MHLHashFormat::xxh3, MHLHashFormat::xxh128, MHLHashFormat::md5,
    MHLHashFormat::sha1,  MHLHashFormat::c4,   MHLHashFormat::xxh32};

std::string_view toString(MHLHashFormat format) noexcept;
/// The format whose raw value is exactly `raw` (case-sensitive, untrimmed).
std::optional<MHLHashFormat> mhlHashFormatFromString(std::string_view raw) noexcept;

/// Formats an ASC MHL 2.0 file entry may carry: all but xxh32, which only
/// arrives from legacy 1.x files.
const std::set<MHLHashFormat>& ascMHLv2Formats();
/// Formats a new generation may be sealed with, in declaration order.
const std::vector<MHLHashFormat>& sealableFormats();

/// Lists that must come out in a fixed order (the hasher's formats, the
/// compared formats of a report) are sorted by raw value: c4, md5, sha1,
/// xxh128, xxh3, xxh32, xxh64.
bool rawValueLess(MHLHashFormat a, MHLHashFormat b) noexcept;
/// `formats` without repeats, sorted by raw value.
std::vector<MHLHashFormat> sortedByRawValue(std::vector<MHLHashFormat> formats);

/// Whether `value` has the canonical form of a `format` digest: its length
/// and lower-case hexadecimal digits, or "c4" and 88 base-58 digits. A
/// recorded value that does not is a damaged record, not a digest.
bool isWellFormedDigest(MHLHashFormat format, std::string_view value) noexcept;

/// Digest texts keyed by format.
using MHLHashValues = std::map<MHLHashFormat, std::string>;

/// One recorded checksum of a file, a directory or a manifest. `value` is in
/// canonical text form (lower-case hexadecimal; C4 ids exactly as written).
/// Dates stay the text of the file and are never parsed.
struct MHLHashRecord {
    MHLHashFormat format = MHLHashFormat::xxh64;
    std::string value;
    std::optional<std::string> action;    ///< "original", "verified", "failed", or as found
    std::optional<std::string> hashDate;

    bool operator==(const MHLHashRecord&) const = default;
};

} // namespace reelkit

template <>
struct std::hash<reelkit::MHLHashRecord> {
    std::size_t operator()(const reelkit::MHLHashRecord& record) const noexcept;
};
