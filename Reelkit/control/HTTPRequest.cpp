#include "control/HTTPRequest.h"

namespace reelkit {
namespace {

constexpr std::string_view blankLine = "\r\n\r\n";

bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t';
}

char upper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trimBlanks(std::string_view text) noexcept {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

/// The pieces of `line` between runs of blanks and tabs.
std::vector<std::string_view> splitAtBlanks(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at]))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && !isBlank(line[at]))
            ++at;
        if (at > start) pieces.push_back(line.substr(start, at - start));
    }
    return pieces;
}

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

bool isSchemeStart(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSchemeChar(char c) noexcept {
    return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

/// The path of an absolute URL "scheme://[userinfo@]host[:port]/path[?query][#fragment]",
/// percent-decoded; nothing when a part is missing or malformed.
std::optional<std::string> absoluteURLPath(std::string_view target) {
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isSchemeStart(target[0]))
        return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i)
        if (!isSchemeChar(target[i])) return std::nullopt;
    std::string_view rest = target.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);

    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    const std::size_t bracket = authority.rfind(']');
    const std::size_t portColon = authority.rfind(':');
    if (portColon != std::string_view::npos &&
        (bracket == std::string_view::npos || portColon > bracket)) {
        host = authority.substr(0, portColon);
        for (char c : authority.substr(portColon + 1))
            if (c < '0' || c > '9') return std::nullopt;
    }
    if (host.empty()) return std::nullopt;

    const std::size_t pathEnd = rest.find_first_of("?#");
    const std::string_view path = rest.substr(0, pathEnd);
    if (path.empty()) return std::nullopt;
    auto decoded = percentDecoded(path);
    if (!decoded || decoded->empty()) return std::nullopt;
    return validUTF8(*decoded);
}

} // namespace

std::vector<std::string_view> HTTPRequest::fieldValues(std::string_view lowerCaseName) const {
    std::vector<std::string_view> values;
    for (const Field& field : fields)
        if (field.name == lowerCaseName) values.emplace_back(field.value);
    return values;
}

HTTPRequest::Framing HTTPRequest::framing(std::string_view gathered, bool peerFinished) noexcept {
    if (gathered.find(blankLine) != std::string_view::npos || peerFinished)
        return Framing::complete;
    return gathered.size() > maxHeaderBytes ? Framing::tooLarge : Framing::needMore;
}

std::optional<std::string> HTTPRequest::normalizedPath(std::string_view target) {
    if (!target.empty() && target.front() == '/')
        return std::string(target.substr(0, target.find('?')));
    return absoluteURLPath(target);
}

std::optional<HTTPRequest> HTTPRequest::parse(std::string_view bytes) {
    const std::string text = validUTF8(bytes);
    const std::string_view all(text);

    std::size_t lineEnd = all.find("\r\n");
    std::size_t next = lineEnd == std::string_view::npos ? lineEnd : lineEnd + 2;
    if (lineEnd == std::string_view::npos) {
        lineEnd = all.find('\n');
        next = lineEnd == std::string_view::npos ? lineEnd : lineEnd + 1;
    }
    const auto pieces = splitAtBlanks(all.substr(0, lineEnd));
    if (pieces.size() != 3) return std::nullopt;

    HTTPRequest request;
    for (char c : pieces[0])
        request.method += upper(c);
    std::string versionUpper;
    for (char c : pieces[2])
        versionUpper += upper(c);
    if (versionUpper.rfind("HTTP/", 0) != 0) return std::nullopt;
    request.version = std::string(pieces[2]);
    auto path = normalizedPath(pieces[1]);
    if (!path || path->empty() || request.method.empty()) return std::nullopt;
    request.path = std::move(*path);

    // Header fields run up to the first empty line; what follows is a body
    // and is never looked at.
    std::string_view rest = next == std::string_view::npos ? std::string_view{} : all.substr(next);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        const std::string_view name = line.substr(0, colon);
        if (name.find_first_of(" \t") != std::string_view::npos) continue;
        Field field;
        for (char c : name)
            field.name += lower(c);
        field.value = std::string(trimBlanks(line.substr(colon + 1)));
        request.fields.push_back(std::move(field));
    }
    return request;
}

} // namespace reelkit
