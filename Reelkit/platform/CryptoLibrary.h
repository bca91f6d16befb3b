#pragma once

#include <string>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace reelkit {

/// OpenSSL's libcrypto, opened the first time a digest, a signature check or
/// a random identifier needs it: nothing the window shows when it comes up
/// does, and loading and binding the library at every start costs more than
/// anything else the program links. It is opened by the soname of the
/// headers built against, so that the system's updates of it still apply.
/// Each member is the library's function of the same name.
struct CryptoLibrary {
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new = nullptr;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free = nullptr;
    decltype(&::EVP_MD_CTX_copy_ex) EVP_MD_CTX_copy_ex = nullptr;
    decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex = nullptr;
    decltype(&::EVP_DigestUpdate) EVP_DigestUpdate = nullptr;
    decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex = nullptr;
    decltype(&::EVP_Digest) EVP_Digest = nullptr;
    decltype(&::EVP_md5) EVP_md5 = nullptr;
    decltype(&::EVP_sha1) EVP_sha1 = nullptr;
    decltype(&::EVP_sha256) EVP_sha256 = nullptr;
    decltype(&::EVP_sha512) EVP_sha512 = nullptr;
    decltype(&::EVP_PKEY_new_raw_public_key) EVP_PKEY_new_raw_public_key = nullptr;
    decltype(&::EVP_PKEY_free) EVP_PKEY_free = nullptr;
    decltype(&::EVP_DigestVerifyInit) EVP_DigestVerifyInit = nullptr;
    decltype(&::EVP_DigestVerify) EVP_DigestVerify = nullptr;
    decltype(&::RAND_bytes) RAND_bytes = nullptr;

    /// The library the headers belong to, such as "libcrypto.so.3".
    static const char* fileName() noexcept;

    /// The library, opened on the first call; later calls only look.
    /// @throws std::runtime_error "libcrypto.so.3 could not be loaded
    ///         (REASON)", the loader's reason or "it has no FUNCTION", for
    ///         callers to put after their own words.
    static const CryptoLibrary& get();
    /// Null instead of the exception.
    static const CryptoLibrary* find();

    /// Opens `file` and takes every function from it, as get() does once
    /// with fileName().
    /// @throws std::runtime_error as get() does, naming `file`.
    static CryptoLibrary open(const std::string& file);
};

} // namespace reelkit
