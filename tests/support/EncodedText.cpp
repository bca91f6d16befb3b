#include "support/EncodedText.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace reelkit::test {
namespace {

/// `utf8` in `encoding`, as the system's converter writes it.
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

} // namespace

std::vector<EncodedText> encodedTexts(const std::vector<std::string>& lines, std::size_t nameLine,
                                      std::string_view end) {
    if (nameLine >= lines.size() || isASCII(lines[nameLine]))
        throw std::invalid_argument("the name line must hold a character beyond ASCII");
    const std::string utf8 = joined(lines, end);
    std::vector<EncodedText> texts;
    texts.push_back({"UTF-8", utf8, std::nullopt});
    texts.push_back({"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8, std::nullopt});
    texts.push_back({"Windows-1252", converted(utf8, "WINDOWS-1252"), std::nullopt});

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
        texts.push_back({"UTF-8 with one line of Windows-1252", oneWindowsLine, nameLine + 1});
        texts.push_back({"Windows-1252 with one line of UTF-8", oneUTF8Line, firstOtherLine});
    }

    const std::pair<const char*, const char*> doubleByte[] = {
        {"SHIFT_JIS", "\u30ab\u30e1\u30e9\u4e00\u53f7"}, // カメラ一号
        {"GBK", "\u6444\u50cf\u673a"},                    // 摄像机
        {"EUC-KR", "\uce74\uba54\ub77c"},                 // 카메라
    };
    for (const auto& [encoding, name] : doubleByte) {
        auto withName = lines;
        std::string asciiPart;
        for (const char c : withName[nameLine])
            if (static_cast<unsigned char>(c) < 0x80) asciiPart += c;
        withName[nameLine] = asciiPart + name;
        std::string bytes;
        for (std::size_t i = 0; i < withName.size(); ++i) {
            // Only the name is beyond ASCII: the rest reads alike in every
            // encoding.
            std::string line;
            for (const char c : withName[i])
                if (i == nameLine || static_cast<unsigned char>(c) < 0x80) line += c;
            bytes += converted(line + std::string(end), encoding);
        }
        texts.push_back({encoding, bytes, nameLine + 1});
    }

    for (const bool little : {true, false}) {
        const std::string units = converted(utf8, little ? "UTF-16LE" : "UTF-16BE");
        const std::string mark = little ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
        const std::string order = little ? "little-endian" : "big-endian";
        texts.push_back({"UTF-16 " + order + " with its mark", mark + units, 1, true});
        texts.push_back({"UTF-16 " + order + " without a mark", units, 1});
    }
    return texts;
}

} // namespace reelkit::test
