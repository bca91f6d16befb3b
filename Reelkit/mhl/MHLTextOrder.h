#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// The one order of texts (paths, names, patterns) in everything the MHL
/// engine sorts: ascending Unicode scalar values of the canonically
/// composed (NFC) form, which is byte order for ASCII. Text that is not
/// valid UTF-8 is compared as its bytes.
namespace MHLTextOrder {

bool less(std::string_view a, std::string_view b);

/// Sorts ascending and drops repeats.
void sortUnique(std::vector<std::string>& texts);
/// The same for views, so that texts held elsewhere need not be copied.
void sortUnique(std::vector<std::string_view>& texts);

/// Sorts ascending (std::sort with less, each text normalised once).
void sort(std::vector<std::string>& texts);

} // namespace MHLTextOrder

} // namespace reelkit
