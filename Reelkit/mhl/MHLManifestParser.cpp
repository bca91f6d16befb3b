#include "mhl/MHLManifestParser.h"

#include "mhl/MHLScopePath.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <pugixml.hpp>
#include <utf8proc.h>

namespace reelkit {

MHLParseError MHLParseError::notXML(const std::string& file) {
    return {Kind::notXML, file, file + " is not well-formed XML."};
}
MHLParseError MHLParseError::wrongRootElement(const std::string& expected, const std::string& found,
                                              const std::string& file) {
    return {Kind::wrongRootElement, file,
            fmt::format("{}: expected <{}>, found <{}>.", file, expected, found)};
}
MHLParseError MHLParseError::missingPath(const std::string& file) {
    return {Kind::missingPath, file, file + ": a hash entry has no <path> element."};
}
MHLParseError MHLParseError::unnumberedManifest(const std::string& file) {
    return {Kind::unnumberedManifest, file,
            file + ": manifest file name carries no generation number."};
}
MHLParseError MHLParseError::unsupportedVersion(const std::optional<std::string>& found,
                                                const std::string& file) {
    return {Kind::unsupportedVersion, file,
            fmt::format("{}: unsupported MHL version {}. This reader handles ASC MHL 2.0 and "
                        "legacy MHL 1.x.",
                        file, found ? "\"" + *found + "\"" : std::string("(absent)"))};
}
MHLParseError MHLParseError::illegalHashElement(const std::string& name, const std::string& file,
                                                const std::string& version) {
    return {Kind::illegalHashElement, file,
            fmt::format("{}: <{}> is not a checksum element permitted by MHL {}.", file, name,
                        version)};
}
MHLParseError MHLParseError::illegalAction(const std::string& action, const std::string& file) {
    return {Kind::illegalAction, file,
            fmt::format("{}: hash action \"{}\" is not one of original, verified, failed.", file,
                        action)};
}
MHLParseError MHLParseError::missingFileElement(const std::string& file) {
    return {Kind::missingFileElement, file, file + ": a hash entry has no <file> element."};
}
MHLParseError MHLParseError::unsafePath(const std::string& path, const std::string& reason,
                                        const std::string& file) {
    return {Kind::unsafePath, file,
            fmt::format("{}: the path \"{}\" does not stay inside the folder of the history ({}).",
                        file, path, reason)};
}

MHLParseError MHLParseError::sequenceOutOfRange(const std::string& number, const std::string& file) {
    return {Kind::sequenceOutOfRange, file,
            fmt::format("{}: generation number {} is above the highest allowed, {}.", file, number,
                        MHLManifestParser::maxSequenceNumber)};
}

MHLParseError MHLParseError::tooManyEntries(const std::string& file) {
    return {Kind::tooManyEntries, file,
            fmt::format("{}: the chain lists more than {} generations, more than any history holds.", file,
                        MHLManifestParser::maxChainEntries)};
}

namespace MHLManifestParser {
namespace {

bool isSpaceCodePoint(utf8proc_int32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

/// Local name: without a namespace prefix.
std::string_view nameOf(const pugi::xml_node& node) {
    std::string_view name = node.name();
    if (const auto colon = name.find(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    return name;
}

std::vector<pugi::xml_node> children(const pugi::xml_node& parent, std::string_view name) {
    std::vector<pugi::xml_node> found;
    if (!parent) return found;
    for (auto child : parent.children())
        if (child.type() == pugi::node_element && nameOf(child) == name) found.push_back(child);
    return found;
}

pugi::xml_node firstChild(const pugi::xml_node& parent, std::string_view name) {
    if (!parent) return {};
    for (auto child : parent.children())
        if (child.type() == pugi::node_element && nameOf(child) == name) return child;
    return {};
}

/// The concatenated text of all descendants, as written. Gathered without
/// recursion: the nesting of a file from outside must not decide how deep
/// the stack grows.
std::string rawStringValue(const pugi::xml_node& node) {
    std::string out;
    if (!node) return out;
    pugi::xml_node current = node.first_child();
    // The common case, one text and nothing else, without the walk.
    if (current && !current.next_sibling() &&
        (current.type() == pugi::node_pcdata || current.type() == pugi::node_cdata))
        return current.value();
    while (current) {
        if (current.type() == pugi::node_pcdata || current.type() == pugi::node_cdata)
            out += current.value();
        if (current.type() == pugi::node_element && current.first_child()) {
            current = current.first_child();
            continue;
        }
        while (current != node && !current.next_sibling()) current = current.parent();
        if (current == node) break;
        current = current.next_sibling();
    }
    return out;
}

/// The concatenated text of all descendants, trimmed.
std::string stringValue(const pugi::xml_node& node) {
    auto raw = rawStringValue(node);
    const auto view = trimmed(raw);
    if (view.size() == raw.size()) return raw;
    return std::string(view);
}

/// The exact text of a path element, absent when empty: names may begin or
/// end with blanks, and those belong to the name.
std::optional<std::string> exactText(const pugi::xml_node& node) {
    if (!node) return std::nullopt;
    auto value = rawStringValue(node);
    if (value.empty()) return std::nullopt;
    return value;
}

/// The string value, absent when empty.
std::optional<std::string> text(const pugi::xml_node& node) {
    if (!node) return std::nullopt;
    auto value = stringValue(node);
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::string> attribute(const pugi::xml_node& node, const char* name) {
    if (!node) return std::nullopt;
    const auto attr = node.attribute(name);
    if (!attr) return std::nullopt;
    return std::string(attr.value());
}

std::string lowerASCII(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string canonicalValue(MHLHashFormat format, std::string value) {
    return format == MHLHashFormat::c4 ? value : lowerASCII(std::move(value));
}

struct Document {
    pugi::xml_document doc;
    pugi::xml_node root;
};

/// Whether any node lies deeper than `limit` elements below `document`,
/// found without recursion.
bool depthExceeds(const pugi::xml_node& document, int limit) {
    int depth = 0;
    pugi::xml_node current = document.first_child();
    while (current) {
        if (current.type() == pugi::node_element) {
            if (depth + 1 > limit) return true;
            if (current.first_child()) {
                ++depth;
                current = current.first_child();
                continue;
            }
        }
        while (current.parent() != document && !current.next_sibling()) {
            current = current.parent();
            --depth;
        }
        current = current.next_sibling();
    }
    return false;
}

void loadDocument(Document& document, std::string_view data, const std::string& fileName) {
    // Blank text is kept only where it is an element's whole content, as in
    // the path of a file named " ": elsewhere it would only cost memory.
    const auto result = document.doc.load_buffer(data.data(), data.size(),
                                                 pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!result) throw MHLParseError::notXML(fileName);
    if (depthExceeds(document.doc, maxElementDepth)) throw MHLParseError::notXML(fileName);
    // Exactly one root element and no text beside it.
    int elements = 0;
    for (auto node : document.doc.children()) {
        if (node.type() == pugi::node_element) {
            ++elements;
            document.root = node;
        } else if ((node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) &&
                   !trimmed(node.value()).empty()) {
            throw MHLParseError::notXML(fileName);
        }
    }
    if (elements != 1) throw MHLParseError::notXML(fileName);
}

std::string checkedPath(std::string path, const std::string& fileName) {
    if (auto problem = scopePathProblem(path)) throw MHLParseError::unsafePath(path, *problem, fileName);
    return path;
}

/// Checksums of root, directory and chain entries: unknown names and empty
/// values are dropped without complaint; xxh32 is accepted.
std::vector<MHLHashRecord> hashRecords(const pugi::xml_node& element) {
    std::vector<MHLHashRecord> records;
    if (!element) return records;
    for (auto child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        const auto format = mhlHashFormatFromString(nameOf(child));
        if (!format) continue;
        auto value = stringValue(child);
        if (value.empty()) continue;
        records.push_back({*format, canonicalValue(*format, std::move(value)),
                           attribute(child, "action"), attribute(child, "hashdate")});
    }
    return records;
}

/// Checksums of a 2.0 file entry: only the 2.0 formats, only the three
/// actions; empty values become unusable names.
void hashRecordsValidated(const pugi::xml_node& element, const std::string& fileName,
                          MHLFileEntry& entry) {
    for (auto child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string name(nameOf(child));
        // The ASC MHL 2.0 schema allows the path a renamed file had before
        // and a metadata block beside the checksums.
        if (name == "path" || name == "previousPath" || name == "metadata") continue;
        const auto format = mhlHashFormatFromString(name);
        if (!format || !ascMHLv2Formats().count(*format))
            throw MHLParseError::illegalHashElement(name, fileName, "2.0");
        const auto action = attribute(child, "action");
        if (action && *action != "original" && *action != "verified" && *action != "failed")
            throw MHLParseError::illegalAction(*action, fileName);
        auto value = stringValue(child);
        if (value.empty()) {
            entry.unusableHashNames.push_back(name);
            continue;
        }
        entry.hashes.push_back({*format, canonicalValue(*format, std::move(value)), action,
                                attribute(child, "hashdate")});
    }
}

MHLCreatorInfo creatorInfo(const pugi::xml_node& root, bool legacy) {
    MHLCreatorInfo creator;
    const auto info = firstChild(root, "creatorinfo");
    creator.creationDate = text(firstChild(info, "creationdate"));
    if (legacy && !creator.creationDate) creator.creationDate = text(firstChild(info, "startdate"));
    creator.hostName = text(firstChild(info, "hostname"));
    const auto tool = firstChild(info, "tool");
    creator.tool = text(tool);
    creator.toolVersion = attribute(tool, "version");
    return creator;
}

MHLManifest parseASCMHLv2(const pugi::xml_node& root, const std::string& fileName) {
    const auto sequence = leadingSequenceNumber(fileName);
    if (!sequence) throw MHLParseError::unnumberedManifest(fileName);
    if (*sequence > maxSequenceNumber)
        throw MHLParseError::sequenceOutOfRange(fmt::format("{}", *sequence), fileName);

    MHLManifest manifest;
    manifest.formatVersion = MHLFormatVersion::ascMHLv2();
    manifest.fileName = fileName;
    manifest.sequence = *sequence;
    manifest.creator = creatorInfo(root, false);

    const auto processInfo = firstChild(root, "processinfo");
    manifest.process = text(firstChild(processInfo, "process"));
    for (const auto& pattern : children(firstChild(processInfo, "ignore"), "pattern"))
        if (auto value = stringValue(pattern); !value.empty())
            manifest.ignorePatterns.push_back(std::move(value));
    const auto rootHash = firstChild(processInfo, "roothash");
    manifest.rootContentHashes = hashRecords(firstChild(rootHash, "content"));
    manifest.rootStructureHashes = hashRecords(firstChild(rootHash, "structure"));

    const auto hashes = firstChild(root, "hashes");
    for (auto child : hashes.children()) {
        if (child.type() != pugi::node_element) continue;
        const auto name = nameOf(child);
        if (name != "hash" && name != "directoryhash") continue;
        const auto pathElement = firstChild(child, "path");
        auto path = exactText(pathElement);
        if (!path) throw MHLParseError::missingPath(fileName);
        if (name == "hash") {
            MHLFileEntry entry;
            entry.relativePath = checkedPath(std::move(*path), fileName);
            hashRecordsValidated(child, fileName, entry);
            if (auto previous = exactText(firstChild(child, "previousPath")))
                entry.previousPath = checkedPath(std::move(*previous), fileName);
            if (const auto size = attribute(pathElement, "size")) entry.size = parseSignedDecimal(*size);
            entry.lastModificationDate = attribute(pathElement, "lastmodificationdate");
            manifest.files.push_back(std::move(entry));
        } else {
            MHLDirectoryEntry entry;
            entry.relativePath = checkedPath(std::move(*path), fileName);
            entry.contentHashes = hashRecords(firstChild(child, "content"));
            entry.structureHashes = hashRecords(firstChild(child, "structure"));
            manifest.directories.push_back(std::move(entry));
        }
    }
    // Histories nested in the scope, as the generation referenced them. Read
    // for what they are; a reference is never joined onto a folder.
    for (const auto& reference : children(firstChild(root, "references"), "hashlistreference")) {
        auto path = exactText(firstChild(reference, "path"));
        if (!path) throw MHLParseError::missingPath(fileName);
        manifest.references.push_back({std::move(*path), stringValue(firstChild(reference, "c4"))});
    }
    return manifest;
}

/// The format and canonical value of a legacy checksum element, if usable.
std::optional<std::pair<MHLHashFormat, std::string>> legacyHash(std::string_view name,
                                                                const std::string& raw) {
    if (raw.empty()) return std::nullopt;
    if (name == "md5") return std::pair{MHLHashFormat::md5, lowerASCII(raw)};
    if (name == "sha1") return std::pair{MHLHashFormat::sha1, lowerASCII(raw)};
    if (name == "xxhash64be") return std::pair{MHLHashFormat::xxh64, lowerASCII(raw)};
    if (name == "xxhash") {
        std::uint32_t value = 0;
        const auto* end = raw.data() + raw.size();
        const auto [ptr, ec] = std::from_chars(raw.data(), end, value, 10);
        if (ec != std::errc() || ptr != end) return std::nullopt;
        return std::pair{MHLHashFormat::xxh32, fmt::format("{:08x}", value)};
    }
    if (name == "xxhash64") {
        if (raw.size() != 16) return std::nullopt;
        std::uint64_t value = 0;
        const auto* end = raw.data() + raw.size();
        const auto [ptr, ec] = std::from_chars(raw.data(), end, value, 16);
        if (ec != std::errc() || ptr != end) return std::nullopt;
        // Written little-endian by the tools of that time.
        return std::pair{MHLHashFormat::xxh64, fmt::format("{:016x}", __builtin_bswap64(value))};
    }
    return std::nullopt;
}

std::string legacyRelativePath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    while (path.rfind("./", 0) == 0) path.erase(0, 2);
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    return path;
}

MHLManifest parseLegacyV1(const pugi::xml_node& root, const std::string& fileName,
                          const std::string& version) {
    MHLManifest manifest;
    manifest.formatVersion = MHLFormatVersion::legacyV1(version);
    manifest.fileName = fileName;
    manifest.sequence = 1;
    manifest.creator = creatorInfo(root, true);

    static const std::set<std::string_view> notChecksums = {"file", "size", "creationdate",
                                                            "lastmodificationdate", "hashdate"};
    for (const auto& hash : children(root, "hash")) {
        const auto file = text(firstChild(hash, "file"));
        if (!file) throw MHLParseError::missingFileElement(fileName);
        const auto hashDate = text(firstChild(hash, "hashdate"));
        MHLFileEntry entry;
        for (auto child : hash.children()) {
            if (child.type() != pugi::node_element) continue;
            const auto name = nameOf(child);
            if (notChecksums.count(name)) continue;
            if (auto hashValue = legacyHash(name, stringValue(child)))
                entry.hashes.push_back({hashValue->first, std::move(hashValue->second),
                                        std::string("original"), hashDate});
            else
                entry.unusableHashNames.emplace_back(name);
        }
        entry.relativePath = checkedPath(legacyRelativePath(*file), fileName);
        if (const auto size = text(firstChild(hash, "size"))) entry.size = parseSignedDecimal(*size);
        entry.lastModificationDate = text(firstChild(hash, "lastmodificationdate"));
        manifest.files.push_back(std::move(entry));
    }
    return manifest;
}

bool declaresASCNamespace(const pugi::xml_node& root) {
    const std::string_view rootName = root.name();
    const auto colon = rootName.find(':');
    const std::string ownDeclaration =
        colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(rootName.substr(0, colon));
    std::optional<std::string> ownURI;
    for (auto attr : root.attributes()) {
        const std::string_view name = attr.name();
        if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) {
            if (std::string_view(attr.value()).find("ASC:MHL") != std::string_view::npos) return true;
            if (name == ownDeclaration) ownURI = attr.value();
        }
    }
    return ownURI && ownURI->find("ASC:MHL") != std::string::npos;
}

} // namespace

std::string_view trimmed(std::string_view text) {
    auto codePointAt = [&](std::size_t offset, utf8proc_int32_t& c) {
        return utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                static_cast<utf8proc_ssize_t>(text.size() - offset), &c);
    };
    std::size_t start = 0;
    while (start < text.size()) {
        utf8proc_int32_t c = 0;
        const auto length = codePointAt(start, c);
        if (length <= 0 || !isSpaceCodePoint(c)) break;
        start += static_cast<std::size_t>(length);
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the first byte of the last code point.
        std::size_t first = end - 1;
        while (first > start && (static_cast<unsigned char>(text[first]) & 0xc0) == 0x80) --first;
        utf8proc_int32_t c = 0;
        const auto length = utf8proc_iterate(
            reinterpret_cast<const utf8proc_uint8_t*>(text.data() + first),
            static_cast<utf8proc_ssize_t>(end - first), &c);
        if (length != static_cast<utf8proc_ssize_t>(end - first) || !isSpaceCodePoint(c)) break;
        end = first;
    }
    return text.substr(start, end - start);
}

std::optional<std::int64_t> parseSignedDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty() || (text.front() == '-' && text.size() == 1)) return std::nullopt;
    std::int64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::optional<std::int64_t> leadingSequenceNumber(std::string_view fileName) {
    // The run of numeric characters of any script; only ASCII digits read.
    std::size_t offset = 0;
    bool asciiOnly = true;
    while (offset < fileName.size()) {
        utf8proc_int32_t c = 0;
        const auto length =
            utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(fileName.data() + offset),
                             static_cast<utf8proc_ssize_t>(fileName.size() - offset), &c);
        if (length <= 0) break;
        const auto category = utf8proc_category(c);
        if (category != UTF8PROC_CATEGORY_ND && category != UTF8PROC_CATEGORY_NL &&
            category != UTF8PROC_CATEGORY_NO)
            break;
        if (c < '0' || c > '9') asciiOnly = false;
        offset += static_cast<std::size_t>(length);
    }
    if (offset == 0 || !asciiOnly) return std::nullopt;
    return parseSignedDecimal(fileName.substr(0, offset));
}

MHLManifest parseManifest(std::string_view data, const std::string& fileName) {
    Document document;
    loadDocument(document, data, fileName);
    const auto& root = document.root;
    const std::string rootName(nameOf(root));
    if (rootName != "hashlist") throw MHLParseError::wrongRootElement("hashlist", rootName, fileName);

    std::optional<std::string> version;
    if (const auto attr = root.attribute("version")) version = std::string(trimmed(attr.value()));
    if (version && *version == "2.0") return parseASCMHLv2(root, fileName);
    if (version && (version->rfind("1.", 0) == 0 || version->rfind("0.", 0) == 0))
        return parseLegacyV1(root, fileName, *version);
    if (declaresASCNamespace(root)) return parseASCMHLv2(root, fileName);
    throw MHLParseError::unsupportedVersion(version, fileName);
}

std::vector<MHLChainEntry> parseChain(std::string_view data, const std::string& fileName) {
    // Every entry names "hashlist" in its tags (twice, unless it closes
    // itself). Far more mentions than entries allowed refuse the file before
    // a document tree of it is built.
    std::size_t mentions = 0;
    for (auto at = data.find("hashlist"); at != std::string_view::npos; at = data.find("hashlist", at + 8))
        if (++mentions > 3 * maxChainEntries) throw MHLParseError::tooManyEntries(fileName);
    Document document;
    loadDocument(document, data, fileName);
    const auto& root = document.root;
    const std::string rootName(nameOf(root));
    if (rootName != "ascmhldirectory")
        throw MHLParseError::wrongRootElement("ascmhldirectory", rootName, fileName);

    std::size_t count = 0;
    for (auto hashlist : root.children())
        if (hashlist.type() == pugi::node_element && nameOf(hashlist) == "hashlist" && ++count > maxChainEntries)
            throw MHLParseError::tooManyEntries(fileName);
    std::vector<MHLChainEntry> entries;
    entries.reserve(count);
    for (auto hashlist : root.children()) {
        if (hashlist.type() != pugi::node_element || nameOf(hashlist) != "hashlist") continue;
        auto path = text(firstChild(hashlist, "path"));
        if (!path) throw MHLParseError::missingPath(fileName);
        MHLChainEntry entry;
        entry.manifestFileName = checkedPath(std::move(*path), fileName);
        std::optional<std::int64_t> sequence;
        const auto numberAttribute = hashlist.attribute("sequencenr");
        const std::optional<std::string_view> number =
            numberAttribute ? std::optional<std::string_view>(numberAttribute.value()) : std::nullopt;
        if (number) {
            sequence = parseSignedDecimal(*number);
            // Digits too many for 64 bits are a number far out of range,
            // not an absent one.
            const auto digits = number->substr(number->rfind('+', 0) == 0 ? 1 : 0);
            if (!sequence && !digits.empty() &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                sequence = std::numeric_limits<std::int64_t>::max();
        }
        if (sequence && *sequence > maxSequenceNumber)
            throw MHLParseError::sequenceOutOfRange(std::string(*number), fileName);
        entry.sequence = sequence ? *sequence : static_cast<std::int64_t>(entries.size()) + 1;
        for (auto child : hashlist.children()) {
            if (child.type() != pugi::node_element) continue;
            const auto name = nameOf(child);
            if (name == "path") continue;
            auto value = stringValue(child);
            if (value.empty()) continue;
            if (const auto format = mhlHashFormatFromString(name))
                entry.hashes.push_back({*format, canonicalValue(*format, std::move(value)),
                                        attribute(child, "action"), attribute(child, "hashdate")});
            else
                entry.unknownElements.emplace_back(std::string(name), std::move(value));
        }
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
    return entries;
}

} // namespace MHLManifestParser
} // namespace reelkit
