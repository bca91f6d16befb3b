#include "update/UpdateSigning.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/Base64.h"
#include "platform/CryptoLibrary.h"
#include "update/UpdateManifest.h"

namespace reelkit {

namespace {

// Separates this scheme's messages (and its version) from any other use of
// the same key. The signing tool uses the same line.
constexpr std::string_view kSigningPrefix = "Reelkit-update-v1\n";
static_assert(kSigningPrefix.size() == 18);

std::string_view signingTrim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

struct SigningKeyFree {
    const CryptoLibrary* crypto;
    void operator()(EVP_PKEY* key) const noexcept { crypto->EVP_PKEY_free(key); }
};
struct SigningContextFree {
    const CryptoLibrary* crypto;
    void operator()(EVP_MD_CTX* context) const noexcept { crypto->EVP_MD_CTX_free(context); }
};
using SigningKey = std::unique_ptr<EVP_PKEY, SigningKeyFree>;

SigningKey signingKey(const CryptoLibrary& crypto, const std::array<std::uint8_t, 32>& bytes) {
    return SigningKey(
        crypto.EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes.data(), bytes.size()),
        SigningKeyFree{&crypto});
}

} // namespace

std::optional<UpdatePublicKey> UpdatePublicKey::fromBase64(std::string_view text) {
    // The crypto library takes any 32 bytes as an Ed25519 public key, so it
    // is not opened here: the key is read as the updater is set up, at every
    // start.
    const auto decoded = Base64::decode(signingTrim(text));
    if (!decoded || decoded->size() != 32) return std::nullopt;
    UpdatePublicKey key;
    std::copy(decoded->begin(), decoded->end(), key.m_bytes.begin());
    return key;
}

namespace UpdateSigning {

std::vector<std::uint8_t> message(std::int64_t build, std::string_view sha256) {
    std::string lower(sha256);
    // Only ASCII letters change case; the digest is hexadecimal text.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const std::string text = fmt::format("{}{}\n{}\n", kSigningPrefix, build, lower);
    return {text.begin(), text.end()};
}

Verdict verify(const UpdateManifest& manifest, const std::optional<UpdatePublicKey>& publicKey) {
    if (!publicKey) return Verdict::noKey;
    const auto text = signingTrim(manifest.ed25519);
    if (text.empty()) return Verdict::notSigned;
    const auto signature = Base64::decode(text);
    if (!signature || signature->size() != 64) return Verdict::invalid;
    const CryptoLibrary* crypto = CryptoLibrary::find();
    if (!crypto) return Verdict::unchecked;
    const auto key = signingKey(*crypto, publicKey->bytes());
    std::unique_ptr<EVP_MD_CTX, SigningContextFree> context(crypto->EVP_MD_CTX_new(),
                                                            SigningContextFree{crypto});
    if (!key || !context) return Verdict::invalid;
    if (crypto->EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return Verdict::invalid;
    }
    const auto bytes = message(manifest.build, manifest.sha256);
    const int result = crypto->EVP_DigestVerify(context.get(), signature->data(), signature->size(),
                                                bytes.data(), bytes.size());
    return result == 1 ? Verdict::valid : Verdict::invalid;
}

} // namespace UpdateSigning

} // namespace reelkit
