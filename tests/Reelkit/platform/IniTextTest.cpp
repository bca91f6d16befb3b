// The settings file's INI text, read from memory: whatever QSettings wrote
// reads as QSettings reads it, and text QSettings would read only with a
// format error, or by changing it, does not read at all.
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <QSettings>

#include "platform/IniText.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using Kind = IniText::Value::Kind;

// For texts that must read. ADD_FAILURE does not leave the function, so a refused text gives its
// reason and then an empty list, and the caller's own comparison still runs.
std::vector<IniText::Setting> settingsOf(std::string_view text) {
    auto parsed = IniText::parse(text);
    if (const auto* error = std::get_if<IniText::Error>(&parsed)) {
        ADD_FAILURE() << "does not read: " << error->reason;
        return {};
    }
    return std::get<std::vector<IniText::Setting>>(parsed);
}

// For texts that must be refused: gives the reason, or "(read)" when the text parsed after all, so
// that a failed comparison shows which of the two happened.
std::string iniRefusal(std::string_view text) {
    auto parsed = IniText::parse(text);
    if (const auto* error = std::get_if<IniText::Error>(&parsed)) return error->reason;
    return "(read)";
}

TEST(IniTextTest, ReadsTheFormsQSettingsWrites) {
    // Nearly each line is one form of its own. The byte order mark in front must not become part
    // of the first heading, and "[General]" in either case gives its keys no prefix, while
    // "[%General]" names a real group, hence "General/x".
    const auto settings = settingsOf("\xEF\xBB\xBF[General]\n"
                                     "Reelkit.master=@ByteArray({\\\"a\\\":1})\n"
                                     "plain=caf\xC3\xA9\n"
                                     "quoted=\" a, b; c \"\n"
                                     "escapes=line\\nnext\\ttab\\x1b\\0\n"
                                     "bytes=@ByteArray(\\xff\\0\\x80z)\n"
                                     "at=@@mention\n"
                                     "typed=@String(@plain)\n"
                                     "list=a, b ,c\n"
                                     "%U00E9t%E9=accent keys\n"
                                     "a\\b=slash\n"
                                     "; a comment\n"
                                     "spaced = value   ; trailing comment\n"
                                     "\n[Other]\n"
                                     "key=in a section\n"
                                     "[%General]\n"
                                     "x=lower-case general\n"
                                     "[general]\n"
                                     "back=in General again\n"
                                     "rect=@Rect(1 2 3 4)\n"
                                     "none=@Invalid()\n");
    // The settings come in the order of the text. "rect" and "none" are left out without making
    // the text unreadable, as they hold neither text nor bytes. The list's items are trimmed and
    // joined again with ", ". Values with a NUL inside need their length spelled out, as 15 for
    // "escapes", since a plain literal would end at the NUL.
    const std::vector<IniText::Setting> expected{
        {"Reelkit.master", {Kind::bytes, "{\"a\":1}"}},
        {"plain", {Kind::text, "caf\xC3\xA9"}},
        {"quoted", {Kind::text, " a, b; c "}},
        {"escapes", {Kind::text, std::string("line\nnext\ttab\x1b\0", 15)}},
        {"bytes", {Kind::bytes, std::string("\xff\0\x80z", 4)}},
        {"at", {Kind::text, "@mention"}},
        {"typed", {Kind::text, "@plain"}},
        {"list", {Kind::text, "a, b, c"}},
        {"\xC3\xA9t\xC3\xA9", {Kind::text, "accent keys"}},
        {"a/b", {Kind::text, "slash"}},
        {"spaced", {Kind::text, "value"}},
        {"Other/key", {Kind::text, "in a section"}},
        {"General/x", {Kind::text, "lower-case general"}},
        {"back", {Kind::text, "in General again"}},
    };
    EXPECT_EQ(settings, expected);
}

