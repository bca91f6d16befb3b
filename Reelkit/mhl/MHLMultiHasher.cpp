#include "mhl/MHLMultiHasher.h"

#include "platform/CryptoLibrary.h"
#include "platform/FileDescriptor.h"
#include "platform/FileIOSizes.h"
#include "platform/FileOps.h"
#include "platform/LargeMemory.h"
#include "platform/SequentialFileReader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>
#include <xxhash.h>
#if defined(__x86_64__)
// The library picks the widest vector unit (SSE2, AVX2, AVX-512) at run
// time for XXH3 streaming; the plain entry points are built for SSE2 only.
#include <xxh_x86dispatch.h>
#define REELKIT_XXH3_64_UPDATE XXH3_64bits_update_dispatch
#define REELKIT_XXH3_128_UPDATE XXH3_128bits_update_dispatch
#else
#define REELKIT_XXH3_64_UPDATE XXH3_64bits_update
#define REELKIT_XXH3_128_UPDATE XXH3_128bits_update
#endif

namespace reelkit {
namespace {

// Buffers smaller than this are hashed on the calling thread: handing them
// to the workers costs more than it saves.
constexpr std::size_t parallelThreshold = 512 * 1024;
// The slots the lanes of cryptographic digests take their bytes from. They
// hash on other cores, at under 1 GB/s, so the reading core's cache gains
// them nothing; a slot this large is read from a drive in one request.
constexpr std::size_t parallelPiece = 1024 * 1024;
// What reading a piece costs the calling thread, in the units of
// Digest::cost(): the kernel's copy out of the page cache.
constexpr int readCost = 15;

const char hexDigits[] = "0123456789abcdef";

std::string hexText(const std::uint8_t* bytes, std::size_t count) {
    std::string text(count * 2, '0');
    for (std::size_t i = 0; i < count; ++i) {
        text[2 * i] = hexDigits[bytes[i] >> 4];
        text[2 * i + 1] = hexDigits[bytes[i] & 0x0f];
    }
    return text;
}

// The canonical forms are big-endian: the text reads as the number does.
std::string xxh32Text(XXH32_hash_t hash) {
    XXH32_canonical_t canonical;
    XXH32_canonicalFromHash(&canonical, hash);
    return hexText(canonical.digest, sizeof canonical.digest);
}
std::string xxh64Text(XXH64_hash_t hash) {
    XXH64_canonical_t canonical;
    XXH64_canonicalFromHash(&canonical, hash);
    return hexText(canonical.digest, sizeof canonical.digest);
}
std::string xxh128Text(XXH128_hash_t hash) {
    XXH128_canonical_t canonical; // high 64 bits first
    XXH128_canonicalFromHash(&canonical, hash);
    return hexText(canonical.digest, sizeof canonical.digest);
}

/// The crypto library, for the digests only it computes: its absence is
/// the error of the format asked for.
const CryptoLibrary& cryptoFor(MHLHashFormat format) {
    try {
        return CryptoLibrary::get();
    } catch (const std::runtime_error& error) {
        throw MHLMultiHasher::HasherError::unavailable(format, error.what());
    }
}

const EVP_MD* evpType(const CryptoLibrary& crypto, MHLHashFormat format) {
    switch (format) {
    case MHLHashFormat::md5: return crypto.EVP_md5();
    case MHLHashFormat::sha1: return crypto.EVP_sha1();
    default: return crypto.EVP_sha512();
    }
}

/// One running digest. The xxHash states are owned here; the OpenSSL ones
/// are digest contexts.
class Digest {
public:
    explicit Digest(MHLHashFormat format) : m_format(format) {
        switch (format) {
        case MHLHashFormat::xxh32:
            m_xxh32 = XXH32_createState();
            if (m_xxh32) XXH32_reset(m_xxh32, 0);
            break;
        case MHLHashFormat::xxh64:
            m_xxh64 = XXH64_createState();
            if (m_xxh64) XXH64_reset(m_xxh64, 0);
            break;
        case MHLHashFormat::xxh3:
            m_xxh3 = XXH3_createState();
            if (m_xxh3) XXH3_64bits_reset(m_xxh3);
            break;
        case MHLHashFormat::xxh128:
            m_xxh3 = XXH3_createState();
            if (m_xxh3) XXH3_128bits_reset(m_xxh3);
            break;
        case MHLHashFormat::md5:
        case MHLHashFormat::sha1:
        case MHLHashFormat::c4:
            // Taken once here, so that every chunk's update is a plain call.
            m_crypto = &cryptoFor(format);
            m_evp = m_crypto->EVP_MD_CTX_new();
            if (m_evp &&
                m_crypto->EVP_DigestInit_ex(m_evp, evpType(*m_crypto, format), nullptr) != 1) {
                m_crypto->EVP_MD_CTX_free(m_evp);
                m_evp = nullptr;
            }
            break;
        }
        if (!m_xxh32 && !m_xxh64 && !m_xxh3 && !m_evp)
            throw MHLMultiHasher::HasherError::stateAllocation(format);
    }
    ~Digest() {
        XXH32_freeState(m_xxh32);
        XXH64_freeState(m_xxh64);
        XXH3_freeState(m_xxh3);
        if (m_evp) m_crypto->EVP_MD_CTX_free(m_evp);
    }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    MHLHashFormat format() const noexcept { return m_format; }

