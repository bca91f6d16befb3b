// Any bytes as what a connection gathered: framed, parsed and put to the
// request guard as the server does. A request the guard lets through names
// this server (or is an HTTP/1.0 request that names nothing) and comes from
// no web page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "control/ControlRequestGuard.h"
#include "control/HTTPRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reelkit;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const bool finished : {false, true})
        (void)HTTPRequest::framing(bytes, finished);
    const auto request = HTTPRequest::parse(bytes);
    if (!request) return 0;
    if (request->path.empty() || request->path.front() != '/') std::abort();
    if (!isValidUTF8(request->method) || !isValidUTF8(request->path)) std::abort();
    if (ControlRequestGuard::malformation(*request)) return 0;
    if (ControlRequestGuard::refusal(*request, 32132)) return 0;
    const auto hosts = request->fieldValues("host");
    if (hosts.size() > 1) std::abort();
    for (const auto site : request->fieldValues("sec-fetch-site"))
        if (site.empty()) std::abort();
    return 0;
}
