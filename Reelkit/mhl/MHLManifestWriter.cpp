// The text of generation manifests and chain files, and the dates and
// names that go into them (the writing half of MHLSealEngine).

#include "mhl/MHLSealEngine.h"

#include <algorithm>
#include <ctime>
#include <unistd.h>

#include <fmt/format.h>
#include <utf8proc.h>

namespace reelkit::MHLSealEngine {
namespace {

/// Code points an XML 1.0 document can hold (as characters or references).
bool isXMLChar(utf8proc_int32_t c) {
    // The ranges leave out the control characters other than tab, line feed and CR, the surrogates
    // D800 to DFFF, and FFFE and FFFF. The -1 that stands for an undecodable byte matches no range
    // either. DEL (0x7F) does pass, which is why printable() tests for it separately.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

/// Steps through `text` code point by code point; `visit(c, bytes)` gets -1
/// for a byte that does not start valid UTF-8.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit visit) {
    // Each round moves on by at least one byte, so the loop ends on any input, and the slices
    // handed to `visit` add up to exactly `text`. For the bytes 61 FF 62 the visitor sees 'a',
    // then -1 with the single byte FF, then 'b'.
    std::size_t offset = 0;
    while (offset < text.size()) {
        utf8proc_int32_t c = -1;
        auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                       static_cast<utf8proc_ssize_t>(text.size() - offset), &c);
        // utf8proc reports malformed input with a negative length. Stepping over just one byte
        // lets decoding pick up again at the next valid character.
        if (length <= 0) {
            c = -1;
            length = 1;
        }
        visit(c, text.substr(offset, static_cast<std::size_t>(length)));
        offset += static_cast<std::size_t>(length);
    }
}

// Splits seconds into date fields without applying any zone. A caller that wants local time adds
// the offset to the seconds first, as isoString() does.
std::tm calendarFields(std::int64_t secondsSinceEpoch) {
    const auto seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    return fields;
}

// Writes `text` as it stands, so whatever comes from outside must already be escaped by the
// caller.
void line(std::string& out, int indent, std::string_view text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out.append(text);
    out.push_back('\n');
}

} // namespace

// Leaves `m_fixed` unset, which makes offsetSeconds() ask the system's local zone for each moment
// it is given.
TimeZone TimeZone::current() { return {}; }

TimeZone TimeZone::fixed(int offsetSeconds) {
    TimeZone zone;
    zone.m_fixed = offsetSeconds;
    return zone;
}

// The offset belongs to the moment `when`, not to the present: with a local zone that has daylight
// saving, a summer date and a winter date get different offsets.
int TimeZone::offsetSeconds(std::chrono::system_clock::time_point when) const {
    if (m_fixed) return *m_fixed;
    // Rounding down first settles how a fraction of a second is treated, also before 1970, and
    // gives the same whole second that isoString() prints.
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
    std::tm local{};
    localtime_r(&seconds, &local);
    return static_cast<int>(local.tm_gmtoff);
}

// Gets the local clock time by shifting the seconds by the zone's offset and splitting the result
// as if it were UTC. With an offset of 19800, the epoch itself becomes 1970-01-01T05:30:00+05:30.
std::string Environment::isoString(std::chrono::system_clock::time_point date, const TimeZone& zone,
                                   bool microseconds) {
    const auto whole = std::chrono::floor<std::chrono::seconds>(date);
    // Because `whole` is rounded down, this remainder lies between 0 and 999,999,999 even for
    // dates before 1970, so the fraction never needs a sign.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(date - whole).count();
    const int offset = zone.offsetSeconds(date);
    const auto fields = calendarFields(whole.time_since_epoch().count() + offset);
    const int year = fields.tm_year + 1900;
    // The sign is written on its own, so hours and minutes are taken from the absolute value:
    // -12600 gives 3 and 30, printed as -03:30.
    const int magnitude = offset < 0 ? -offset : offset;
    // The fixed buffer below has room for exactly four year digits and two offset hour digits.
    // Anything wider or negative goes through fmt, whose widths are only minimums; put() would
    // turn the year 10000 into 0000.
    if (year < 0 || year > 9999 || magnitude / 3600 > 99) {
        std::string text =
            fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, fields.tm_mon + 1,
                        fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
        // A fraction under one microsecond would print as .000000, so it is left out, here and in
        // the path below.
        if (microseconds && nanoseconds >= 1000) text += fmt::format(".{:06}", nanoseconds / 1000);
        text += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                            (magnitude % 3600) / 60);
        return text;
    }
    // Written out by hand: a seal dates every file it lists.
    char text[] = "0000-00-00T00:00:00.000000+00:00";
    // Fills the digits from right to left and pads with zeros: put(5, 7, 2) writes '7' at index 6
    // and '0' at index 5. Digits of `value` beyond `digits` are dropped, so callers must keep it
    // in range.
    auto put = [&](std::size_t at, long value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    put(5, fields.tm_mon + 1, 2);
    put(8, fields.tm_mday, 2);
    put(11, fields.tm_hour, 2);
    put(14, fields.tm_min, 2);
    put(17, fields.tm_sec, 2);
    // `length` is where the offset starts: 19 after the seconds, or 26 after a point and six
    // digits. The six characters of the offset follow, giving 25 or 32 in total.
    std::size_t length = 19;
    if (microseconds && nanoseconds >= 1000) {
        put(20, static_cast<long>(nanoseconds / 1000), 6);
        length = 26;
    }
    // Without a fraction the sign replaces the template's point at index 19, and the colon lands
    // on index 22, where the template holds a digit. That is why both are written again rather
    // than taken from the template.
    text[length] = offset < 0 ? '-' : '+';
    put(length + 1, magnitude / 3600, 2);
    text[length + 3] = ':';
    put(length + 4, (magnitude % 3600) / 60, 2);
    return std::string(text, length + 6);
}

