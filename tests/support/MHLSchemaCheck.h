#pragma once

#include "platform/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace reelkit::test {

inline const std::filesystem::path xmllintPath = "/usr/bin/xmllint";

inline std::filesystem::path mhlReferenceDir() { return referenceDataDir(); }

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
