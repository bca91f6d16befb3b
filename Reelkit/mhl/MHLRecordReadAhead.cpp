#include "mhl/MHLRecordReadAhead.h"

#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLScopePath.h"
#include "platform/UsableCores.h"

#include <algorithm>
#include <array>
#include <span>
#include <chrono>
#include <functional>
#include <system_error>

#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>

namespace reelkit {

namespace {

// A reader takes a few files at a time, and the adding thread hands over a
// few readers' worth at a time: one lock per file would cost both sides a
// system call each on the same cores.
constexpr std::size_t filesPerClaim = 8;
// Only small files are read early: theirs is the cost of opening and
// closing them, which the parsing leaves room for. A large file is read
// by the verification's own readers, at their priority, in its turn.
constexpr std::int64_t largestFile = 1 << 20;
constexpr std::size_t filesPerHandOver = 64;

std::uint32_t bitOf(MHLHashFormat format) { return std::uint32_t{1} << static_cast<unsigned>(format); }

} // namespace

unsigned MHLRecordReadAhead::threadsBesideParsing() {
    // As many as the verification's own readers: on a drive, the requests
    // in flight set the pace, not the cores. With one core they could only
    // take turns with the parsing thread.
    return usableCores() > 1 ? MHLHashAhead::defaultThreads() : 0;
}

MHLRecordReadAhead::MHLRecordReadAhead(std::stop_token stop, unsigned threads, std::size_t maxFiles)
    : m_stop(std::move(stop))
    , m_maxFiles(maxFiles) {
    try {
        for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
        // Fewer readers, or none: what they do not start on stays the caller's.
    }
}

MHLRecordReadAhead::~MHLRecordReadAhead() {
    m_abandonAll = true;
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_work.notify_all();
    for (auto& thread : m_threads) thread.join();
}

void MHLRecordReadAhead::add(const std::filesystem::path& scope, const std::string& manifestName, std::size_t index,
                             const MHLFileEntry& entry) {
    if (m_threads.empty() || m_added >= m_maxFiles || m_stop.stop_requested()) return;
    if (!m_adding || m_adding->path != scope || m_adding->manifestName != manifestName) {
        const auto known = std::find_if(m_scopes.begin(), m_scopes.end(),
                                        [&](const Scope& held) { return held.path == scope; });
        // One manifest a scope.
        if (known != m_scopes.end()) return;
        m_adding = &m_scopes.emplace_back(Scope{scope, manifestName, {}});
    }
    auto& entries = m_adding->entries;
    // Entries come in order; one that does not stands for nothing here.
    if (index != entries.size()) return;
    std::uint32_t formats = 0;
    for (const auto& hash : entry.hashes) formats |= bitOf(hash.format);
    auto& held = entries.emplace_back();
    ++m_added;
    // Kept all the same, not handed over: the entries keep their places.
    if (!formats || !entry.size || *entry.size > largestFile) {
        held.state = State::givenUp;
        return;
    }
    auto* text = static_cast<char*>(m_pathText.allocate(entry.relativePath.size(), 1));
    std::copy(entry.relativePath.begin(), entry.relativePath.end(), text);
    held.relativePath = {text, entry.relativePath.size()};
    held.formats = formats;
    held.handedOver = true;
    m_pending.push_back({m_adding, &held});
    if (m_pending.size() >= filesPerHandOver) handOver();
}

void MHLRecordReadAhead::handOver() {
    if (m_pending.empty()) return;
    {
        std::lock_guard lock(m_mutex);
        m_queue.insert(m_queue.end(), m_pending.begin(), m_pending.end());
    }
    m_pending.clear();
    m_work.notify_one();
}

void MHLRecordReadAhead::doneAdding() {
    handOver();
    m_work.notify_all();
}

void MHLRecordReadAhead::waitForReaders() {
    doneAdding();
    std::unique_lock lock(m_mutex);
    if (m_threads.empty()) return;
    m_takerWaits = true;
    m_done.wait(lock, [&] { return m_queue.empty() && m_busyReaders == 0; });
    m_takerWaits = false;
}

std::optional<std::pair<std::string, int>> MHLRecordReadAhead::manifestOf(const std::filesystem::path& scope) const {
    for (std::size_t i = 0; i < m_scopes.size(); ++i)
        if (m_scopes[i].path == scope) return std::pair{m_scopes[i].manifestName, static_cast<int>(i)};
    return std::nullopt;
}

bool MHLRecordReadAhead::holds(int scope, std::size_t index) const {
    if (scope < 0 || static_cast<std::size_t>(scope) >= m_scopes.size()) return false;
    const auto& entries = m_scopes[static_cast<std::size_t>(scope)].entries;
    return index < entries.size() && entries[index].handedOver;
}

std::optional<MHLRecordReadAhead::Outcome> MHLRecordReadAhead::take(int scope, std::size_t index) {
    if (!holds(scope, index)) return std::nullopt;
    Entry& entry = m_scopes[static_cast<std::size_t>(scope)].entries[index];
    // Nearly always read by the time its turn comes: taken without waiting
    // for the lock the readers take for every few files.
    if (entry.state.load(std::memory_order_acquire) == State::read) {
        entry.state.store(State::taken, std::memory_order_relaxed);
        return std::move(entry.outcome);
    }
    std::unique_lock lock(m_mutex);
    switch (entry.state) {
    case State::queued:
        // Still waiting in the queue: the caller reads it now, and the
        // reader that comes to it passes it over.
        entry.state = State::taken;
        return std::nullopt;
    case State::reading:
        m_takerWaits = true;
        m_done.wait(lock, [&] { return entry.state != State::reading; });
        m_takerWaits = false;
        break;
    default:
        break;
    }
    if (entry.state != State::read) return std::nullopt;
    entry.state = State::taken;
    return std::move(entry.outcome);
}

void MHLRecordReadAhead::run() {
    // The parsing thread must keep its core: readers take what it leaves.
    // A drive of small files still gets several requests at once from them.
    errno = 0;
    if (const int nice = ::getpriority(PRIO_PROCESS, 0); errno == 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), std::min(nice + 10, 19));
    std::optional<MHLHashAhead::OpenFolder> folder;
    const Scope* folderScope = nullptr;
    std::vector<Queued> claimed;
    std::vector<Entry*> givenUp;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [&] { return m_ending || !m_queue.empty(); });
        if (m_ending) return;
        claimed.clear();
        while (!m_queue.empty() && claimed.size() < filesPerClaim) {
            const Queued next = m_queue.front();
            m_queue.pop_front();
            if (next.entry->state != State::queued) continue;
            next.entry->state = State::reading;
            claimed.push_back(next);
        }
        // More for the other readers.
        if (!m_queue.empty()) m_work.notify_one();
        ++m_busyReaders;
        lock.unlock();
        givenUp.clear();
        for (const auto& file : claimed) {
            std::optional<Outcome> outcome;
            if (!m_stop.stop_requested() && !m_abandonAll.load(std::memory_order_relaxed)) {
                if (folderScope != file.scope) {
                    folder.reset();
                    folder.emplace();
                    folderScope = file.scope;
                }
                try {
                    outcome = read(*file.scope, *file.entry, *folder);
                } catch (...) {
                    // Given up, or not readable here: read in its turn,
                    // which says why.
                    outcome.reset();
                }
            }
            if (!outcome) {
                givenUp.push_back(file.entry);
                continue;
            }
            // Handed over at once, without the lock: a taker that comes to
            // the file takes it without waiting for the rest of the claim.
            // The outcome first: a taker that sees `read` takes it at once.
            // A taker already waiting for it is woken below.
            file.entry->outcome = std::move(*outcome);
            file.entry->state.store(State::read, std::memory_order_release);
        }
        lock.lock();
        --m_busyReaders;
        for (auto* entry : givenUp) entry->state.store(State::givenUp, std::memory_order_release);
        if (m_takerWaits) m_done.notify_all();
    }
}

