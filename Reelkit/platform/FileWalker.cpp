/*
 * Walks a folder tree depth-first and reports its entries to callbacks. A walk reads the root's
 * status and recurses folder by folder: list the names, put them in order if asked, then build,
 * classify and report each entry before entering it if it is a folder. File-system calls go
 * through an access object, whose system version lists with readdir and reads properties with stat
 * records. One state object is shared by all levels of the recursion and carries the options, the
 * stop token and, when links are followed, the chain of open folders that cuts cycles.
 */
#include "platform/FileWalker.h"

#include "platform/FileOps.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace reelkit {
namespace {

class PosixFileSystem final : public FileSystemAccess {
public:
    std::error_code listDirectory(const std::filesystem::path& directory, bool followLinks,
                                  std::vector<std::string>& names) const override {
        names.clear();
        return list(directory, followLinks,
                    [&](std::string_view name, unsigned char) { names.emplace_back(name); });
    }

    // A kind left empty (DT_UNKNOWN) makes the walk read that entry's status, while DT_FIFO,
    // DT_SOCK and the device types become `other` without a further call.
    std::error_code listDirectoryKinds(const std::filesystem::path& directory, bool followLinks,
                                       std::vector<ListedName>& entries) const override {
        entries.clear();
        return list(directory, followLinks, [&](std::string_view name, unsigned char type) {
            std::optional<FileKind> kind;
            switch (type) {
            case DT_DIR:
                kind = FileKind::directory;
                break;
            case DT_REG:
                kind = FileKind::regular;
                break;
            case DT_LNK:
                kind = FileKind::symlink;
                break;
            case DT_UNKNOWN:
                break; // file systems that do not say
            default:
                kind = FileKind::other;
                break;
            }
            entries.push_back({std::string(name), kind});
        });
    }

private:
    // Shared by both listings. `each` gets a view into the dirent, which the next readdir may
    // overwrite, so it must copy the name. When reading fails midway, the names already passed on
    // stay with the caller beside the error.
    template <typename Each>
    static std::error_code list(const std::filesystem::path& directory, bool followLinks,
                                Each each) {
        int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        if (!followLinks) flags |= O_NOFOLLOW;
        // Folders deeper than a path can name are opened through the
        // folders on their way.
        const int fd = openAnyLength(directory, flags);
        if (fd < 0) return {errno, std::system_category()};
        DIR* dir = ::fdopendir(fd);
        // Once fdopendir succeeds the stream owns the descriptor and closedir closes it; only on
        // failure is it closed here, with errno saved first because close may change it.
        if (!dir) {
            const int error = errno;
            ::close(fd);
            return {error, std::system_category()};
        }
        std::error_code result;
        for (;;) {
            // readdir returns null both at the end and on failure and leaves errno alone at the
            // end, so errno must be zero before each call to tell the two apart.
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0) result = {errno, std::system_category()};
                break;
            }
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            each(name, entry->d_type);
        }
        ::closedir(dir);
        return result;
    }

public:
    std::error_code status(const std::filesystem::path& path, bool followLinks,
                           FileStatus& out) const override {
        struct stat st {};
        // On failure `out` keeps what it held before.
        if (statAnyLength(path, st, followLinks) != 0) return {errno, std::system_category()};
        out = fileStatusOf(st);
        return {};
    }
};

// An inode number is unique only within its device, so two folders are the same only when both
// fields match.
struct DirectoryIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const DirectoryIdentity&) const = default;
};

// Apart from the stop token and the ancestors it holds references, so it may not outlive the call
// of walk() that builds it.
struct WalkState {
    const FileWalkOptions& options;
    const FileSystemAccess& fs;
    const FileWalker::Callbacks& callbacks;
    std::stop_token stop;
    std::vector<DirectoryIdentity> ancestors;  // folders on the way down (links followed only)
};

/// A name's place in its listing, with its first eight bytes read as a
/// number: names hold no zero byte, so a short one's filling sorts it
/// first, as comparing the texts does.
struct NamePlace {
    std::uint64_t head;
    std::size_t index;
};

// The first byte lands highest, so comparing numbers compares bytes from the left: "AB" gives
// 0x4142000000000000. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended,
// and matches the order of std::string::compare.
std::uint64_t headOf(const std::string& name) {
    std::uint64_t head = 0;
    for (std::size_t b = 0; b < 8; ++b)
        head = head << 8 | (b < name.size() ? static_cast<unsigned char>(name[b]) : 0u);
    return head;
}

