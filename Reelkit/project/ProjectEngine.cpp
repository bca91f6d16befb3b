#include "project/ProjectEngine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <limits>

#include <fmt/format.h>
#include <utf8proc.h>

#include "platform/FileDescriptor.h"
#include "platform/UnicodeText.h"
#include "project/ProjectSettings.h"

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using std::chrono::year_month_day;

/// Room a group number takes in front of a folder name: "NN_K_" (at most
/// four groups a day, at most seven folders in one group).
constexpr std::size_t numberingPrefixBytes = 5;

std::vector<utf8proc_int32_t> decode(std::string_view text) {
    std::vector<utf8proc_int32_t> scalars;
    scalars.reserve(text.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto remaining = static_cast<utf8proc_ssize_t>(text.size());
    while (remaining > 0) {
        utf8proc_int32_t scalar = 0;
        auto used = utf8proc_iterate(bytes, remaining, &scalar);
        if (used <= 0) {
            // A stray byte cannot become part of a name; show it as the
            // replacement character rather than write invalid UTF-8.
            scalar = 0xFFFD;
            used = 1;
        }
        scalars.push_back(scalar);
        bytes += used;
        remaining -= used;
    }
    return scalars;
}

void appendScalar(std::string& out, utf8proc_int32_t scalar) {
    utf8proc_uint8_t buffer[4];
    const auto length = utf8proc_encode_char(scalar, buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

/// Blanks and line breaks of any script, controls, and the characters that
/// separate or quote paths on the file systems a shoot drive may carry.
bool isUnsafe(utf8proc_int32_t c) {
    switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        break;
    }
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
        return true;
    default:
        return false;
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string upperCased(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (auto scalar : decode(text))
        appendScalar(out, utf8proc_toupper(scalar));
    return out;
}

/// A custom folder name followed by "_" and the date; the name gives way so
/// that the whole, with a group number in front, stays a valid file name.
std::string datedCustomName(std::string_view setting, std::string_view dateString,
                            std::size_t reserved) {
    const auto name = ProjectEngine::sanitizeNameComponent(setting);
    if (name.empty()) return {};
    const std::size_t suffix = 1 + dateString.size() + reserved;
    if (suffix >= ProjectEngine::maxNameBytes) return {};
    auto cut = ProjectEngine::cutToBytes(name, ProjectEngine::maxNameBytes - suffix);
    if (cut.empty()) return {};
    return cut + "_" + std::string(dateString);
}

std::vector<std::vector<std::string>>
numberedFolders(const std::vector<ProjectEngine::GroupPlan>& groups, bool numbering) {
    std::vector<std::vector<std::string>> out;
    int counter = 1;
    for (const auto& group : groups) {
        std::vector<std::string> names;
        for (std::size_t k = 0; k < group.folders.size(); ++k) {
            if (!numbering)
                names.push_back(group.folders[k]);
            else if (group.folders.size() == 1)
                names.push_back(fmt::format("{:02}_{}", counter, group.folders[k]));
            else
                names.push_back(fmt::format("{:02}_{}_{}", counter, k + 1, group.folders[k]));
        }
        out.push_back(std::move(names));
        ++counter;
    }
    return out;
}

} // namespace

std::string_view ProjectEngine::toString(GroupType type) noexcept {
    switch (type) {
    case GroupType::ocn:
        return "ocn";
    case GroupType::transcode:
        return "transcode";
    case GroupType::audio:
        return "audio";
    case GroupType::dit:
        return "dit";
    }
    return "ocn";
}

std::string ProjectEngine::sanitizeNameComponent(std::string_view name) {
    auto scalars = decode(name);
    std::erase_if(scalars,
                  [](utf8proc_int32_t c) { return utf8proc_category(c) == UTF8PROC_CATEGORY_CF; });

    std::vector<std::string> pieces;
    std::string piece;
    for (auto c : scalars) {
        if (isUnsafe(c)) {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            appendScalar(piece, c);
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));

    std::string joined = join(pieces, "_");
    const auto first = joined.find_first_not_of('.');
    if (first == std::string::npos) return {};
    const auto last = joined.find_last_not_of('.');
    return joined.substr(first, last - first + 1);
}

std::string ProjectEngine::cutToBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    utf8proc_int32_t previous = -1;
    utf8proc_int32_t state = 0;
    std::size_t boundary = 0;
    utf8proc_ssize_t offset = 0;
    while (offset < size) {
        utf8proc_int32_t scalar = 0;
        auto used = utf8proc_iterate(bytes + offset, size - offset, &scalar);
        if (used <= 0) {
            scalar = 0xFFFD;
            used = 1;
        }
        if (previous < 0 || utf8proc_grapheme_break_stateful(previous, scalar, &state)) {
            if (static_cast<std::size_t>(offset) > maxBytes) break;
            boundary = static_cast<std::size_t>(offset);
        }
        previous = scalar;
        offset += used;
    }
    return std::string(text.substr(0, boundary));
}

std::string ProjectEngine::dateString(const ProjectSettings& settings, year_month_day day) {
    const int y = static_cast<int>(day.year());
    const unsigned m = static_cast<unsigned>(day.month());
    const unsigned d = static_cast<unsigned>(day.day());
    const std::string_view sep = settings.dateDashes ? "-" : "";
    switch (settings.dateFormat) {
    case ProjectDateFormat::mdy:
        return fmt::format("{:02}{}{:02}{}{:04}", m, sep, d, sep, y);
    case ProjectDateFormat::dmy:
        return fmt::format("{:02}{}{:02}{}{:04}", d, sep, m, sep, y);
    case ProjectDateFormat::ymd:
        break;
    }
    return fmt::format("{:04}{}{:02}{}{:02}", y, sep, m, sep, d);
}

std::string ProjectEngine::dayLabel(const ProjectSettings& settings, std::size_t index,
                                    std::size_t count) {
    if (!settings.dayOfDayFormat || count == 0) return {};
    constexpr auto maxNumber = std::numeric_limits<std::int64_t>::max();
    const auto n = static_cast<std::int64_t>(count);
    std::int64_t first = 1;
    if (settings.startOffsetEnabled && settings.startOffsetValue >= 2)
        first = std::min(settings.startOffsetValue, maxNumber - n);
    return fmt::format("DAY{:02}_OF_DAY{:02}", first + static_cast<std::int64_t>(index),
                       first + n - 1);
}

std::string ProjectEngine::dayFolderName(const ProjectSettings& settings,
                                         std::string_view dateString, std::string_view dayLabel) {
    std::vector<std::string> before, after;
    if (settings.datePrefix)
        before.emplace_back(dateString);
    else
        after.emplace_back(dateString);
    if (auto label = sanitizeNameComponent(dayLabel); !label.empty())
        after.push_back(std::move(label));

    std::vector<std::string> names;
    for (const auto* field : {&settings.job, &settings.client, &settings.project}) {
        auto name = sanitizeNameComponent(*field);
        if (name.empty()) continue;
        names.push_back(settings.autoUppercase ? upperCased(name) : std::move(name));
    }

    const auto assemble = [&](const std::string& nameText) {
        auto parts = before;
        if (!nameText.empty()) parts.push_back(nameText);
        parts.insert(parts.end(), after.begin(), after.end());
        return join(parts, "_");
    };
    const auto nameText = join(names, "_");
    auto whole = assemble(nameText);
    if (whole.size() <= maxNameBytes) return whole;

    // The names give way first: the date and the day label tell the days
    // apart, and cutting them would merge two days into one folder.
    const auto fixed = assemble({});
    if (fixed.size() + 1 >= maxNameBytes) return cutToBytes(fixed, maxNameBytes);
    return assemble(cutToBytes(nameText, maxNameBytes - fixed.size() - 1));
}

std::pair<std::vector<ProjectEngine::GroupPlan>, std::vector<std::string>>
ProjectEngine::planSubfolders(const ProjectSettings& s, std::string_view dateString) {
    const std::string d(dateString);
    const std::size_t reserved = s.enableNumbering ? numberingPrefixBytes : 0;
    const auto custom = [&](const std::string& setting) {
        return datedCustomName(setting, d, reserved);
    };

    std::vector<GroupPlan> groups;
    const auto addGroup = [&](GroupType type, std::vector<std::string> folders) {
        std::erase(folders, std::string());
        if (!folders.empty()) groups.push_back({type, std::move(folders)});
    };

    std::vector<std::string> ocn;
    if (s.origOnline) ocn.push_back("ORIGINAL_CAMERA_NEGATIVE_ONLINE_" + d);
    if (s.origOcn) ocn.push_back("OCN_" + d);
    if (s.origCustom) ocn.push_back(custom(s.customOrig));
    addGroup(GroupType::ocn, std::move(ocn));

    std::vector<std::string> transcode;
    if (s.dnxdh) transcode.push_back("AVID_DNxHD_36_MXF_1080P_OFFLINE_" + d);
    if (s.dnxhr) transcode.push_back("AVID_DNxHR_LB_MXF_1080P_OFFLINE_" + d);
    if (s.proresProxy) transcode.push_back("PRORES_422_PROXY_1080P_OFFLINE_" + d);
    if (s.proresLt) transcode.push_back("PRORES_422_LT_1080P_OFFLINE_" + d);
    if (s.customTranscode) transcode.push_back(custom(s.customTranscodeValue));
    if (s.customTranscode2Enabled) transcode.push_back(custom(s.customTranscode2Value));
    if (s.customTranscode3Enabled) transcode.push_back(custom(s.customTranscode3Value));
    addGroup(GroupType::transcode, std::move(transcode));

    if (s.audioDefault)
        addGroup(GroupType::audio, {"AUDIO_" + d});
    else if (s.audioMos)
        addGroup(GroupType::audio, {"MOS_" + d});
    else if (s.audioCustom)
        addGroup(GroupType::audio, {custom(s.customAudio)});

    if (!s.skipDitRoot) addGroup(GroupType::dit, {"DIT_" + d});

    std::vector<std::string> dit;
    const auto customDit = [&](const std::string& setting) {
        if (auto name = cutToBytes(sanitizeNameComponent(setting), maxNameBytes); !name.empty())
            dit.push_back(std::move(name));
    };
    if (s.customDit) customDit(s.customDitValue);
    if (s.customDit2) customDit(s.customDit2Value);
    if (s.documents) dit.push_back("DOCUMENTS");
    if (s.ditFraming) dit.push_back("FRAMING_CHARTS");
    if (s.ditLogs) dit.push_back("LOGS");
    if (s.ditLuts) dit.push_back("LUTS");
    if (s.ditResolve) dit.push_back("RESOLVE_PROJECT");
    if (s.silverstack) dit.push_back("SILVERSTACK_LIBRARY");
    if (s.ditStills) dit.push_back("STILLS");
    return {std::move(groups), std::move(dit)};
}

std::vector<ProjectEngine::DayPlan> ProjectEngine::plan(const ProjectSettings& settings,
                                                        const std::vector<year_month_day>& days) {
    std::vector<DayPlan> plans;
    plans.reserve(days.size());
    for (std::size_t i = 0; i < days.size(); ++i) {
        DayPlan day;
        day.dateString = dateString(settings, days[i]);
        day.dayFolderName =
            dayFolderName(settings, day.dateString, dayLabel(settings, i, days.size()));
        std::tie(day.groups, day.ditSubfolders) = planSubfolders(settings, day.dateString);
        plans.push_back(std::move(day));
    }
    return plans;
}

std::vector<fs::path> ProjectEngine::plannedDirectories(const ProjectSettings& settings,
                                                        const std::vector<year_month_day>& days,
                                                        const fs::path& outputDirectory) {
    std::vector<fs::path> dirs;
    for (const auto& day : plan(settings, days)) {
        const auto dayDir = outputDirectory / day.dayFolderName;
        dirs.push_back(dayDir);
        const auto folders = numberedFolders(day.groups, settings.enableNumbering);
        for (std::size_t g = 0; g < day.groups.size(); ++g) {
            switch (day.groups[g].type) {
            case GroupType::ocn:
            case GroupType::transcode:
                for (const auto& name : folders[g])
                    dirs.push_back(dayDir / name);
                break;
            case GroupType::audio:
                dirs.push_back(dayDir / folders[g].front());
                break;
            case GroupType::dit:
                dirs.push_back(dayDir / folders[g].front());
                for (const auto& sub : day.ditSubfolders)
                    dirs.push_back(dayDir / folders[g].front() / sub);
                break;
            }
        }
        if (settings.skipDitRoot)
            for (const auto& sub : day.ditSubfolders)
                dirs.push_back(dayDir / sub);
    }
    return dirs;
}

ProjectEngine::CreateResult ProjectEngine::createProject(const ProjectSettings& settings,
                                                         const std::vector<year_month_day>& days,
                                                         const fs::path& outputDirectory,
                                                         const LogFn& log) {
    CreateResult result;
    for (const auto& dir : plannedDirectories(settings, days, outputDirectory))
        create(outputDirectory, dir, result, log);
    return result;
}

namespace {

/// The name under which `child` (open below `parentFd`; -1 for an item that
/// could not be opened as a folder) is listed in its folder. On a drive
/// blind to case, "Day01" opens a folder listed as "DAY01": the log must
/// name what is on the drive.
std::string listedName(int parentFd, const std::string& requested, int childFd) {
    struct stat childStat{};
    const bool haveChild = childFd >= 0 && ::fstat(childFd, &childStat) == 0;
    const int listFd = ::openat(parentFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return requested;
    DIR* listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return requested;
    }
    // A drive through FUSE may number one folder differently under each
    // name it is opened by, so the identity alone does not find it there:
    // the one item listed under the same name blind to case does.
    const auto folded = UnicodeText::caseFolded(requested);
    std::string found;
    std::vector<std::string> alike;
    bool exact = false;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name == requested) {
            exact = true;
            break;
        }
        struct stat entryStat{};
        if (::fstatat(parentFd, name.c_str(), &entryStat, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (haveChild && found.empty() && entryStat.st_dev == childStat.st_dev &&
            entryStat.st_ino == childStat.st_ino)
            found = name;
        if ((!haveChild || S_ISDIR(entryStat.st_mode)) && UnicodeText::caseFolded(name) == folded)
            alike.push_back(name);
    }
    ::closedir(listing);
    if (exact) return requested;
    if (!found.empty()) return found;
    return alike.size() == 1 ? alike.front() : requested;
}

} // namespace

void ProjectEngine::create(const fs::path& outputDirectory, const fs::path& dir, CreateResult& result,
                           const LogFn& log) {
    const auto say = [&](const std::string& line) {
        if (log) log(line);
    };
    const auto fail = [&](std::string message) {
        say("ERROR: " + message);
        result.errors.push_back(std::move(message));
    };

    // Folder by folder from the output folder down, never through a link: a
    // day folder that is a link to elsewhere must not grow a tree there.
    // The output folder itself is the user's choice and is followed.
    FileDescriptor parent(::open(outputDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) {
        fail("Failed to create " + dir.string() + ": " + std::error_code(errno, std::generic_category()).message());
        return;
    }
    const fs::path relative = dir.lexically_relative(outputDirectory);
    std::vector<std::string> parts;
    for (const auto& part : relative) parts.push_back(part.string());
    fs::path onDisk = outputDirectory;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::string& name = parts[i];
        bool made = ::mkdirat(parent.get(), name.c_str(), 0777) == 0;
        if (!made && errno != EEXIST) {
            fail("Failed to create " + dir.string() + ": " + std::error_code(errno, std::generic_category()).message());
            return;
        }
        FileDescriptor child(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child) {
            const int error = errno;
            struct stat linkStat{};
            const bool isLink = ::fstatat(parent.get(), name.c_str(), &linkStat, AT_SYMLINK_NOFOLLOW) == 0 &&
                                S_ISLNK(linkStat.st_mode);
            if (isLink) {
                fail("Path is a link and is not followed: " +
                     (onDisk / listedName(parent.get(), name, -1)).string());
            } else if (last && error == ENOTDIR) {
                fail("Path exists but is not a directory: " +
                     (onDisk / listedName(parent.get(), name, -1)).string());
            } else {
                fail("Failed to create " + dir.string() + ": " +
                     std::error_code(error, std::generic_category()).message());
            }
            return;
        }
        onDisk /= made ? name : listedName(parent.get(), name, child.get());
        parent = std::move(child);
        if (last) {
            if (made) {
                ++result.created;
                say("Created: " + onDisk.string());
            } else {
                ++result.existing;
                say("Exists: " + onDisk.string());
            }
        }
    }
}

} // namespace reelkit
