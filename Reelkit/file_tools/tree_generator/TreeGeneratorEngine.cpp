#include "file_tools/tree_generator/TreeGeneratorEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <utility>

#include "core/ByteSize.h"

namespace reelkit {

namespace {

using FolderID = std::pair<dev_t, ino_t>;

const char* const kBranch = "\u251C\u2500\u2500 ";
const char* const kLastBranch = "\u2514\u2500\u2500 ";
const char* const kBar = "\u2502   ";
const char* const kBlank = "    ";

bool treeHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

std::vector<std::string> sortedNames(std::vector<std::string> names) {
    // Byte order of UTF-8 is code-point order: upper case before lower case.
    std::sort(names.begin(), names.end());
    return names;
}

// Lines go out in blocks. The first failure to write is kept and ends all
// writing: a listing with a hole in it (a full disk) must not pass for a
// complete one.
class IndexWriter {
public:
    explicit IndexWriter(int fd) : m_fd(fd) {}
    ~IndexWriter() {
        if (m_fd >= 0) ::close(m_fd);
    }
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;

    void line(std::string_view text) {
        if (m_error) return;
        m_buffer.append(text);
        m_buffer.push_back('\n');
        if (m_buffer.size() >= (1u << 16)) flush();
    }
    /// Writes what is pending; the errno of the first failure so far, else 0.
    int flush() {
        std::size_t done = 0;
        while (!m_error && done < m_buffer.size()) {
            const ssize_t written = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
            if (written < 0) {
                if (errno == EINTR) continue;
                m_error = errno;
            } else {
                done += static_cast<std::size_t>(written);
            }
        }
        m_buffer.clear();
        return m_error;
    }
    bool failed() const { return m_error != 0; }
    /// Flushes, syncs and closes the file; the errno of the first failure
    /// of any of it, else 0. A network file system may report a lost write
    /// only here.
    int finish() {
        flush();
        if (!m_error && ::fsync(m_fd) != 0 && errno != EINVAL) m_error = errno;
        if (::close(m_fd) != 0 && !m_error && errno != EINTR) m_error = errno;
        m_fd = -1;
        return m_error;
    }

private:
    int m_fd;
    int m_error = 0;
    std::string m_buffer;
};

// What one read of a folder found: its entries, sorted, with their own
// properties, and the folders below it read the same way. The tree is read
// once, each folder listed once and each entry's properties read once (a
// link's target once more, when the listing reaches it), and the sizes and
// the listing both come from that read.
struct FolderRead {
    struct Entry {
        std::int64_t size = 0; ///< own size (a link's own, not its target's)
        std::uint32_t nameOffset = 0;
        std::uint32_t nameLength = 0;
        std::uint32_t folder = 0; ///< index of the folder's read + 1; 0 for anything else
        int error = 0;            ///< errno of reading its properties; 0 when read
        FileKind kind = FileKind::other;
    };
    FolderID id{};
    std::error_code listError;
    std::string names; ///< every entry's name, end to end
    std::vector<Entry> entries;
    std::int64_t size = 0;
    /// False when a stop request cut the read short: the entries and the
    /// size are a part only.
    bool complete = true;

    std::string_view name(const Entry& entry) const {
        return {names.data() + entry.nameOffset, entry.nameLength};
    }
};

class TreeRead {
public:
    /// With `keepEntries` off only sizes are kept (a folder's measurement).
    TreeRead(bool skipHidden, bool keepEntries, std::stop_token stop, const FileSystemAccess& fs)
        : m_skipHidden(skipHidden)
        , m_keepEntries(keepEntries)
        , m_stop(std::move(stop))
        , m_fs(fs) {}