    /// Relative cost per byte, for spreading digests over threads.
    int cost() const noexcept {
        switch (m_format) {
        case MHLHashFormat::md5: return 100;
        case MHLHashFormat::c4: return 80;
        case MHLHashFormat::sha1: return 50;
        case MHLHashFormat::xxh32: return 8;
        default: return 3;
        }
    }
    bool isCryptographic() const noexcept { return m_evp != nullptr; }

    void update(const std::uint8_t* data, std::size_t size) {
        switch (m_format) {
        case MHLHashFormat::xxh32: XXH32_update(m_xxh32, data, size); break;
        case MHLHashFormat::xxh64: XXH64_update(m_xxh64, data, size); break;
        case MHLHashFormat::xxh3: REELKIT_XXH3_64_UPDATE(m_xxh3, data, size); break;
        case MHLHashFormat::xxh128: REELKIT_XXH3_128_UPDATE(m_xxh3, data, size); break;
        default: m_crypto->EVP_DigestUpdate(m_evp, data, size); break;
        }
    }

    std::string value() const {
        switch (m_format) {
        case MHLHashFormat::xxh32:
            return xxh32Text(XXH32_digest(m_xxh32));
        case MHLHashFormat::xxh64:
            return xxh64Text(XXH64_digest(m_xxh64));
        case MHLHashFormat::xxh3:
            return xxh64Text(XXH3_64bits_digest(m_xxh3));
        case MHLHashFormat::xxh128:
            return xxh128Text(XXH3_128bits_digest(m_xxh3));
        default: break;
        }
        // Finish a copy so that the running digest can go on.
        std::array<std::uint8_t, EVP_MAX_MD_SIZE> bytes{};
        unsigned int length = 0;
        EVP_MD_CTX* copy = m_crypto->EVP_MD_CTX_new();
        const bool ok = copy && m_crypto->EVP_MD_CTX_copy_ex(copy, m_evp) == 1 &&
                        m_crypto->EVP_DigestFinal_ex(copy, bytes.data(), &length) == 1;
        m_crypto->EVP_MD_CTX_free(copy);
        if (!ok) throw MHLMultiHasher::HasherError::stateAllocation(m_format);
        if (m_format == MHLHashFormat::c4) return MHLMultiHasher::c4ID({bytes.data(), length});
        return hexText(bytes.data(), length);
    }

private:
    MHLHashFormat m_format;
    XXH32_state_t* m_xxh32 = nullptr;
    XXH64_state_t* m_xxh64 = nullptr;
    XXH3_state_t* m_xxh3 = nullptr;
    const CryptoLibrary* m_crypto = nullptr; // set with m_evp
    EVP_MD_CTX* m_evp = nullptr;
};

} // namespace

struct MHLMultiHasher::Impl {
    std::vector<std::unique_ptr<Digest>> digests;  // in the order of m_formats
    std::vector<std::vector<Digest*>> lanes;       // digests hashed together on one thread
    std::vector<int> laneCosts;

    // Workers for every lane but the lightest, which the calling thread
    // hashes itself; started on the first large buffer of update().
    std::vector<std::thread> workers;
    bool workersFailed = false;
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    std::uint64_t generation = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pending = 0;
    bool quit = false;

    void hashInline(const std::uint8_t* bytes, std::size_t count) {
        for (auto& digest : digests) digest->update(bytes, count);
    }

    void hashLane(std::size_t lane, const std::uint8_t* bytes, std::size_t count) {
        for (auto* digest : lanes[lane]) digest->update(bytes, count);
    }

    void planLanes() {
        lanes.clear();
        laneCosts.clear();
        // Only xxHash digests (nearly every hasher: one per file and per
        // folder-hash step): one lane, nothing to plan.
        if (std::none_of(digests.begin(), digests.end(),
                         [](const auto& d) { return d->isCryptographic(); })) {
            lanes.emplace_back();
            int cost = 0;
            for (auto& digest : digests) {
                lanes.back().push_back(digest.get());
                cost += digest->cost();
            }
            laneCosts.push_back(cost);
            return;
        }
        // Each cryptographic digest is a group of its own, the fast xxHash
        // digests one group together. The costliest group sets the pace;
        // the others share a thread as long as that thread does not become
        // slower than the pace, and all share fewer threads when the
        // machine has fewer cores.
        std::vector<std::vector<Digest*>> groups;
        std::vector<Digest*> fast;
        for (auto& digest : digests) {
            if (digest->isCryptographic())
                groups.push_back({digest.get()});
            else
                fast.push_back(digest.get());
        }
        if (!fast.empty()) groups.push_back(fast);
        // Asked once: the library reads it from /sys on every call, and a
        // hasher is made per file and per directory-hash step.
        static const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        auto groupCost = [](const std::vector<Digest*>& group) {
            int total = 0;
            for (const auto* digest : group) total += digest->cost();
            return total;
        };
        std::stable_sort(groups.begin(), groups.end(),
                         [&](const auto& a, const auto& b) { return groupCost(a) > groupCost(b); });
        const int pace = groups.empty() ? 0 : groupCost(groups.front());
        for (auto& group : groups) {
            const int cost = groupCost(group);
            const auto lightest = static_cast<std::size_t>(
                std::min_element(laneCosts.begin(), laneCosts.end()) - laneCosts.begin());
            if (lanes.empty() || (laneCosts[lightest] + cost > pace && lanes.size() < cores)) {
                lanes.push_back(group);
                laneCosts.push_back(cost);
            } else {
                lanes[lightest].insert(lanes[lightest].end(), group.begin(), group.end());
                laneCosts[lightest] += cost;
            }
        }
    }

