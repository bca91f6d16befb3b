#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/FileWalker.h"

namespace reelkit {

/// Why a listing failed; `what()` is the text shown to the user.
class TreeGeneratorError : public std::runtime_error {
public:
    enum class Kind { directoryMissing, cannotOpenOutput, cancelled, writeFailed };
    TreeGeneratorError(Kind kind, const std::string& text) : std::runtime_error(text), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

/// Writes the tree-style index of a folder (names, connectors, sizes) into a
/// text file, measures folders and lists one level of a folder.
struct TreeGeneratorEngine {
    struct Options {
        bool skipHidden = false;
        /// Left out at every level: the index file's own name.
        std::string excludedName;
    };

    /// Writes the listing of `root` into `output` and returns the root's
    /// total size. The tree is read once, before the first line (each
    /// folder listed once, each entry's properties read once), and held
    /// until the listing is written; sizes and lines both come from that
    /// read. Links to folders are followed, but a folder already on the way
    /// down is listed without being entered again. The output is
    /// opened without following a link at its name. Every write, the sync
    /// and the close are checked: when any fails the file is removed and
    /// writeFailed names the output and the cause. A cancelled listing keeps
    /// its partial file, ending with the cancellation line.
    /// @throws TreeGeneratorError
    static std::int64_t generate(const std::filesystem::path& root, const std::filesystem::path& output,
                                 const Options& options, std::stop_token stop = {},
                                 const FileSystemAccess& fileSystem = systemFileSystem());

    /// The total size of the regular files below `folder` (links not
    /// followed); a stop request returns the sum so far.
    static std::int64_t directorySize(const std::filesystem::path& folder, bool skipHidden,
                                      std::stop_token stop = {},
                                      const FileSystemAccess& fileSystem = systemFileSystem());

    /// "  [DIR] name" and "  [FILE] name (size)" lines for one level of `folder`;
    /// listingErrorLine() alone when the folder cannot be read.
    static std::vector<std::string> shallowList(const std::filesystem::path& folder, bool skipHidden,
                                                const FileSystemAccess& fileSystem = systemFileSystem());
    static std::string listingErrorLine(const std::filesystem::path& folder);
};

} // namespace reelkit
