#include "mhl/MHLGenerationSetAside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLSealEngine.h"
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"

namespace reelkit {
namespace MHLGenerationSetAside {
namespace {

constexpr std::string_view chainFileName = "ascmhl_chain.xml";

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
    std::error_code error;
    // Durably: a note that came back after a power cut would set aside a
    // generation whose run ended well.
    if (std::filesystem::remove(folder / pendingFileName, error)) syncFolder(folder);
}

std::optional<std::filesystem::path> recover(const std::filesystem::path& folder,
                                             const std::vector<MHLChainEntry>& chain) {
    const auto pending = readPending(folder);
    if (!pending) {
        // Not a note this tool can act on: left as it is.
        return std::nullopt;
    }
    const auto& [name, c4] = *pending;
    const auto manifest = folder / name;
    struct stat info {};
    if (::lstat(manifest.c_str(), &info) != 0) {
        // Never put in place, or set aside already.
        clearPending(folder);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    const auto listed = std::find_if(chain.begin(), chain.end(),
                                     [&](const MHLChainEntry& entry) { return entry.manifestFileName == name; });
    if (listed != chain.end()) {
        const bool followed = std::any_of(chain.begin(), chain.end(), [&](const MHLChainEntry& entry) {
            return &entry != &*listed && entry.sequence >= listed->sequence;
        });
        if (followed) {
            // A later generation builds on it: it is part of the history now.
            clearPending(folder);
            return std::nullopt;
        }
        const bool asNoted = std::any_of(listed->hashes.begin(), listed->hashes.end(), [&](const MHLHashRecord& hash) {
            return hash.format == MHLHashFormat::c4 && hash.value == c4;
        });
        if (!asNoted) return std::nullopt;
    }
    std::string now;
    try {
        static constexpr MHLHashFormat c4Only[] = {MHLHashFormat::c4};
        now = MHLMultiHasher::hashFile(manifest, c4Only).at(MHLHashFormat::c4);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (now != c4) return std::nullopt;
    if (listed != chain.end()) {
        // The chain first, with the note still there: a crash after it
        // leaves an unlisted noted generation, which the next seal finishes.
        std::vector<MHLChainEntry> rest;
        for (const auto& entry : chain)
            if (&entry != &*listed) rest.push_back(entry);
        const auto chainFile = folder / chainFileName;
        if (rest.empty()) {
            std::error_code error;
            std::filesystem::remove(chainFile, error);
            if (error)
                throw FileError(chainFile, error.value(),
                                fmt::format("Could not remove {}: {}", quotedFileName(chainFile), error.message()));
            syncFolder(folder);
        } else {
            writeFileAtomically(chainFile, MHLSealEngine::chainXML(rest));
        }
    }
    auto aside = setAside(manifest);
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
            // Still listed there, so kept where it is for now; its note
            // lets the next seal set it aside.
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

void keep(const std::vector<Written>& written) {
    for (const auto& each : written) clearPending(each.manifest.parent_path());
}

} // namespace MHLGenerationSetAside
} // namespace reelkit