    /// The lane the calling thread can hash besides work costing `ownCost`
    /// without becoming slower than the costliest lane; none when there is
    /// only one lane (a worker then lets the caller's own work overlap).
    std::optional<std::size_t> callerLane(int ownCost) const {
        if (lanes.size() < 2) return std::nullopt;
        const auto lightest = static_cast<std::size_t>(
            std::min_element(laneCosts.begin(), laneCosts.end()) - laneCosts.begin());
        const int pace = *std::max_element(laneCosts.begin(), laneCosts.end());
        if (laneCosts[lightest] + ownCost > pace) return std::nullopt;
        return lightest;
    }

    bool ensureWorkers() {
        if (!workers.empty()) return true;
        if (workersFailed || lanes.size() < 2) return false;
        const std::size_t own = *callerLane(0);
        try {
            for (std::size_t lane = 0; lane < lanes.size(); ++lane)
                if (lane != own) workers.emplace_back([this, lane] { run(lane); });
        } catch (const std::system_error&) {
            stopWorkers();
            workersFailed = true;
            return false;
        }
        return true;
    }

    void run(std::size_t lane) {
        std::uint64_t seen = 0;
        for (;;) {
            std::unique_lock lock(mutex);
            work.wait(lock, [&] { return quit || generation != seen; });
            if (quit) return;
            seen = generation;
            const std::uint8_t* bytes = data;
            const std::size_t count = size;
            lock.unlock();
            hashLane(lane, bytes, count);
            lock.lock();
            if (--pending == 0) done.notify_one();
        }
    }

    void start(const std::uint8_t* bytes, std::size_t count) {
        {
            std::lock_guard lock(mutex);
            data = bytes;
            size = count;
            pending = workers.size();
            ++generation;
        }
        work.notify_all();
    }

    void wait() {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return pending == 0; });
    }

    void stopWorkers() {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        work.notify_all();
        for (auto& worker : workers)
            if (worker.joinable()) worker.join();
        workers.clear();
        quit = false;
    }
};

MHLMultiHasher::HasherError MHLMultiHasher::HasherError::stateAllocation(MHLHashFormat format) {
    HasherError error(Kind::stateAllocation,
                      fmt::format("Could not allocate {} hash state.", toString(format)));
    error.m_format = format;
    return error;
}

MHLMultiHasher::HasherError MHLMultiHasher::HasherError::unavailable(MHLHashFormat format,
                                                                     std::string_view reason) {
    HasherError error(Kind::unavailable,
                      fmt::format("{} cannot be computed: {}", toString(format), reason));
    error.m_format = format;
    return error;
}

MHLMultiHasher::HasherError MHLMultiHasher::HasherError::unreadable(
    std::filesystem::path path, std::optional<std::string> underlying) {
    std::string message = "Could not read " + path.filename().string();
    if (underlying) message += ": " + *underlying;
    HasherError error(Kind::unreadable, message);
    error.m_path = std::move(path);
    error.m_underlying = std::move(underlying);
    return error;
}

MHLMultiHasher::MHLMultiHasher(std::span<const MHLHashFormat> formats)
    : m_formats(sortedByRawValue({formats.begin(), formats.end()})), m_impl(std::make_unique<Impl>()) {
    for (const auto format : m_formats) m_impl->digests.push_back(std::make_unique<Digest>(format));
    m_impl->planLanes();
}

MHLMultiHasher::MHLMultiHasher(std::initializer_list<MHLHashFormat> formats)
    : MHLMultiHasher(std::span<const MHLHashFormat>(formats.begin(), formats.size())) {}

MHLMultiHasher::~MHLMultiHasher() { m_impl->stopWorkers(); }

