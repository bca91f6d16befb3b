#pragma once

#include "mhl/MHLHashFormat.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reelkit {

/// The dialect of a manifest: a legacy MHL 1.x file (with the version text
/// it carries, for example "1.1") or ASC MHL 2.0.
struct MHLFormatVersion {
    enum class Kind { legacyV1, ascMHLv2 };
    Kind kind = Kind::ascMHLv2;
    std::string legacyVersion;  ///< only for legacyV1

    static MHLFormatVersion ascMHLv2() { return {}; }
    static MHLFormatVersion legacyV1(std::string version) {
        return {Kind::legacyV1, std::move(version)};
    }
    bool isLegacy() const noexcept { return kind == Kind::legacyV1; }
    bool operator==(const MHLFormatVersion&) const = default;
};

/// Who made a manifest. Texts are trimmed; an empty text is absent. The
/// tool version is the attribute exactly as written.
struct MHLCreatorInfo {
    std::optional<std::string> creationDate;
    std::optional<std::string> hostName;
    std::optional<std::string> tool;
    std::optional<std::string> toolVersion;
    bool operator==(const MHLCreatorInfo&) const = default;
};

/// One file recorded by a manifest. `relativePath` is relative to the scope
/// folder, components separated by "/"; the reader has checked that it stays
/// inside the scope (see MHLScopePath.h).
struct MHLFileEntry {
    std::string relativePath;
    std::optional<std::int64_t> size;
    std::optional<std::string> lastModificationDate;
    std::vector<MHLHashRecord> hashes;
    /// Checksum elements that were present but unusable (empty value, or a
    /// legacy name without a format), in document order.
    std::vector<std::string> unusableHashNames;
    /// The path this file had in the generations before, when it was
    /// renamed: its earlier records belong to `relativePath` from here on.
    std::optional<std::string> previousPath;
    bool operator==(const MHLFileEntry&) const = default;
};

/// One directory recorded by an ASC MHL 2.0 manifest.
struct MHLDirectoryEntry {
    std::string relativePath;
    std::vector<MHLHashRecord> contentHashes;
    std::vector<MHLHashRecord> structureHashes;
    bool operator==(const MHLDirectoryEntry&) const = default;
};

/// A manifest's reference to a history nested in its scope: the path of
/// the nested generation's manifest (relative to the scope folder) and that
/// file's C4 id.
struct MHLManifestReference {
    std::string path;
    std::string c4;
    bool operator==(const MHLManifestReference&) const = default;
};

/// One parsed manifest: one generation of a history.
struct MHLManifest {
    MHLFormatVersion formatVersion;
    std::string fileName;  ///< as handed to the reader
    std::int64_t sequence = 0;
    MHLCreatorInfo creator;
    std::optional<std::string> process;
    std::vector<std::string> ignorePatterns;
    std::vector<MHLHashRecord> rootContentHashes;
    std::vector<MHLHashRecord> rootStructureHashes;
    std::vector<MHLFileEntry> files;
    std::vector<MHLDirectoryEntry> directories;
    std::vector<MHLManifestReference> references;
    bool operator==(const MHLManifest&) const = default;
};

/// One entry of the chain file "ascmhl_chain.xml".
struct MHLChainEntry {
    std::int64_t sequence = 0;
    std::string manifestFileName;
    std::vector<MHLHashRecord> hashes;
    /// Other child elements with text, kept so that a rewrite of the chain
    /// can carry them over unchanged.
    std::vector<std::pair<std::string, std::string>> unknownElements;
    bool operator==(const MHLChainEntry&) const = default;
};

/// The history of one scope: the folder that holds an "ascmhl" folder, or a
/// folder of loose legacy manifests.
struct MHLHistory {
    std::filesystem::path scopeURL;   ///< absolute and normalised
    std::filesystem::path ascmhlURL;  ///< the "ascmhl" folder; the scope itself for legacy files
    std::vector<MHLManifest> manifests;  ///< ascending sequence, ties in file-name order
    std::vector<MHLChainEntry> chain;
    bool chainFileExists = false;
};

} // namespace reelkit