/// Orders `places` by their names' bytes, equal names (which a listing
/// should not hold) in their listed order. The heads order nearly every
/// pair without a look at the texts; a card's names share their first
/// bytes, so the heads are sorted a byte at a time, and only the bytes
/// that differ cost a pass.
void sortByName(std::vector<NamePlace>& places, const std::vector<ListedName>& names) {
    const auto byText = [&](const NamePlace& a, const NamePlace& b) {
        const int order = names[a.index].name.compare(names[b.index].name);
        return order != 0 ? order < 0 : a.index < b.index;
    };
    // Few places are sorted by comparison, which spares the eight tables of 256 counters and the
    // second vector. It also means that `places` is not empty further down, where front() is read.
    if (places.size() < 64) {
        std::sort(places.begin(), places.end(), [&](const NamePlace& a, const NamePlace& b) {
            return a.head != b.head ? a.head < b.head : byText(a, b);
        });
        return;
    }
    // Stable, lowest byte first: places of equal heads stay in listed order.
    std::array<std::array<std::size_t, 256>, 8> counts{};
    // All eight histograms can be taken in one reading, since the later passes only move places
    // about and never change how often a byte value occurs.
    for (const auto& place : places)
        for (std::size_t byte = 0; byte < 8; ++byte) ++counts[byte][(place.head >> (8 * byte)) & 0xff];
    std::vector<NamePlace> other(places.size());
    for (std::size_t byte = 0; byte < 8; ++byte) {
        auto& start = counts[byte];
        const auto digit = [&](const NamePlace& place) { return (place.head >> (8 * byte)) & 0xff; };
        if (start[digit(places.front())] == places.size()) continue;  // a byte all share
        std::size_t sum = 0;
        // Turns counts into start positions: exchange stores the sum so far and hands back the old
        // count to add. Counts 2, 0, 3 become starts 0, 2, 2, and the sum ends at 5.
        for (auto& count : start) sum += std::exchange(count, sum);
        // Reading in the present order and filling each bucket upwards keeps the pass stable;
        // without that, the order made by the lower bytes would be lost.
        for (const auto& place : places) other[start[digit(place)]++] = place;
        places.swap(other);
    }
    // Names alike in their first eight bytes, by their texts.
    for (auto first = places.begin(); first != places.end();) {
        // "A001_C002.mov" and "A001_C001.mov" share the head "A001_C00", so they form one run here
        // and their texts decide. Runs lie side by side because the heads are already sorted.
        const auto last = std::find_if(first + 1, places.end(),
                                       [&](const NamePlace& place) { return place.head != first->head; });
        if (last - first > 1) std::sort(first, last, byText);
        first = last;
    }
}

// Lists one folder and visits its entries, calling itself for each folder it enters. `directory`
// is the parent level's reused entry; it stays unchanged meanwhile, as this level fills an entry
// of its own.
WalkOutcome walkDirectory(WalkState& state, const FileWalkEntry& directory) {
    // A link at the root is opened whatever the options say. Below it, a folder replaced by a link
    // after its kind was read is refused when links are not followed.
    const bool followLinks = state.options.followLinks || directory.depth == 0;
    // Following links needs the target's kind, device and inode, which a listing does not give, so
    // followLinks overrides kindsOnly.
    const bool kindsOnly = state.options.kindsOnly && !state.options.followLinks;
    std::vector<ListedName> names;
    std::error_code listError;
    if (kindsOnly) {
        listError = state.fs.listDirectoryKinds(directory.path, followLinks, names);
    } else {
        std::vector<std::string> plain;
        listError = state.fs.listDirectory(directory.path, followLinks, plain);
        names.reserve(plain.size());
        for (auto& name : plain)
            names.push_back({std::move(name), std::nullopt});
    }
    if (listError) {
        // Names read before the failure are dropped, so a partly read folder counts as empty;
        // unless the callback stops the walk, the loop below does nothing and onDirectoryDone
        // still follows.
        names.clear();
        if (state.callbacks.onListError &&
            state.callbacks.onListError(directory, listError) == WalkAction::stop)
            return WalkOutcome::stopped;
    }
    // The names are put in order through their places: moving the texts
    // themselves costs more, a folder of a card holding thousands.
    std::vector<NamePlace> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = {headOf(names[i].name), i};
    if (state.options.sortByName) sortByName(order, names);

    // One entry for the whole folder: its texts keep their room from one
    // name to the next.
    FileWalkEntry entry;
    entry.depth = directory.depth + 1;
    for (const auto& [head, index] : order) {
        if (state.stop.stop_requested()) return WalkOutcome::cancelled;
        auto& [name, listedKind] = names[index];
        if (directory.relativePath.empty()) {
            entry.relativePath.assign(name);
        } else {
            entry.relativePath.assign(directory.relativePath);
            entry.relativePath.append(1, '/').append(name);
        }
        // Each index occurs once in `order`, so the text can be moved out. The relative path had
        // to be built first, as it reads the same text.
        entry.name = std::move(name);
        entry.status.reset();
        entry.error.clear();
        entry.cycle = false;

        const bool kindListed = kindsOnly && listedKind;
        // The path is needed to read the status when the kind is unknown, and to list the folder
        // when it is entered, so both cases get one even with filePaths off.
        if (!kindListed || state.options.filePaths || *listedKind == FileKind::directory)
            entry.path = directory.path / entry.name;
        else
            entry.path.clear();

        FileStatus status;
        std::error_code error;
        if (kindListed)
            status.kind = *listedKind;
        else
            error = state.fs.status(entry.path, false, status);
        if (!error && status.kind == FileKind::symlink && state.options.followLinks) {
            FileStatus target;
            // A dangling link stays a link.
            if (!state.fs.status(entry.path, true, target)) status = target;
        }
        if (error)
            entry.error = error;
        else
            entry.status = status;

        const bool isDirectory = entry.isDirectory();
        if (isDirectory && state.options.followLinks) {
            // Links are followed here, so the status was read in full and device and inode are
            // real, not the zeros of a listed kind. The check comes before onEntry so that the
            // callback sees `cycle`.
            const DirectoryIdentity id{status.device, status.inode};
            entry.cycle = std::find(state.ancestors.begin(), state.ancestors.end(), id) !=
                          state.ancestors.end();
        }

        const WalkAction action = state.callbacks.onEntry(entry);
        if (action == WalkAction::stop) return WalkOutcome::stopped;
        if (!isDirectory || entry.cycle || action == WalkAction::skipDescendants) continue;

        // The chain holds only folders now open, not all those visited: a folder reached through
        // two separate links is walked twice, and only one inside itself is a cycle.
        if (state.options.followLinks) state.ancestors.push_back({status.device, status.inode});
        const WalkOutcome inner = walkDirectory(state, entry);
        if (state.options.followLinks) state.ancestors.pop_back();
        // A stop or cancellation passes straight up, so the folders still open get no
        // onDirectoryDone.
        if (inner != WalkOutcome::completed) return inner;
    }
    if (state.callbacks.onDirectoryDone) state.callbacks.onDirectoryDone(directory);
    return WalkOutcome::completed;
}

} // namespace