void MHLMultiHasher::update(const void* data, std::size_t size) {
    if (!data || size == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // With one lane a worker only adds a hand-over.
    if (size >= parallelThreshold && m_impl->ensureWorkers()) {
        m_impl->start(bytes, size);
        m_impl->hashLane(*m_impl->callerLane(0), bytes, size);
        m_impl->wait();
    } else {
        m_impl->hashInline(bytes, size);
    }
}

MHLMultiHasher::RawDigest MHLMultiHasher::rawDigest(std::span<const std::uint8_t> bytes,
                                                    MHLHashFormat format) {
    RawDigest raw;
    const auto put = [&](const auto& canonical) {
        static_assert(sizeof canonical.digest <= sizeof raw.bytes);
        std::copy(std::begin(canonical.digest), std::end(canonical.digest), raw.bytes.begin());
        raw.size = sizeof canonical.digest;
    };
    switch (format) {
    case MHLHashFormat::xxh32: {
        XXH32_canonical_t canonical;
        XXH32_canonicalFromHash(&canonical, XXH32(bytes.data(), bytes.size(), 0));
        put(canonical);
        return raw;
    }
    case MHLHashFormat::xxh64: {
        XXH64_canonical_t canonical;
        XXH64_canonicalFromHash(&canonical, XXH64(bytes.data(), bytes.size(), 0));
        put(canonical);
        return raw;
    }
    case MHLHashFormat::xxh3: {
        XXH64_canonical_t canonical;
        XXH64_canonicalFromHash(&canonical, XXH3_64bits(bytes.data(), bytes.size()));
        put(canonical);
        return raw;
    }
    case MHLHashFormat::xxh128: {
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data(), bytes.size()));
        put(canonical);
        return raw;
    }
    case MHLHashFormat::md5:
    case MHLHashFormat::sha1:
    case MHLHashFormat::c4: break;
    }
    const CryptoLibrary& crypto = cryptoFor(format);
    static_assert(EVP_MAX_MD_SIZE <= sizeof raw.bytes);
    unsigned int length = 0;
    if (crypto.EVP_Digest(bytes.data(), bytes.size(), raw.bytes.data(), &length,
                          evpType(crypto, format), nullptr) != 1)
        throw HasherError::stateAllocation(format);
    raw.size = length;
    return raw;
}

std::string MHLMultiHasher::digest(std::span<const std::uint8_t> bytes, MHLHashFormat format) {
    const auto raw = rawDigest(bytes, format);
    if (format == MHLHashFormat::c4) return c4ID(raw.view());
    return hexText(raw.bytes.data(), raw.size);
}

MHLHashValues MHLMultiHasher::finalizeValues() const {
    MHLHashValues values;
    for (const auto& digest : m_impl->digests) values.emplace(digest->format(), digest->value());
    return values;
}

