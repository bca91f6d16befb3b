#include "platform/MountTable.h"

#include <algorithm>
#include <charconv>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"

namespace reelkit {
namespace {

/// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) {
                    return c >= '0' && c <= '7';
                })) {
                out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 +
                                                (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto start = line.find_first_not_of(' ', pos);
        if (start == std::string_view::npos) break;
        auto end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(start, end - start));
        pos = end;
    }
    return fields;
}

template <class T>
bool number(std::string_view text, T& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

std::optional<MountEntry> parseLine(std::string_view line) {
    const auto fields = split(line);
    // Six fixed fields, optional fields, "-", then type, source, super options.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 6 || dash + 2 >= fields.size())
        return std::nullopt;
    MountEntry entry;
    if (!number(fields[0], entry.mountId) || !number(fields[1], entry.parentId)) return std::nullopt;
    const auto colon = fields[2].find(':');
    if (colon == std::string_view::npos || !number(fields[2].substr(0, colon), entry.deviceMajor) ||
        !number(fields[2].substr(colon + 1), entry.deviceMinor))
        return std::nullopt;
    entry.root = unescape(fields[3]);
    entry.mountPoint = unescape(fields[4]);
    entry.mountOptions = std::string(fields[5]);
    entry.fsType = unescape(fields[dash + 1]);
    entry.source = unescape(fields[dash + 2]);
    if (dash + 3 < fields.size()) entry.superOptions = std::string(fields[dash + 3]);
    return entry;
}

bool isAncestorOrSelf(const std::filesystem::path& ancestor, const std::filesystem::path& path) {
    auto a = ancestor.begin();
    auto p = path.begin();
    for (; a != ancestor.end(); ++a, ++p) {
        if (a->empty()) continue; // trailing separator
        if (p == path.end() || *a != *p) return false;
    }
    return true;
}

} // namespace

bool MountEntry::readOnly() const {
    std::string_view options = mountOptions;
    while (!options.empty()) {
        const auto comma = options.find(',');
        if (options.substr(0, comma) == "ro") return true;
        if (comma == std::string_view::npos) break;
        options.remove_prefix(comma + 1);
    }
    return false;
}

MountTable MountTable::parse(std::string_view mountinfo) {
    std::vector<MountEntry> entries;
    while (!mountinfo.empty()) {
        const auto newline = mountinfo.find('\n');
        if (auto entry = parseLine(mountinfo.substr(0, newline))) entries.push_back(std::move(*entry));
        if (newline == std::string_view::npos) break;
        mountinfo.remove_prefix(newline + 1);
    }
    return MountTable(std::move(entries));
}

MountTable MountTable::current(const std::filesystem::path& mountinfo) {
    try {
        return parse(readWholeFile(mountinfo));
    } catch (const FileError&) {
        return {};
    }
}

std::optional<MountEntry> MountTable::mountContaining(const std::filesystem::path& path) const {
    const MountEntry* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& entry : m_entries) {
        if (!isAncestorOrSelf(entry.mountPoint, path)) continue;
        const std::size_t length = entry.mountPoint.native().size();
        if (!best || length >= bestLength) {
            best = &entry;
            bestLength = length;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

MountTableChanges::MountTableChanges(const std::filesystem::path& mountinfo)
    : m_fd(::open(mountinfo.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (m_fd >= 0) consume();
}

MountTableChanges::~MountTableChanges() {
    if (m_fd >= 0) ::close(m_fd);
}

void MountTableChanges::consume() {
    if (m_fd < 0) return;
    // The kernel clears the event once the table is read again from the start.
    char buffer[4096];
    ::lseek(m_fd, 0, SEEK_SET);
    while (::read(m_fd, buffer, sizeof buffer) > 0) {
    }
}

std::optional<std::string> fileSystemUuid(std::uint64_t device, const std::filesystem::path& byUuid) {
    if (device == 0) return std::nullopt;
    DIR* folder = ::opendir(byUuid.c_str());
    if (!folder) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.') continue;
        struct stat info {};
        if (::fstatat(::dirfd(folder), entry->d_name, &info, 0) == 0 && S_ISBLK(info.st_mode) &&
            static_cast<std::uint64_t>(info.st_rdev) == device) {
            found = std::string(name);
            break;
        }
    }
    ::closedir(folder);
    return found;
}

} // namespace reelkit
