#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include <QUrl>

#include "update/UpdateManifest.h"
#include "update/UpdateTransport.h"

namespace reelkit {

/// The archive download failed. `what()` is the sentence shown to the user.
class UpdateDownloadError : public std::runtime_error {
public:
    enum class Kind { httpStatus, sizeMismatch, diskWrite, offline, hashMismatch, cancelled, interrupted };

    static UpdateDownloadError httpStatus(int code);
    static UpdateDownloadError sizeMismatch(std::int64_t expected, std::int64_t got);
    /// The site answered, but the body stopped coming before its end: the
    /// connection broke or stalled (`reason`), or closed early (no reason).
    /// `total` 0 when unknown.
    static UpdateDownloadError interrupted(std::int64_t received, std::int64_t total, std::string_view reason);
    static UpdateDownloadError diskWrite(std::string_view message);
    static UpdateDownloadError offline();
    static UpdateDownloadError hashMismatch();
    static UpdateDownloadError cancelled();

    Kind kind() const noexcept { return m_kind; }
    /// The HTTP status, or the expected and received sizes.
    std::int64_t first() const noexcept { return m_first; }
    std::int64_t second() const noexcept { return m_second; }

private:
    UpdateDownloadError(Kind kind, const std::string& sentence, std::int64_t first = 0, std::int64_t second = 0)
        : std::runtime_error(sentence), m_kind(kind), m_first(first), m_second(second) {}
    Kind m_kind;
    std::int64_t m_first;
    std::int64_t m_second;
};

/// Streams the update archive to a file, counting, hashing and checking it
/// against the signed manifest.
namespace UpdateDownloader {

struct Progress {
    std::int64_t received = 0;
    /// 0 when unknown.
    std::int64_t total = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
};

using ProgressFn = std::function<void(const Progress&)>;

/// GET `zipURL` with "t" = whole seconds of `now`, no caching, 60 s.
UpdateHTTPRequest makeRequest(const QUrl& zipURL, std::chrono::system_clock::time_point now);

/// Lower-case hexadecimal, two digits a byte.
std::string hexString(std::span<const std::uint8_t> digest);

/// The private folder downloads go to: the user's cache folder +
/// "Reelkit/update-download". Nothing when the user has no cache folder:
/// a shared temporary folder would let another user swap the archive.
std::optional<std::filesystem::path> defaultDownloadDirectory();

/// Downloads into `to` (its folder is created private to the user, the file
/// exclusively and never through a link) and returns the SHA-256 of what
/// was written. Every failure after the file exists removes it; so does a
/// stop through `stop`. `progress` is called on the calling thread.
/// @throws UpdateDownloadError only.
std::string download(const UpdateManifest& manifest, const QUrl& from, const std::filesystem::path& to,
                     std::chrono::system_clock::time_point now, const UpdateByteSource& source,
                     const ProgressFn& progress, std::stop_token stop = {});

} // namespace UpdateDownloader

} // namespace reelkit
