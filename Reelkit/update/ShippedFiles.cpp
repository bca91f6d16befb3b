/*
 * Builds, reads back and checks the JSON list of files that belongs to an install folder. write()
 * walks the folder, collects its files and links, hashes the regular files and stores the
 * document; read() parses that document under strict rules and gives up on the whole list at the
 * first bad item. paths() and unshipped() both start from read(), so neither works from a partly
 * valid list. unshipped() walks the folder again and compares what it meets with the list,
 * stopping at the first difference. In both walks the callbacks leave the problem in a captured
 * optional, which is looked at once the walk has returned.
 */
#include "update/ShippedFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/CryptoLibrary.h"
#include "platform/FileWalker.h"
#include "platform/JsonRecord.h"

namespace reelkit::ShippedFiles {

namespace {

// A list names a few dozen files; one of megabytes is no list of ours.
constexpr std::uint64_t shippedListLimit = 16ull * 1024 * 1024;

// The deleter carries the library pointer because the free function is reached through the
// CryptoLibrary object, the same one that made the context.
struct ShippedDigestFree {
    const CryptoLibrary* crypto;
    void operator()(EVP_MD_CTX* context) const { crypto->EVP_MD_CTX_free(context); }
};

// Closes the descriptor on each way out of sha256OfFile(), its throws included. A negative value
// from a failed open is left alone.
struct ShippedFd {
    int fd = -1;
    ~ShippedFd() {
        if (fd >= 0) ::close(fd);
    }
};

// Two characters a byte, high half first: 0x3F gives "3f", and the 32 bytes of a SHA-256 give 64
// characters. The case matters, since unshipped() compares digests as plain text.
std::string shippedHex(const unsigned char* bytes, unsigned int length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0xF]);
    }
    return text;
}

} // namespace

// Looks at the pieces between slashes one by one. "bin/reelkit" passes with "bin" and "reelkit";
// "bin//x" fails on its empty middle piece and "bin/../x" on "..". A NUL is refused because system
// calls would end the name there and reach another file.
bool isPlainPath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const auto piece = path.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == ".." || piece.find('\0') != std::string_view::npos)
            return false;
        // After the last piece `end` is path.size(), so `start` becomes one more than the size and
        // the loop ends.
        start = end + 1;
    }
    return true;
}

std::string sha256OfFile(const std::filesystem::path& path) {
    const CryptoLibrary* crypto = nullptr;
    // A library that can't be loaded becomes a ShippedFilesError, so callers have one type to
    // catch.
    try {
        crypto = &CryptoLibrary::get();
    } catch (const std::runtime_error& error) {
        throw ShippedFilesError(std::string("SHA-256 is not available: ") + error.what());
    }
    // O_NOFOLLOW makes the open fail when the last component is a link, so a digest is never that
    // of a link's target. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    ShippedFd file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) throw ShippedFilesError(fmt::format("{} couldn't be read", path.string()));
    std::unique_ptr<EVP_MD_CTX, ShippedDigestFree> hash(crypto->EVP_MD_CTX_new(), ShippedDigestFree{crypto});
    if (!hash || crypto->EVP_DigestInit_ex(hash.get(), crypto->EVP_sha256(), nullptr) != 1)
        throw ShippedFilesError("SHA-256 is not available");
    std::vector<char> buffer(1 << 20);
    while (true) {
        const auto got = ::read(file.fd, buffer.data(), buffer.size());
        // A signal that interrupts the read is no failure, so the read is repeated. Zero bytes
        // mean the end of the file.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw ShippedFilesError(fmt::format("{} couldn't be read", path.string()));
        if (got == 0) break;
        if (crypto->EVP_DigestUpdate(hash.get(), buffer.data(), static_cast<std::size_t>(got)) != 1)
            throw ShippedFilesError("SHA-256 failed");
    }
    // The array has room for the largest digest the library knows; only the first `length` bytes,
    // 32 for SHA-256, are filled and turned into text.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto->EVP_DigestFinal_ex(hash.get(), digest, &length) != 1) throw ShippedFilesError("SHA-256 failed");
    return shippedHex(digest, length);
}

