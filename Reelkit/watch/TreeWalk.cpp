#include "watch/TreeWalk.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace reelkit {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

void walkFolder(const std::string& folder, const std::function<bool(const TreeItem&)>& visit,
                bool followLink) {
    std::vector<std::pair<std::string, bool>> entries;
    {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
        if (fd < 0) return;
        std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
        if (!dir) {
            ::close(fd);
            return;
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            bool isDirectory = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat info {};
                isDirectory = ::fstatat(::dirfd(dir.get()), entry->d_name, &info,
                                        AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISDIR(info.st_mode);
            }
            entries.emplace_back(std::string(name), isDirectory);
        }
    }
    std::sort(entries.begin(), entries.end());
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    for (const auto& [name, isDirectory] : entries) {
        TreeItem item{prefix + name, {}, isDirectory};
        item.name = std::string_view(item.path).substr(prefix.size());
        if (visit(item) && isDirectory) walkFolder(item.path, visit, false);
    }
}

} // namespace

void walkTree(const std::string& root, const std::function<bool(const TreeItem&)>& visit) {
    walkFolder(root, visit, true);
}

} // namespace reelkit
