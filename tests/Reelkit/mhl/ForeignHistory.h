#pragma once

// Histories written as another ASC MHL 2.0 tool writes them, from the
// standard and its published example: manifests with their creator,
// process, ignore patterns, root and folder hashes and references to
// nested histories, and the chain with every manifest's C4 id.

#include "mhl/MHLDirectoryHash.h"
#include "mhl/MHLMultiHasher.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace reelkit::test {

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string digest(const std::filesystem::path& file, MHLHashFormat format) {
    return MHLMultiHasher::hashFile(file, std::vector{format}).at(format);
}

/// One <hash> entry in the form the reference tool writes it.
inline std::string entry(const std::string& path, const std::string& checksums, const std::string& previous = "") {
    return "    <hash>\n      <path size=\"1\" lastmodificationdate=\"2024-05-01T12:00:00+00:00\">" + path +
           "</path>\n" + checksums + (previous.empty() ? "" : "      <previousPath>" + previous + "</previousPath>\n") +
           "    </hash>\n";
}

inline std::string checksum(MHLHashFormat format, const std::string& value, const std::string& action) {
    return fmt::format("      <{0} action=\"{1}\" hashdate=\"2024-05-01T12:00:00+00:00\">{2}</{0}>\n",
                       toString(format), action, value);
}

/// A history folder written generation by generation as the reference
/// tool writes it: each manifest, then the whole chain with every
/// manifest's C4 id.
struct ForeignHistory {
    std::filesystem::path scope;
    std::vector<std::pair<std::string, std::string>> chain;  // name, c4
    /// Written after the three usual ignore patterns.
    std::vector<std::string> extraPatterns;

    std::filesystem::path add(int number, const std::string& hashes, const std::string& tail = "",
                              const std::string& rootHash = "") {
        const auto name = fmt::format("{:04}_{}_2024-05-01_12000{}Z.mhl", number, scope.filename().string(), number);
        const auto path = scope / "ascmhl" / name;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
                        "  <creatorinfo>\n"
                        "    <creationdate>2024-05-01T12:00:00+00:00</creationdate>\n"
                        "    <hostname>lab.local</hostname>\n"
                        "    <tool version=\"1.0\">ascmhl.py</tool>\n"
                        "  </creatorinfo>\n"
                        "  <processinfo>\n"
                        "    <process>in-place</process>\n" +
                            rootHash +
                            "    <ignore>\n"
                            "      <pattern>.DS_Store</pattern>\n"
                            "      <pattern>ascmhl</pattern>\n"
                            "      <pattern>ascmhl/</pattern>\n" +
                            extra() +
                            "    </ignore>\n"
                            "  </processinfo>\n"
                            "  <hashes>\n" +
                            hashes + "  </hashes>\n" + tail + "</hashlist>\n");
        chain.emplace_back(name, digest(path, MHLHashFormat::c4));
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n";
        for (std::size_t i = 0; i < chain.size(); ++i)
            text += fmt::format("  <hashlist sequencenr=\"{}\">\n    <path>{}</path>\n    <c4>{}</c4>\n  </hashlist>\n",
                                i + 1, chain[i].first, chain[i].second);
        writeFile(scope / "ascmhl" / "ascmhl_chain.xml", text + "</ascmhldirectory>\n");
        return path;
    }

private:
    std::string extra() const {
        std::string lines;
        for (const auto& pattern : extraPatterns) lines += "      <pattern>" + pattern + "</pattern>\n";
        return lines;
    }
};

/// The hashes of one folder in xxh64 as the standard defines them.
inline MHLDirectoryHash::DirectoryHashes folderHashes(const std::filesystem::path& folder) {
    MHLDirectoryHash::DirectoryTable below;
    return MHLDirectoryHash::hashDirectory(folder, "", folder, {MHLHashFormat::xxh64},
                                           {".DS_Store", "ascmhl", "ascmhl/"}, {}, below)
        .at(MHLHashFormat::xxh64);
}

inline std::string dated(const std::string& value) {
    return "<xxh64 hashdate=\"2024-05-01T12:00:00+00:00\">" + value + "</xxh64>";
}