void write(const std::filesystem::path& folder) {
    std::vector<Entry> entries;
    std::optional<std::string> refusal;
    FileWalkOptions options;
    options.sortByName = true;
    FileWalker walker(options);
    FileWalker::Callbacks callbacks;
    callbacks.onEntry = [&](const FileWalkEntry& entry) {
        // An older list is about to be replaced, and a list can't hold its own digest. The depth
        // test limits this to the top of the folder: a file of the same name further down is
        // listed like the others.
        if (entry.depth == 1 && entry.name == fileName) return WalkAction::proceed;
        if (!entry.status) {
            refusal = fmt::format("{} couldn't be read", entry.relativePath);
            return WalkAction::stop;
        }
        // Directories get no item of their own; unshipped() works them out from the paths of the
        // files, so an empty directory leaves no trace in the list.
        if (entry.isDirectory()) return WalkAction::proceed;
        // A link is recorded by its target text and isn't followed. This has to come before the
        // test for regular files, which would refuse it.
        if (entry.isSymlink()) {
            std::error_code error;
            const auto target = std::filesystem::read_symlink(entry.path, error);
            if (error) {
                refusal = fmt::format("{} couldn't be read", entry.relativePath);
                return WalkAction::stop;
            }
            entries.push_back({entry.relativePath, 0, {}, target.string()});
            return WalkAction::proceed;
        }
        if (!entry.isRegularFile()) {
            refusal = fmt::format("{} is a device, a pipe or a socket, which an install folder can't list",
                                  entry.relativePath);
            return WalkAction::stop;
        }
        entries.push_back({entry.relativePath, static_cast<std::uint64_t>(entry.status->size), {}, {}});
        return WalkAction::proceed;
    };
    callbacks.onListError = [&](const FileWalkEntry& entry, std::error_code) {
        refusal = fmt::format("{} couldn't be read", entry.relativePath.empty() ? folder.string() : entry.relativePath);
        return WalkAction::stop;
    };
    walker.walk(folder, callbacks);
    const auto sentence = [&](const std::string& why) {
        return ShippedFilesError(
            fmt::format("Reelkit couldn't list the files of the new build in {}: {}.", folder.string(), why));
    };
    if (refusal) throw sentence(*refusal);

    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    // Digests are taken after the walk, so a folder that is refused costs no hashing.
    for (auto& entry : entries) {
        if (entry.link) {
            files.push_back({{"path", entry.path}, {"link", *entry.link}});
            continue;
        }
        try {
            entry.sha256 = sha256OfFile(folder / entry.path);
        } catch (const ShippedFilesError& error) {
            throw sentence(error.what());
        }
        files.push_back({{"path", entry.path}, {"size", entry.size}, {"sha256", entry.sha256}});
    }
    nlohmann::ordered_json document;
    document["files"] = std::move(files);
    try {
        writeFileAtomically(folder / fileName, document.dump(1, '\t') + "\n");
    } catch (const FileError& error) {
        throw sentence(error.reason());
    }
}

