#include "control/HTTPRequest.h"

#include <algorithm>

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

/// RFC 9110 token characters, of which field names are made.
bool isTokenChar(char c) noexcept {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

/// Control characters other than the tab, which field values may not hold.
bool isControl(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

/// Where the first LF without a CR before it, or CR without an LF after it,
/// is; a CR at the very end may still get its LF.
std::size_t firstBareLineBreak(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return i;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] != '\n') return i;
    }
    return std::string_view::npos;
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
    const std::size_t blank = gathered.find(blankLine);
    if (blank != std::string_view::npos || peerFinished) return Framing::complete;
    // A line break other than CR LF can never become a valid request: answer
    // it at once rather than wait for a blank line that may never come.
    if (firstBareLineBreak(gathered) != std::string_view::npos) return Framing::complete;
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

    // The head runs to the blank line, or to the end when the peer stopped
    // sending before one; a body after it is never looked at. Within it
    // every line ends in CR LF: a lone CR or LF is how one line is smuggled
    // past a reader that splits differently, so it refuses the request.
    const std::size_t blank = all.find(blankLine);
    std::string_view head = blank == std::string_view::npos ? all : all.substr(0, blank);
    if (firstBareLineBreak(head) != std::string_view::npos) return std::nullopt;
    if (head.ends_with('\r')) {
        // Before the blank line a CR is bare; at the very end of what the
        // peer sent it is a CR LF cut short.
        if (blank != std::string_view::npos) return std::nullopt;
        head.remove_suffix(1);
    }

    const std::size_t lineEnd = head.find("\r\n");
    const auto pieces = splitAtBlanks(head.substr(0, lineEnd));
    if (pieces.size() != 3) return std::nullopt;

    HTTPRequest request;
    for (char c : pieces[0])
        request.method += upper(c);
    std::string versionUpper;
    for (char c : pieces[2])
        versionUpper += upper(c);
    if (versionUpper != "HTTP/1.1" && versionUpper != "HTTP/1.0") return std::nullopt;
    request.version = std::string(pieces[2]);
    auto path = normalizedPath(pieces[1]);
    if (!path || path->empty() || request.method.empty()) return std::nullopt;
    request.path = std::move(*path);

    std::string_view rest =
        lineEnd == std::string_view::npos ? std::string_view{} : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        // Every line must be one whole field: a line that is not (a blank
        // before the colon, a folded continuation, no colon at all) refuses
        // the request instead of being passed over, so that no reader down
        // the line can see a Host field this one did not check.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        const std::string_view name = line.substr(0, colon);
        if (!std::all_of(name.begin(), name.end(), isTokenChar)) return std::nullopt;
        const std::string_view value = trimBlanks(line.substr(colon + 1));
        if (std::any_of(value.begin(), value.end(), isControl)) return std::nullopt;
        Field field;
        for (char c : name)
            field.name += lower(c);
        field.value = std::string(value);
        request.fields.push_back(std::move(field));
    }
    return request;
}

} // namespace reelkit