    /// The read of the folder at `path` whose properties are `status`, made
    /// when first asked for; the same folder met again (through a link) is
    /// not read twice.
    const FolderRead& of(const std::filesystem::path& path, const FileStatus& status) {
        const FolderID id{status.device, status.inode};
        if (auto found = m_byID.find(id); found != m_byID.end()) return m_folders[found->second];
        return m_folders[read(path, id, true)];
    }
    const FolderRead& folder(const FolderRead::Entry& entry) const {
        return m_folders[entry.folder - 1];
    }

private:
    std::uint32_t read(const std::filesystem::path& path, const FolderID& id, bool followAtFolder) {
        const auto index = static_cast<std::uint32_t>(m_folders.size());
        m_folders.emplace_back().id = id;
        // Known from the start: a folder mounted inside itself is met again
        // while it is being read, and taken as it stands then.
        m_byID.emplace(id, index);
        std::vector<std::string> names;
        std::int64_t sum = 0;
        std::vector<FolderRead::Entry> entries;
        std::string blob;
        bool complete = true;
        std::error_code listError = m_fs.listDirectory(path, followAtFolder, names);
        if (!listError) {
            if (m_keepEntries) names = sortedNames(std::move(names));
            entries.reserve(names.size());
            for (const auto& name : names) {
                if (m_stop.stop_requested()) {
                    complete = false;
                    break;
                }
                if (m_skipHidden && treeHidden(name)) continue;
                const auto child = path / name;
                FolderRead::Entry entry;
                FileStatus status;
                if (const std::error_code error = m_fs.status(child, false, status)) {
                    entry.error = error.value() ? error.value() : EIO;
                } else {
                    entry.kind = status.kind;
                    entry.size = status.size;
                    if (status.kind == FileKind::regular) {
                        sum += status.size;
                    } else if (status.kind == FileKind::directory) {
                        const FolderID childID{status.device, status.inode};
                        std::uint32_t childIndex;
                        if (auto found = m_byID.find(childID); found != m_byID.end())
                            childIndex = found->second;
                        else
                            childIndex = read(child, childID, false);
                        sum += m_folders[childIndex].size;
                        entry.folder = childIndex + 1;
                    }
                }
                if (m_keepEntries) {
                    entry.nameOffset = static_cast<std::uint32_t>(blob.size());
                    entry.nameLength = static_cast<std::uint32_t>(name.size());
                    blob += name;
                    entries.push_back(entry);
                }
            }
        }
        FolderRead& done = m_folders[index];
        done.listError = listError;
        done.names = std::move(blob);
        done.entries = std::move(entries);
        done.size = sum;
        done.complete = complete;
        // A folder cut short by a stop request is not taken for the whole.
        if (m_stop.stop_requested()) m_byID.erase(id);
        return index;
    }

    bool m_skipHidden;
    bool m_keepEntries;
    std::stop_token m_stop;
    const FileSystemAccess& m_fs;
    std::deque<FolderRead> m_folders;
    std::map<FolderID, std::uint32_t> m_byID;
};

struct Listing {
    const TreeGeneratorEngine::Options& options;
    const FileSystemAccess& fs;
    std::stop_token stop;
    TreeRead& tree;
    IndexWriter& out;
    // Folders on the way down: a link back to one of them is listed but not
    // entered, or a link to an ancestor would recurse until the path limit.
    std::set<FolderID> onPath;
    std::string line;

