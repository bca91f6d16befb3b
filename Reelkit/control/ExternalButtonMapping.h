#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/AppCommand.h"
#include "platform/Uuid.h"

namespace reelkit {

/// One external button of a control surface: slot N (1, 2 or 3, the route
/// "/button/syncN") runs `command` unless it is disabled. Buttons are found
/// by slot, never by `id`.
struct ExternalButtonMapping {
    Uuid id;
    /// Named in the button catalogue and in the refusal of a disabled button.
    std::string label;
    /// The module the button serves; only reported.
    std::string module;
    AppCommand command = AppCommand::syncSelectedJob;
    bool enabled = true;

    /// The defaults of the three slots, each made once per process with a
    /// fresh random id.
    static const ExternalButtonMapping& syncOneDefault();
    static const ExternalButtonMapping& syncTwoDefault();
    static const ExternalButtonMapping& syncThreeDefault();

    /// All five members, keys in ascending order; the command as its wire name.
    nlohmann::ordered_json toJson() const;
    /// Strict: all five members present with their types, the id a UUID and
    /// the command one of the commands' wire names.
    /// @throws JsonRecordError otherwise.
    static ExternalButtonMapping fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const ExternalButtonMapping&, const ExternalButtonMapping&) = default;
};

} // namespace reelkit
