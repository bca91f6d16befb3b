/*
 * Downloads the update archive into a private folder and hands back its SHA-256 once size and
 * digest have been checked. The stream is opened and its status and declared length judged before
 * the disk is touched. Then each chunk is written and hashed in one loop, so the digest covers the
 * same bytes that went to the file. A guard object owns the open file and deletes it on any exit
 * before the final keep(). Failures are turned into UpdateDownloadError, with cancellation kept
 * apart from a broken connection.
 */
#include "update/UpdateDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <QStandardPaths>

#include "platform/AtomicFile.h"
#include "platform/CryptoLibrary.h"
#include "update/UpdateChecker.h"
#include "update/UpdateSite.h"
#include "update/UpdateTools.h"

namespace reelkit {

UpdateDownloadError UpdateDownloadError::httpStatus(int code) {
    return {Kind::httpStatus,
            fmt::format("{} returned HTTP {} for the download. Try again in a few minutes.",
                        UpdateSite::host(), code),
            code};
}

namespace {

// Shared by the size and hash mismatches: for the user both mean the same thing, that the site
// served an archive other than the one its manifest describes.
std::string downloaderMismatchText() {
    return fmt::format(
        "The downloaded file doesn't match what the site published. Its cache may still be serving "
        "the previous build \u2014 try again in a few minutes, or download from {}.",
        UpdateSite::host());
}

// The context is freed through the same CryptoLibrary object that created it, so the deleter has
// to carry that pointer.
struct DownloaderDigestFree {
    const CryptoLibrary* crypto;
    void operator()(EVP_MD_CTX* context) const noexcept { crypto->EVP_MD_CTX_free(context); }
};

// The open destination: closed and removed unless kept.
class DownloaderFile {
public:
    // Takes over the descriptor; nothing else may close it afterwards.
    DownloaderFile(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}
    ~DownloaderFile() { discard(); }
    DownloaderFile(const DownloaderFile&) = delete;
    DownloaderFile& operator=(const DownloaderFile&) = delete;