namespace {

class ReadOnlyFile {
public:
    /// Opens `path` for reading only when it is a regular file. A recorded
    /// file swapped for a FIFO would otherwise block the open (and the
    /// reads) for good, out of reach of any stop request; devices, sockets
    /// and links are no media either.
    /// @throws MHLMultiHasher::HasherError (unreadable) for anything else.
    explicit ReadOnlyFile(const std::filesystem::path& path)
        : m_path(&path)
        , m_fd(openAnyLength(path, openFlags)) {
        if (m_fd < 0) {
            struct stat link {};
            const bool isLink =
                errno == ELOOP && statAnyLength(path, link, false) == 0 && S_ISLNK(link.st_mode);
            throw cannotOpen(isLink);
        }
        prepare();
    }
    /// The same for the entry `name` of the open folder `folderFd`, whose
    /// path is `folder`: only the name is looked up.
    ReadOnlyFile(int folderFd, const std::filesystem::path& folder, const std::string& name)
        : m_folder(&folder)
        , m_name(&name)
        , m_fd(::openat(folderFd, name.c_str(), openFlags)) {
        if (m_fd < 0) {
            struct stat link {};
            const bool isLink =
                errno == ELOOP &&
                ::fstatat(folderFd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(link.st_mode);
            throw cannotOpen(isLink);
        }
        prepare();
    }
    ~ReadOnlyFile() { ::close(m_fd); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    /// The size when opened; the file may still grow or shrink.
    std::uint64_t size() const noexcept { return m_size; }
    /// The properties when opened.
    const struct stat& info() const noexcept { return m_info; }

    /// The bytes to read next into room for `capacity`: `inMemory` while
    /// the file has come from memory, `capacity` once from a drive.
    std::size_t nextReadBytes(std::size_t inMemory, std::size_t capacity) const noexcept {
        return m_reader->nextReadBytes(inMemory, capacity);
    }

    /// Fills `buffer` up to `capacity` bytes; fewer only at the end of the
    /// file. Returns the count, or -1 with errno set.
    ssize_t readChunk(std::uint8_t* buffer, std::size_t capacity) {
        std::size_t filled = 0;
        // Once a read found the end, the next chunk is empty without asking
        // again. A read that stops short exactly at the size the file had
        // when it was opened found the end too: a small file costs one read.
        while (filled < capacity && !m_atEnd) {
            const std::size_t asked = capacity - filled;
            const ssize_t got = m_reader->read(buffer + filled, asked);
            if (got < 0) {
                if (errno == EINTR) continue;
                if ((errno == EAGAIN || errno == EWOULDBLOCK) && !m_blocking) {
                    m_blocking = true;
                    if (::fcntl(m_fd, F_SETFL, 0) == 0) continue;
                }
                return -1;
            }
            if (got == 0) m_atEnd = true;
            filled += static_cast<std::size_t>(got);
            m_offset += static_cast<std::uint64_t>(got);
            if (static_cast<std::size_t>(got) < asked && m_offset == m_size) m_atEnd = true;
        }
        return static_cast<ssize_t>(filled);
    }

    /// Reads the rest straight from the drive when none of the file is in
    /// memory (see SequentialFileReader::readDirectWhenCold()).
    bool readDirectWhenCold() {
        return m_reader->readDirectWhenCold(static_cast<std::uint64_t>(directReadFromBytes));
    }
    /// Whether readDirectWhenCold() would read past memory now.
    bool coldOnDrive() {
        return m_reader->coldOnDrive(static_cast<std::uint64_t>(directReadFromBytes));
    }

    /// The file's path, for messages.
    std::filesystem::path path() const { return m_path ? *m_path : *m_folder / *m_name; }

private:
    static constexpr int openFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;

    MHLMultiHasher::HasherError cannotOpen(bool isLink) const {
        if (isLink) return notRegular("a symbolic link");
        return MHLMultiHasher::HasherError::unreadable(path(), std::nullopt);
    }

    /// Takes the open descriptor only when it is a regular file.
    void prepare() {
        struct stat info {};
        if (::fstat(m_fd, &info) != 0) fail(std::strerror(errno));
        if (!S_ISREG(info.st_mode)) {
            ::close(m_fd);
            if (S_ISDIR(info.st_mode))
                throw MHLMultiHasher::HasherError::unreadable(path(),
                                                              std::string(std::strerror(EISDIR)));
            throw notRegular(S_ISFIFO(info.st_mode)   ? "a FIFO"
                             : S_ISSOCK(info.st_mode) ? "a socket"
                                                      : "a device");
        }
        // O_NONBLOCK, which kept the open from waiting on a FIFO, changes
        // nothing for a regular file's reads on local file systems: it is
        // cleared only where a read answers that it would block.
        m_info = info;
        m_size = static_cast<std::uint64_t>(info.st_size);
        if (m_size >= static_cast<std::uint64_t>(sequentialAdviceFromBytes)) ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        m_reader.emplace(m_fd, m_size);
    }

    [[noreturn]] void fail(const std::string& reason) {
        ::close(m_fd);
        throw MHLMultiHasher::HasherError::unreadable(path(), reason);
    }

    MHLMultiHasher::HasherError notRegular(const char* what) const {
        const auto shown = path();
        return MHLMultiHasher::HasherError::unreadable(
            shown, fmt::format("{} is {}, not a regular file", shown.string(), what));
    }

    const std::filesystem::path* m_path = nullptr;
    const std::filesystem::path* m_folder = nullptr;
    const std::string* m_name = nullptr;
    int m_fd;
    std::uint64_t m_size = 0;
    std::uint64_t m_offset = 0;
    struct stat m_info {};
    std::optional<SequentialFileReader> m_reader;
    bool m_atEnd = false;
    bool m_blocking = false;
};

} // namespace

namespace {

/// Memory for reading one file, kept by the calling thread: a seal or a
/// verification hashes thousands of small files, and fresh buffers would
/// cost each one an allocation, a trim and page faults.
class ReadBuffer {
public:
    /// With `hugePages`, in huge pages where the system gives them, for a
    /// file that may be read straight from its drive.
    explicit ReadBuffer(std::size_t size, bool hugePages = false) {
        auto& kept = keptBuffer();
        if (kept.busy) {
            // A chunk handler that hashes another file on this thread.
            m_own.reset(new std::uint8_t[size]);
            m_bytes = m_own.get();
            return;
        }
        if (hugePages && !kept.hugePages && size >= LargeMemory::hugePage) {
            // The first large file a thread reads: its other files take
            // the same memory from then on, in place of the ordinary one.
            if (auto huge = LargeMemory::allocateHugePages(std::max(size, kept.size))) {
                kept.plain.reset();
                kept.size = huge.get_deleter().size;
                kept.hugePages = std::move(huge);
            }
        }
        if (kept.size < size) {
            kept.plain.reset();
            kept.hugePages.reset();
            kept.size = 0;
            kept.plain.reset(new std::uint8_t[size]);
            kept.size = size;
        }
        kept.busy = true;
        m_kept = true;
        m_bytes = kept.hugePages ? kept.hugePages.get() : kept.plain.get();
        m_inHugePages = kept.hugePages != nullptr;
    }
    ~ReadBuffer() {
        if (m_kept) keptBuffer().busy = false;
    }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    std::uint8_t* data() const noexcept { return m_bytes; }
    /// Whether the memory is in huge pages, aligned to one.
    bool inHugePages() const noexcept { return m_inHugePages; }

private:
    struct Kept {
        std::unique_ptr<std::uint8_t[]> plain;
        LargeMemory::HugePages hugePages{nullptr, LargeMemory::Unmap{}};
        std::size_t size = 0;
        bool busy = false;
    };
    static Kept& keptBuffer() {
        static thread_local Kept kept;
        return kept;
    }

