#include <gtest/gtest.h>

#include "control/HTTPRequest.h"

namespace reelkit {
namespace {

TEST(HTTPRequestTest, RequestLines) {
    struct Case {
        std::string_view bytes;
        std::optional<std::string> method;
        std::string path;
    };
    const Case cases[] = {
        {"get /health http/1.1\r\n\r\n", "GET", "/health"},
        {"GET /health?x=1 HTTP/1.1\r\n\r\n", "GET", "/health"},
        {"GET /health/ HTTP/1.1\r\n\r\n", "GET", "/health/"},
        {"GET /Health HTTP/1.1\r\n\r\n", "GET", "/Health"},
        {"GET /a%20b#frag HTTP/1.0\r\n\r\n", "GET", "/a%20b#frag"},
        {"  GET \t /status   HTTP/1.1  \r\n\r\n", "GET", "/status"},
        {"GET http://127.0.0.1:32132/status?x=1 HTTP/1.1\r\n\r\n", "GET", "/status"},
        {"GET http://user@localhost/a%2Fb HTTP/1.1\r\n\r\n", "GET", "/a/b"},
        {"GET /health HTTP/1.1", "GET", "/health"},
        {"GET /health HTTP/1.0\r\n", "GET", "/health"},
        {"POST /command/ HTTP/1.1\r\n\r\nbody", "POST", "/command/"},
        // Malformed: not three pieces, no HTTP version, no usable target, empty.
        {"GET /health\r\n\r\n", std::nullopt, {}},
        {"GET /health HTTP/1.1 extra\r\n\r\n", std::nullopt, {}},
        {"GET /health FTP/1.1\r\n\r\n", std::nullopt, {}},
        {"GET /health HTTP/2.0\r\n\r\n", std::nullopt, {}},
        {"GET /health HTTP/1.2\r\n\r\n", std::nullopt, {}},
        {"GET /health HTTP/11\r\n\r\n", std::nullopt, {}},
        {"GET /health HTTP/\r\n\r\n", std::nullopt, {}},
        {"GET * HTTP/1.1\r\n\r\n", std::nullopt, {}},
        {"GET http://127.0.0.1:32132 HTTP/1.1\r\n\r\n", std::nullopt, {}},
        {"GET http:/status HTTP/1.1\r\n\r\n", std::nullopt, {}},
        {"GET http://h:port/status HTTP/1.1\r\n\r\n", std::nullopt, {}},
        {"GET http://h/%zz HTTP/1.1\r\n\r\n", std::nullopt, {}},
        {"GET status HTTP/1.1\r\n\r\n", std::nullopt, {}},
        {"", std::nullopt, {}},
        {"\r\n\r\n", std::nullopt, {}},
        // Lines end in CR LF only.
        {"GET / HTTP/1.1\nHost: a\r\n\r\n", std::nullopt, {}},
        {"GET /health HTTP/1.1\n\n", std::nullopt, {}},
        {"GET /health HTTP/1.1\r\r\n\r\n", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto request = HTTPRequest::parse(c.bytes);
        ASSERT_EQ(request.has_value(), c.method.has_value()) << c.bytes;
        if (!request) continue;
        EXPECT_EQ(request->method, *c.method) << c.bytes;
        EXPECT_EQ(request->path, c.path) << c.bytes;
    }
}

TEST(HTTPRequestTest, InvalidUTF8IsReplacedNotRefused) {
    const auto request = HTTPRequest::parse("GET /caf\xE9 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, "/caf\xEF\xBF\xBD");
    EXPECT_EQ(validUTF8("a\xC3\xA9\xFF\xED\xA0\x80z"),
              "a\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
    // A percent-decoded absolute path is made valid too.
    EXPECT_EQ(HTTPRequest::normalizedPath("http://h/%FF"), "/\xEF\xBF\xBD");
}

TEST(HTTPRequestTest, HeaderFieldsUpToTheBlankLine) {
    const auto request = HTTPRequest::parse(
        "GET /status HTTP/1.1\r\nHOST:  127.0.0.1:1\t\r\nOrigin: http://x\r\n"
        "X-Empty:\r\n\r\nHost: after-body\r\nbad line\n");
    ASSERT_TRUE(request);
    const std::vector<HTTPRequest::Field> expected{
        {"host", "127.0.0.1:1"}, {"origin", "http://x"}, {"x-empty", ""}};
    EXPECT_EQ(request->fields, expected);
    EXPECT_EQ(request->fieldValues("host"), std::vector<std::string_view>{"127.0.0.1:1"});
    EXPECT_TRUE(request->fieldValues("sec-fetch-site").empty());
}

TEST(HTTPRequestTest, AHeaderLineThatIsNotOneWholeFieldRefusesTheRequest) {
    // Each of these once let a Host line go unseen by the guard.
    const char* const heads[] = {
        "Host : evil.example\r\n",                      // a blank before the colon
        "Host\t: evil.example\r\n",                     // a tab before the colon
        "X-A: 1\r\n Host: evil.example\r\n",            // a folded continuation
        "X-A: 1\r\n\tcontinued\r\n",                    // folded with a tab
        "Host: 127.0.0.1:1\rHost: evil.example\r\n",     // a bare CR inside the header
        "Host: 127.0.0.1:1\nHost: evil.example\r\n",     // a bare LF inside the header
        "no colon at all\r\n",
        ": no name\r\n",
        "Ho(st: evil.example\r\n",                       // not a token
        "X-A: nul\x01inside\r\n",                        // a control character in a value
    };
    for (const char* head : heads) {
        const std::string bytes = std::string("GET /status HTTP/1.1\r\n") + head + "\r\n";
        EXPECT_FALSE(HTTPRequest::parse(bytes)) << head;
    }
}

TEST(HTTPRequestTest, FramingWaitsForTheBlankLineOrTheEndAndRefusesOversizedHeaders) {
    using F = HTTPRequest::Framing;
    EXPECT_EQ(HTTPRequest::framing("GET / HTTP/1.1\r\n", false), F::needMore);
    EXPECT_EQ(HTTPRequest::framing("GET / HTTP/1.1\r", false), F::needMore);
    // A line break that is not CR LF is refused at once, not waited on.
    EXPECT_EQ(HTTPRequest::framing("GET / HTTP/1.1\n", false), F::complete);
    EXPECT_EQ(HTTPRequest::framing("GET / HTTP/1.1\rX", false), F::complete);
    EXPECT_EQ(HTTPRequest::framing("GET / HTTP/1.1\n\n", true), F::complete);
    EXPECT_EQ(HTTPRequest::framing("GET / HTTP/1.1\r\n\r\n", false), F::complete);
    EXPECT_EQ(HTTPRequest::framing("", true), F::complete);

    const std::string atLimit(HTTPRequest::maxHeaderBytes, 'a');
    EXPECT_EQ(HTTPRequest::framing(atLimit, false), F::needMore);
    EXPECT_EQ(HTTPRequest::framing(atLimit + "a", false), F::tooLarge);
    // A blank line inside what was gathered wins over the size.
    EXPECT_EQ(HTTPRequest::framing(atLimit + "\r\n\r\n", false), F::complete);
    // What follows the blank line (a body) may hold anything.
    EXPECT_EQ(HTTPRequest::parse("POST /command/x HTTP/1.1\r\n\r\nbody\nwith\rbreaks")->path,
              "/command/x");
}

} // namespace
} // namespace reelkit
