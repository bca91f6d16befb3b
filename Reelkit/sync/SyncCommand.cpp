#include "sync/SyncCommand.h"

#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "sync/SyncSettings.h"

namespace reelkit::SyncEngine {
namespace {

/// The paths as they go into argv: absolute and standardised, so that
/// nothing in them reads as an option ("-x") or a remote host ("host:dir").
struct CopyPaths {
    std::string source;      ///< with a trailing "/" when the contents are wanted
    std::filesystem::path sourceFolder;
    bool contents = false;
    std::string destination;
};

CopyPaths copyPaths(const std::filesystem::path& source, const std::filesystem::path& destination,
                    std::string_view sourcePathArgument) {
    const std::string text = sourcePathArgument.empty() ? source.string() : std::string(sourcePathArgument);
    const std::filesystem::path sourcePath(text);
    if (!sourcePath.is_absolute())
        throw SyncCommandError(fmt::format("The source path is not absolute: {}", text));
    if (!destination.is_absolute())
        throw SyncCommandError(fmt::format("The destination path is not absolute: {}", destination.string()));
    CopyPaths paths;
    paths.sourceFolder = standardized(sourcePath);
    paths.contents = text.back() == '/';
    paths.source = paths.sourceFolder.string();
    if (paths.contents && paths.source != "/") paths.source += '/';
    paths.destination = standardized(destination).string();
    return paths;
}

/// GNU cp copies "src/" into an existing destination as destination/src,
/// unlike rsync. Copying "src/." into the folder where rsync would land
/// gives both the same layout.
Command plainCopy(const CopyPaths& paths, std::string note) {
    const std::filesystem::path target = paths.contents || !paths.sourceFolder.has_filename()
                                             ? std::filesystem::path(paths.destination)
                                             : std::filesystem::path(paths.destination) / paths.sourceFolder.filename();
    const std::string from = paths.sourceFolder == "/" ? "/." : paths.sourceFolder.string() + "/.";
    Command command;
    command.executable = "/bin/cp";
    // The camera's times, not the offload's, on the copy and in its seal.
    // Modes and owners are left out: drives without them (exFAT) refuse
    // them, and cp then fails a good copy.
    command.arguments = {"-R", "--preserve=timestamps", "--", from, target.string()};
    command.modeNote = std::move(note);
    command.isNativeCP = true;
    return command;
}

} // namespace

void leaveOut(Command& command, std::string_view sourcePathArgument, const std::vector<std::string>& paths) {
    if (paths.empty() || command.isNativeCP) return;
    auto separator = std::find(command.arguments.begin(), command.arguments.end(), "--");
    // Anchored at the top of the transfer: the source folder itself when
    // its contents are copied, else the folder that holds it.
    const std::string text(sourcePathArgument);
    const bool contents = !text.empty() && text.back() == '/';
    const std::string top = contents ? "/" : "/" + standardized(std::filesystem::path(text)).filename().string() + "/";
    std::vector<std::string> rules;
    for (const auto& path : paths) {
        auto pattern = top + path;
        // rsync reads a backslash as an escape only in a pattern that holds
        // a wildcard character.
        if (pattern.find_first_of("*?[") != std::string::npos) {
            std::string escaped;
            for (const char c : pattern) {
                if (c == '*' || c == '?' || c == '[' || c == '\\') escaped += '\\';
                escaped += c;
            }
            pattern = std::move(escaped);
        }
        rules.push_back("--exclude=" + pattern);
    }
    command.arguments.insert(separator, rules.begin(), rules.end());
}

bool canElevatePriority() {
    static const bool root = ::geteuid() == 0;
    return root;
}

Command buildCommand(const std::filesystem::path& source, const std::filesystem::path& destination,
                     const SyncSettings& settings, const std::optional<RsyncRunner>& rsync,
                     std::string_view sourcePathArgument) {
    return buildCommand(source, destination, settings, rsync, sourcePathArgument,
                        detectFilesystem(destination), canElevatePriority());
}

Command buildCommand(const std::filesystem::path& source, const std::filesystem::path& destination,
                     const SyncSettings& settings, const std::optional<RsyncRunner>& rsync,
                     std::string_view sourcePathArgument, DestinationFilesystem filesystem,
                     bool elevatePriority) {
    const auto paths = copyPaths(source, destination, sourcePathArgument);
    Command command;
    if (settings.useNativeCp) {
        command = plainCopy(paths, "Using native CP command (maximum speed, no checksum).");
    } else if (!rsync) {
        command = plainCopy(paths, "rsync not found \u2014 falling back to cp -R.");
    } else {
        const auto& info = rsync->info;
        const bool checksum = settings.verification() == SyncVerification::full;
        const bool xxh = info.supportsXxh64Choice();
        const auto fsLabel = label(filesystem);
        command.executable = rsync->url;
        command.arguments = {"-rltv", "--progress", "--no-owner", "--no-group",
                             "--no-perms", "--omit-dir-times", "--whole-file"};
        if (info.flavor == RsyncInfo::Flavor::gnu) {
            // Each option only where the program knows it: an older rsync
            // refuses the whole command over one unknown option.
            const struct {
                const char* argument;
                int major, minor, patch;
            } gnuOptions[] = {
                {"--protect-args", 3, 0, 0}, {"--human-readable", 2, 6, 9}, {"--stats", 0, 0, 0},
                {"--mkpath", 3, 2, 3},       {"--outbuf=L", 3, 1, 0},       {"--timeout=600", 0, 0, 0},
            };
            for (const auto& option : gnuOptions)
                if (info.isAtLeast(option.major, option.minor, option.patch))
                    command.arguments.emplace_back(option.argument);
        }
        if (settings.fastSyncEnabled) {
            if (checksum) {
                command.arguments.emplace_back("--checksum");
                if (xxh) command.arguments.emplace_back("--checksum-choice=xxh64");
            } else {
                command.arguments.emplace_back("--no-checksum");
            }
            command.modeNote = fmt::format("Fast sync{}, dest: {}. rsync {} {}.",
                                           checksum ? " + checksum verify" : "", fsLabel,
                                           toString(info.flavor), info.version);
        } else if (checksum) {
            command.arguments.emplace_back("--checksum");
            if (xxh) command.arguments.emplace_back("--checksum-choice=xxh64");
            command.modeNote = xxh ? fmt::format("Thorough sync + xxh64 checksum, dest: {}.", fsLabel)
                                   : fmt::format("Thorough sync + md5 checksum (rsync < 3.2 fallback), dest: {}.",
                                                 fsLabel);
        } else {
            command.modeNote = fmt::format("Thorough sync (no checksum), dest: {}.", fsLabel);
        }
        command.verifies = checksum;
        command.arguments.emplace_back("--");
        command.arguments.push_back(paths.source);
        command.arguments.push_back(paths.destination);
    }
    command.environment = {{"LC_ALL", "C.UTF-8"}};
    if (elevatePriority) {
        command.arguments.insert(command.arguments.begin(), {"-n", "-10", command.executable.string()});
        command.executable = "/usr/bin/nice";
    }
    return command;
}

} // namespace reelkit::SyncEngine