    std::unique_ptr<std::uint8_t[]> m_own;
    std::uint8_t* m_bytes = nullptr;
    bool m_kept = false;
    bool m_inHugePages = false;
};

/// Reads a file in pieces that never straddle two chunks, and tells the
/// chunk handler about each whole chunk once its bytes are hashed.
class ChunkedReader {
public:
    /// Pieces of `piece` bytes while the file comes from memory, of
    /// `capacity` once it comes from a drive.
    ChunkedReader(ReadOnlyFile& file, std::size_t chunk, std::size_t piece, std::size_t capacity,
                  const std::function<void(std::size_t)>& chunkHandler)
        : m_file(file)
        , m_chunk(chunk)
        , m_piece(piece)
        , m_capacity(capacity)
        , m_handler(chunkHandler) {}

    struct Piece {
        std::size_t count = 0;
        bool endsChunk = false;
    };

    /// The next piece into `buffer` (room for `capacity` bytes); a count
    /// of 0 at the end of the file.
    /// @throws MHLMultiHasher::HasherError (unreadable) on a read error.
    Piece read(std::uint8_t* buffer) {
        const std::size_t wanted = std::min(m_file.nextReadBytes(m_piece, m_capacity), m_chunk - m_inChunk);
        const ssize_t got = m_file.readChunk(buffer, wanted);
        if (got < 0)
            throw MHLMultiHasher::HasherError::unreadable(m_file.path(),
                                                          std::string(std::strerror(errno)));
        Piece piece{static_cast<std::size_t>(got), false};
        m_inChunk += piece.count;
        piece.endsChunk = m_inChunk == m_chunk || piece.count < wanted;
        if (piece.endsChunk) m_inChunk = 0;
        return piece;
    }

    /// Called once a piece is hashed in every format, in reading order.
    void hashed(const Piece& piece) {
        m_hashedInChunk += piece.count;
        if (piece.endsChunk && m_hashedInChunk > 0) {
            const std::size_t count = m_hashedInChunk;
            m_hashedInChunk = 0;
            if (m_handler) m_handler(count);
        }
    }

private:
    ReadOnlyFile& m_file;
    std::size_t m_chunk;
    std::size_t m_piece;
    std::size_t m_capacity;
    const std::function<void(std::size_t)>& m_handler;
    std::size_t m_inChunk = 0;
    std::size_t m_hashedInChunk = 0;
};

/// Hashes a stream of pieces on one worker thread per lane. The pieces sit
/// in a ring of slots that every lane walks at its own pace: a slot is
/// filled again only after the slowest lane is done with it, so that a lane
/// briefly held up (a busy machine) is not a stall for all the others, and
/// the reader fills the next slots meanwhile.
class LanePipeline {
public:
    /// `callerLane`, when given, is hashed by the thread that publishes.
    LanePipeline(const std::vector<std::vector<Digest*>>& lanes, std::optional<std::size_t> callerLane,
                 std::uint8_t* storage, std::size_t slotSize, std::size_t depth)
        : m_lanes(lanes), m_callerLane(callerLane), m_storage(storage), m_slotSize(slotSize),
          m_slots(depth), m_consumed(lanes.size(), 0) {}

    /// Stops the workers between two slots and waits for them, whatever
    /// the way out (a read error, a throwing chunk handler).
    ~LanePipeline() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_filled.notify_all();
        for (auto& worker : m_workers) worker.join();
    }
    LanePipeline(const LanePipeline&) = delete;
    LanePipeline& operator=(const LanePipeline&) = delete;

    /// Starts one worker per lane; false, with none running, when the
    /// system has no thread to give.
    bool start() {
        try {
            for (std::size_t lane = 0; lane < m_lanes.size(); ++lane)
                if (lane != m_callerLane) m_workers.emplace_back([this, lane] { run(lane); });
        } catch (const std::system_error&) {
            {
                std::lock_guard lock(m_mutex);
                m_stopping = true;
            }
            m_filled.notify_all();
            for (auto& worker : m_workers) worker.join();
            m_workers.clear();
            return false;
        }
        return true;
    }

    /// Waits for a free slot and returns its memory.
    std::uint8_t* nextSlot() {
        std::unique_lock lock(m_mutex);
        m_freed.wait(lock, [&] { return m_produced - slowest() < m_slots.size(); });
        return slotData(m_produced);
    }

    /// Hands the slot from nextSlot(), holding `count` bytes, to every
    /// lane, and hashes the caller's lane meanwhile.
    void publish(std::size_t count) {
        std::uint64_t index = 0;
        {
            std::lock_guard lock(m_mutex);
            index = m_produced;
            m_slots[index % m_slots.size()] = count;
            ++m_produced;
        }
        m_filled.notify_all();
        if (!m_callerLane) return;
        for (auto* digest : m_lanes[*m_callerLane]) digest->update(slotData(index), count);
        std::lock_guard lock(m_mutex);
        m_consumed[*m_callerLane] = index + 1;
    }

    /// The number of slots every lane is done with.
    std::uint64_t finished() {
        std::lock_guard lock(m_mutex);
        return slowest();
    }

    /// Waits until every lane is done with everything published.
    void drain() {
        std::unique_lock lock(m_mutex);
        m_freed.wait(lock, [&] { return slowest() == m_produced; });
    }

private:
    std::uint8_t* slotData(std::uint64_t index) const {
        return m_storage + (index % m_slots.size()) * m_slotSize;
    }

