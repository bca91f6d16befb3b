#include "multi_ping/engine/MultiPingHostValidator.h"

#include "multi_ping/model/MultiPingDevice.h"
#include "platform/UnicodeText.h"

namespace reelkit {

std::optional<std::string> MultiPingHostValidator::validationMessage(std::string_view host) {
    const auto trimmed = UnicodeText::trimmed(host);
    if (trimmed.empty()) return "Host is required.";
    // The host is ping's last argument: one starting with "-" would be read
    // as an option.
    if (trimmed.front() == '-') return "Host cannot begin with '-'.";
    // A line break inside a host splits the line-based exports and reports.
    if (containsControlCharacter(trimmed)) return "Host cannot contain control characters.";
    return std::nullopt;
}

} // namespace reelkit
