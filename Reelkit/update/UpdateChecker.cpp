/*
 * Builds the web locations of the update manifest, the archive and the download page, and fetches
 * the manifest through a transport the caller supplies. A location starts from the site host or an
 * environment override, gets its time stamp and headers in makeGetRequest, and goes to the
 * transport. The reply is checked for status before it is parsed. Failures of the transport, the
 * status and the parser leave as UpdateCheckError with a sentence that names the site.
 */
#include "update/UpdateChecker.h"

#include <cstdlib>

#include <fmt/format.h>
#include <QUrlQuery>

#include "core/AppInfo.h"
#include "update/UpdateSite.h"

namespace reelkit {

UpdateCheckError UpdateCheckError::httpStatus(int code) {
    return {
        Kind::httpStatus,
        fmt::format("{} returned HTTP {}. Try again in a few minutes.", UpdateSite::host(), code),
        code};
}
UpdateCheckError UpdateCheckError::offline() {
    return {Kind::offline,
            fmt::format("Couldn't reach {}. Check your internet connection and try again.",
                        UpdateSite::host())};
}
UpdateCheckError UpdateCheckError::malformed() {
    return {Kind::malformed,
            fmt::format("The update information from {} couldn't be read.", UpdateSite::host())};
}

namespace UpdateChecker {

QUrl siteURL(std::string_view host, std::string_view path) {
    if (host.empty()) return {};
    return QUrl(QString::fromStdString(fmt::format("https://{}{}", host, path)));
}

QUrl manifestURL() { return siteURL(UpdateSite::host(), "/downloads/latest.json"); }

QUrl downloadPageURL() { return siteURL(UpdateSite::host(), "/app/"); }

QUrl resolveManifestURL(const std::optional<std::string>& variable, bool allowLoopbackHttp) {
    if (!variable) return manifestURL();
    const auto text = QString::fromStdString(*variable).trimmed();
    if (text.isEmpty()) return manifestURL();
    const QUrl url(text, QUrl::StrictMode);
    // Text without a scheme, such as "latest.json", is refused here even though QUrl parses it as
    // a relative location. A refused override falls back silently to the built-in location.
    if (url.scheme().isEmpty() || !updateLocationIsAllowed(url, allowLoopbackHttp)) return manifestURL();
    return url;
}

QUrl resolvedManifestURL() {
    // The name is a string_view, which does not promise a terminating zero, so it is copied into a
    // std::string for getenv.
    const char* value = std::getenv(std::string(environmentVariable).c_str());
    return resolveManifestURL(value ? std::optional<std::string>(value) : std::nullopt,
                              updateLoopbackHttpAllowedInThisBuild());
}

QUrl archiveURL(const QUrl& manifestLocation) {
    QUrl folder = manifestLocation.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    return folder.resolved(QUrl(QStringLiteral("Reelkit_latest.zip")));
}

QByteArray userAgent() {
    return QByteArray::fromStdString(
        fmt::format("Reelkit/{} (build {}; Linux)", AppInfo::version(), AppInfo::build()));
}

UpdateHTTPRequest makeGetRequest(const QUrl& location, std::chrono::system_clock::time_point now,
                                 const QByteArray& accept, std::chrono::seconds timeout) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    QUrl url = location;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("t"), QString::number(seconds));
    // Replaces the whole query, so parameters already in the location are dropped.
    url.setQuery(query);
    UpdateHTTPRequest request;
    request.url = url.isValid() ? url : location;
    request.headers = {{"Cache-Control", "no-cache"}, {"Accept", accept}, {"User-Agent", userAgent()}};
    request.timeout = timeout;
    return request;
}

UpdateHTTPRequest makeRequest(std::chrono::system_clock::time_point now, const QUrl& location) {
    return makeGetRequest(location, now, "application/json", std::chrono::seconds(15));
}

UpdateManifest fetchManifest(std::chrono::system_clock::time_point now, const UpdateTransport& transport,
                             const QUrl& location, std::stop_token stop) {
    auto request = makeRequest(now, location);
    request.stop = std::move(stop);
    std::pair<QByteArray, UpdateHTTPResponse> reply;
    try {
        reply = transport(request);
    } catch (...) {
        // Whatever the transport throws becomes offline, a stopped transfer included, because the
        // error type has no kind for cancellation.
        throw UpdateCheckError::offline();
    }
    // A reply without a status passes this test and is left to the parser to judge.
    if (reply.second.status && (*reply.second.status < 200 || *reply.second.status > 299)) {
        throw UpdateCheckError::httpStatus(*reply.second.status);
    }
    try {
        return UpdateManifest::fromJson(std::string_view(reply.first.constData(), reply.first.size()));
    } catch (const UpdateManifestError&) {
        throw UpdateCheckError::malformed();
    }
}

} // namespace UpdateChecker

} // namespace reelkit
