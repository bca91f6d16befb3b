#pragma once

// Gitignore-style matching as other ASC MHL tools apply a manifest's ignore
// patterns: python3-pathspec's "gitwildmatch" patterns against each file's
// absolute path. An independent oracle for the patterns a seal writes.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/ChildProcess.h"

namespace reelkit::test {

inline const char* pathspecPython() { return "/usr/bin/python3"; }

/// Whether python3-pathspec can be run here.
inline bool pathspecAvailable() {
    if (!std::filesystem::exists(pathspecPython())) return false;
    return runChild({pathspecPython(), {"-c", "import pathspec"}}).exit.succeeded();
}

/// Which of `paths` the patterns match, in the order given. Patterns and
/// paths travel as NUL-separated lists, so any byte but NUL may be in them.
inline std::vector<std::string> matchedByPathspec(const std::vector<std::string>& patterns,
                                                  const std::vector<std::string>& paths) {
    static constexpr const char* script = R"(
import sys, pathspec
data = open(sys.argv[1], 'rb').read().decode('utf-8', 'surrogateescape')
patterns, paths = data.split('\0\0\0')
spec = pathspec.PathSpec.from_lines('gitwildmatch', [p for p in patterns.split('\0') if p])
for path in paths.split('\0'):
    if path and spec.match_file(path):
        sys.stdout.buffer.write(path.encode('utf-8', 'surrogateescape') + b'\0')
)";
    std::string input;
    for (const auto& pattern : patterns) input += pattern + '\0';
    input += std::string("\0\0", 2);
    for (const auto& path : paths) input += '\0' + path;
    std::string name = (std::filesystem::temp_directory_path() / "reelkit-pathspec-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return {};
    ::close(fd);
    std::ofstream(name, std::ios::binary) << input;
    const auto run = runChild({pathspecPython(), {"-c", script, name}});
    std::filesystem::remove(name);
    std::vector<std::string> matched;
    std::string piece;
    std::istringstream out(run.standardOutput);
    while (std::getline(out, piece, '\0'))
        if (!piece.empty()) matched.push_back(piece);
    return matched;
}

} // namespace reelkit::test