/// Seals folders as the reference tool does: sealing a folder writes a new
/// generation first into every history nested in it (each in turn into its
/// own nested ones) and references those new generations; every folder
/// gets its content and structure hashes, the scope its root hashes. Only
/// undamaged folders are sealed with it (the reference tool refuses the
/// others).
class ReferenceTool {
public:
    std::filesystem::path seal(const std::filesystem::path& scope) {
        return sealScope(scope).first;
    }

    ForeignHistory& history(const std::filesystem::path& scope) { return m_histories.at(scope); }

private:
    /// The new manifest and its C4 id.
    std::pair<std::filesystem::path, std::string> sealScope(const std::filesystem::path& scope) {
        auto& history = m_histories.try_emplace(scope, ForeignHistory{scope}).first->second;
        auto& recorded = m_recorded[scope];
        // The histories directly inside this one.
        std::vector<std::filesystem::path> children;
        for (const auto& [other, unused] : m_histories)
            if (isBelow(other, scope) &&
                std::none_of(m_histories.begin(), m_histories.end(), [&](const auto& between) {
                    return isBelow(between.first, scope) && isBelow(other, between.first);
                }))
                children.push_back(other);
        std::string references;
        for (const auto& child : children) {
            const auto [manifest, c4] = sealScope(child);
            references += "    <hashlistreference>\n      <path>" +
                          std::filesystem::relative(manifest, scope).generic_string() +
                          "</path>\n      <c4>" + c4 + "</c4>\n    </hashlistreference>\n";
        }
        std::string hashes;
        walk(scope, scope, children, recorded, hashes);
        const auto root = folderHashes(scope);
        const auto path = history.add(
            static_cast<int>(history.chain.size()) + 1, hashes,
            references.empty() ? "" : "  <references>\n" + references + "  </references>\n",
            "    <roothash>\n      <content>" + dated(root.content) +
                "</content>\n      <structure>" + dated(root.structure) +
                "</structure>\n    </roothash>\n");
        return {path, history.chain.back().second};
    }

    static bool isBelow(const std::filesystem::path& inner, const std::filesystem::path& outer) {
        const auto a = inner.string(), b = outer.string() + "/";
        return a.size() > b.size() && a.compare(0, b.size(), b) == 0;
    }

    void walk(const std::filesystem::path& scope, const std::filesystem::path& folder,
              const std::vector<std::filesystem::path>& children,
              std::map<std::string, std::string>& recorded, std::string& hashes) {
        std::vector<std::filesystem::path> entries;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            entries.push_back(entry.path());
        std::sort(entries.begin(), entries.end());
        for (const auto& item : entries) {
            const auto relative = std::filesystem::relative(item, scope).generic_string();
            if (item.filename() == "ascmhl" || item.filename() == ".DS_Store") continue;
            if (std::filesystem::is_directory(item)) {
                // A nested history's folder is listed here; its content there.
                if (std::find(children.begin(), children.end(), item) == children.end())
                    walk(scope, item, children, recorded, hashes);
                const auto own = folderHashes(item);
                hashes += "    <directoryhash>\n      <path "
                          "lastmodificationdate=\"2024-05-01T12:00:00+00:00\">" +
                          relative + "</path>\n      <content>" + dated(own.content) +
                          "</content>\n      <structure>" + dated(own.structure) +
                          "</structure>\n    </directoryhash>\n";
                continue;
            }
            const auto value = digest(item, MHLHashFormat::xxh64);
            const auto earlier = recorded.find(relative);
            const char* action = earlier == recorded.end() ? "original" : "verified";
            if (earlier != recorded.end() && earlier->second != value)
                throw std::logic_error("the reference tool refuses: hash mismatch for " + relative);
            recorded.emplace(relative, value);
            hashes += entry(relative, checksum(MHLHashFormat::xxh64, value, action));
        }
    }

    std::map<std::filesystem::path, ForeignHistory> m_histories;
    std::map<std::filesystem::path, std::map<std::string, std::string>> m_recorded;
};

} // namespace reelkit::test