TEST(IniTextTest, TextThatIsNoSettingsFileIsRefusedByLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {"NUL bytes", std::string(64, '\0'), "line 1 holds a NUL byte: it is not a text file"},
        {"a NUL in a value", std::string("[General]\na=1\nb=x\0y\n", 20),
         "line 3 holds a NUL byte: it is not a text file"},
        {"a cut heading", "[General]\na=1\n[Gen\nb=2\n",
         "line 3 opens a section heading without closing it with \"]\""},
        {"a stray word", "[General]\na=1\nstray\n", "line 3 is not a setting, a section heading or a comment"},
        {"not UTF-8", "[General]\na=1\r\nb=caf\xE9\r\n", "line 3 is not UTF-8 text"},
        {"a nameless setting", "[General]\n=value\n", "line 2 is a setting without a name"},
        {"half a pair", "a=\\xd800\n", "line 1 holds a character that is not Unicode text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(iniRefusal(c.text), c.reason);
    }
    // A text without settings is valid and gives an empty list. settingsOf would fail the test if
    // it were refused.
    EXPECT_EQ(settingsOf(""), std::vector<IniText::Setting>{});
    EXPECT_EQ(settingsOf("; only a comment\n\n"), std::vector<IniText::Setting>{});
}

// Values of every kind the settings store keeps, written by QSettings
// itself, read back here exactly as QSettings reads them.
TEST(IniTextTest, WhatQSettingsWritesReadsAsQSettingsReadsIt) {
    // The seed is fixed and the standard defines this generator's output, so each run makes the
    // same 400 settings. Taking remainders keeps that true, which the library's distributions
    // would not promise across platforms.
    std::mt19937 random(121);
    // Weighted towards characters that mean something in an INI file, with spaces, control
    // characters and letters beyond Latin-1. The last one needs two UTF-16 units in a QString.
    const std::u32string alphabet = U" \t\n\r\x1b\x7f,;=\"\\@%/[]#abcXYZ019\u00e9\u00ff\u0100\u20ac\u202e\U0001F600";
    const auto text = [&](std::size_t length) {
        std::u32string units;
        for (std::size_t i = 0; i < length; ++i) units += alphabet[random() % alphabet.size()];
        return QString::fromUcs4(units.data(), static_cast<qsizetype>(units.size()));
    };
    test::TempDir dir;
    const QString file = QString::fromStdString((dir / "settings.ini").string());
    std::vector<std::pair<QString, QVariant>> written;
    {
        QSettings settings(file, QSettings::IniFormat);
        for (int i = 0; i < 400; ++i) {
            // The number and the space after it keep the keys apart whatever follows: "k1 " never
            // equals "k12 ". The random part is added after arg() has run, so a "%" in it is not
            // taken for a place marker.
            QString key = QStringLiteral("k%1 ").arg(i) + text(random() % 6);
            key.remove(QLatin1Char('/')); // a "/" names a group
            // A backslash in a key reads as "/", as the "a\b" line shows further up, so it would
            // name a group too.
            key.remove(QLatin1Char('\\'));
            QVariant value;
            if (i % 3 == 0) {
                QByteArray bytes;
                // The cast keeps the low eight bits, so any byte can come up, NUL included, in
                // arrays of 0 to 39 bytes.
                for (std::size_t n = random() % 40; n > 0; --n) bytes.push_back(static_cast<char>(random()));
                value = bytes;
            } else {
                value = text(random() % 30);
            }
            settings.setValue(key, value);
            written.emplace_back(key, value);
        }
        // Writes the file now, while the object still exists and its status can tell of a failure.
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    const auto parsed = settingsOf(test::readText(dir / "settings.ini"));
    QSettings reread(file, QSettings::IniFormat);
    // The loop below goes through the parsed settings alone, so a setting lost in parsing would go
    // unnoticed without this count.
    ASSERT_EQ(parsed.size(), static_cast<std::size_t>(reread.allKeys().size()));
    for (const auto& setting : parsed) {
        const QString key = QString::fromStdString(setting.key);
        SCOPED_TRACE(setting.key);
        const QVariant qt = reread.value(key);
        if (setting.value.kind == Kind::bytes) {
            // The type is checked before the value, because toByteArray() would also convert a
            // string and so hide a wrong kind.
            ASSERT_EQ(qt.typeId(), QMetaType::QByteArray);
            EXPECT_EQ(QByteArray::fromStdString(setting.value.value), qt.toByteArray());
        } else if (qt.typeId() == QMetaType::QStringList) {
            // A value that QSettings splits at its commas is one text for IniText, joined with ",
            // ", so the Qt list is joined the same way before comparing.
            EXPECT_EQ(QString::fromStdString(setting.value.value), qt.toStringList().join(QStringLiteral(", ")));
        } else {
            ASSERT_EQ(qt.typeId(), QMetaType::QString);
            EXPECT_EQ(QString::fromStdString(setting.value.value), qt.toString());
        }
    }
}

} // namespace
} // namespace reelkit