    bool writeChildren(const std::filesystem::path& path, const FolderRead& folder,
                       const std::string& prefix) {
        if (folder.listError) {
            out.line(prefix + "[Error accessing directory: " + folder.listError.message() + "]");
            return true;
        }
        // The last entry that is listed gets the closing connector.
        std::size_t last = folder.entries.size();
        for (std::size_t index = folder.entries.size(); index-- > 0;) {
            if (folder.name(folder.entries[index]) != options.excludedName) {
                last = index;
                break;
            }
        }
        for (std::size_t index = 0; index < folder.entries.size(); ++index) {
            const auto& entry = folder.entries[index];
            const std::string_view name = folder.name(entry);
            if (name == options.excludedName) continue;
            // After a failed write the rest of the walk would be wasted.
            if (stop.stop_requested() || out.failed()) return false;
            const bool isLast = index == last;
            line.assign(prefix).append(isLast ? kLastBranch : kBranch).append(name);
            if (entry.error) {
                // A dangling link or an item gone meanwhile is missing; one
                // that is there but cannot be read is not.
                const bool missing = entry.error == ENOENT || entry.error == ENOTDIR;
                out.line(line.append(missing ? " [missing]" : " [access denied]"));
                continue;
            }
            const FolderRead* content = entry.folder ? &tree.folder(entry) : nullptr;
            std::filesystem::path child;
            if (entry.kind == FileKind::symlink) {
                // A link is listed as what it leads to: a folder with its
                // content, anything else with the link's own size.
                child = path / name;
                FileStatus target;
                if (fs.status(child, true, target)) {
                    out.line(line.append(" [missing]"));
                    continue;
                }
                if (target.kind == FileKind::directory) content = &tree.of(child, target);
            } else if (content) {
                child = path / name;
            }
            if (!content) {
                out.line(line.append(" [").append(ByteSize::format(entry.size)).append("]"));
                continue;
            }
            out.line(line.append(" [").append(ByteSize::format(content->size)).append("]"));
            if (!onPath.insert(content->id).second) continue;
            const bool finished = writeChildren(child, *content, prefix + (isLast ? kBlank : kBar));
            onPath.erase(content->id);
            if (!finished) return false;
        }
        // A folder whose read a stop cut short must not end the listing as
        // if it were whole, even when none of its entries was read.
        return folder.complete;
    }
};

std::string rootName(const std::filesystem::path& root) {
    std::string text = root.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const auto slash = text.rfind('/');
    std::string name = slash == std::string::npos || text == "/" ? text : text.substr(slash + 1);
    return name.empty() ? root.string() : name;
}

} // namespace

std::int64_t TreeGeneratorEngine::generate(const std::filesystem::path& root, const std::filesystem::path& output,
                                           const Options& options, std::stop_token stop,
                                           const FileSystemAccess& fileSystem) {
    std::error_code existsError;
    if (!std::filesystem::exists(std::filesystem::symlink_status(root, existsError)))
        throw TreeGeneratorError(TreeGeneratorError::Kind::directoryMissing,
                                 "Directory doesn't exist: " + root.string());
    // A link planted at the index's name is refused rather than followed.
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw TreeGeneratorError(TreeGeneratorError::Kind::cannotOpenOutput,
                                 "Cannot open output file for writing: " + output.string());
    IndexWriter out(fd);
    // Nothing of a listing that could not be written in full is left behind.
    const auto failed = [&output](int error) {
        ::unlink(output.c_str());
        return TreeGeneratorError(TreeGeneratorError::Kind::writeFailed,
                                  "Cannot write " + output.string() + ": " + std::strerror(error));
    };

    TreeRead tree(options.skipHidden, true, stop, fileSystem);
    FileStatus rootStatus;
    if (fileSystem.status(root, true, rootStatus)) rootStatus = {};
    // A root that is no folder reads as one that cannot be listed.
    const FolderRead& rootRead = tree.of(root, rootStatus);
    const std::int64_t total = rootRead.size;

    out.line(rootName(root) + " [" + ByteSize::format(total) + "]");
    if (const int failure = out.flush()) {
        out.finish();
        throw failed(failure);
    }

    Listing listing{options, fileSystem, stop, tree, out, {}, {}};
    listing.onPath.insert(rootRead.id);
    const bool finished = listing.writeChildren(root, rootRead, "");
    if (!finished && !out.failed()) out.line("[CANCELLED \u2014 TREE INCOMPLETE]");
    if (const int failure = out.finish()) throw failed(failure);
    if (!finished)
        throw TreeGeneratorError(TreeGeneratorError::Kind::cancelled, "Tree generation cancelled.");
    return total;
}

std::int64_t TreeGeneratorEngine::directorySize(const std::filesystem::path& folder, bool skipHidden,
                                                std::stop_token stop, const FileSystemAccess& fileSystem) {
    FileStatus status;
    if (fileSystem.status(folder, true, status) || status.kind != FileKind::directory) return 0;
    return TreeRead(skipHidden, false, std::move(stop), fileSystem).of(folder, status).size;
}

std::string TreeGeneratorEngine::listingErrorLine(const std::filesystem::path& folder) {
    return "Error listing directory: " + folder.string();
}

std::vector<std::string> TreeGeneratorEngine::shallowList(const std::filesystem::path& folder, bool skipHidden,
                                                          const FileSystemAccess& fileSystem) {
    std::vector<std::string> names;
    if (fileSystem.listDirectory(folder, true, names)) return {listingErrorLine(folder)};
    std::vector<std::string> lines;
    for (const auto& name : sortedNames(std::move(names))) {
        if (skipHidden && treeHidden(name)) continue;
        FileStatus status;
        if (fileSystem.status(folder / name, true, status)) continue;
        if (status.kind == FileKind::directory) {
            lines.push_back("  [DIR] " + name);
        } else {
            lines.push_back("  [FILE] " + name + " (" + ByteSize::format(status.size) + ")");
        }
    }
    return lines;
}

} // namespace reelkit
