#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace reelkit {

/// One entry met by walkTree().
struct TreeItem {
    std::string path;
    std::string_view name;
    bool isDirectory = false;
};

/// Visits every entry beneath `root` (not `root` itself), depth first, the
/// entries of each folder in name order. Links are reported but never
/// followed; a folder that cannot be read is skipped and the walk goes on.
/// `visit` returns false to leave a directory's contents out.
void walkTree(const std::string& root, const std::function<bool(const TreeItem&)>& visit);

} // namespace reelkit
