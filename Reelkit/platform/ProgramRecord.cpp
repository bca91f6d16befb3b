#include "platform/ProgramRecord.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace reelkit::ProgramRecord {
namespace {

// Kept reversed here, so that the program's only copy of the marker is the
// start of its own line: a search of this very program finds that line, not
// the text the search is made from.
constexpr std::string_view reversedMarker = "\x01MARGORP-TIKLEER\x01";

std::string recordMarker() { return std::string(reversedMarker.rbegin(), reversedMarker.rend()); }

// The fields of one line, or nothing when it is not a whole line of them.
std::optional<Fields> recordParse(std::string_view text) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    text = text.substr(0, end);
    Fields fields;
    while (!text.empty()) {
        if (text.front() != ' ') return std::nullopt;
        text.remove_prefix(1);
        const auto next = text.find(' ');
        const auto piece = text.substr(0, next);
        text = next == std::string_view::npos ? std::string_view() : text.substr(next);
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const auto key = piece.substr(0, equals);
        const std::string value(piece.substr(equals + 1));
        if (key == "identifier") fields.identifier = value;
        else if (key == "version") fields.version = value;
        else if (key == "build") fields.build = value;
        else if (key == "build-id") fields.buildId = value;
    }
    if (fields.identifier.empty() || fields.build.empty()) return std::nullopt;
    return fields;
}

} // namespace

std::string line(const Fields& fields) {
    return recordMarker() + " identifier=" + fields.identifier + " version=" + fields.version +
           " build=" + fields.build + " build-id=" + fields.buildId + "\n";
}

std::optional<Fields> read(const std::filesystem::path& program) {
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return std::nullopt;
    const std::string_view bytes(static_cast<const char*>(mapped), size);
    const std::string marker = recordMarker();
    std::optional<Fields> found;
    // A line is short: a well-formed one ends within this many bytes.
    constexpr std::size_t longest = 1024;
    for (auto at = bytes.find(marker); at != std::string_view::npos && !found; at = bytes.find(marker, at + 1)) {
        const auto rest = bytes.substr(at + marker.size());
        found = recordParse(rest.substr(0, longest));
    }
    ::munmap(mapped, size);
    return found;
}

} // namespace reelkit::ProgramRecord
