#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

struct UpdateManifest;

/// A raw 32-byte Ed25519 public key that verifies update manifests.
class UpdatePublicKey {
public:
    /// The key that base64 `text` (trimmed of blanks and line breaks) names;
    /// nothing when it is not exactly 32 bytes. Whether the key verifies
    /// anything shows when a signature is checked.
    static std::optional<UpdatePublicKey> fromBase64(std::string_view text);

    const std::array<std::uint8_t, 32>& bytes() const noexcept { return m_bytes; }

private:
    std::array<std::uint8_t, 32> m_bytes{};
};

/// Signing and checking of the message that ties a build to its archive.
namespace UpdateSigning {

enum class Verdict {
    /// No public key: nothing was examined. Never counts as accepted.
    noKey,
    valid,
    notSigned,
    invalid,
    /// The crypto library could not be opened (CryptoLibrary::get() says
    /// why): the signature was not checked. Never counts as accepted.
    unchecked,
};

/// The signed bytes: the 18-byte scheme line, the build in decimal, a line
/// feed, the digest in lower case and a line feed.
std::vector<std::uint8_t> message(std::int64_t build, std::string_view sha256);

/// The verdict on `manifest`'s signature. Pure; never throws.
Verdict verify(const UpdateManifest& manifest, const std::optional<UpdatePublicKey>& publicKey);

/// Only a signature that was checked and holds lets an update go on.
constexpr bool isAccepted(Verdict verdict) noexcept { return verdict == Verdict::valid; }

} // namespace UpdateSigning

} // namespace reelkit
