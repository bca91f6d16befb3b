#pragma once

#include "mhl/MHLManifest.h"

#include <optional>
#include <stdexcept>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// Why a manifest or chain file could not be read. `what()` begins with the
/// file name the reader was given.
class MHLParseError : public std::runtime_error {
public:
    enum class Kind {
        notXML,
        wrongRootElement,
        missingPath,
        unnumberedManifest,
        unsupportedVersion,
        illegalHashElement,
        illegalAction,
        missingFileElement,
        /// An entry path that is absolute or leaves its folder with "..".
        unsafePath,
        /// A generation number above MHLManifestParser::maxSequenceNumber.
        sequenceOutOfRange,
        /// A chain of more entries than MHLManifestParser::maxChainEntries.
        tooManyEntries,
        /// Elements nested deeper than MHLManifestParser::maxElementDepth
        /// (or, inside <metadata>, than maxMetadataDepth below it).
        tooDeep,
        /// A document type declaration that declares entities.
        entityDeclaration,
    };

    static MHLParseError notXML(const std::string& file);
    static MHLParseError wrongRootElement(const std::string& expected, const std::string& found,
                                          const std::string& file);
    static MHLParseError missingPath(const std::string& file);
    static MHLParseError unnumberedManifest(const std::string& file);
    static MHLParseError unsupportedVersion(const std::optional<std::string>& found,
                                            const std::string& file);
    static MHLParseError illegalHashElement(const std::string& name, const std::string& file,
                                            const std::string& version);
    static MHLParseError illegalAction(const std::string& action, const std::string& file);
    static MHLParseError missingFileElement(const std::string& file);
    static MHLParseError unsafePath(const std::string& path, const std::string& reason,
                                    const std::string& file);
    static MHLParseError sequenceOutOfRange(const std::string& number, const std::string& file);
    static MHLParseError tooManyEntries(const std::string& file);
    static MHLParseError tooDeep(const std::string& file, bool insideMetadata);
    static MHLParseError entityDeclaration(const std::string& file);

    Kind kind() const noexcept { return m_kind; }
    const std::string& file() const noexcept { return m_file; }

private:
    MHLParseError(Kind kind, std::string file, const std::string& message)
        : std::runtime_error(message), m_kind(kind), m_file(std::move(file)) {}
    Kind m_kind;
    std::string m_file;
};

/// Reads ASC MHL 2.0 manifests, legacy MHL 1.x manifests and chain files.
/// Tolerant of what it does not need (unknown elements and attributes,
/// namespace prefixes, missing optional blocks); the first violation of what
/// it does need ends the parse, and nothing partial is returned.
namespace MHLManifestParser {

/// The highest generation number a manifest or chain entry may carry.
/// Numbers come from files, and the chain checks list every number missing
/// below the highest: far above any real history, low enough that such a
/// list stays small.
inline constexpr std::int64_t maxSequenceNumber = 1'000'000;

/// The most entries a chain file may list. Far above any real history
/// (one generation per seal), low enough that a planted chain cannot make
/// a verification hold gigabytes of entries.
inline constexpr std::size_t maxChainEntries = 100'000;

/// The most bytes a manifest or chain file may hold. Whoever reads one
/// checks its size first: the whole file is held in memory to be read.
inline constexpr std::int64_t maxFileSize = 256LL * 1024 * 1024;
/// Why a file of `size` bytes is not read: "the file holds … bytes, more
/// than the 256 MiB a manifest or chain file may hold".
std::string tooLargeReason(std::int64_t size);

/// The deepest element nesting a manifest or chain file may have outside
/// <metadata>; theirs is five.
inline constexpr int maxElementDepth = 64;

/// How deep a <metadata> block may nest below its own element. Its content
/// is free XML (any depth is schema-valid), and the reader passes over it,
/// but every open element costs memory while it is read: the bound keeps a
/// planted file from making that grow with its size.
inline constexpr int maxMetadataDepth = 1024;

/// @throws MHLParseError
MHLManifest parseManifest(std::string_view data, const std::string& fileName);

/// Shown each file entry of a manifest as soon as it is read (its path
/// checked), before the rest of the file is; a manifest that then fails
/// to read has shown entries all the same.
using MHLFileEntryWatcher = std::function<void(const MHLFileEntry&)>;

/// @throws MHLParseError
MHLManifest parseManifest(std::string_view data, const std::string& fileName, const MHLFileEntryWatcher& watcher);

/// As above, without what a caller that only checks files never looks at
/// unless `entryDates`: the modification date of each file entry and the
/// date of each of its checksums. Everything else, errors included, is read
/// as ever.
/// @throws MHLParseError
MHLManifest parseManifest(std::string_view data, const std::string& fileName, const MHLFileEntryWatcher& watcher,
                          bool entryDates);

/// The chain entries in ascending sequence (ties in document order).
/// @throws MHLParseError
std::vector<MHLChainEntry> parseChain(std::string_view data, const std::string& fileName);

/// The generation number at the start of a manifest file name
/// ("0012_A001.mhl" gives 12), or nothing.
std::optional<std::int64_t> leadingSequenceNumber(std::string_view fileName);

/// `text` without white space and line breaks at either end.
std::string_view trimmed(std::string_view text);

/// A signed decimal integer (optional sign, digits only, 64-bit range).
std::optional<std::int64_t> parseSignedDecimal(std::string_view text);

} // namespace MHLManifestParser

} // namespace reelkit