    std::uint64_t slowest() const { return *std::min_element(m_consumed.begin(), m_consumed.end()); }

    void run(std::size_t lane) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_filled.wait(lock, [&] { return m_stopping || m_consumed[lane] < m_produced; });
            if (m_stopping) return;
            const std::uint64_t index = m_consumed[lane];
            const std::uint8_t* bytes = slotData(index);
            const std::size_t count = m_slots[index % m_slots.size()];
            lock.unlock();
            for (auto* digest : m_lanes[lane]) digest->update(bytes, count);
            lock.lock();
            // Only the slowest lane frees a slot for the reader.
            const bool wasSlowest = index == slowest();
            m_consumed[lane] = index + 1;
            if (wasSlowest) m_freed.notify_one();
        }
    }

    const std::vector<std::vector<Digest*>>& m_lanes;
    std::optional<std::size_t> m_callerLane;
    std::uint8_t* m_storage;
    std::size_t m_slotSize;
    std::vector<std::thread> m_workers;

    std::mutex m_mutex;
    std::condition_variable m_filled;  // a slot was published, or stop
    std::condition_variable m_freed;   // the slowest lane finished a slot
    std::vector<std::size_t> m_slots;  // byte count per slot
    std::vector<std::uint64_t> m_consumed;  // slots finished, per lane
    std::uint64_t m_produced = 0;
    bool m_stopping = false;
};

} // namespace

namespace {

/// Reads the whole file in pieces small enough to stay in the processor's
/// cache while `hash` takes each of them on this thread (larger ones where
/// the file comes from a drive).
template <typename Hash>
void hashOnThisThread(ReadOnlyFile& file, std::size_t chunk,
                      const std::function<void(std::size_t)>& chunkHandler, Hash hash) {
    // From a drive, pieces large enough for the drive to stream.
    const std::size_t piece = std::min(chunk, cacheSizedReadBytes());
    const std::size_t capacity = std::min(chunk, std::max(piece, driveReadBytes));
    // A large file none of whose bytes are in memory goes past the page
    // cache into memory of huge pages, in requests of the whole buffer.
    // Only such a file is worth the huge pages: from memory, a thread's
    // buffer is filled a cache-sized piece at a time, and zeroing all of it
    // cost a warm seal of 500 MB a tenth more time.
    const bool cold =
        file.size() >= static_cast<std::uint64_t>(directReadFromBytes) && file.coldOnDrive();
    ReadBuffer buffer(capacity, cold);
    if (cold && buffer.inHugePages()) file.readDirectWhenCold();
    ChunkedReader reader(file, chunk, piece, capacity, chunkHandler);
    for (;;) {
        const auto next = reader.read(buffer.data());
        if (next.count == 0) break;
        hash(buffer.data(), next.count);
        reader.hashed(next);
    }
    reader.hashed({0, true});
}

bool isCryptographic(MHLHashFormat format) {
    return format == MHLHashFormat::md5 || format == MHLHashFormat::sha1 ||
           format == MHLHashFormat::c4;
}

/// Only xxHash formats, the case of nearly every seal and verification:
/// each piece is hashed on this thread right after it was read, while it
/// is still in the processor's cache (reading and hashing then cost about
/// the same, and a hand-over would cost more), with digests kept here
/// rather than in a hasher built for lanes of threads.
/// `open` opens the file into the optional it is given, once the digests
/// are made.
template <typename Open>
MHLHashValues hashFileInline(std::span<const MHLHashFormat> formats, std::size_t chunk,
                             const std::function<void(std::size_t)>& chunkHandler, Open open) {
    std::array<std::optional<Digest>, allMHLHashFormats.size()> digests;
    std::size_t count = 0;
    for (const auto format : formats)
        if (std::none_of(digests.begin(), digests.begin() + static_cast<std::ptrdiff_t>(count),
                         [&](const auto& digest) { return digest->format() == format; }))
            digests[count++].emplace(format);
    std::optional<ReadOnlyFile> file;
    open(file);
    hashOnThisThread(*file, chunk, chunkHandler, [&](const std::uint8_t* bytes, std::size_t size) {
        for (std::size_t i = 0; i < count; ++i)
            digests[i]->update(bytes, size);
    });
    MHLHashValues values;
    for (std::size_t i = 0; i < count; ++i)
        values.emplace(digests[i]->format(), digests[i]->value());
    return values;
}

} // namespace

