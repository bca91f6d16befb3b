#include "mhl/MHLManifestParser.h"

#include "mhl/MHLScopePath.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <utf8proc.h>

#include "platform/XmlEventReader.h"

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

MHLParseError MHLParseError::tooDeep(const std::string& file, bool insideMetadata) {
    return {Kind::tooDeep, file,
            insideMetadata ? fmt::format("{}: its <metadata> nests deeper than {} levels.", file,
                                         MHLManifestParser::maxMetadataDepth)
                           : fmt::format("{}: its XML nests deeper than {} levels.", file,
                                         MHLManifestParser::maxElementDepth)};
}

MHLParseError MHLParseError::entityDeclaration(const std::string& file) {
    return {Kind::entityDeclaration, file,
            file + ": its XML declares entities, which are not accepted."};
}

namespace MHLManifestParser {
namespace {

bool isSpaceCodePoint(utf8proc_int32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

void lowerASCIIInPlace(std::string& text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string lowerASCII(std::string text) {
    lowerASCIIInPlace(text);
    return text;
}

std::string checkedPath(std::string path, const std::string& fileName) {
    if (auto problem = scopePathProblem(path)) throw MHLParseError::unsafePath(path, *problem, fileName);
    return path;
}

std::optional<std::string> attributeOf(const XmlAttributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes)
        if (key == name) return std::string(value);
    return std::nullopt;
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

bool declaresASCNamespace(std::string_view rootName, const XmlAttributes& attributes) {
    const auto colon = rootName.find(':');
    const std::string ownDeclaration = colon == std::string_view::npos
                                           ? "xmlns"
                                           : "xmlns:" + std::string(rootName.substr(0, colon));
    std::optional<std::string_view> ownURI;
    for (const auto& [name, value] : attributes) {
        if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) {
            if (value.find("ASC:MHL") != std::string_view::npos) return true;
            if (name == ownDeclaration) ownURI = value;
        }
    }
    return ownURI && ownURI->find("ASC:MHL") != std::string_view::npos;
}

/// What an element is to the reader. Elements of no interest are passed
/// over with everything in them (their text still counts towards an
/// enclosing element whose text is taken).
enum class Role : std::uint8_t {
    skip,
    root,
    creatorInfo,
    processInfo,
    ignore,
    rootHash,
    hashList, ///< a list of checksums: content and structure hashes
    hashes,
    fileEntry,
    directoryEntry,
    references,
    reference,
    legacyEntry,
    chainEntry,
    value, ///< an element whose text is taken; see StreamReader::m_value
};

/// Children of which only the first counts, one bit each in the frame of
/// their parent. A parent only ever asks about the names of its own kind.
enum First : std::uint32_t {
    firstCreatorInfo = 1u << 0,
    firstProcessInfo = 1u << 1,
    firstHashes = 1u << 2,
    firstReferences = 1u << 3,
    firstCreationDate = 1u << 4,
    firstStartDate = 1u << 5,
    firstHostName = 1u << 6,
    firstTool = 1u << 7,
    firstProcess = 1u << 8,
    firstIgnore = 1u << 9,
    firstRootHash = 1u << 10,
    firstContent = 1u << 11,
    firstStructure = 1u << 12,
    firstPath = 1u << 13,
    firstPreviousPath = 1u << 14,
    firstC4 = 1u << 15,
    firstFile = 1u << 16,
    firstHashDate = 1u << 17,
    firstSize = 1u << 18,
    firstLastModification = 1u << 19,
};

/// What becomes of the text of the element being read (at most one is read
/// at a time: the children of such an element are passed over).
enum class ValueKind : std::uint8_t {
    process,
    ignorePattern,
    creationDate,
    legacyStartDate,
    hostName,
    tool,
    hashListValue,
    filePath,
    previousPath,
    fileHash,
    directoryPath,
    referencePath,
    referenceC4,
    legacyField,
    legacyChecksum,
    chainPath,
    chainHash,
};

/// The format a checksum element's name stands for: the name is exactly
/// one of the raw values (case-sensitive). Every entry of a manifest asks
/// this, so the usual names are found by their length and one letter; any
/// other is looked up among all the formats.
std::optional<MHLHashFormat> hashFormatNamed(std::string_view name) noexcept {
    std::optional<MHLHashFormat> candidate;
    switch (name.size()) {
    case 2: candidate = MHLHashFormat::c4; break;
    case 3: candidate = MHLHashFormat::md5; break;
    case 4:
        if (name[0] == 's') candidate = MHLHashFormat::sha1;
        else if (name[3] == '3') candidate = MHLHashFormat::xxh3;
        break;
    case 5:
        if (name[3] == '6') candidate = MHLHashFormat::xxh64;
        else if (name[3] == '3') candidate = MHLHashFormat::xxh32;
        break;
    case 6: candidate = MHLHashFormat::xxh128; break;
    default: break;
    }
    if (candidate && toString(*candidate) == name) return candidate;
    return mhlHashFormatFromString(name);
}

/// Whether an ASC MHL 2.0 file entry may carry `format`, looked up in a
/// table made once from the set of those formats.
bool allowedInASCMHLv2(MHLHashFormat format) {
    static const auto allowed = [] {
        std::array<bool, allMHLHashFormats.size()> table{};
        for (const auto each : ascMHLv2Formats()) table[static_cast<std::size_t>(each)] = true;
        return table;
    }();
    return allowed[static_cast<std::size_t>(format)];
}

/// Reads a manifest or chain file as a stream of elements and builds the
/// records as they complete: nothing of the file is held but the record
/// being read and the results. The rules are those a document tree gives:
/// "the first child named X" and "the text of everything inside".
/// A manifest holds one entry per file of a card, so the per-element path
/// allocates nothing of its own: frames are plain values, the text of the
/// element being read gathers in one buffer used again for the next, and
/// the strings made are those the records keep.
class StreamReader final : public XmlEventHandler {
public:
    enum class Kind { manifest, chain };

    StreamReader(Kind kind, const std::string& fileName)
        : m_kind(kind)
        , m_fileName(fileName) {}

    MHLManifest manifest;
    std::vector<MHLChainEntry> chain;
    const MHLFileEntryWatcher* watcher = nullptr;
    /// Whether file entries keep their dates and their checksums' dates.
    bool entryDates = true;

    // The first wrong element ends the building of records; the rest of the
    // file is only read through, so that a file that is not XML at all is
    // reported as that (the first problem a reader of the whole file
    // meets), without costing memory.
    void startElement(std::string_view qualifiedName, const XmlAttributes& attributes) override {
        // The depth bound holds whatever came before: it ends reading at
        // once, as a file that is not XML does.
        ++m_depth;
        if (m_metadataDepth == 0) {
            if (m_depth > maxElementDepth) throw MHLParseError::tooDeep(m_fileName, false);
            if (xmlLocalName(qualifiedName) == "metadata") m_metadataDepth = m_depth;
        } else if (m_depth - m_metadataDepth > maxMetadataDepth) {
            throw MHLParseError::tooDeep(m_fileName, true);
        }
        guarded([&] { start(qualifiedName, attributes); });
    }
    void endElement() override {
        if (m_depth == m_metadataDepth) m_metadataDepth = 0;
        --m_depth;
        guarded([&] { end(); });
    }
    void text(std::string_view text) override {
        if (!m_error) m_text.append(text);
    }
    bool wantsText() const override { return !m_error && m_inValue; }

    /// The records, or the first error the file's content gave.
    void finish() const {
        if (m_error) throw *m_error;
    }

private:
    struct Frame {
        Role role = Role::skip;
        /// The First bits of the children met so far.
        std::uint32_t firstsSeen = 0;

        /// Whether this is the first child of its name (and counts it).
        bool first(First which) {
            if (firstsSeen & which) return false;
            firstsSeen |= which;
            return true;
        }
    };

    /// What the element whose text is being read becomes when it ends.
    struct PendingValue {
        ValueKind kind = ValueKind::process;
        MHLHashFormat format = MHLHashFormat::xxh64;
        /// Whether `name` is a checksum kind (a chain entry's children).
        bool hasFormat = false;
        std::optional<std::string> action;
        std::optional<std::string> hashDate;
        std::vector<MHLHashRecord>* hashTarget = nullptr;
        std::optional<std::string>* textTarget = nullptr;
        std::size_t index = 0;
    };

    template <class Step> void guarded(Step&& step) {
        if (m_error) return;
        try {
            step();
        } catch (const MHLParseError& error) {
            m_error = error;
        }
    }

    void start(std::string_view qualifiedName, const XmlAttributes& attributes) {
        const std::string_view name = xmlLocalName(qualifiedName);
        Frame frame;
        if (m_frames.empty()) {
            startRoot(qualifiedName, name, attributes);
            frame.role = Role::root;
        } else {
            frame.role = childRole(m_frames.back(), name, attributes);
        }
        if (frame.role == Role::value) {
            m_inValue = true;
            m_text.clear();
        }
        m_frames.push_back(frame);
    }

    void end() {
        const Role role = m_frames.back().role;
        m_frames.pop_back();
        switch (role) {
        case Role::value:
            m_inValue = false;
            finishValue();
            break;
        case Role::fileEntry:
            finishFileEntry();
            break;
        case Role::directoryEntry:
            finishDirectoryEntry();
            break;
        case Role::reference:
            finishReference();
            break;
        case Role::legacyEntry:
            finishLegacyEntry();
            break;
        case Role::chainEntry:
            finishChainEntry();
            break;
        default:
            break;
        }
    }

    /// Starts reading the text of the element that begins, for `kind`.
    Role value(ValueKind kind) {
        m_value.kind = kind;
        return Role::value;
    }
    Role textInto(std::optional<std::string>& target) {
        m_value.textTarget = &target;
        return value(ValueKind::legacyField);
    }

    void startRoot(std::string_view qualifiedName, std::string_view name,
                   const XmlAttributes& attributes) {
        if (m_kind == Kind::chain) {
            if (name != "ascmhldirectory")
                throw MHLParseError::wrongRootElement("ascmhldirectory", std::string(name),
                                                      m_fileName);
            return;
        }
        if (name != "hashlist")
            throw MHLParseError::wrongRootElement("hashlist", std::string(name), m_fileName);
        std::optional<std::string> version;
        if (const auto attr = attributeOf(attributes, "version"))
            version = std::string(trimmed(*attr));
        if (version && *version == "2.0") {
            startASCMHLv2();
        } else if (version && (version->rfind("1.", 0) == 0 || version->rfind("0.", 0) == 0)) {
            m_legacy = true;
            manifest.formatVersion = MHLFormatVersion::legacyV1(*version);
            manifest.fileName = m_fileName;
            manifest.sequence = 1;
        } else if (declaresASCNamespace(qualifiedName, attributes)) {
            startASCMHLv2();
        } else {
            throw MHLParseError::unsupportedVersion(version, m_fileName);
        }
    }

    void startASCMHLv2() {
        const auto sequence = leadingSequenceNumber(m_fileName);
        if (!sequence) throw MHLParseError::unnumberedManifest(m_fileName);
        if (*sequence > maxSequenceNumber)
            throw MHLParseError::sequenceOutOfRange(fmt::format("{}", *sequence), m_fileName);
        manifest.formatVersion = MHLFormatVersion::ascMHLv2();
        manifest.fileName = m_fileName;
        manifest.sequence = *sequence;
    }

    Role childRole(Frame& parent, std::string_view name, const XmlAttributes& attributes) {
        switch (parent.role) {
        case Role::root:
            return rootChild(parent, name, attributes);
        case Role::creatorInfo:
            return creatorChild(parent, name, attributes);
        case Role::processInfo:
            if (name == "process" && parent.first(firstProcess)) return value(ValueKind::process);
            if (name == "ignore" && parent.first(firstIgnore)) return Role::ignore;
            if (name == "roothash" && parent.first(firstRootHash)) return Role::rootHash;
            return Role::skip;
        case Role::ignore:
            if (name == "pattern") return value(ValueKind::ignorePattern);
            return Role::skip;
        case Role::rootHash:
            if (name == "content" && parent.first(firstContent))
                return hashList(&manifest.rootContentHashes);
            if (name == "structure" && parent.first(firstStructure))
                return hashList(&manifest.rootStructureHashes);
            return Role::skip;
        case Role::hashList:
            return hashListChild(name, attributes);
        case Role::hashes:
            if (name == "hash") {
                m_file = {};
                m_filePathFound = false;
                m_filePathSet = false;
                m_previousPath.reset();
                m_fileRefusal.reset();
                return Role::fileEntry;
            }
            if (name == "directoryhash") {
                m_directory = {};
                return Role::directoryEntry;
            }
            return Role::skip;
        case Role::fileEntry:
            return fileEntryChild(parent, name, attributes);
        case Role::directoryEntry:
            if (name == "path" && parent.first(firstPath)) return value(ValueKind::directoryPath);
            if (name == "content" && parent.first(firstContent))
                return hashList(&m_directory.contentHashes);
            if (name == "structure" && parent.first(firstStructure))
                return hashList(&m_directory.structureHashes);
            return Role::skip;
        case Role::references:
            if (name == "hashlistreference") {
                m_referencePath.reset();
                m_referenceC4.clear();
                return Role::reference;
            }
            return Role::skip;
        case Role::reference:
            if (name == "path" && parent.first(firstPath)) return value(ValueKind::referencePath);
            if (name == "c4" && parent.first(firstC4)) return value(ValueKind::referenceC4);
            return Role::skip;
        case Role::legacyEntry:
            return legacyChild(parent, name);
        case Role::chainEntry:
            return chainChild(parent, name, attributes);
        case Role::skip:
        case Role::value:
            return Role::skip;
        }
        return Role::skip;
    }

    Role rootChild(Frame& root, std::string_view name, const XmlAttributes& attributes) {
        if (m_kind == Kind::chain) {
            if (name != "hashlist") return Role::skip;
            if (++m_chainCount > maxChainEntries) throw MHLParseError::tooManyEntries(m_fileName);
            m_chainEntry = {};
            m_chainPath.reset();
            m_chainNumber = attributeOf(attributes, "sequencenr");
            return Role::chainEntry;
        }
        if (name == "creatorinfo" && root.first(firstCreatorInfo)) return Role::creatorInfo;
        if (m_legacy) {
            if (name == "hash") {
                m_legacyEntry = {};
                return Role::legacyEntry;
            }
            return Role::skip;
        }
        if (name == "processinfo" && root.first(firstProcessInfo)) return Role::processInfo;
        if (name == "hashes" && root.first(firstHashes)) return Role::hashes;
        if (name == "references" && root.first(firstReferences)) return Role::references;
        return Role::skip;
    }

    Role creatorChild(Frame& info, std::string_view name, const XmlAttributes& attributes) {
        if (name == "creationdate" && info.first(firstCreationDate))
            return value(ValueKind::creationDate);
        if (m_legacy && name == "startdate" && info.first(firstStartDate))
            return value(ValueKind::legacyStartDate);
        if (name == "hostname" && info.first(firstHostName)) return value(ValueKind::hostName);
        if (name == "tool" && info.first(firstTool)) {
            manifest.creator.toolVersion = attributeOf(attributes, "version");
            return value(ValueKind::tool);
        }
        return Role::skip;
    }

    Role hashList(std::vector<MHLHashRecord>* target) {
        m_hashListTarget = target;
        return Role::hashList;
    }

    /// Checksums of root, directory and chain entries: unknown names and
    /// empty values are dropped without complaint; xxh32 is accepted.
    Role hashListChild(std::string_view name, const XmlAttributes& attributes) {
        const auto format = hashFormatNamed(name);
        if (!format) return Role::skip;
        m_value.format = *format;
        m_value.action = attributeOf(attributes, "action");
        m_value.hashDate = attributeOf(attributes, "hashdate");
        m_value.hashTarget = m_hashListTarget;
        return value(ValueKind::hashListValue);
    }

    /// Checksums of a 2.0 file entry: only the 2.0 formats, only the three
    /// actions; empty values become unusable names.
    Role fileEntryChild(Frame& entry, std::string_view name, const XmlAttributes& attributes) {
        if (name == "path") {
            if (!entry.first(firstPath)) return Role::skip;
            m_filePathFound = true;
            // XML allows no attribute twice, so the first of a name is the one.
            for (const auto& [key, attribute] : attributes) {
                if (key == "size")
                    m_file.size = parseSignedDecimal(attribute);
                else if (key == "lastmodificationdate" && entryDates)
                    m_file.lastModificationDate.emplace(attribute);
            }
            return value(ValueKind::filePath);
        }
        // The ASC MHL 2.0 schema allows the path a renamed file had before
        // and a metadata block beside the checksums.
        if (name == "previousPath") {
            if (!entry.first(firstPreviousPath)) return Role::skip;
            return value(ValueKind::previousPath);
        }
        if (name == "metadata") return Role::skip;
        // After the first wrong checksum element nothing more of the entry
        // matters but its path: the entry is refused when it ends.
        if (m_fileRefusal) return Role::skip;
        const auto format = hashFormatNamed(name);
        if (!format || !allowedInASCMHLv2(*format)) {
            m_fileRefusal = MHLParseError::illegalHashElement(std::string(name), m_fileName, "2.0");
            return Role::skip;
        }
        m_value.action.reset();
        m_value.hashDate.reset();
        for (const auto& [key, attribute] : attributes) {
            if (key == "action")
                m_value.action.emplace(attribute);
            else if (key == "hashdate" && entryDates)
                m_value.hashDate.emplace(attribute);
        }
        const auto& action = m_value.action;
        if (action && *action != "original" && *action != "verified" && *action != "failed") {
            m_fileRefusal = MHLParseError::illegalAction(*action, m_fileName);
            return Role::skip;
        }
        m_value.format = *format;
        return value(ValueKind::fileHash);
    }

    /// A checksum record of the text read, moved into `target`; nothing
    /// when the text is blank. Returns whether one was added.
    bool addHash(std::vector<MHLHashRecord>& target, MHLHashFormat format) {
        const auto text = trimmed(m_text);
        if (text.empty()) return false;
        auto& record = target.emplace_back();
        record.format = format;
        record.value.assign(text);
        if (format != MHLHashFormat::c4) lowerASCIIInPlace(record.value);
        record.action = std::move(m_value.action);
        record.hashDate = std::move(m_value.hashDate);
        return true;
    }

    /// The text read, trimmed, absent when empty.
    std::optional<std::string> trimmedText() const {
        const auto text = trimmed(m_text);
        if (text.empty()) return std::nullopt;
        return std::string(text);
    }

    /// The exact text read, absent when empty: names may begin or end with
    /// blanks, and those belong to the name.
    std::optional<std::string> exactText() const {
        if (m_text.empty()) return std::nullopt;
        return m_text;
    }

    void finishValue() {
        switch (m_value.kind) {
        case ValueKind::process:
            manifest.process = trimmedText();
            break;
        case ValueKind::ignorePattern:
            if (auto text = trimmed(m_text); !text.empty()) manifest.ignorePatterns.emplace_back(text);
            break;
        case ValueKind::creationDate:
            manifest.creator.creationDate = trimmedText();
            break;
        case ValueKind::legacyStartDate:
            m_legacyStartDate = trimmedText();
            break;
        case ValueKind::hostName:
            manifest.creator.hostName = trimmedText();
            break;
        case ValueKind::tool:
            manifest.creator.tool = trimmedText();
            break;
        case ValueKind::hashListValue:
            addHash(*m_value.hashTarget, m_value.format);
            break;
        case ValueKind::filePath:
            m_filePathSet = !m_text.empty();
            if (m_filePathSet) m_file.relativePath = m_text;
            break;
        case ValueKind::previousPath:
            m_previousPath = exactText();
            break;
        case ValueKind::fileHash:
            if (!addHash(m_file.hashes, m_value.format))
                m_file.unusableHashNames.emplace_back(toString(m_value.format));
            break;
        case ValueKind::directoryPath:
            m_directoryPath = exactText();
            break;
        case ValueKind::referencePath:
            m_referencePath = exactText();
            break;
        case ValueKind::referenceC4:
            m_referenceC4 = std::string(trimmed(m_text));
            break;
        case ValueKind::legacyField:
            *m_value.textTarget = trimmedText();
            break;
        case ValueKind::legacyChecksum:
            m_legacyEntry.checksums[m_value.index].second = std::string(trimmed(m_text));
            break;
        case ValueKind::chainPath:
            m_chainPath = trimmedText();
            break;
        case ValueKind::chainHash:
            if (trimmed(m_text).empty()) break;
            if (m_value.hasFormat)
                addHash(m_chainEntry.hashes, m_value.format);
            else
                m_chainEntry.unknownElements.emplace_back(m_pendingName, std::string(trimmed(m_text)));
            break;
        }
    }

    void finishFileEntry() {
        if (!m_filePathFound || !m_filePathSet) throw MHLParseError::missingPath(m_fileName);
        if (auto problem = scopePathProblem(m_file.relativePath))
            throw MHLParseError::unsafePath(m_file.relativePath, *problem, m_fileName);
        if (m_fileRefusal) throw *m_fileRefusal;
        if (m_previousPath)
            m_file.previousPath = checkedPath(std::move(*m_previousPath), m_fileName);
        if (watcher) (*watcher)(m_file);
        manifest.files.push_back(std::move(m_file));
    }

    void finishDirectoryEntry() {
        auto path = std::move(m_directoryPath);
        m_directoryPath.reset();
        if (!path) throw MHLParseError::missingPath(m_fileName);
        m_directory.relativePath = checkedPath(std::move(*path), m_fileName);
        manifest.directories.push_back(std::move(m_directory));
        m_directory = {};
    }

    void finishReference() {
        // Histories nested in the scope, as the generation referenced them.
        // Read as written: one that leaves the scope does not end the read,
        // it is looked up only through MHLScopeLookup, which finds nothing
        // there, so it counts as a reference whose manifest is gone.
        auto path = std::move(m_referencePath);
        m_referencePath.reset();
        if (!path) throw MHLParseError::missingPath(m_fileName);
        manifest.references.push_back({std::move(*path), std::move(m_referenceC4)});
        m_referenceC4.clear();
    }

    Role legacyChild(Frame& entry, std::string_view name) {
        if (name == "file" && entry.first(firstFile)) return textInto(m_legacyEntry.file);
        if (name == "hashdate" && entry.first(firstHashDate)) return textInto(m_legacyEntry.hashDate);
        if (name == "size" && entry.first(firstSize)) return textInto(m_legacyEntry.size);
        if (name == "lastmodificationdate" && entry.first(firstLastModification))
            return textInto(m_legacyEntry.lastModification);
        if (name == "file" || name == "size" || name == "creationdate" ||
            name == "lastmodificationdate" || name == "hashdate")
            return Role::skip;
        m_legacyEntry.checksums.emplace_back(std::string(name), std::string());
        m_value.index = m_legacyEntry.checksums.size() - 1;
        return value(ValueKind::legacyChecksum);
    }

    void finishLegacyEntry() {
        auto& found = m_legacyEntry;
        if (!found.file) throw MHLParseError::missingFileElement(m_fileName);
        MHLFileEntry entry;
        for (auto& [name, value] : found.checksums) {
            if (auto hashValue = legacyHash(name, value))
                entry.hashes.push_back({hashValue->first, std::move(hashValue->second),
                                        std::string("original"), found.hashDate});
            else
                entry.unusableHashNames.push_back(std::move(name));
        }
        entry.relativePath = checkedPath(legacyRelativePath(*found.file), m_fileName);
        if (found.size) entry.size = parseSignedDecimal(*found.size);
        entry.lastModificationDate = found.lastModification;
        manifest.files.push_back(std::move(entry));
        m_legacyEntry = {};
    }

    Role chainChild(Frame& entry, std::string_view name, const XmlAttributes& attributes) {
        if (name == "path") {
            if (!entry.first(firstPath)) return Role::skip;
            return value(ValueKind::chainPath);
        }
        const auto format = hashFormatNamed(name);
        m_value.hasFormat = format.has_value();
        m_value.format = format.value_or(MHLHashFormat::xxh64);
        m_value.action = attributeOf(attributes, "action");
        m_value.hashDate = attributeOf(attributes, "hashdate");
        if (!format) m_pendingName.assign(name);
        return value(ValueKind::chainHash);
    }

    void finishChainEntry() {
        auto path = std::move(m_chainPath);
        m_chainPath.reset();
        if (!path) throw MHLParseError::missingPath(m_fileName);
        m_chainEntry.manifestFileName = checkedPath(std::move(*path), m_fileName);
        std::optional<std::int64_t> sequence;
        if (m_chainNumber) {
            const std::string_view number = *m_chainNumber;
            sequence = parseSignedDecimal(number);
            // Digits too many for 64 bits are a number far out of range,
            // not an absent one.
            const auto digits = number.substr(number.rfind('+', 0) == 0 ? 1 : 0);
            if (!sequence && !digits.empty() &&
                std::all_of(digits.begin(), digits.end(),
                            [](char c) { return c >= '0' && c <= '9'; }))
                sequence = std::numeric_limits<std::int64_t>::max();
        }
        if (sequence && *sequence > maxSequenceNumber)
            throw MHLParseError::sequenceOutOfRange(*m_chainNumber, m_fileName);
        m_chainEntry.sequence = sequence ? *sequence : static_cast<std::int64_t>(chain.size()) + 1;
        chain.push_back(std::move(m_chainEntry));
        m_chainEntry = {};
    }

    struct LegacyEntry {
        std::optional<std::string> file;
        std::optional<std::string> hashDate;
        std::optional<std::string> size;
        std::optional<std::string> lastModification;
        /// Every other child: its name and trimmed text, in order.
        std::vector<std::pair<std::string, std::string>> checksums;
    };

    Kind m_kind;
    const std::string& m_fileName;
    std::optional<MHLParseError> m_error;
    /// Elements open now, and the depth of the open <metadata>, if any.
    int m_depth = 0;
    int m_metadataDepth = 0;
    bool m_legacy = false;
    std::vector<Frame> m_frames;
    /// An element whose text is taken is open; its text so far, and what
    /// becomes of it.
    bool m_inValue = false;
    std::string m_text;
    PendingValue m_value;
    /// The name of a chain entry's child that is no checksum kind.
    std::string m_pendingName;
    std::optional<std::string> m_legacyStartDate;

    std::vector<MHLHashRecord>* m_hashListTarget = nullptr;
    MHLFileEntry m_file;
    /// A <path> started, and its text was not empty (it is the entry's path).
    bool m_filePathFound = false;
    bool m_filePathSet = false;
    std::optional<std::string> m_previousPath;
    std::optional<MHLParseError> m_fileRefusal;
    MHLDirectoryEntry m_directory;
    std::optional<std::string> m_directoryPath;
    std::optional<std::string> m_referencePath;
    std::string m_referenceC4;
    LegacyEntry m_legacyEntry;
    MHLChainEntry m_chainEntry;
    std::optional<std::string> m_chainPath;
    std::optional<std::string> m_chainNumber;
    std::size_t m_chainCount = 0;

public:
    /// A legacy manifest's start date, when it has no creation date.
    const std::optional<std::string>& legacyStartDate() const { return m_legacyStartDate; }
};

/// About how many file entries `data` holds, to make room for them at
/// once: growing the list a doubling at a time moves every entry read so
/// far and fills fresh memory at each step, which for a card of many small
/// files costs more than this look through the bytes. Each entry ends with
/// "</hash>" (a file with prefixed names just grows the list), and no entry
/// is shorter than `<hash><path>a</path></hash>`, so a file of nothing but
/// the closing tag makes no more room than a real one of its size needs.
std::size_t expectedFileEntries(std::string_view data) {
    constexpr std::string_view endTag = "</hash>";
    constexpr std::size_t shortestEntry = std::string_view("<hash><path>a</path></hash>").size();
    std::size_t count = 0;
    for (auto at = data.find(endTag); at != std::string_view::npos; at = data.find(endTag, at + endTag.size()))
        ++count;
    return std::min(count, data.size() / shortestEntry);
}

void readStream(StreamReader& reader, std::string_view data, const std::string& fileName) {
    // Blank text is kept only where it is an element's whole content, as in
    // the path of a file named " ": elsewhere it is layout.
    // The reader's own bound lies beyond the deepest the handler accepts:
    // the handler says which bound a file broke.
    try {
        readXmlEvents(data, reader, XmlBlankText::keepWhenWholeContent,
                      maxElementDepth + maxMetadataDepth + 1);
    } catch (const XmlSyntaxError& error) {
        if (error.kind() == XmlSyntaxError::Kind::entityDeclaration)
            throw MHLParseError::entityDeclaration(fileName);
        if (error.kind() == XmlSyntaxError::Kind::tooDeep) throw MHLParseError::tooDeep(fileName, false);
        throw MHLParseError::notXML(fileName);
    }
    reader.finish();
}

} // namespace

std::string_view trimmed(std::string_view text) {
    auto codePointAt = [&](std::size_t offset, utf8proc_int32_t& c) {
        return utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset),
                                static_cast<utf8proc_ssize_t>(text.size() - offset), &c);
    };
    // Every value of a manifest is read through here, nearly all of them
    // ASCII: an ASCII character at either end is its own code point.
    const auto isASCIISpace = [](unsigned char c) { return (c >= 0x09 && c <= 0x0d) || c == 0x20; };
    std::size_t start = 0;
    while (start < text.size()) {
        const auto byte = static_cast<unsigned char>(text[start]);
        if (byte < 0x80) {
            if (!isASCIISpace(byte)) break;
            ++start;
            continue;
        }
        utf8proc_int32_t c = 0;
        const auto length = codePointAt(start, c);
        if (length <= 0 || !isSpaceCodePoint(c)) break;
        start += static_cast<std::size_t>(length);
    }
    std::size_t end = text.size();
    while (end > start) {
        const auto byte = static_cast<unsigned char>(text[end - 1]);
        if (byte < 0x80) {
            if (!isASCIISpace(byte)) break;
            --end;
            continue;
        }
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
    return parseManifest(data, fileName, {});
}

MHLManifest parseManifest(std::string_view data, const std::string& fileName, const MHLFileEntryWatcher& watcher) {
    return parseManifest(data, fileName, watcher, true);
}

MHLManifest parseManifest(std::string_view data, const std::string& fileName, const MHLFileEntryWatcher& watcher,
                          bool entryDates) {
    StreamReader reader(StreamReader::Kind::manifest, fileName);
    if (watcher) reader.watcher = &watcher;
    reader.entryDates = entryDates;
    reader.manifest.files.reserve(expectedFileEntries(data));
    readStream(reader, data, fileName);
    auto& creator = reader.manifest.creator;
    // A legacy start date stands in only when there is no creation date.
    if (reader.manifest.formatVersion.kind == MHLFormatVersion::Kind::legacyV1 &&
        !creator.creationDate)
        creator.creationDate = reader.legacyStartDate();
    return std::move(reader.manifest);
}

std::vector<MHLChainEntry> parseChain(std::string_view data, const std::string& fileName) {
    StreamReader reader(StreamReader::Kind::chain, fileName);
    readStream(reader, data, fileName);
    auto entries = std::move(reader.chain);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
    return entries;
}

std::string tooLargeReason(std::int64_t size) {
    return fmt::format("the file holds {} bytes, more than the {} MiB a manifest or chain file may hold", size,
                       maxFileSize / (1024 * 1024));
}

} // namespace MHLManifestParser
} // namespace reelkit