FileStatus fileStatusOf(const struct stat& record) {
    FileStatus status;
    if (S_ISDIR(record.st_mode))
        status.kind = FileKind::directory;
    else if (S_ISREG(record.st_mode))
        status.kind = FileKind::regular;
    else if (S_ISLNK(record.st_mode))
        status.kind = FileKind::symlink;
    else
        status.kind = FileKind::other;
    status.size = static_cast<std::int64_t>(record.st_size);
    status.modifiedSeconds = static_cast<std::int64_t>(record.st_mtim.tv_sec);
    status.modifiedNanoseconds = static_cast<std::int64_t>(record.st_mtim.tv_nsec);
    status.changedSeconds = static_cast<std::int64_t>(record.st_ctim.tv_sec);
    status.changedNanoseconds = static_cast<std::int64_t>(record.st_ctim.tv_nsec);
    status.device = record.st_dev;
    status.inode = record.st_ino;
    return status;
}

// Fallback for an access that implements only listDirectory: every kind stays empty, so the walk
// reads each status. Names delivered along with an error are passed on too.
std::error_code FileSystemAccess::listDirectoryKinds(const std::filesystem::path& directory,
                                                     bool followLinks,
                                                     std::vector<ListedName>& entries) const {
    std::vector<std::string> names;
    const auto error = listDirectory(directory, followLinks, names);
    entries.clear();
    entries.reserve(names.size());
    for (auto& name : names)
        entries.push_back({std::move(name), std::nullopt});
    return error;
}

std::error_code FileSystemAccess::probeRead(const std::filesystem::path& path) const {
    // Non-blocking so that a FIFO swapped in for a file cannot hang the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {errno, std::generic_category()};
    char byte = 0;
    ssize_t got = 0;
    do {
        // Reading at offset 0 returns 0 for an empty file, which counts as success. A FIFO cannot
        // be read at an offset, so it ends in an error.
        got = ::pread(fd, &byte, 1, 0);
    } while (got < 0 && errno == EINTR);
    // errno is kept before close can change it.
    const int readError = got < 0 ? errno : 0;
    ::close(fd);
    if (readError != 0) return {readError, std::generic_category()};
    return {};
}

const FileSystemAccess& systemFileSystem() {
    static const PosixFileSystem instance;
    return instance;
}

// The file system is kept by reference and must outlive the walker.
FileWalker::FileWalker(FileWalkOptions options, const FileSystemAccess& fileSystem)
    : m_options(options), m_fs(fileSystem) {}

WalkOutcome FileWalker::walk(const std::filesystem::path& root, const Callbacks& callbacks,
                             std::stop_token stop) const {
    WalkState state{m_options, m_fs, callbacks, std::move(stop), {}};
    FileWalkEntry top;
    top.path = root;
    FileStatus status;
    // The root is the caller's choice: a link there is always followed.
    if (const auto error = m_fs.status(root, true, status))
        top.error = error;
    else
        top.status = status;
    // With the root in the chain, a link further down that leads back to it is reported as a cycle
    // at once, not walked a second time.
    if (m_options.followLinks && top.status) state.ancestors.push_back({status.device, status.inode});
    return walkDirectory(state, top);
}

} // namespace reelkit
