#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UTF8Text.h" // validUTF8, used by the parser and its callers

namespace reelkit {

/// One request to the local control server: its request line and header
/// fields, read from the bytes a connection gathered. Every connection
/// carries exactly one request; a body is never read. Plain C++, so the
/// parser can be tested and fuzzed on its own.
struct HTTPRequest {
    /// The most bytes gathered without a blank line before the request is
    /// refused; a chunk read may take the total past it once.
    static constexpr std::size_t maxHeaderBytes = 65535;
    /// The most bytes one read asks for.
    static constexpr std::size_t maxReadChunk = 8192;

    /// One header field; the name in lower case, the value without the
    /// blanks and tabs around it.
    struct Field {
        std::string name;
        std::string value;
        friend bool operator==(const Field&, const Field&) = default;
    };

    /// Upper-cased ("get" becomes "GET").
    std::string method;
    /// The normalised target; never empty (see normalizedPath()).
    std::string path;
    /// As received; it starts with "HTTP/" in any letter case.
    std::string version;
    /// The header fields in order. Lines that are not "name: value" are left out.
    std::vector<Field> fields;

    /// The values of every field called `lowerCaseName`, in order.
    std::vector<std::string_view> fieldValues(std::string_view lowerCaseName) const;

    /// Where reading stands after a chunk.
    enum class Framing {
        /// Keep reading.
        needMore,
        /// The blank line ending the header arrived, or the peer finished
        /// sending: dispatch what was gathered.
        complete,
        /// More than maxHeaderBytes and still no blank line.
        tooLarge,
    };
    /// @param peerFinished the peer has shut down its sending side.
    static Framing framing(std::string_view gathered, bool peerFinished) noexcept;

    /// The request in `bytes` (UTF-8, invalid sequences replaced), or nothing
    /// when the request line is not exactly method, target and an "HTTP/"
    /// version, or the target has no usable path.
    static std::optional<HTTPRequest> parse(std::string_view bytes);

    /// The path a request target names. An origin-form target ("/status?x")
    /// loses its query and is otherwise kept to the letter ("/health/" and
    /// "/Health" are other paths than "/health"). An absolute target with a
    /// scheme, a host and a path gives its percent-decoded path. Anything
    /// else ("*", a URL without a path) gives nothing.
    static std::optional<std::string> normalizedPath(std::string_view target);
};

} // namespace reelkit
