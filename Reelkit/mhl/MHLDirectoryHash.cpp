#include "mhl/MHLDirectoryHash.h"

#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLMultiHasher.h"
#include "platform/FileWalker.h"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include <fmt/format.h>

namespace reelkit::MHLDirectoryHash {

WalkError WalkError::unreadable(std::filesystem::path path, const std::string& reason) {
    auto message = fmt::format("Could not read {}: {}", path.filename().string(), reason);
    return {Kind::unreadable, std::move(path), message};
}

WalkError WalkError::cancelled() { return {Kind::cancelled, {}, "Directory hashing was cancelled."}; }

namespace {

/// The value of each hexadecimal digit (either case), -1 for other bytes.
constexpr std::array<std::int8_t, 256> nibbles = [] {
    std::array<std::int8_t, 256> table{};
    for (auto& value : table)
        value = -1;
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
    return table;
}();

int nibble(char c) {
    return nibbles[static_cast<unsigned char>(c)];
}

/// Appends the bytes of hexadecimal `text` to `out`; nothing at all when a
/// pair is not hexadecimal.
void appendHexBytes(std::string_view text, std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        if (high < 0 || low < 0) {
            out.resize(start);
            return;
        }
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
}

} // namespace

std::vector<std::uint8_t> hexBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    appendHexBytes(text, bytes);
    return bytes;
}

std::vector<std::uint8_t> c4Bytes(std::string_view text) {
    static constexpr std::string_view alphabet =
        "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    if (text.substr(0, 2) != "c4") return {};
    std::vector<std::uint8_t> number{0};  // big-endian
    for (const char c : text.substr(2)) {
        const auto digit = alphabet.find(c);
        if (digit == std::string_view::npos) return {};
        unsigned carry = static_cast<unsigned>(digit);
        for (auto byte = number.rbegin(); byte != number.rend(); ++byte) {
            const unsigned value = *byte * 58u + carry;
            *byte = static_cast<std::uint8_t>(value & 0xff);
            carry = value >> 8;
        }
        while (carry) {
            number.insert(number.begin(), static_cast<std::uint8_t>(carry & 0xff));
            carry >>= 8;
        }
    }
    while (number.size() > 64 && number.front() == 0) number.erase(number.begin());
    if (number.size() < 64) number.insert(number.begin(), 64 - number.size(), 0);
    return number;
}

std::vector<std::uint8_t> digestBytes(std::string_view text, MHLHashFormat format) {
    return format == MHLHashFormat::c4 ? c4Bytes(text) : hexBytes(text);
}

std::string Context::hashData(std::span<const std::uint8_t> bytes, MHLHashFormat format) {
    return MHLMultiHasher::digest(bytes, format);
}

