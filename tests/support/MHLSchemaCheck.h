#pragma once

#include "platform/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace reelkit::test {

inline const std::filesystem::path xmllintPath = "/usr/bin/xmllint";

/// The shared reference data; beside a worktree the configured folder may
/// not exist, so the one found when the build was configured stands in.
inline std::filesystem::path mhlReferenceDir() {
    const auto configured = sharedReferenceDir();
    if (std::filesystem::exists(configured)) return configured;
    return MHL_REFERENCE_DIR;
}

/// Checks `file` against one of the published ASC MHL schemas with xmllint
/// (an independent reader); does nothing where xmllint is not installed.
inline void expectValid(const std::filesystem::path& file, const std::string& schema) {
    if (!std::filesystem::exists(xmllintPath)) return;
    ChildSpec spec;
    spec.executable = xmllintPath;
    spec.arguments = {"--noout", "--schema", (mhlReferenceDir() / "ascmhl" / schema).string(), file.string()};
    const auto run = runChild(spec);
    EXPECT_TRUE(run.exit.succeeded()) << file << " against " << schema << ":\n" << run.standardError;
}

} // namespace reelkit::test
