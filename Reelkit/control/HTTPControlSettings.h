#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "control/ExternalButtonMapping.h"

namespace reelkit {

class UserDefaults;

/// The local control server's settings: the switch, the network options and
/// the three external buttons. Kept under its own user-defaults key, apart
/// from the modules' records, so universal settings files do not carry it.
///
/// `bindAddress`, `allowLANControl`, `requireConfirmationForDangerousCommands`
/// and `showExternalControlStatus` are kept and written back but decide
/// nothing: the server only ever listens on the loopback address, and which
/// commands need confirmation is fixed per command.
struct HTTPControlSettings {
    static constexpr const char* defaultsKey = "Reelkit.httpControl";
    /// The port used when the stored one is outside 1024...65535.
    static constexpr std::int64_t fallbackPort = 32132;

    bool httpControlEnabled = true;
    std::string bindAddress = "127.0.0.1";
    /// Any integer is kept as stored; see effectivePort().
    std::int64_t port = fallbackPort;
    bool allowLANControl = false;
    bool requireConfirmationForDangerousCommands = true;
    bool showExternalControlStatus = true;
    ExternalButtonMapping syncButton1Mapping;
    ExternalButtonMapping syncButton2Mapping;
    ExternalButtonMapping syncButton3Mapping;

    /// The built-in settings, with the three default buttons; the same
    /// value (the same button ids) for the life of the process.
    static const HTTPControlSettings& defaults();

    /// The defaults with the server switched off: what a stored record that
    /// cannot be read gives, so that a damaged or tampered record never
    /// turns on a server the user switched off.
    static HTTPControlSettings failClosed();

    /// The stored settings; the defaults when nothing is stored, failClosed()
    /// when a value is stored but is not a byte value or does not decode.
    /// Never fails.
    static HTTPControlSettings load(const UserDefaults& defaults);
    /// Stores the settings as one line of key-sorted JSON, replacing the
    /// previous value; a record that cannot be encoded leaves it unchanged.
    void save(UserDefaults& defaults) const;

    /// `port` when it lies in 1024...65535, else fallbackPort.
    static std::int64_t effectivePort(std::int64_t port) noexcept;

    /// All nine members, keys in ascending order at every depth.
    nlohmann::ordered_json toJson() const;
    /// Tolerant member by member: a missing or null member keeps the
    /// default's value; a member of another type, or a button mapping that
    /// does not read, refuses the whole record.
    /// @throws JsonRecordError then.
    static HTTPControlSettings fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const HTTPControlSettings&, const HTTPControlSettings&) = default;
};

} // namespace reelkit
