#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// A list of shipped files could not be written. `what()` is the sentence
/// shown to the user.
class ShippedFilesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The list, kept in an install folder beside its "app-info.json", of every
/// file the build put there, each with its size and SHA-256. An update
/// replaces an install folder as a whole; the list is what tells Reelkit's
/// files from those another program or the user put there since, which an
/// update must never take with it.
///
/// `cmake --install` writes the list with the metadata file, and the updater
/// writes it into a downloaded build once it is unpacked and validated, so
/// that each installed build carries the list of what it brought.
namespace ShippedFiles {

/// Name of the list at the top of an install folder.
inline constexpr std::string_view fileName = "app-files.json";

/// A file, or a symbolic link (a build may link a name to one of its
/// files), which the list names by its target.
struct Entry {
    /// Relative to the install folder, components joined with "/".
    std::string path;
    std::uint64_t size = 0;
    /// Lower-case hexadecimal; empty for a link.
    std::string sha256;
    /// A link's target, as the link reads; nothing for a file.
    std::optional<std::string> link;
    friend bool operator==(const Entry&, const Entry&) = default;
};

/// Lists every file and link now in `folder` (the list itself aside) and
/// writes the list there atomically.
/// @throws ShippedFilesError when the folder holds a device, a pipe or
///         anything else a list cannot name, or a file cannot be read or
///         the list written.
void write(const std::filesystem::path& folder);

/// The list of `folder`, sorted by path; nothing when there is none or it
/// does not read as one (a path that is absolute or leads out of the
/// folder makes the whole list unreadable).
std::optional<std::vector<Entry>> read(const std::filesystem::path& folder);

/// Every file and link of the build in `folder` by its list, the list
/// itself included; nothing when the list does not read.
std::optional<std::vector<std::string>> paths(const std::filesystem::path& folder);

enum class Check {
    /// Names, kinds and sizes: no file is read.
    sizes,
    /// And each file's SHA-256.
    digests,
};

/// What in `folder` its build did not ship, worded to follow the folder's
/// path in a sentence: "also holds share, which Reelkit didn't install",
/// "holds bin/resources/CardwiseRates.json, which changed after Reelkit
/// installed it", "has no list of the files Reelkit installed there
/// (app-files.json)". Nothing when it holds only the files its list names
/// (a listed file that is missing takes nothing of anyone's). Never
/// throws; what cannot be read counts against the folder.
std::optional<std::string> unshipped(const std::filesystem::path& folder, Check check);

/// Whether `path` is one a list may name: relative, and every component a
/// plain name (no "", "." or "..").
bool isPlainPath(std::string_view path);

/// The SHA-256 of the file at `path`, lower-case hexadecimal.
/// @throws ShippedFilesError
std::string sha256OfFile(const std::filesystem::path& path);

} // namespace ShippedFiles

} // namespace reelkit
