#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reelkit {

/// The one host check of the module: the engine runs it before every probe,
/// and editing and the list readers on every host they accept.
struct MultiPingHostValidator {
    /// The reason `host` cannot be probed, or nothing when it can.
    static std::optional<std::string> validationMessage(std::string_view host);
};

} // namespace reelkit
