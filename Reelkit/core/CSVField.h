#pragma once

#include <string>
#include <string_view>

namespace reelkit::CSVField {

/// One field ready to be joined into a CSV line with commas: a field holding
/// a comma, a double quote, a line feed or a carriage return is enclosed in
/// double quotes with inner quotes doubled; any other field is unchanged.
std::string escape(std::string_view field);

} // namespace reelkit::CSVField
