#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reelkit {

/// The body of "latest.json" is not a manifest (not a JSON object, or no
/// usable build).
class UpdateManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The newest published build, as the update site's "latest.json" names it.
struct UpdateManifest {
    std::int64_t build = 0;
    std::string version;
    /// Kept for the round trip; the archive is always fetched under a fixed name.
    std::string filename;
    /// Size of the archive; 0 or less means unknown.
    std::int64_t bytes = 0;
    /// SHA-256 of the archive, hexadecimal in either case.
    std::string sha256;
    /// Publication time, ISO 8601 internet date-time.
    std::string updated;
    /// Base64 of the 64-byte Ed25519 signature; empty when unsigned.
    std::string ed25519;

    /// Reads a manifest: only "build" is required (an integer, or a text
    /// holding one between blanks); any other member that is missing or of
    /// another type takes its default.
    /// @throws UpdateManifestError when `json` is not an object or has no usable build.
    static UpdateManifest fromJson(std::string_view json);
    /// All seven members, always, in declaration order.
    std::string toJson() const;

    /// "Version 2.1 (57)", or "Build 57" without a version.
    std::string versionDisplay() const;
    /// Exactly 64 ASCII hexadecimal digits. Look-alike digits (full-width
    /// forms) are refused: the digest is compared byte for byte later.
    bool sha256IsPlausible() const;

    friend bool operator==(const UpdateManifest&, const UpdateManifest&) = default;
};

} // namespace reelkit
