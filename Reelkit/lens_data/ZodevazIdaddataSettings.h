#pragma once

#include <nlohmann/json.hpp>

#include "lens_data/ZodevazIdaddataEngine.h"

namespace reelkit {

/// The lens-data converter's persisted choice of focus unit.
struct ZodevazIdaddataSettings {
    ZodevazIdaddataEngine::Unit unit = ZodevazIdaddataEngine::Unit::imperial;
    friend bool operator==(const ZodevazIdaddataSettings&, const ZodevazIdaddataSettings&) = default;

    nlohmann::ordered_json toJson() const;
    /// An absent (or null) "unit" reads as imperial; any other text than the
    /// two units refuses the record.
    /// @throws JsonRecordError
    static ZodevazIdaddataSettings fromJson(const nlohmann::ordered_json& json);
};

} // namespace reelkit
