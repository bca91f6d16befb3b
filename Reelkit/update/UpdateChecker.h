#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include <QUrl>

#include "update/UpdateManifest.h"
#include "update/UpdateTransport.h"

namespace reelkit {

/// The manifest request failed. `what()` is the sentence shown to the user.
class UpdateCheckError : public std::runtime_error {
public:
    enum class Kind { httpStatus, offline, malformed };

    static UpdateCheckError httpStatus(int code);
    static UpdateCheckError offline();
    static UpdateCheckError malformed();

    Kind kind() const noexcept { return m_kind; }
    int status() const noexcept { return m_status; }

private:
    UpdateCheckError(Kind kind, const std::string& sentence, int status = 0)
        : std::runtime_error(sentence), m_kind(kind), m_status(status) {}
    Kind m_kind;
    int m_status;
};

/// Fetches the update manifest from the maker's update site.
namespace UpdateChecker {

/// Name of the variable that replaces the manifest's location.
inline constexpr std::string_view environmentVariable = "REELKIT_UPDATE_MANIFEST_URL";

/// https://<host><path>; empty when there is no host.
QUrl siteURL(std::string_view host, std::string_view path);
/// https://<site>/downloads/latest.json; empty in a build without a site.
QUrl manifestURL();
/// https://<site>/app/; empty in a build without a site.
QUrl downloadPageURL();

/// The location `variable` names when it is set, parses and is allowed
/// (https; http to the loopback host only when `allowLoopbackHttp`); else
/// the built-in location (empty in a build without a site).
QUrl resolveManifestURL(const std::optional<std::string>& variable, bool allowLoopbackHttp);
/// resolveManifestURL() with the process environment and this build's rule.
QUrl resolvedManifestURL();
/// The archive beside the manifest: its folder + "Reelkit_latest.zip".
QUrl archiveURL(const QUrl& manifestLocation);

/// GET `location` with "t" = whole seconds of `now` as the only query,
/// no caching, 15 s, and the identifying headers.
UpdateHTTPRequest makeRequest(std::chrono::system_clock::time_point now,
                              const QUrl& location = resolvedManifestURL());

/// "Reelkit/<version> (build <build>; Linux)"
QByteArray userAgent();

/// GET `location` with the cache-busting "t" (whole seconds of `now`) as
/// its only query, and the no-cache, Accept and User-Agent headers.
UpdateHTTPRequest makeGetRequest(const QUrl& location, std::chrono::system_clock::time_point now,
                                 const QByteArray& accept, std::chrono::seconds timeout);

/// @throws UpdateCheckError only.
UpdateManifest fetchManifest(std::chrono::system_clock::time_point now, const UpdateTransport& transport,
                             const QUrl& location = resolvedManifestURL(), std::stop_token stop = {});

} // namespace UpdateChecker

} // namespace reelkit
