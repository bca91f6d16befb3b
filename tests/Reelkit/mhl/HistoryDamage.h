#pragma once

// What a seal and a verification make of a damaged card: whether the seal
// refused (and wrote nothing) or what its new generations say of the
// damaged files, and how verification reports them.

#include "mhl/MHLManifestParser.h"
#include "mhl/MHLSealEngine.h"
#include "mhl/MHLVerifyEngine.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace reelkit::test {

/// Every file in every history folder below `root`, with its bytes.
inline std::map<std::string, std::string> historyFiles(const std::filesystem::path& root) {
    std::map<std::string, std::string> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::end(it); it.increment(error))
        if (it->is_regular_file() && !it->is_symlink() && it->path().parent_path().filename() == "ascmhl")
            found[std::filesystem::relative(it->path(), root).generic_string()] = readText(it->path());
    return found;
}

/// Overwrites `file` with `bytes`, its modification time kept: damage that a
/// look at sizes and times does not show.
inline void rewriteKeepingTime(const std::filesystem::path& file, const std::string& bytes) {
    const auto time = std::filesystem::last_write_time(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::last_write_time(file, time);
}

/// What one seal did.
struct SealOutcome {
    /// The refusal's sentence, when the seal refused.
    std::optional<std::string> refusal;
    /// A refusal that still changed a history.
    bool wroteWhenRefusing = false;
    /// Damaged files (relative to the card) that a new generation records
    /// with an action other than "failed".
    std::vector<std::string> vouched;
    /// Damaged files a new generation records as failed.
    std::vector<std::string> failed;
};

/// Seals `scope` (inside `card`) and looks at what it wrote of `damaged`
/// (paths relative to the card). Safe to call from several threads.
inline SealOutcome sealAndInspect(const std::filesystem::path& card, const std::filesystem::path& scope,
                                  const std::set<std::string>& damaged, int second) {
    SealOutcome outcome;
    const auto before = historyFiles(card);
    try {
        MHLSealEngine::seal(scope, MHLHashFormat::xxh64,
                            MHLSealEngine::Environment::make(
                                std::chrono::system_clock::time_point(std::chrono::seconds(1714600000 + second)),
                                MHLSealEngine::TimeZone::fixed(0), "cart", "1.0 (1)"));
    } catch (const SealError& error) {
        outcome.refusal = error.what();
        outcome.wroteWhenRefusing = historyFiles(card) != before;
        return outcome;
    }
    for (const auto& [name, bytes] : historyFiles(card)) {
        if (before.count(name) || !name.ends_with(".mhl")) continue;
        const auto manifestPath = std::filesystem::path(name);
        const auto scopePath = manifestPath.parent_path().parent_path().generic_string();
        const auto manifest = MHLManifestParser::parseManifest(bytes, manifestPath.filename().string());
        for (const auto& file : manifest.files) {
            const auto full = scopePath.empty() ? file.relativePath : scopePath + "/" + file.relativePath;
            if (!damaged.count(full)) continue;
            const bool allFailed = std::all_of(file.hashes.begin(), file.hashes.end(), [](const auto& hash) {
                return hash.action == std::optional<std::string>("failed");
            });
            (allFailed ? outcome.failed : outcome.vouched).push_back(full);
        }
    }
    return outcome;
}

/// Whether a verification of `card` ends clean.
inline bool verifiesClean(const MHLVerifyEngine::Report& report) {
    return !report.scopes.empty() && std::all_of(report.scopes.begin(), report.scopes.end(),
                                                 [](const auto& scope) { return scope.isClean(); });
}

/// The row of `path` (relative to the card) in the scope that reports it.
inline std::optional<MHLVerifyEngine::FileResult> rowOf(const MHLVerifyEngine::Report& report,
                                                       const std::filesystem::path& card, const std::string& path) {
    for (const auto& scope : report.scopes) {
        const auto prefix = std::filesystem::relative(scope.scopeURL, card).generic_string();
        for (const auto& file : scope.files) {
            const auto full = prefix == "." ? file.relativePath : prefix + "/" + file.relativePath;
            if (full == path) return file;
        }
    }
    return std::nullopt;
}

} // namespace reelkit::test