MHLHashValues MHLMultiHasher::hashFile(const std::filesystem::path& path,
                                       std::span<const MHLHashFormat> formats, std::size_t chunk,
                                       const std::function<void(std::size_t)>& chunkHandler) {
    chunk = std::max<std::size_t>(chunk, 1);
    if (std::none_of(formats.begin(), formats.end(), isCryptographic))
        return hashFileInline(formats, chunk, chunkHandler,
                              [&](std::optional<ReadOnlyFile>& file) { file.emplace(path); });
    MHLMultiHasher hasher(formats);
    ReadOnlyFile file(path);

    // With a cryptographic format, each lane of digests runs on a worker
    // while this thread reads ahead, so that all formats together take
    // about as long as the slowest alone.
    Impl& impl = *hasher.m_impl;
    if (file.size() >= parallelThreshold) {
        const std::size_t slotSize = std::min(chunk, parallelPiece);
        // Two chunks' worth of slots, and no more slots than the file fills.
        const std::uint64_t fileSlots = file.size() / slotSize + 1;
        const std::size_t depth = static_cast<std::size_t>(std::min<std::uint64_t>(
            std::max<std::size_t>(2, 2 * chunk / slotSize), std::max<std::uint64_t>(2, fileSlots)));
        ReadBuffer buffer(slotSize * depth);
        ChunkedReader reader(file, chunk, slotSize, slotSize, chunkHandler);
        LanePipeline pipeline(impl.lanes, impl.callerLane(readCost), buffer.data(), slotSize, depth);
        if (pipeline.start()) {
            std::deque<ChunkedReader::Piece> inFlight;
            std::uint64_t reported = 0;
            auto report = [&](std::uint64_t finished) {
                for (; reported < finished; ++reported) {
                    reader.hashed(inFlight.front());
                    inFlight.pop_front();
                }
            };
            for (;;) {
                std::uint8_t* slot = pipeline.nextSlot();
                report(pipeline.finished());
                const auto piece = reader.read(slot);
                if (piece.count == 0) break;
                inFlight.push_back(piece);
                pipeline.publish(piece.count);
            }
            pipeline.drain();
            report(pipeline.finished());
            reader.hashed({0, true});
            return hasher.finalizeValues();
        }
        // No threads to be had: the same work on this thread.
    }

    hashOnThisThread(file, chunk, chunkHandler, [&](const std::uint8_t* bytes, std::size_t size) {
        impl.hashInline(bytes, size);
    });
    return hasher.finalizeValues();
}

MHLHashValues MHLMultiHasher::hashFileIn(int folderFd, const std::filesystem::path& folder,
                                         const std::string& name,
                                         std::span<const MHLHashFormat> formats, std::size_t chunk,
                                         const std::function<void(std::size_t)>& chunkHandler,
                                         struct stat* opened) {
    chunk = std::max<std::size_t>(chunk, 1);
    if (std::none_of(formats.begin(), formats.end(), isCryptographic))
        return hashFileInline(formats, chunk, chunkHandler, [&](std::optional<ReadOnlyFile>& file) {
            file.emplace(folderFd, folder, name);
            if (opened) *opened = file->info();
        });
    // Looked at before it is read: what is read then is this file, or one
    // that differs from what this says (all zero when it cannot be seen).
    if (opened && ::fstatat(folderFd, name.c_str(), opened, AT_SYMLINK_NOFOLLOW) != 0) *opened = {};
    // Reading sets the pace of the cryptographic formats, not the lookup.
    return hashFile(folder / name, formats, chunk, chunkHandler);
}

std::optional<MHLHashValues> MHLMultiHasher::hashLeadingBytes(int folderFd, const std::filesystem::path& name,
                                                              std::uint64_t count,
                                                              std::span<const MHLHashFormat> formats,
                                                              const std::function<void()>& stop) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
    const FileDescriptor file(folderFd == AT_FDCWD ? openAnyLength(name, flags)
                                                   : ::openat(folderFd, name.c_str(), flags));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    MHLMultiHasher hasher(formats);
    const auto buffer = std::make_unique<std::uint8_t[]>(chunkSize);
    for (std::uint64_t at = 0; at < count;) {
        if (stop) stop();
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count - at, chunkSize));
        const ssize_t got = ::pread(file.get(), buffer.get(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        hasher.update(buffer.get(), static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
    }
    return hasher.finalizeValues();
}

std::string MHLMultiHasher::c4ID(std::span<const std::uint8_t> digest) {
    static constexpr char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    std::vector<std::uint8_t> number(digest.begin(), digest.end());
    // Leading zero bytes carry no value.
    auto first = std::find_if(number.begin(), number.end(), [](std::uint8_t b) { return b != 0; });
    number.erase(number.begin(), first);

    std::string digits;  // least significant first
    while (!number.empty()) {
        unsigned remainder = 0;
        std::vector<std::uint8_t> quotient;
        quotient.reserve(number.size());
        for (const std::uint8_t byte : number) {
            const unsigned value = remainder * 256 + byte;
            const auto q = static_cast<std::uint8_t>(value / 58);
            remainder = value % 58;
            if (!quotient.empty() || q != 0) quotient.push_back(q);
        }
        digits.push_back(alphabet[remainder]);
        number = std::move(quotient);
    }
    while (digits.size() < 88) digits.push_back('1');
    std::reverse(digits.begin(), digits.end());
    return "c4" + digits;
}

MHLHashValues hashFileWith(const MHLFileHashFunction& hash, const std::filesystem::path& path,
                           std::span<const MHLHashFormat> formats,
                           const std::function<void(std::size_t)>& chunkHandler) {
    if (hash) return hash(path, formats, chunkHandler);
    return MHLMultiHasher::hashFile(path, formats, MHLMultiHasher::chunkSize, chunkHandler);
}

} // namespace reelkit
