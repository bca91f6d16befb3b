// Replays fuzz inputs through a target's entry point, one file at a time, in
// name order. A crash or sanitizer report fails the test, as it would have
// failed the fuzzer. Each folder named must exist; an empty one is fine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path folder(argv[i]);
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            std::fprintf(stderr, "fuzz replay: %s is not a folder\n", argv[i]);
            return 1;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().filename() != ".gitkeep") files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++replayed;
        }
    }
    std::printf("fuzz replay: %zu inputs replayed\n", replayed);
    return 0;
}