MHLRecordReadAhead::Outcome MHLRecordReadAhead::read(const Scope& scope, const Entry& entry,
                                                     MHLHashAhead::OpenFolder& folder) {
    const std::string_view path = entry.relativePath;
    const auto slash = path.rfind('/');
    const std::string_view folderPath = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (name.empty() || scopePathProblem(path) || !folder.open(scope.path, folderPath)) throw Abandoned{};
    // On the stack: a reader reads thousands of small files a second.
    std::array<MHLHashFormat, allMHLHashFormats.size()> formatList{};
    std::size_t formatCount = 0;
    for (const auto format : allMHLHashFormats)
        if (entry.formats & bitOf(format)) formatList[formatCount++] = format;
    const std::span<const MHLHashFormat> formats(formatList.data(), formatCount);
    Outcome outcome;
    const std::function<void(std::size_t)> count = [&](std::size_t bytes) {
        outcome.bytes += static_cast<std::int64_t>(bytes);
        if (m_abandonAll.load(std::memory_order_relaxed) || m_stop.stop_requested()) throw Abandoned{};
    };
    struct stat opened {};
    const auto openedAt = std::chrono::system_clock::now();
    outcome.digests = MHLMultiHasher::hashFileIn(folder.fd, folder.path, name, formats, MHLMultiHasher::chunkSize,
                                                 count, &opened);
    outcome.opened = FileIdentity::of(opened);
    outcome.unsettled = !outcome.opened.settledAt(openedAt);
    return outcome;
}

} // namespace reelkit
