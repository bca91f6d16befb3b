#pragma once

// Small rate-table documents for the planner's tests. Every figure here is
// test data, chosen to make the arithmetic easy to follow; none is a real
// camera's or card's.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "planner/core/CardwiseRateTable.h"

namespace reelkit::cardwise_test {

using Json = nlohmann::ordered_json;

/// A rate row of camera `camera` (mode `mode`, empty for none).
Json rateRow(const std::string& camera, const std::string& mode, const std::string& raster,
             const std::string& codec, const std::string& quality, double fps, double mbps);

/// A card row.
Json cardRow(const std::string& id, const std::string& media, double labelGB, const Json& usableGB,
             const Json& writeMbps, const Json& cameras);

/// A document with "schema" 1, "built", and empty "rates" and "cards".
Json emptyDocument();

std::shared_ptr<const CardwiseRateTable> tableFrom(const Json& document);

/// The calculator's table: camera "calc" recording X/HQ at 24 fps with
/// 1000 Mbit/s (7.5 GB a minute), cards A480 and B240 (usable 480 and 240
/// GB), L512 (label 512 GB, no usable capacity; a capacity rule of 0.9
/// applies to its medium E), SLOW (writes 900 Mbit/s) and EXACT (writes
/// 1000 Mbit/s); a gross rate at 25 fps and a rate with a caveat at 50.
std::shared_ptr<const CardwiseRateTable> calculatorTable();

} // namespace reelkit::cardwise_test