    void write(const char* data, std::size_t size) {
        // A write may accept only part of the data, so the loop advances by what was taken: of 100
        // bytes with 60 accepted, the next call offers the last 40.
        while (size > 0) {
            const auto written = ::write(m_fd, data, size);
            if (written < 0) {
                // A signal that arrives before anything was written is not a disk error; the same
                // bytes are offered again.
                if (errno == EINTR) continue;
                throw UpdateDownloadError::diskWrite(std::strerror(errno));
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
    }
    void close() {
        // The member is cleared before anything can throw. Otherwise discard() would close the
        // number a second time and might hit a descriptor opened since by another thread.
        const int fd = std::exchange(m_fd, -1);
        const bool synced = ::fsync(fd) == 0;
        // Saved at once because the close below may overwrite errno. If both calls fail, the sync
        // error is the one reported.
        const int syncError = errno;
        if (::close(fd) != 0 || !synced) throw UpdateDownloadError::diskWrite(std::strerror(synced ? errno : syncError));
    }
    void keep() { m_kept = true; }
    // Also runs after close(), when only the removal is left to do. Setting m_kept at the end
    // makes a second call do nothing, and errors are swallowed because this runs from the
    // destructor.
    void discard() noexcept {
        if (m_kept) return;
        if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
        m_kept = true;
    }

private:
    int m_fd;
    std::filesystem::path m_path;
    bool m_kept = false;
};

} // namespace

UpdateDownloadError UpdateDownloadError::sizeMismatch(std::int64_t expected, std::int64_t got) {
    return {Kind::sizeMismatch, downloaderMismatchText(), expected, got};
}
UpdateDownloadError UpdateDownloadError::diskWrite(std::string_view message) {
    return {Kind::diskWrite, fmt::format("Couldn't write the download to disk: {}", message)};
}
UpdateDownloadError UpdateDownloadError::offline() {
    return {Kind::offline,
            fmt::format("Couldn't reach {}. Check your internet connection and try again.",
                        UpdateSite::host())};
}
UpdateDownloadError UpdateDownloadError::interrupted(std::int64_t received, std::int64_t total,
                                                     std::string_view reason) {
    // A negative count would turn into a huge number in the unsigned cast, so it is raised to 0
    // first.
    const auto got = decimalByteSize(static_cast<std::uint64_t>(std::max<std::int64_t>(received, 0)));
    // With a known total the text reads "<received> of <total>"; with total 0 only the received
    // amount appears.
    const std::string amount =
        total > 0 ? fmt::format("{} of {}", got, decimalByteSize(static_cast<std::uint64_t>(total))) : got;
    const std::string why = reason.empty() ? "the site closed the connection early" : std::string(reason);
    return {Kind::interrupted,
            fmt::format("The download from {} broke off after {} ({}). Try again in a few minutes.",
                        UpdateSite::host(), amount, why),
            received, total};
}
UpdateDownloadError UpdateDownloadError::hashMismatch() { return {Kind::hashMismatch, downloaderMismatchText()}; }
UpdateDownloadError UpdateDownloadError::cancelled() { return {Kind::cancelled, "Download cancelled."}; }

namespace UpdateDownloader {

UpdateHTTPRequest makeRequest(const QUrl& zipURL, std::chrono::system_clock::time_point now) {
    return UpdateChecker::makeGetRequest(zipURL, now, "application/zip", std::chrono::seconds(60));
}

std::string hexString(std::span<const std::uint8_t> digest) {
    std::string text;
    text.reserve(digest.size() * 2);
    // The zero padding keeps two digits a byte: 0x0a becomes "0a". Without it the text would be
    // shorter and never match a published digest.
    for (const auto byte : digest) text += fmt::format("{:02x}", byte);
    return text;
}

std::optional<std::filesystem::path> defaultDownloadDirectory() {
    const auto cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) return std::nullopt;
    return std::filesystem::path(cache.toStdString()) / "Reelkit" / "update-download";
}

std::string download(const UpdateManifest& manifest, const QUrl& from, const std::filesystem::path& to,
                     std::chrono::system_clock::time_point now, const UpdateByteSource& source,
                     const ProgressFn& progress, std::stop_token stop) {
    std::unique_ptr<UpdateByteStream> stream;
    try {
        // The stop token goes into the source too, so a stop can end a wait for the network and
        // not just the loop below.
        stream = source(makeRequest(from, now), stop);
    } catch (const UpdateTransferCancelled&) {
        throw UpdateDownloadError::cancelled();
    } catch (...) {
        throw UpdateDownloadError::offline();
    }
    const auto response = stream->response();
    if (response.status && (*response.status < 200 || *response.status > 299)) {
        throw UpdateDownloadError::httpStatus(*response.status);
    }
    const std::int64_t published = manifest.bytes;
    const std::int64_t declared = response.expectedLength;
    // Only two known sizes can disagree; zero or less counts as unknown. Checking here refuses a
    // wrong archive before the old file is removed or a byte is stored.
    if (published > 0 && declared > 0 && declared != published) {
        throw UpdateDownloadError::sizeMismatch(published, declared);
    }

    // Clears a leftover from an earlier run, which would make the exclusive creation below fail.
    // Its own error is ignored because a file that could not be removed surfaces there. A symbolic
    // link is removed itself, not its target.
    std::error_code ignored;
    std::filesystem::remove(to, ignored);
    int fd = -1;
    try {
        std::filesystem::create_directories(to.parent_path());
        // The folder is made private before the file is created in it, so the download never sits
        // in a folder with looser permissions.
        UpdateTools::makePrivateFolder(to.parent_path());
    } catch (const std::filesystem::filesystem_error& error) {
        throw UpdateDownloadError::diskWrite(error.code().message());
    }
    try {
        fd = UpdateTools::createExclusiveFile(to);
    } catch (const std::filesystem::filesystem_error&) {
        throw UpdateDownloadError::diskWrite("couldn't create " + to.filename().string());
    }
    // From here on any throw removes the file, since the destructor discards it unless keep() was
    // reached.
    DownloaderFile file(fd, to);

    const CryptoLibrary* crypto = nullptr;
    try {
        crypto = &CryptoLibrary::get();
    } catch (const std::runtime_error& error) {
        throw UpdateDownloadError::diskWrite(std::string("SHA-256 is not available: ") +
                                             error.what());
    }
    std::unique_ptr<EVP_MD_CTX, DownloaderDigestFree> hash(crypto->EVP_MD_CTX_new(),
                                                           DownloaderDigestFree{crypto});
    // Tests the context first, as a failed allocation leaves it null. Crypto failures are reported
    // as diskWrite, with the cause in the message.
    if (!hash || crypto->EVP_DigestInit_ex(hash.get(), crypto->EVP_sha256(), nullptr) != 1) {
        throw UpdateDownloadError::diskWrite("SHA-256 is not available");
    }
    // The manifest's size wins over the server's declared length; 0 tells the progress callback
    // that the total is unknown.
    const std::int64_t total = published > 0 ? published : declared > 0 ? declared : 0;
    std::int64_t received = 0;
    // Reports zero bytes once, so a listener learns the total before the first chunk arrives.
    if (progress) progress({0, total});

    while (true) {
        std::optional<QByteArray> chunk;
        try {
            chunk = stream->next();
        } catch (const UpdateTransferCancelled&) {
            throw UpdateDownloadError::cancelled();
        } catch (const std::exception& error) {
            // A stop can show up as an ordinary transfer error, so the token is asked first;
            // otherwise a user's own cancel would read as a broken connection.
            if (stop.stop_requested()) throw UpdateDownloadError::cancelled();
            // The site answered: the body broke off or stalled, which is not
            // a missing internet connection.
            throw UpdateDownloadError::interrupted(received, total, error.what());
        } catch (...) {
            if (stop.stop_requested()) throw UpdateDownloadError::cancelled();
            throw UpdateDownloadError::interrupted(received, total, "the transfer failed");
        }
        // No chunk means the end of the body. An empty chunk is not the end and passes through
        // without effect.
        if (!chunk) break;
        if (stop.stop_requested()) throw UpdateDownloadError::cancelled();
        // The signed manifest says how big the archive is: a server that
        // sends more is stopped there, not given the disk.
        if (published > 0 && received + chunk->size() > published)
            throw UpdateDownloadError::sizeMismatch(published, received + chunk->size());
        // Reached only when the chunk fits: with 1000 bytes published and 900 received, a 200 byte
        // chunk has already thrown with 1100, and the file stays at 900.
        file.write(chunk->constData(), static_cast<std::size_t>(chunk->size()));
        if (crypto->EVP_DigestUpdate(hash.get(), chunk->constData(),
                                     static_cast<std::size_t>(chunk->size())) != 1)
            throw UpdateDownloadError::diskWrite("SHA-256 failed");
        received += chunk->size();
        if (progress) progress({received, total});
    }
    // Catches a stop made after the last chunk, for example from within the progress callback.
    if (stop.stop_requested()) throw UpdateDownloadError::cancelled();
    // Syncs and closes before the verdict, so a late write error is thrown instead of a digest
    // being returned for data that never reached the disk.
    file.close();
    // Fewer bytes than the site itself declared, or than the signed
    // manifest states: the body ended early.
    if ((declared > 0 && received < declared) || (published > 0 && received < published))
        throw UpdateDownloadError::interrupted(received, total, {});
    if (published > 0 && received != published) throw UpdateDownloadError::sizeMismatch(published, received);

    // EVP_MAX_MD_SIZE has room for the largest digest the library makes; length then says how much
    // is used, 32 bytes for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto->EVP_DigestFinal_ex(hash.get(), digest, &length) != 1)
        throw UpdateDownloadError::diskWrite("SHA-256 failed");
    const auto text = hexString({digest, length});
    if (!manifest.sha256.empty()) {
        std::string expected = manifest.sha256;
        // hexString writes lower case, so a digest published in capitals is lowered before the
        // comparison. Only A to Z change, independent of the locale.
        for (char& c : expected) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (expected != text) throw UpdateDownloadError::hashMismatch();
    }
    // Must stay after the last check: once kept, the file is no longer removed by the guard.
    file.keep();
    return text;
}

} // namespace UpdateDownloader

} // namespace reelkit
