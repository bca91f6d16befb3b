#pragma once

#include <string>
#include <string_view>

namespace reelkit {

/// `text` made safe for one line of a log: line feeds, carriage returns and
/// every other control character (tab excepted) become visible escapes
/// ("\n", "\r", "\x1B"), so that a file or folder name can never start a
/// line of its own, forge a log entry or send terminal escapes to whoever
/// reads the file. Invisible characters that reorder or break a line when
/// shown (C1 controls, bidirectional marks and overrides, U+2028 and
/// U+2029) become "\u202E" and the like. Other bytes, blanks included,
/// stay as they are.
std::string escapeLogControlCharacters(std::string_view text);

} // namespace reelkit