// Uses UTC whatever zone the manifest's own dates are in, and has no colons in the time: 14:07:09
// on 5 March 2024 gives 2024-03-05_140709Z.
std::string Environment::filenameString(std::chrono::system_clock::time_point date) {
    const auto fields =
        calendarFields(std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count());
    return fmt::format("{:04}-{:02}-{:02}_{:02}{:02}{:02}Z", fields.tm_year + 1900, fields.tm_mon + 1,
                       fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
}

// All three dates come from the one `now`, so the file name and the contents name the same moment,
// the first in UTC and the others in `zone`.
Environment Environment::make(std::chrono::system_clock::time_point now, TimeZone zone,
                              const std::string& hostName, const std::string& toolVersion) {
    Environment environment;
    environment.creationDate = isoString(now, zone, true);
    environment.hashDate = isoString(now, zone, true);
    environment.filenameDate = filenameString(now);
    environment.hostName = hostName.empty() ? "localhost" : hostName;
    environment.toolVersion = toolVersion;
    environment.timeZone = zone;
    return environment;
}

Environment Environment::current(const std::string& toolVersion) {
    // One byte less than the buffer is offered, so the last zero remains as terminator even if a
    // long name is cut off. If the call fails, the name stays empty and make() puts in
    // "localhost".
    char host[256] = {};
    std::string hostName;
    if (::gethostname(host, sizeof host - 1) == 0) hostName = host;
    return make(std::chrono::system_clock::now(), TimeZone::current(), hostName, toolVersion);
}

bool isXMLRepresentable(std::string_view text) {
    // Printable ASCII, nearly every name, needs no decoding.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        return true;
    bool representable = true;
    // Tab, line feed and CR miss the fast path but are accepted here. Empty text counts as
    // representable.
    forEachCodePoint(text, [&](utf8proc_int32_t c, std::string_view) {
        if (c < 0 || !isXMLChar(c)) representable = false;
    });
    return representable;
}

// Replaces control characters, DEL, malformed bytes and code points XML cannot hold with one \xNN
// per byte: a tab becomes \x09, and U+FFFE becomes \xEF\xBF\xBE. Other text, backslashes included,
// is kept, so the result is for reading and cannot be decoded back.
std::string printable(std::string_view text) {
    std::string out;
    forEachCodePoint(text, [&](utf8proc_int32_t c, std::string_view bytes) {
        if (c >= 0x20 && c != 0x7F && isXMLChar(c)) {
            out.append(bytes);
            return;
        }
        for (const char byte : bytes) out += fmt::format("\\x{:02X}", static_cast<unsigned char>(byte));
    });
    return out;
}

namespace {

/// Appends `text` to `out` as escaped() gives it.
void appendEscaped(std::string& out, std::string_view text) {
    // Nearly every name and date: printable ASCII with nothing to replace.
    if (std::all_of(text.begin(), text.end(), [](char c) {
            // Must exclude every printable character the switch below replaces; a new case there
            // needs a matching test here, or plain ASCII text would skip it.
            return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"';
        })) {
        out.append(text);
        return;
    }
    forEachCodePoint(text, [&](utf8proc_int32_t c, std::string_view bytes) {
        switch (c) {
        case '&': out += "&amp;"; return;
        case '<': out += "&lt;"; return;
        case '>': out += "&gt;"; return;
        case '"': out += "&quot;"; return;
        // A reader turns a literal CR into a line feed, and a TAB in an
        // attribute into a blank.
        case '\r': out += "&#13;"; return;
        case '\t': out += "&#9;"; return;
        default: break;
        }
        // Each malformed byte gets its own replacement character, so the original cannot be
        // recovered from the document. isXMLRepresentable() tells beforehand whether this would
        // happen.
        if (c < 0 || !isXMLChar(c))
            out += "\xEF\xBF\xBD";  // U+FFFD: the document must stay readable
        else
            out.append(bytes);
    });
}

} // namespace

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

// Four digits are a minimum: 12 gives "0012_" and 12345 gives "12345_". The number stands first,
// where leadingSequenceNumber() looks for it.
std::string generationFileName(std::int64_t number, const std::string& scopeFolderName,
                               const std::string& filenameDate) {
    return fmt::format("{:04}_{}_{}.mhl", number, scopeFolderName, filenameDate);
}

// Produces the text before and after the entries. The head stops just after the opening <hashes>
// and the tail begins by closing it, so entries are appended in between. The root hashes stand in
// the head and must therefore be known before any of it is written.
ManifestFrame manifestFrame(const RootHashes& rootHashes, MHLHashFormat format,
                            const std::vector<std::string>& ignorePatterns, const Environment& environment,
                            const std::vector<MHLManifestReference>& references) {
    const auto name = toString(format);
    const auto hashDate = escaped(environment.hashDate);
    // `value` goes in unescaped, so it must be plain hash text; the date was escaped once above.
    auto dated = [&](const std::string& value) {
        return fmt::format("<{0} hashdate=\"{1}\">{2}</{0}>", name, hashDate, value);
    };

    ManifestFrame frame;
    auto& out = frame.head;
    line(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    line(out, 0, "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">");
    line(out, 2, "<creatorinfo>");
    line(out, 4, fmt::format("<creationdate>{}</creationdate>", escaped(environment.creationDate)));
    line(out, 4, fmt::format("<hostname>{}</hostname>", escaped(environment.hostName)));
    line(out, 4, fmt::format("<tool version=\"{}\">{}</tool>", escaped(environment.toolVersion),
                             escaped(environment.toolName)));
    line(out, 2, "</creatorinfo>");
    line(out, 2, "<processinfo>");
    line(out, 4, "<process>in-place</process>");
    line(out, 4, "<roothash>");
    line(out, 6, "<content>");
    line(out, 8, dated(rootHashes.content));
    line(out, 6, "</content>");
    line(out, 6, "<structure>");
    line(out, 8, dated(rootHashes.structure));
    line(out, 6, "</structure>");
    line(out, 4, "</roothash>");
    line(out, 4, "<ignore>");
    for (const auto& pattern : ignorePatterns)
        line(out, 6, fmt::format("<pattern>{}</pattern>", escaped(pattern)));
    line(out, 4, "</ignore>");
    line(out, 2, "</processinfo>");
    line(out, 2, "<hashes>");

    auto& tail = frame.tail;
    line(tail, 2, "</hashes>");
    // With no references the whole block is omitted, whereas <ignore> is written even when it has
    // no patterns.
    if (!references.empty()) {
        line(tail, 2, "<references>");
        for (const auto& reference : references) {
            line(tail, 4, "<hashlistreference>");
            line(tail, 6, fmt::format("<path>{}</path>", escaped(reference.path)));
            line(tail, 6, fmt::format("<c4>{}</c4>", reference.c4));
            line(tail, 4, "</hashlistreference>");
        }
        line(tail, 2, "</references>");
    }
    line(tail, 0, "</hashlist>");
    return frame;
}

// Appends one element, indented to sit inside the <hashes> that manifestFrame() opens. A file
// carries any number of hashes, each with its own format and action; a directory carries one
// format with a content and a structure value.
void appendManifestEntry(std::string& out, const OrderedEntry& entry, const Environment& environment) {
    if (const auto* file = std::get_if<FileEntry>(&entry)) {
        // Appended piece by piece: a manifest lists every file of a card.
        out += "    <hash>\n      <path size=\"";
        // format_int keeps the digits in a buffer inside the temporary, which lives until the end
        // of this statement, long enough for them to be copied.
        out += fmt::format_int(file->size).c_str();
        out += "\" lastmodificationdate=\"";
        appendEscaped(out, file->modificationDate);
        out += "\">";
        appendEscaped(out, file->relativePath);
        out += "</path>\n";
        for (const auto& hash : file->hashes) {
            const auto element = toString(hash.format);
            out += "      <";
            out += element;
            out += " action=\"";
            // Action and hash value are appended without escaping, unlike the path and dates, so
            // neither may contain markup characters.
            out += hash.action;
            out += "\" hashdate=\"";
            appendEscaped(out, environment.hashDate);
            out += "\">";
            out += hash.value;
            out += "</";
            out += element;
            out += ">\n";
        }
        out += "    </hash>\n";
        return;
    }
    const auto& directory = std::get<DirectoryEntry>(entry);
    const auto directoryName = toString(directory.format);
    const auto hashDate = escaped(environment.hashDate);
    line(out, 4, "<directoryhash>");
    line(out, 6, fmt::format("<path lastmodificationdate=\"{}\">{}</path>", escaped(directory.modificationDate),
                             escaped(directory.relativePath)));
    line(out, 6, "<content>");
    line(out, 8, fmt::format("<{0} hashdate=\"{1}\">{2}</{0}>", directoryName, hashDate, directory.content));
    line(out, 6, "</content>");
    line(out, 6, "<structure>");
    line(out, 8, fmt::format("<{0} hashdate=\"{1}\">{2}</{0}>", directoryName, hashDate, directory.structure));
    line(out, 6, "</structure>");
    line(out, 4, "</directoryhash>");
}

std::string manifestXML(const std::vector<OrderedEntry>& entries, const RootHashes& rootHashes,
                        MHLHashFormat format, const std::vector<std::string>& ignorePatterns,
                        const Environment& environment,
                        const std::vector<MHLManifestReference>& references) {
    auto frame = manifestFrame(rootHashes, format, ignorePatterns, environment, references);
    // Only the head is moved out; `frame.tail` is still intact for the lines below.
    std::string out = std::move(frame.head);
    // 320 bytes per entry is only an estimate to save reallocations; longer entries simply make
    // the string grow.
    out.reserve(out.size() + entries.size() * 320 + frame.tail.size());
    for (const auto& entry : entries) appendManifestEntry(out, entry, environment);
    out += frame.tail;
    return out;
}

namespace {

// Writes the whole chain anew, existing entries first. Sorting pointers leaves the caller's vector
// untouched and copies no entries. The sort is stable, so equal numbers keep their given order,
// the same order parseChain() promises: 2, 1, 2 comes out as 1, 2, 2 with the first 2 still ahead.
std::string chainText(const std::vector<MHLChainEntry>& existing, const NewChainEntry* newEntry) {
    std::vector<const MHLChainEntry*> ordered;
    ordered.reserve(existing.size());
    for (const auto& entry : existing) ordered.push_back(&entry);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->sequence < b->sequence; });

    std::string out;
    line(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    line(out, 0, "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">");
    for (const auto* entry : ordered) {
        line(out, 2, fmt::format("<hashlist sequencenr=\"{}\">", entry->sequence));
        line(out, 4, fmt::format("<path>{}</path>", escaped(entry->manifestFileName)));
        for (const auto& hash : entry->hashes)
            line(out, 4, fmt::format("<{0}>{1}</{0}>", toString(hash.format), escaped(hash.value)));
        // Elements the reader did not recognise are carried over, so rewriting a chain does not
        // lose them. They follow the known hashes, and their names are written as they stand while
        // the values are escaped.
        for (const auto& [name, value] : entry->unknownElements)
            line(out, 4, fmt::format("<{0}>{1}</{0}>", name, escaped(value)));
        line(out, 2, "</hashlist>");
    }
    // The new entry is placed last without comparing its number to the others, so the caller must
    // supply one above the existing numbers to keep the file ascending.
    if (newEntry) {
        line(out, 2, fmt::format("<hashlist sequencenr=\"{}\">", newEntry->sequence));
        line(out, 4, fmt::format("<path>{}</path>", escaped(newEntry->fileName)));
        line(out, 4, fmt::format("<c4>{}</c4>", newEntry->c4));
        line(out, 2, "</hashlist>");
    }
    line(out, 0, "</ascmhldirectory>");
    return out;
}

} // namespace

std::string chainXML(const std::vector<MHLChainEntry>& existing, const NewChainEntry& newEntry) {
    return chainText(existing, &newEntry);
}

// Passing null writes just the given entries, with nothing appended.
std::string chainXML(const std::vector<MHLChainEntry>& entries) { return chainText(entries, nullptr); }

} // namespace reelkit::MHLSealEngine
