#pragma once

#include "platform/FileTrash.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace reelkit::test {

/// A trash that removes items into a folder of its own, and fails the
/// chosen names with a given description, leaving them in place.
class FakeTrash final : public FileTrash {
public:
    explicit FakeTrash(std::filesystem::path bin) : m_bin(std::move(bin)) {
        std::filesystem::create_directories(m_bin);
    }
    std::map<std::string, std::string> failures;  // file name -> description
    std::vector<std::filesystem::path> moved;

    std::string moveToTrash(const std::filesystem::path& item) override {
        if (auto it = failures.find(item.filename().string()); it != failures.end())
            return it->second;
        std::filesystem::rename(item, m_bin / std::to_string(moved.size()));
        moved.push_back(item);
        return {};
    }
    bool isTrashFolder(const std::filesystem::path& folder) const override {
        return isVolumeTrashName(folder.filename().string()) || folder == m_bin;
    }

private:
    std::filesystem::path m_bin;
};

/// Whether the trash-cli tools are installed.
inline bool haveTrashList() {
    return std::system("command -v trash-list >/dev/null 2>&1") == 0;
}

/// The original paths trash-list reports for the home trash below `dataHome`
/// (its lines read "date time path"), restricted to paths below `within`.
inline std::set<std::string> trashListed(const std::filesystem::path& dataHome,
                                         const std::filesystem::path& within) {
    const std::string command = "XDG_DATA_HOME='" + dataHome.string() + "' HOME='" +
                                dataHome.parent_path().string() + "' trash-list 2>/dev/null";
    std::set<std::string> paths;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return paths;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (line.size() > 20 && line.compare(20, within.string().size(), within.string()) == 0)
            paths.insert(line.substr(20));
    }
    ::pclose(pipe);
    return paths;
}

} // namespace reelkit::test
