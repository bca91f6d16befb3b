// Any bytes as an ASC MHL manifest, under a numbered name (ASC MHL 2.0) and
// under a name without a number (legacy files). What reads must name only
// paths inside the history's folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mhl/MHLManifestParser.h"
#include "mhl/MHLScopePath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace reelkit;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const std::string name : {"0001_A001_2024-03-05_142210Z.mhl", "legacy.mhl"}) {
        try {
            const auto manifest = MHLManifestParser::parseManifest(bytes, name);
            for (const auto& file : manifest.files) {
                if (scopePathProblem(file.relativePath)) std::abort();
                if (file.previousPath && scopePathProblem(*file.previousPath)) std::abort();
            }
            for (const auto& directory : manifest.directories)
                if (scopePathProblem(directory.relativePath)) std::abort();
        } catch (const MHLParseError&) {
        }
    }
    return 0;
}
