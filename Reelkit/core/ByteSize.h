#pragma once

#include <cstdint>
#include <string>

namespace reelkit::ByteSize {

/// Byte-count text in steps of 1024 with one decimal: "0.0 B", "1.0 KB",
/// "1.4 MB" for 1,500,000; counts of 1024^5 and more stay in PB. Negative
/// counts are shown in bytes with their sign.
std::string format(std::int64_t bytes);

} // namespace reelkit::ByteSize
