#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

#include "mhl/MHLGenerationSetAside.h"

namespace reelkit::test {

/// The notes of generations being added in the history folder of `scope`.
inline std::vector<std::filesystem::path> notesIn(const std::filesystem::path& scope) {
    std::vector<std::filesystem::path> notes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(scope / "ascmhl", error))
        if (MHLGenerationSetAside::isNoteName(entry.path().filename().string()))
            notes.push_back(entry.path());
    return notes;
}

} // namespace reelkit::test
