#pragma once

#include <string>
#include <vector>

namespace reelkit::test {

/// Names as crews type them into camera lists, device lists and LUT titles,
/// in one language: places, people, departments and gear, each beyond ASCII
/// somewhere. The first names are the ones a reader has stumbled on.
struct RealNames {
    /// "Azerbaijani"
    std::string language;
    /// The legacy code page a Windows tool saves this language in, as the
    /// system's converter names it ("CP949"); empty where Windows saves it
    /// in UTF-8 only (as Notepad does for scripts beyond its "ANSI" page).
    std::string legacyEncoding;
    /// At least 60, as UTF-8.
    std::vector<std::string> names;
};

/// Every language the readers are held to, Western and East Asian code
/// pages and UTF-8-only scripts alike.
const std::vector<RealNames>& realNames();

/// The kinds of list a crew writes names into.
enum class NamedListKind { cameraCSV, deviceCSV, deviceText, cubeLUT };

/// One list of real names as a tool on some system saves it.
struct NamedList {
    /// "Korean, CP949, 3 lines"
    std::string label;
    std::string language;
    /// "UTF-8", "UTF-8 with its mark", "UTF-16LE with its mark",
    /// "UTF-16BE without a mark", or the legacy code page's name.
    std::string encoding;
    bool legacy = false;
    std::size_t count = 0;
    std::string bytes;
    /// The file as it reads, as UTF-8 without a mark.
    std::string text;
    /// The names it holds, in order.
    std::vector<std::string> names;
};

/// The first 1, 3 and 60 names of every language as a list of `kind`, in
/// UTF-8 with and without its mark, UTF-16 with a mark and without one,
/// and the language's legacy code page:
/// - camera CSV: "Cam,Camera Type,Location" and "A,ALEXA 35,<name>";
/// - device CSV: "Name,Host" and "<name>,10.0.0.<n>";
/// - device text: "<name>:10.0.0.<n>";
/// - .cube: the first name as its TITLE, the others as comments before a
///   2-point table.
std::vector<NamedList> namedLists(NamedListKind kind);
/// `names` of `language` as a list of `kind`, in each of those encodings.
std::vector<NamedList> namedLists(NamedListKind kind, const RealNames& language, const std::vector<std::string>& names);

} // namespace reelkit::test