std::optional<std::vector<Entry>> read(const std::filesystem::path& folder) {
    std::string text;
    try {
        text = readWholeFile(folder / fileName, shippedListLimit);
    } catch (const FileError&) {
        return std::nullopt;
    }
    const auto document = parseJson(text);
    if (!document || !document->is_object()) return std::nullopt;
    const auto found = document->find("files");
    if (found == document->end() || !found->is_array()) return std::nullopt;
    std::vector<Entry> entries;
    std::set<std::string> seen;
    try {
        for (const auto& item : *found) {
            if (!item.is_object()) return std::nullopt;
            Entry entry;
            entry.path = requireString(item, "path");
            // Besides paths that lead out, the list's own name and a path named twice are refused.
            // With two items for "bin/a", the map in unshipped() would keep the first and silently
            // drop the second.
            if (!isPlainPath(entry.path) || entry.path == fileName || !seen.insert(entry.path).second)
                return std::nullopt;
            // The presence of "link" decides the kind. A size or digest in such an item isn't
            // read, and the entry keeps size 0 and an empty digest, as write() makes it.
            if (item.contains("link")) {
                entry.link = requireString(item, "link");
            } else {
                const auto size = requireInteger(item, "size");
                entry.sha256 = requireString(item, "sha256");
                // This has to come before the cast: -1 would turn into 18446744073709551615.
                if (size < 0) return std::nullopt;
                entry.size = static_cast<std::uint64_t>(size);
            }
            entries.push_back(std::move(entry));
        }
    } catch (const JsonRecordError&) {
        return std::nullopt;
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return entries;
}

std::optional<std::vector<std::string>> paths(const std::filesystem::path& folder) {
    const auto entries = read(folder);
    if (!entries) return std::nullopt;
    std::vector<std::string> result;
    result.reserve(entries->size() + 1);
    for (const auto& entry : *entries)
        result.push_back(entry.path);
    // read() refuses a list that names itself, so the name is added here. It comes last, which
    // means that the result as a whole isn't sorted.
    result.emplace_back(fileName);
    return result;
}

std::optional<std::string> unshipped(const std::filesystem::path& folder, Check check) {
    const auto entries = read(folder);
    if (!entries) return fmt::format("has no list of the files Reelkit installed there ({})", fileName);
    // The map points into `entries`, which must stay unchanged until the walk is over.
    std::map<std::string, const Entry*> listed;
    std::set<std::string> folders;
    for (const auto& entry : *entries) {
        listed.emplace(entry.path, &entry);
        // Collects the parent folders of each path: "bin/resources/a.json" gives "bin" and
        // "bin/resources". These are the directories the walk may enter.
        for (auto slash = entry.path.find('/'); slash != std::string::npos; slash = entry.path.find('/', slash + 1))
            folders.insert(entry.path.substr(0, slash));
    }

    std::optional<std::string> found;
    FileWalkOptions options;
    options.sortByName = true;
    FileWalker walker(options);
    FileWalker::Callbacks callbacks;
    callbacks.onEntry = [&](const FileWalkEntry& entry) {
        const auto& name = entry.relativePath;
        // Only a regular file passes under this name. A link called the same goes on to the tests
        // below and is reported, since no list can name it.
        if (entry.depth == 1 && entry.name == fileName && entry.isRegularFile()) return WalkAction::proceed;
        if (!entry.status) {
            found = fmt::format("holds {}, which couldn't be read", name);
            return WalkAction::stop;
        }
        const auto item = listed.find(name);
        if (entry.isDirectory() && folders.count(name)) return WalkAction::proceed;
        // The kind has to match as well as the name: a link where the list has a file, or the
        // reverse, counts as not installed.
        const bool asListed = item != listed.end() && (item->second->link ? entry.isSymlink() : entry.isRegularFile());
        if (!asListed) {
            found = fmt::format("also holds {}, which Reelkit didn't install", name);
            return WalkAction::stop;
        }
        if (item->second->link) {
            std::error_code error;
            // Targets are compared as text, without looking at what they lead to. A link that
            // can't be read counts as changed.
            if (std::filesystem::read_symlink(entry.path, error).string() != *item->second->link || error) {
                found = fmt::format("holds {}, which changed after Reelkit installed it", name);
                return WalkAction::stop;
            }
            return WalkAction::proceed;
        }
        // The size is compared first, so a file of another length is reported without being read.
        // With Check::sizes the comparison ends here.
        bool same = static_cast<std::uint64_t>(entry.status->size) == item->second->size;
        if (same && check == Check::digests) {
            try {
                same = sha256OfFile(entry.path) == item->second->sha256;
            } catch (const ShippedFilesError&) {
                found = fmt::format("holds {}, which couldn't be read", name);
                return WalkAction::stop;
            }
        }
        if (!same) {
            found = fmt::format("holds {}, which changed after Reelkit installed it", name);
            return WalkAction::stop;
        }
        return WalkAction::proceed;
    };
    callbacks.onListError = [&](const FileWalkEntry& entry, std::error_code) {
        // An empty relative path stands for the folder itself, so the sentence then names no file
        // inside it.
        found = entry.relativePath.empty() ? std::string("couldn't be read")
                                           : fmt::format("holds {}, which couldn't be read", entry.relativePath);
        return WalkAction::stop;
    };
    walker.walk(folder, callbacks);
    return found;
}

} // namespace reelkit::ShippedFiles
