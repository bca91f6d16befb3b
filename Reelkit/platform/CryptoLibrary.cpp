#include "platform/CryptoLibrary.h"

#include "platform/SharedLibrary.h"

#include <openssl/opensslv.h>

#include <stdexcept>

namespace reelkit {
namespace {

#define REELKIT_CRYPTO_TEXT(x) #x
#define REELKIT_CRYPTO_VERSION(x) REELKIT_CRYPTO_TEXT(x)
// The soname's version as the headers give it: 3 for every OpenSSL 3.x.
constexpr const char* cryptoFile = "libcrypto.so." REELKIT_CRYPTO_VERSION(OPENSSL_SHLIB_VERSION);
#undef REELKIT_CRYPTO_VERSION
#undef REELKIT_CRYPTO_TEXT

struct LoadedCrypto {
    CryptoLibrary library;
    std::string error; // empty when every function was found
};

const LoadedCrypto& loadedCrypto() {
    static const LoadedCrypto result = [] {
        LoadedCrypto out;
        try {
            out.library = CryptoLibrary::open(cryptoFile);
        } catch (const std::runtime_error& error) {
            out.error = error.what();
        }
        return out;
    }();
    return result;
}

} // namespace

const char* CryptoLibrary::fileName() noexcept { return cryptoFile; }

CryptoLibrary CryptoLibrary::open(const std::string& file) {
    CryptoLibrary l;
    SharedLibrary library(file);
    library.bind(l.EVP_MD_CTX_new, "EVP_MD_CTX_new");
    library.bind(l.EVP_MD_CTX_free, "EVP_MD_CTX_free");
    library.bind(l.EVP_MD_CTX_copy_ex, "EVP_MD_CTX_copy_ex");
    library.bind(l.EVP_DigestInit_ex, "EVP_DigestInit_ex");
    library.bind(l.EVP_DigestUpdate, "EVP_DigestUpdate");
    library.bind(l.EVP_DigestFinal_ex, "EVP_DigestFinal_ex");
    library.bind(l.EVP_Digest, "EVP_Digest");
    library.bind(l.EVP_md5, "EVP_md5");
    library.bind(l.EVP_sha1, "EVP_sha1");
    library.bind(l.EVP_sha256, "EVP_sha256");
    library.bind(l.EVP_sha512, "EVP_sha512");
    library.bind(l.EVP_PKEY_new_raw_public_key, "EVP_PKEY_new_raw_public_key");
    library.bind(l.EVP_PKEY_free, "EVP_PKEY_free");
    library.bind(l.EVP_DigestVerifyInit, "EVP_DigestVerifyInit");
    library.bind(l.EVP_DigestVerify, "EVP_DigestVerify");
    library.bind(l.RAND_bytes, "RAND_bytes");
    if (!library.ok())
        throw std::runtime_error(file + " could not be loaded (" + library.error() + ")");
    return l;
}

const CryptoLibrary* CryptoLibrary::find() {
    const auto& result = loadedCrypto();
    return result.error.empty() ? &result.library : nullptr;
}

const CryptoLibrary& CryptoLibrary::get() {
    const auto& result = loadedCrypto();
    if (!result.error.empty()) throw std::runtime_error(result.error);
    return result.library;
}

} // namespace reelkit
