#include "platform/FileIOSizes.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

namespace reelkit {

namespace {

constexpr std::size_t KiB = 1024;

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

/// "1024K", "2M" or "524288"; nothing for anything else.
std::optional<std::size_t> cacheSizeText(const std::string& text) {
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end == text.data() || number == 0) return std::nullopt;
    const std::string unit(end, text.data() + text.size());
    std::size_t scale = 1;
    if (unit == "K")
        scale = KiB;
    else if (unit == "M")
        scale = KiB * KiB;
    else if (!unit.empty())
        return std::nullopt;
    if (number > SIZE_MAX / scale) return std::nullopt;
    return number * scale;
}

} // namespace

std::optional<std::size_t> level2CacheBytesIn(const std::filesystem::path& cpuFolder) {
    std::error_code error;
    std::optional<std::size_t> found;
    for (std::filesystem::directory_iterator entry(cpuFolder / "cache", error), end; !error && entry != end;
         entry.increment(error)) {
        const auto& folder = entry->path();
        if (folder.filename().string().rfind("index", 0) != 0) continue;
        if (firstLine(folder / "level") != "2") continue;
        const auto type = firstLine(folder / "type");
        if (type != "Data" && type != "Unified") continue;
        if (const auto size = cacheSizeText(firstLine(folder / "size")))
            found = found ? std::min(*found, *size) : *size;
    }
    return found;
}

std::optional<std::size_t> level2CacheBytes() {
#ifdef _SC_LEVEL2_CACHE_SIZE
    if (const long size = ::sysconf(_SC_LEVEL2_CACHE_SIZE); size > 0) return static_cast<std::size_t>(size);
#endif
    return level2CacheBytesIn("/sys/devices/system/cpu/cpu0");
}

std::size_t cacheSizedReadBytesFor(std::optional<std::size_t> level2) {
    constexpr std::size_t smallest = 128 * KiB;
    constexpr std::size_t largest = 1024 * KiB;
    if (!level2 || *level2 == 0) return 256 * KiB;
    return std::clamp(std::bit_floor(*level2 / 2), smallest, largest);
}

std::size_t cacheSizedReadBytes() {
    static const std::size_t bytes = cacheSizedReadBytesFor(level2CacheBytes());
    return bytes;
}

} // namespace reelkit
