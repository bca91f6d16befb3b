#pragma once

#include <string>
#include <string_view>

namespace reelkit::CSVField {

/// One field ready to be joined into a CSV line with commas.
///
/// A text that a spreadsheet would run as a formula (it starts with "=",
/// "+", "-", "@", a tab or a carriage return; names reach the CSV files from
/// imported lists and folders) is led by an apostrophe, so that it shows as
/// the text it is. So is a text that already starts with apostrophes before
/// such a character, so that unescapedText() gives every text back. A field
/// that is a decimal number ("-12", "+1", "-.5", "-1e3"), as the
/// application writes its own figures and lists carry them, is left as it
/// is: a spreadsheet reads it as that number and runs nothing.
///
/// Then, as RFC 4180 has it: a field holding a comma, a double quote, a
/// line feed or a carriage return is enclosed in double quotes with inner
/// quotes doubled; any other field is unchanged.
std::string escape(std::string_view field);

/// A field of a CSV file the application wrote, as escape() was given it:
/// without the apostrophe that escape() put before a formula's first
/// character. Any other field is unchanged.
std::string_view unescapedText(std::string_view field);

} // namespace reelkit::CSVField
