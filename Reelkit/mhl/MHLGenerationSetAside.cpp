#include "mhl/MHLGenerationSetAside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "mhl/MHLMultiHasher.h"
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"

namespace reelkit {
namespace MHLGenerationSetAside {
namespace {

void syncFolder(const std::filesystem::path& folder) {
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return;
    ::fsync(directory);
    ::close(directory);
}

/// The note's manifest name and C4 id; nothing when there is no note or it
/// is not one.
std::optional<std::pair<std::string, std::string>> readPending(const std::filesystem::path& folder) {
    std::string text;
    try {
        text = readWholeFile(folder / pendingFileName, 64 * 1024);
    } catch (const FileError&) {
        return std::nullopt;
    }
    const auto end = text.find('\n');
    if (end == std::string::npos) return std::nullopt;
    auto name = text.substr(0, end);
    auto c4 = text.substr(end + 1);
    if (!c4.empty() && c4.back() == '\n') c4.pop_back();
    // A name of the folder's own, never a path elsewhere.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." || c4.empty())
        return std::nullopt;
    return std::pair{std::move(name), std::move(c4)};
}

} // namespace

void notePending(const std::filesystem::path& folder, std::string_view manifestName, std::string_view c4) {
    writeFileAtomically(folder / pendingFileName, fmt::format("{}\n{}\n", manifestName, c4));
}

void clearPending(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove(folder / pendingFileName, ignored);
}

std::optional<std::filesystem::path> recover(const std::filesystem::path& folder,
                                             const std::vector<std::string>& chained) {
    const auto pending = readPending(folder);
    if (!pending) {
        // Not a note this tool can act on: left as it is.
        return std::nullopt;
    }
    const auto& [name, c4] = *pending;
    const auto manifest = folder / name;
    std::optional<std::filesystem::path> aside;
    if (std::find(chained.begin(), chained.end(), name) == chained.end()) {
        struct stat info {};
        if (::lstat(manifest.c_str(), &info) == 0) {
            if (!S_ISREG(info.st_mode)) return std::nullopt;
            std::string now;
            try {
                static constexpr MHLHashFormat c4Only[] = {MHLHashFormat::c4};
                now = MHLMultiHasher::hashFile(manifest, c4Only).at(MHLHashFormat::c4);
            } catch (const std::exception&) {
                return std::nullopt;
            }
            if (now != c4) return std::nullopt;
            aside = setAside(manifest);
        }
    }
    clearPending(folder);
    return aside;
}

std::filesystem::path setAside(const std::filesystem::path& manifest) {
    const auto folder = manifest.parent_path();
    const auto name = manifest.filename().string();
    for (int attempt = 1;; ++attempt) {
        const auto aside = folder / (attempt == 1 ? name + std::string(suffix)
                                                  : fmt::format("{}{}-{}", name, suffix, attempt));
        const auto error = renameNoReplace(manifest, aside);
        if (error == std::errc::file_exists && attempt < 1000) continue;
        if (error)
            throw FileError(manifest, error.value(),
                            fmt::format("Could not set aside {}: {}", quotedFileName(manifest), error.message()));
        syncFolder(folder);
        return aside;
    }
}

std::vector<std::filesystem::path> withdraw(const std::vector<Written>& written, std::vector<std::string>& failures) {
    std::vector<std::filesystem::path> setAsidePaths;
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        const auto folder = it->manifest.parent_path();
        try {
            notePending(folder, it->manifest.filename().string(), it->c4);
            if (it->previousChain) {
                writeFileAtomically(it->chain, *it->previousChain);
            } else {
                std::filesystem::remove(it->chain);
                syncFolder(folder);
            }
        } catch (const std::exception& failure) {
            // Still listed there, so kept where it is.
            clearPending(folder);
            failures.push_back(fmt::format("{} could not be put back ({})", it->chain.string(), failure.what()));
            continue;
        }
        try {
            setAsidePaths.push_back(setAside(it->manifest));
            clearPending(folder);
        } catch (const std::exception& failure) {
            failures.push_back(failure.what());
        }
    }
    return setAsidePaths;
}

} // namespace MHLGenerationSetAside
} // namespace reelkit
