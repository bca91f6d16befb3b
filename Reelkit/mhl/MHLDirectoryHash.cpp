#include "mhl/MHLDirectoryHash.h"

#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLMultiHasher.h"
#include "platform/FileWalker.h"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <utility>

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

/// The bytes of a digest of `format` in its canonical text; 0 for c4,
/// whose 88 base-58 digits can name more than 64 bytes.
std::size_t digestWidth(MHLHashFormat format) {
    switch (format) {
    case MHLHashFormat::xxh32: return 4;
    case MHLHashFormat::xxh64:
    case MHLHashFormat::xxh3: return 8;
    case MHLHashFormat::xxh128:
    case MHLHashFormat::md5: return 16;
    case MHLHashFormat::sha1: return 20;
    case MHLHashFormat::c4: return 0;
    }
    return 0;
}

/// Appends the bytes of `text` to `out` when it is exactly `width` bytes
/// in lower-case hexadecimal; leaves `out` as it was otherwise.
bool appendCanonicalHex(std::string_view text, std::size_t width, std::vector<std::uint8_t>& out) {
    if (width == 0 || text.size() != 2 * width) return false;
    const std::size_t start = out.size();
    out.resize(start + width);
    const auto lowerNibble = [](char c) { return c >= 'A' && c <= 'F' ? -1 : nibble(c); };
    for (std::size_t i = 0; i < width; ++i) {
        const int high = lowerNibble(text[2 * i]), low = lowerNibble(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            out.resize(start);
            return false;
        }
        out[start + i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

const char lowerHexDigits[] = "0123456789abcdef";

/// The digest of the decoded bytes of `texts` in text order.
std::string hashOfTexts(const std::vector<std::string>& texts, MHLHashFormat format) {
    // Equal texts are interchangeable: views are sorted, not the texts.
    std::vector<std::string_view> sorted(texts.begin(), texts.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint8_t> bytes;
    bytes.reserve(texts.size() * (format == MHLHashFormat::c4 ? 64 : 16));
    for (const auto text : sorted)
        appendDigestBytes(text, format, bytes);
    return Context::hashData(bytes, format);
}

/// The big-endian number in the `width` (at most 8) bytes at `bytes`.
std::uint64_t loadBigEndian(const std::uint8_t* bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = value << 8 | bytes[i];
    return value;
}

void storeBigEndian(std::uint64_t value, std::size_t width, std::uint8_t* out) {
    for (std::size_t i = width; i-- > 0; value >>= 8)
        out[i] = static_cast<std::uint8_t>(value & 0xff);
}

/// Sorts `numbers` a byte at a time, lowest first: a folder's digests are
/// random numbers, on which a comparing sort mispredicts every other
/// branch, and there are thousands of them per folder and list.
void radixSort(std::vector<std::uint64_t>& numbers) {
    if (numbers.size() < 64) {
        std::sort(numbers.begin(), numbers.end());
        return;
    }
    // Every byte's counts in one look at the numbers: a pass moves them but
    // changes none.
    std::array<std::array<std::size_t, 256>, 8> counts{};
    for (const auto value : numbers)
        for (std::size_t byte = 0; byte < 8; ++byte) ++counts[byte][(value >> (8 * byte)) & 0xff];
    std::vector<std::uint64_t> other(numbers.size());
    for (std::size_t byte = 0; byte < 8; ++byte) {
        auto& start = counts[byte];
        const auto digit = [&](std::uint64_t value) { return (value >> (8 * byte)) & 0xff; };
        // A byte all numbers share (the top ones of short digests) orders nothing.
        if (start[digit(numbers.front())] == numbers.size()) continue;
        std::size_t sum = 0;
        for (auto& count : start) sum += std::exchange(count, sum);
        for (const auto value : numbers) other[start[digit(value)]++] = value;
        numbers.swap(other);
    }
}

/// `count` records of `width` bytes sorted as their bytes are.
std::vector<std::uint8_t> sortedRecords(const std::vector<std::uint8_t>& records, std::size_t width) {
    const std::size_t count = width ? records.size() / width : 0;
    std::vector<std::uint8_t> sorted(records.size());
    if (width <= 8) {
        std::vector<std::uint64_t> numbers(count);
        for (std::size_t i = 0; i < count; ++i)
            numbers[i] = loadBigEndian(&records[i * width], width);
        radixSort(numbers);
        for (std::size_t i = 0; i < count; ++i)
            storeBigEndian(numbers[i], width, &sorted[i * width]);
        return sorted;
    }
    // Up to 24 bytes as three numbers of eight, the last one zero-filled:
    // every record has the same width, so the filling orders nothing.
    using Key = std::array<std::uint64_t, 3>;
    std::vector<Key> keys(count);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t part = 0, at = 0; at < width; ++part, at += 8) {
            const std::size_t n = std::min<std::size_t>(8, width - at);
            keys[i][part] = loadBigEndian(&records[i * width + at], n) << (8 * (8 - n));
        }
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t part = 0, at = 0; at < width; ++part, at += 8) {
            const std::size_t n = std::min<std::size_t>(8, width - at);
            storeBigEndian(keys[i][part] >> (8 * (8 - n)), n, &sorted[i * width + at]);
        }
    return sorted;
}

} // namespace

Context::DigestList::DigestList(MHLHashFormat format)
    : m_format(format), m_width(digestWidth(format)), m_asTexts(m_width == 0) {}

void Context::DigestList::keepTexts() {
    m_texts.reserve(m_texts.size() + m_bytes.size() / m_width);
    for (std::size_t at = 0; at < m_bytes.size(); at += m_width) {
        std::string text(2 * m_width, '0');
        for (std::size_t i = 0; i < m_width; ++i) {
            text[2 * i] = lowerHexDigits[m_bytes[at + i] >> 4];
            text[2 * i + 1] = lowerHexDigits[m_bytes[at + i] & 0x0f];
        }
        m_texts.push_back(std::move(text));
    }
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_asTexts = true;
}

void Context::DigestList::addText(std::string_view text) {
    if (!m_asTexts) {
        if (appendCanonicalHex(text, m_width, m_bytes)) return;
        keepTexts();
    }
    m_texts.emplace_back(text);
}

void Context::DigestList::addBytes(const std::uint8_t* bytes) {
    if (!m_asTexts) {
        m_bytes.insert(m_bytes.end(), bytes, bytes + m_width);
        return;
    }
    std::string text(2 * m_width, '0');
    for (std::size_t i = 0; i < m_width; ++i) {
        text[2 * i] = lowerHexDigits[bytes[i] >> 4];
        text[2 * i + 1] = lowerHexDigits[bytes[i] & 0x0f];
    }
    m_texts.push_back(std::move(text));
}

std::string Context::DigestList::hash() const {
    if (m_asTexts) return hashOfTexts(m_texts, m_format);
    return hashData(sortedRecords(m_bytes, m_width), m_format);
}

std::string Context::hashOfHashList(const std::vector<std::string>& list, MHLHashFormat format) {
    DigestList digests(format);
    for (const auto& text : list)
        digests.addText(text);
    return digests.hash();
}

Context::Context(MHLHashFormat format)
    : m_format(format), m_contentHashes(format), m_structureHashes(format) {}

void Context::appendStructure(std::string_view name, std::string_view hash) {
    // One per file of a folder: the buffer is this thread's, kept.
    static thread_local std::vector<std::uint8_t> bytes;
    bytes.assign(name.begin(), name.end());
    appendDigestBytes(hash, m_format, bytes);
    if (m_format == MHLHashFormat::c4) {
        m_structureHashes.addText(hashData(bytes, m_format));
        return;
    }
    m_structureHashes.addBytes(MHLMultiHasher::rawDigest(bytes, m_format).bytes.data());
}

void Context::appendFile(std::string_view name, std::string_view contentHash) {
    m_contentHashes.addText(contentHash);
    appendStructure(name, contentHash);
}

void Context::appendDirectory(std::string_view name, std::string_view contentHash,
                              std::string_view structureHash) {
    m_contentHashes.addText(contentHash);
    appendStructure(name, structureHash);
}

DirectoryHashes Context::result() const {
    return {m_contentHashes.hash(), m_structureHashes.hash()};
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
    const DigestsInPathOrder* digestsInOrder = nullptr;
};

/// The digests of `path` in `known`, looked for first right after the
/// ones found before (`next`), where a walk nearly always finds them.
const MHLHashValues* findInOrder(const DigestsInPathOrder& known, std::size_t& next, std::string_view path) {
    if (next < known.size() && known[next].first == path) return &known[next++].second;
    const auto at = std::lower_bound(known.begin(), known.end(), path,
                                     [](const auto& entry, std::string_view wanted) { return entry.first < wanted; });
    if (at == known.end() || at->first != path) return nullptr;
    next = static_cast<std::size_t>(at - known.begin()) + 1;
    return &at->second;
}

/// The digests known for each of `paths` (null where none are), as
/// fileHashLookup.find() gives them. A verification's table is far larger
/// than the caches and was filled long before: each look-up waits for
/// memory several times over (bucket, node, key, digests). Asked in steps
/// over a group, the waits of the group's paths overlap.
void lookUpTogether(const FileHashLookup& lookup, const std::vector<std::string_view>& paths,
                    std::vector<const MHLHashValues*>& found) {
    found.assign(paths.size(), nullptr);
    if (lookup.empty()) return;
    constexpr std::size_t group = 16;
    std::array<std::size_t, group> buckets{};
    std::array<FileHashLookup::const_local_iterator, group> first{};
    for (std::size_t start = 0; start < paths.size(); start += group) {
        const std::size_t count = std::min(group, paths.size() - start);
        // The buckets first: with nothing but loads left in the next loop,
        // the processor runs far enough ahead to wait for many at once.
        for (std::size_t i = 0; i < count; ++i) buckets[i] = lookup.bucket(paths[start + i]);
        for (std::size_t i = 0; i < count; ++i) {
            first[i] = lookup.begin(buckets[i]);
            if (first[i] != lookup.end(buckets[i])) __builtin_prefetch(&*first[i]);
        }
        for (std::size_t i = 0; i < count; ++i)
            if (first[i] != lookup.end(buckets[i])) __builtin_prefetch(first[i]->first.data());
        for (std::size_t i = 0; i < count; ++i)
            for (auto node = first[i]; node != lookup.end(buckets[i]); ++node)
                if (node->first == paths[start + i]) {
                    found[start + i] = &node->second;
                    if (!node->second.empty()) __builtin_prefetch(&*node->second.begin());
                    break;
                }
        for (std::size_t i = 0; i < count; ++i)
            if (const auto* digests = found[start + i]; digests && !digests->empty())
                __builtin_prefetch(digests->begin()->second.data());
    }
}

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
    // The scope-relative path of an entry, valid until the next call: the
    // walk's own when it starts at the scope, as a verification does.
    std::string joined;
    auto scopeRelative = [&](const std::string& walkRelative) -> std::string_view {
        if (walkRelative.empty()) return relativePath;
        if (relativePath.empty()) return walkRelative;
        joined.assign(relativePath).append(1, '/').append(walkRelative);
        return joined;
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

    // What one file adds to its folder, once its known digests are found.
    const auto addFile = [&](std::string_view relative, std::string_view name,
                             std::string_view walkRelative, const MHLHashValues* digests) {
        // Nearly every file of a verification was read already: its digests
        // are used where they are, not copied.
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
                // Files come without their path (see the options below).
                merged.merge(hashFileWith(hashFile, at / walkRelative, missing));
            } catch (const MHLMultiHasher::HasherError& error) {
                if (!tolerance) throw;
                tolerance->unreadableFiles.emplace(std::string(relative), error.what());
                stack.back().complete = false;
                return;
            }
            digests = &merged;
        }
        for (auto& context : stack.back().contexts)
            if (const auto digest = digests->find(context.format()); digest != digests->end())
                context.appendFile(name, digest->second);
    };

    // The files of a folder wait to be added until a subfolder, a problem or
    // the folder's end comes, so that their digests are looked up together;
    // what they do (a file read, an error thrown) keeps its order.
    struct Waiting {
        std::size_t start, size;  ///< of the scope-relative path in waitingText
        std::size_t nameSize, walkRelativeSize;  ///< its final parts'
    };
    std::string waitingText;
    std::vector<Waiting> waiting;
    std::vector<std::string_view> waitingPaths;
    std::vector<const MHLHashValues*> found;
    std::size_t nextInOrder = 0;
    bool cancelled = false;
    const auto addWaiting = [&] {
        if (waiting.empty()) return;
        waitingPaths.clear();
        for (const auto& file : waiting) waitingPaths.emplace_back(waitingText.data() + file.start, file.size);
        lookUpTogether(fileHashLookup, waitingPaths, found);
        if (const auto* known = tolerance ? tolerance->digestsInOrder : nullptr) {
            // Their digests lie apart from the list: each file's are looked
            // at ahead, so that the waits for them overlap.
            for (std::size_t i = 0; i < found.size(); ++i)
                if (!found[i] && (found[i] = findInOrder(*known, nextInOrder, waitingPaths[i])) && !found[i]->empty())
                    __builtin_prefetch(&*found[i]->begin());
            for (const auto* digests : found)
                if (digests && !digests->empty()) __builtin_prefetch(digests->begin()->second.data());
        }
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            // A cancel is heeded between files, as the walk heeds it between
            // entries: the files left may all have to be read.
            if (stop.stop_requested()) {
                cancelled = true;
                stack.back().complete = false;
                break;
            }
            const auto relative = waitingPaths[i];
            addFile(relative, relative.substr(relative.size() - waiting[i].nameSize),
                    relative.substr(relative.size() - waiting[i].walkRelativeSize), found[i]);
        }
        waiting.clear();
        waitingText.clear();
    };

    const MHLHistoryDiscovery::IgnoreMatcher ignored(ignorePatterns);
    FileWalker::Callbacks callbacks;
    callbacks.onEntry = [&](const FileWalkEntry& entry) {
        const std::string_view relative = scopeRelative(entry.relativePath);
        if (entry.name == "ascmhl" || ignored.matches(relative))
            return WalkAction::skipDescendants;
        if (entry.isRegularFile()) {
            if (tolerance && !tolerance->knownUnreadable.empty() &&
                tolerance->knownUnreadable.count(std::string(relative))) {
                stack.back().complete = false;
                return WalkAction::proceed;
            }
            waiting.push_back({waitingText.size(), relative.size(), entry.name.size(),
                               entry.relativePath.size()});
            waitingText.append(relative);
            if (waiting.size() >= 1024) addWaiting();
            return cancelled ? WalkAction::stop : WalkAction::proceed;
        }
        addWaiting();
        if (cancelled) return WalkAction::stop;
        // Leaving out what cannot be read would later read as changed
        // content; it is reported instead, as unreadable files are.
        if (!entry.status) {
            if (!tolerance) throw WalkError::unreadable(entry.path, entry.error.message());
            stack.back().complete = false;
            return WalkAction::proceed;
        }
        if (entry.isDirectory()) stack.push_back(newFolder());
        return WalkAction::proceed;  // links, devices, sockets are left out
    };
    callbacks.onListError = [&](const FileWalkEntry& directory, std::error_code error) -> WalkAction {
        if (!tolerance) throw WalkError::unreadable(directory.path, error.message());
        stack.back().complete = false;
        return WalkAction::proceed;
    };
    callbacks.onDirectoryDone = [&](const FileWalkEntry& directory) {
        addWaiting();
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
        directories[std::string(scopeRelative(directory.relativePath))] = std::move(hashes);
    };

    if (stop.stop_requested()) return false;
    FileWalkOptions options;
    options.sortByName = true;
    // Only kinds matter here: a file that cannot be read shows when it is
    // hashed, a folder when it is listed.
    options.kindsOnly = true;
    // A file is opened only when its digests are not known, seldom in a
    // verification: its path is made then.
    options.filePaths = false;
    return FileWalker(options, fileSystem).walk(at, callbacks, stop) == WalkOutcome::completed &&
           !cancelled;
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
    Tolerance tolerance{walk.knownUnreadable, result.unreadableFiles, walk.digestsInOrder};
    const bool finished =
        walkHashes(scope, "", sortedByRawValue(formats), ignorePatterns, fileHashLookup,
                   result.directories, result.root, std::move(stop),
                   walk.fileSystem ? *walk.fileSystem : systemFileSystem(), walk.hashFile, &tolerance);
    result.cancelled = !finished;
    if (!finished) result.root.reset();
    return result;
}

} // namespace reelkit::MHLDirectoryHash
