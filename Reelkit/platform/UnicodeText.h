#pragma once

#include <string_view>

namespace reelkit {

/// `text` without the space characters (Unicode category Zs: the blank,
/// no-break and typographic spaces) and tabs at either end. Line breaks are
/// kept, so a text's own line structure survives.
std::string_view trimSpacesAndTabs(std::string_view text) noexcept;

} // namespace reelkit