namespace {

/// Appends the bytes of the digest text `text` in `format` to `out`: what
/// digestBytes gives, without a list of its own for every one of the many
/// digests a folder hash decodes.
void appendDigestBytes(std::string_view text, MHLHashFormat format,
                       std::vector<std::uint8_t>& out) {
    if (format != MHLHashFormat::c4) return appendHexBytes(text, out);
    const auto bytes = c4Bytes(text);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

namespace {

/// The digests of an xxh64, xxh3 or xxh32 list as numbers, when every text
/// is that format's lower-case hexadecimal form: then the numbers sort as
/// the texts do, and their big-endian bytes are the decoded digests.
std::optional<std::vector<std::uint64_t>> asNumbers(const std::vector<std::string>& list,
                                                    MHLHashFormat format) {
    const std::size_t digits = format == MHLHashFormat::xxh32 ? 8
                               : format == MHLHashFormat::xxh64 || format == MHLHashFormat::xxh3
                                   ? 16
                                   : 0;
    if (digits == 0) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    numbers.reserve(list.size());
    for (const auto& text : list) {
        if (text.size() != digits) return std::nullopt;
        std::uint64_t value = 0;
        for (const char c : text) {
            const int digit = nibble(c);
            if (digit < 0 || (c >= 'A' && c <= 'F')) return std::nullopt;
            value = value << 4 | static_cast<std::uint64_t>(digit);
        }
        numbers.push_back(value);
    }
    return numbers;
}

} // namespace

std::string Context::hashOfHashList(const std::vector<std::string>& list, MHLHashFormat format) {
    std::vector<std::uint8_t> bytes;
    // A folder of a card: sorting numbers is many times quicker than texts.
    if (auto numbers = asNumbers(list, format)) {
        std::sort(numbers->begin(), numbers->end());
        const std::size_t width = format == MHLHashFormat::xxh32 ? 4 : 8;
        bytes.reserve(numbers->size() * width);
        for (const auto value : *numbers)
            for (std::size_t i = width; i-- > 0;)
                bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return hashData(bytes, format);
    }
    // Equal texts are interchangeable: views are sorted, not the texts.
    std::vector<std::string_view> sorted(list.begin(), list.end());
    std::sort(sorted.begin(), sorted.end());
    bytes.reserve(list.size() * (format == MHLHashFormat::c4 ? 64 : 16));
    for (const auto hash : sorted)
        appendDigestBytes(hash, format, bytes);
    return hashData(bytes, format);
}

std::string Context::structureElement(std::string_view name, const std::string& hash) const {
    // One per file of a folder: the buffer is this thread's, kept.
    static thread_local std::vector<std::uint8_t> bytes;
    bytes.assign(name.begin(), name.end());
    appendDigestBytes(hash, m_format, bytes);
    return hashData(bytes, m_format);
}

void Context::appendFile(std::string_view name, const std::string& contentHash) {
    m_contentHashStrings.push_back(contentHash);
    m_structureHashStrings.push_back(structureElement(name, contentHash));
}

void Context::appendDirectory(std::string_view name, const std::string& contentHash,
                              const std::string& structureHash) {
    m_contentHashStrings.push_back(contentHash);
    m_structureHashStrings.push_back(structureElement(name, structureHash));
}

DirectoryHashes Context::result() const {
    return {hashOfHashList(m_contentHashStrings, m_format),
            hashOfHashList(m_structureHashStrings, m_format)};
}

HashesByFormat hashDirectory(const std::filesystem::path& at, const std::string& relativePath,
                             const std::filesystem::path& scopeURL,
                             const std::vector<MHLHashFormat>& formats,
                             const std::vector<std::string>& ignorePatterns,
                             const FileHashLookup& fileHashLookup, DirectoryTable& directories,
                             std::stop_token stop) {
    return hashDirectory(at, relativePath, scopeURL, formats, ignorePatterns, fileHashLookup,
                         directories, std::move(stop), systemFileSystem());
}

namespace {

/// Set for a walk that records problems instead of throwing them.
struct Tolerance {
    const std::set<std::string>& knownUnreadable;
    std::map<std::string, std::string>& unreadableFiles;
};

struct FolderState {
    std::vector<Context> contexts;
    bool complete = true;
};

/// The walk shared by both forms. Strict (no tolerance): the first problem
/// is thrown. Tolerant: a problem marks its folder incomplete, incomplete
/// folders are left out of `directories` and make their parent incomplete.
/// Returns whether the walk reached its end; fills `rootResult` when the
/// starting folder is complete.
bool walkHashes(const std::filesystem::path& at, const std::string& relativePath,
                const std::vector<MHLHashFormat>& formats,
                const std::vector<std::string>& ignorePatterns,
                const FileHashLookup& fileHashLookup, DirectoryTable& directories,
                std::optional<HashesByFormat>& rootResult, std::stop_token stop,
                const FileSystemAccess& fileSystem, const MHLFileHashFunction& hashFile,
                const Tolerance* tolerance) {
    auto scopeRelative = [&](const std::string& walkRelative) {
        if (walkRelative.empty()) return relativePath;
        return relativePath.empty() ? walkRelative : relativePath + "/" + walkRelative;
    };
    auto newFolder = [&] {
        FolderState folder;
        for (const auto format : formats) folder.contexts.emplace_back(format);
        return folder;
    };
    auto results = [](const std::vector<Context>& contexts) {
        HashesByFormat hashes;
        for (const auto& context : contexts) hashes.emplace(context.format(), context.result());
        return hashes;
    };

    // One set of accumulators per folder on the way down.
    std::vector<FolderState> stack;
    stack.push_back(newFolder());

    FileWalker::Callbacks callbacks;
    callbacks.onEntry = [&](const FileWalkEntry& entry) {
        const auto relative = scopeRelative(entry.relativePath);
        if (entry.name == "ascmhl" || MHLHistoryDiscovery::matchesIgnore(relative, ignorePatterns))
            return WalkAction::skipDescendants;
        // Leaving out what cannot be read would later read as changed
        // content; it is reported instead, as unreadable files are.
        if (!entry.status) {
            if (!tolerance) throw WalkError::unreadable(entry.path, entry.error.message());
            stack.back().complete = false;
            return WalkAction::proceed;
        }
        if (entry.isDirectory()) {
            stack.push_back(newFolder());
            return WalkAction::proceed;
        }
        if (!entry.isRegularFile()) return WalkAction::proceed;  // links, devices, sockets

        if (tolerance && tolerance->knownUnreadable.count(relative)) {
            stack.back().complete = false;
            return WalkAction::proceed;
        }
        // Nearly every file of a verification was read already: its digests
        // are used where they are, not copied.
        const auto known = fileHashLookup.find(relative);
        const MHLHashValues* digests = known != fileHashLookup.end() ? &known->second : nullptr;
        const auto hasAll = [&](const MHLHashValues& values) {
            return std::all_of(formats.begin(), formats.end(),
                               [&](const auto format) { return values.count(format) != 0; });
        };
        MHLHashValues merged;
        if (!digests || !hasAll(*digests)) {
            std::vector<MHLHashFormat> missing;
            for (const auto format : formats)
                if (!digests || !digests->count(format)) missing.push_back(format);
            if (digests) merged = *digests;
            try {
                merged.merge(hashFileWith(hashFile, entry.path, missing));
            } catch (const MHLMultiHasher::HasherError& error) {
                if (!tolerance) throw;
                tolerance->unreadableFiles.emplace(relative, error.what());
                stack.back().complete = false;
                return WalkAction::proceed;
            }
            digests = &merged;
        }
        for (auto& context : stack.back().contexts)
            if (const auto digest = digests->find(context.format()); digest != digests->end())
                context.appendFile(entry.name, digest->second);
        return WalkAction::proceed;
    };
    callbacks.onListError = [&](const FileWalkEntry& directory, std::error_code error) -> WalkAction {
        if (!tolerance) throw WalkError::unreadable(directory.path, error.message());
        stack.back().complete = false;
        return WalkAction::proceed;
    };
    callbacks.onDirectoryDone = [&](const FileWalkEntry& directory) {
        const bool complete = stack.back().complete;
        auto hashes = results(stack.back().contexts);
        stack.pop_back();
        if (directory.depth == 0) {
            if (complete) rootResult = std::move(hashes);
            return;
        }
        if (!complete) {
            stack.back().complete = false;
            return;
        }
        for (auto& context : stack.back().contexts) {
            const auto& own = hashes.at(context.format());
            context.appendDirectory(directory.name, own.content, own.structure);
        }
        directories[scopeRelative(directory.relativePath)] = std::move(hashes);
    };

    if (stop.stop_requested()) return false;
    FileWalkOptions options;
    options.sortByName = true;
    // Only kinds matter here: a file that cannot be read shows when it is
    // hashed, a folder when it is listed.
    options.kindsOnly = true;
    return FileWalker(options, fileSystem).walk(at, callbacks, stop) == WalkOutcome::completed;
}

} // namespace

HashesByFormat hashDirectory(const std::filesystem::path& at, const std::string& relativePath,
                             const std::filesystem::path& /*scopeURL*/,
                             const std::vector<MHLHashFormat>& formatList,
                             const std::vector<std::string>& ignorePatterns,
                             const FileHashLookup& fileHashLookup, DirectoryTable& directories,
                             std::stop_token stop, const FileSystemAccess& fileSystem) {
    std::optional<HashesByFormat> rootResult;
    if (!walkHashes(at, relativePath, sortedByRawValue(formatList), ignorePatterns, fileHashLookup,
                    directories, rootResult, std::move(stop), fileSystem, {}, nullptr) ||
        !rootResult)
        throw WalkError::cancelled();
    if (!relativePath.empty()) directories[relativePath] = *rootResult;
    return *rootResult;
}

TolerantResult hashScopeTolerant(const std::filesystem::path& scope,
                                 const std::vector<MHLHashFormat>& formats,
                                 const std::vector<std::string>& ignorePatterns,
                                 const FileHashLookup& fileHashLookup, std::stop_token stop,
                                 const TolerantWalk& walk) {
    TolerantResult result;
    Tolerance tolerance{walk.knownUnreadable, result.unreadableFiles};
    const bool finished =
        walkHashes(scope, "", sortedByRawValue(formats), ignorePatterns, fileHashLookup,
                   result.directories, result.root, std::move(stop),
                   walk.fileSystem ? *walk.fileSystem : systemFileSystem(), walk.hashFile, &tolerance);
    result.cancelled = !finished;
    if (!finished) result.root.reset();
    return result;
}

} // namespace reelkit::MHLDirectoryHash
