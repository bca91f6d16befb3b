#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include <nlohmann/json.hpp>

#include "platform/ChildProcess.h"
#include "platform/ProgramRecord.h"
#include "update/ShippedFiles.h"
#include "update/UpdateSite.h"

namespace reelkit::test {

/// The update site the tests name. Each test puts it in place through
/// UpdateSite::ScopedOverride, so the tests mean the same in a build
/// configured with any site or with none.
inline constexpr const char* testUpdateSite = "updates.example.org";

/// A stand-in program: a shell script that carries the record of
/// `identifier` and `build` (as a build puts it in its program) and prints
/// "build BUILD" when run.
inline std::string programText(const std::string& identifier, const std::string& build) {
    return "#!/bin/sh\n# " + ProgramRecord::line({identifier, "3.1", build, "test-build"}) + "echo \"build " +
           build + "\"\n";
}

/// The stand-in program of a build that, when started, first does what
/// Reelkit does at its start, puts right what an interrupted update left
/// beside its install folder (update_install_probe start), then prints
/// "build BUILD". Only in the tests that build the probe.
#ifdef UPDATE_INSTALL_PROBE
inline std::string startingProgramText(const std::string& identifier, const std::string& build) {
    return "#!/bin/sh\n# " + ProgramRecord::line({identifier, "3.1", build, "test-build"}) + "\"" +
           std::string(UPDATE_INSTALL_PROBE) + "\" start \"$0\" || exit 1\necho \"build " + build + "\"\n";
}
#endif

/// Writes `content` to `path`, making the folders it lies in.
inline std::filesystem::path writeFileAt(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

/// Writes the install folder `folder`: "app-info.json" with `info`, an
/// executable "bin/reelkit", by default the stand-in program of the
/// identifier and build that `info` names, any `more` files (relative path
/// and content), and the list of those files, as an install leaves it.
inline std::filesystem::path writeInstallFolderAt(const std::filesystem::path& folder, const std::string& info,
                                                  bool executable = true,
                                                  std::optional<std::string> program = std::nullopt,
                                                  const std::vector<std::pair<std::string, std::string>>& more = {}) {
    std::filesystem::create_directories(folder);
    writeFileAt(folder / "app-info.json", info);
    if (!program) {
        const auto document = nlohmann::json::parse(info, nullptr, false);
        const auto member = [&](const char* key) {
            if (!document.is_object() || !document.contains(key)) return std::string();
            const auto& value = document[key];
            return value.is_string() ? value.get<std::string>() : value.dump();
        };
        program = programText(member("identifier"), member("build"));
    }
    const auto file = writeFileAt(folder / "bin" / "reelkit", *program);
    ::chmod(file.c_str(), executable ? 0755 : 0644);
    for (const auto& [path, content] : more)
        writeFileAt(folder / path, content);
    ShippedFiles::write(folder);
    return folder;
}

/// The same, as `relative` inside `dir`.
inline std::filesystem::path writeInstallFolder(const TempDir& dir, const std::filesystem::path& relative,
                                                const std::string& info, bool executable = true,
                                                std::optional<std::string> program = std::nullopt) {
    return writeInstallFolderAt(dir / relative, info, executable, std::move(program));
}

inline std::string installInfo(const std::string& identifier, const std::string& build,
                               const std::string& minimum = "") {
    return "{\"identifier\": \"" + identifier + "\", \"version\": \"3.1\", \"build\": \"" + build +
           "\", \"executable\": \"reelkit\", \"minimum_system\": \"" + minimum + "\"}";
}

/// Runs a tool to its end and fails the test when it does not succeed.
inline void runTool(const std::string& executable, std::vector<std::string> arguments,
                    const std::filesystem::path& workingCopy = {}) {
    ChildSpec spec;
    spec.executable = executable;
    spec.arguments = std::move(arguments);
    spec.mergeStandardError = true;
    (void)workingCopy;
    const auto result = runChild(spec);
    ASSERT_TRUE(result.exit.succeeded()) << executable << ": " << result.standardOutput;
}

/// Runs a Python script (given as text) with the arguments after it.
inline void runPython(const std::string& script, std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), {"-c", script});
    runTool("/usr/bin/python3", std::move(arguments));
}

} // namespace reelkit::test
