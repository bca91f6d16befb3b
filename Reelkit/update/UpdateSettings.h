#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelkit {

class UserDefaults;

/// The updater's persisted preferences, stored as JSON under "Reelkit.updates".
struct UpdateSettings {
    static constexpr std::string_view defaultsKey = "Reelkit.updates";

    bool checkOnLaunch = true;
    /// ISO 8601 internet date-time of the last completed check; "" = never.
    std::string lastChecked;
    /// Build the user chose to skip; 0 = none.
    std::int64_t skippedBuild = 0;

    static UpdateSettings defaults() { return {}; }
    /// Tolerant: a member that is missing, null or of another type takes its
    /// default; nothing when `json` is not a JSON object.
    static std::optional<UpdateSettings> fromJson(std::string_view json);
    std::string toJson() const;

    /// The stored record, or the defaults when none is stored or it does not read.
    static UpdateSettings load(const UserDefaults& defaults);
    /// Stores the record.
    void save(UserDefaults& defaults) const;

    friend bool operator==(const UpdateSettings&, const UpdateSettings&) = default;
};

} // namespace reelkit
