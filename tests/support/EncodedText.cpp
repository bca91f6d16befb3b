#include "support/EncodedText.h"

#include <cctype>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace reelkit::test {
namespace {

std::string converted(std::string_view utf8, const char* encoding) {
    iconv_t converter = ::iconv_open(encoding, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no converter to ") + encoding);
    std::string in(utf8);
    std::string out(in.size() * 4 + 16, '\0');
    char* from = in.data();
    std::size_t left = in.size();
    char* to = out.data();
    std::size_t room = out.size();
    const auto done = ::iconv(converter, &from, &left, &to, &room);
    ::iconv_close(converter);
    if (done == static_cast<std::size_t>(-1)) throw std::runtime_error(std::string("not in ") + encoding);
    out.resize(out.size() - room);
    return out;
}

std::string joined(const std::vector<std::string>& lines, std::string_view end) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += end;
    }
    return text;
}

bool isASCII(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

/// `line` with the word that holds its first character beyond ASCII
/// replaced by `name`, and its other characters beyond ASCII taken out.
std::string withName(std::string_view line, std::string_view name) {
    const auto inWord = [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c));
    };
    std::size_t first = 0;
    while (first < line.size() && static_cast<unsigned char>(line[first]) < 0x80) ++first;
    if (first == line.size()) return std::string(line) + std::string(name);
    std::size_t start = first, stop = first;
    while (start > 0 && inWord(line[start - 1])) --start;
    while (stop < line.size() && inWord(line[stop])) ++stop;
    std::string out(line.substr(0, start));
    out += name;
    for (const char c : line.substr(stop))
        if (static_cast<unsigned char>(c) < 0x80) out += c;
    return out;
}

std::string asciiOnly(std::string_view line) {
    std::string out;
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x80) out += c;
    return out;
}

} // namespace

std::string inEncoding(std::string_view utf8, const char* encoding) { return converted(utf8, encoding); }

std::vector<EncodedText> encodedTexts(const std::vector<std::string>& lines, std::size_t nameLine,
                                      std::string_view end) {
    if (nameLine >= lines.size() || isASCII(lines[nameLine]))
        throw std::invalid_argument("the name line must hold a character beyond ASCII");
    const std::string utf8 = joined(lines, end);
    std::vector<EncodedText> texts;
    texts.push_back({"UTF-8", utf8, lines});
    texts.push_back({"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8, lines});
    texts.push_back({"Windows-1252", converted(utf8, "WINDOWS-1252"), lines});

    std::string oneWindowsLine, oneUTF8Line;
    std::optional<std::size_t> firstOtherLine;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = lines[i] + std::string(end);
        oneWindowsLine += i == nameLine ? converted(line, "WINDOWS-1252") : line;
        oneUTF8Line += i == nameLine ? line : converted(line, "WINDOWS-1252");
        if (i != nameLine && !firstOtherLine && !isASCII(lines[i])) firstOtherLine = i + 1;
    }
    // A mix needs text beyond ASCII on another line too: one line of
    // Windows-1252 among lines of ASCII is Windows-1252 throughout.
    if (firstOtherLine) {
        texts.push_back({"UTF-8 with one line of Windows-1252", oneWindowsLine, lines, nameLine + 1});
        texts.push_back({"Windows-1252 with one line of UTF-8", oneUTF8Line, lines, firstOtherLine});
    }

    // Names in another encoding, in place of the name line's text beyond
    // ASCII; the other lines keep only their ASCII, which reads alike in
    // every encoding. `western`: the other lines keep their text, in
    // Windows-1252.
    const auto named = [&](const char* label, const char* encoding, std::string_view name, bool western) {
        auto shown = lines;
        for (std::size_t i = 0; i < shown.size(); ++i)
            shown[i] = i == nameLine ? withName(lines[i], name) : western ? lines[i] : asciiOnly(lines[i]);
        EncodedText text{label, converted(joined(shown, end), encoding), shown};
        text.mayAskAt = nameLine + 1;
        texts.push_back(std::move(text));
    };
    named("Windows-1252, CAF\u00c9\u2019S", "WINDOWS-1252", "CAF\u00c9\u2019S", true);
    named("Windows-1252, Fu\u00df\u201c", "WINDOWS-1252", "Fu\u00df\u201c", true);
    named("Shift-JIS", "CP932", "\u30ab\u30e1\u30e9\u4e00\u53f7", false); // カメラ一号
    named("Shift-JIS, short", "CP932", "\u30c6\u30b9\u30c8", false);      // テスト
    named("Shift-JIS, half-width", "CP932", "\uff76\uff92\uff97", false);  // ｶﾒﾗ
    named("GBK", "GBK", "\u6444\u50cf\u673a", false);                     // 摄像机
    named("GBK, short", "GBK", "\u4e2d", false);                          // 中
    named("EUC-KR", "EUC-KR", "\uce74\uba54\ub77c", false);               // 카메라
    named("EUC-KR, short", "EUC-KR", "\uae40", false);                    // 김
    named("Big5", "BIG5", "\u651d\u5f71\u6a5f", false);                   // 攝影機
    named("Big5, short", "BIG5", "\u651d", false);                        // 攝

    for (const bool little : {true, false}) {
        const std::string units = converted(utf8, little ? "UTF-16LE" : "UTF-16BE");
        const std::string mark = little ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
        const std::string order = little ? "little-endian" : "big-endian";
        texts.push_back({"UTF-16 " + order + " with its mark", mark + units, lines});
        texts.push_back({"UTF-16 " + order + " without a mark", units, lines});
    }
    return texts;
}

} // namespace reelkit::test
