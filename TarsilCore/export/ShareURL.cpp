#include "export/ShareURL.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "cameras/CameraDatabase.h"
#include "export/FrameLineExporter.h"
#include "model/ProjectState.h"
#include "platform/JsonRecord.h"

namespace tarsil::ShareURL {

namespace {

constexpr std::string_view linkPrefix = "tarsilflt://state?d=";

/// The raw value of the first query item named exactly "d", percent
/// escapes resolved and "+" kept (a query here is no form, so "+" is no
/// blank). Nothing when there is no such item or it has no "=".
std::optional<QByteArray> firstDataItem(const QByteArray& query) {
    for (const QByteArray& pair : query.split('&')) {
        const auto equals = pair.indexOf('=');
        const QByteArray name = QByteArray::fromPercentEncoding(equals < 0 ? pair : pair.left(equals));
        if (name != "d") continue;
        if (equals < 0) return std::nullopt;
        return QByteArray::fromPercentEncoding(pair.mid(equals + 1));
    }
    return std::nullopt;
}

} // namespace

std::string encode(const ProjectState& state) {
    const std::string json = state.withoutExternalReferences().encodeCompact();
    QByteArray payload = QByteArray(json.data(), static_cast<qsizetype>(json.size()))
                             .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    std::string text(linkPrefix);
    text.append(payload.constData(), static_cast<std::size_t>(payload.size()));
    if (!QUrl(QString::fromStdString(text), QUrl::StrictMode).isValid())
        throw ExportError::invalidState("could not build share URL");
    return text;
}

std::optional<ProjectState> decode(std::string_view url) {
    if (url.size() > maxLinkLength) return std::nullopt;
    // QUrl folds the scheme to lower case; the link's scheme must match as
    // written, so it is compared on the raw text.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(0, colon) != scheme) return std::nullopt;
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())));
    if (!parsed.isValid() || !parsed.hasQuery()) return std::nullopt;
    auto value = firstDataItem(parsed.query(QUrl::FullyEncoded).toUtf8());
    if (!value) return std::nullopt;
    value->replace('-', '+').replace('_', '/');
    while (value->size() % 4 != 0) value->append('=');
    const auto decoded = QByteArray::fromBase64Encoding(*value, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    try {
        const auto state = ProjectState::decode(
            std::string_view(decoded.decoded.constData(), static_cast<std::size_t>(decoded.decoded.size())),
            CameraDatabase::stateIdCanonicalizer());
        return state.withoutExternalReferences();
    } catch (const reelkit::JsonRecordError&) {
        return std::nullopt;
    }
}

} // namespace tarsil::ShareURL
