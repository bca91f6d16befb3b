/*
 * Starts a program once a given process has ended, by leaving a detached shell behind to poll for
 * that end. The caller learns only whether the shell started, not whether the program did.
 */
#include "app/Relauncher.h"

#include <fcntl.h>
#include <spawn.h>

#include <fmt/format.h>

extern char** environ;

namespace reelkit::Relauncher {

const std::string& script() {
    // The pid and path arrive as quoted parameters, so a path with spaces needs no escaping. When
    // the polls run out, the program starts even if the old process is still there.
    static const std::string text = fmt::format(
        "n=0; while kill -0 \"$1\" 2>/dev/null && [ \"$n\" -lt {} ]; do sleep 0.1; "
        "n=$((n+1)); done; exec \"$2\"",
        300);
    return text;
}

std::vector<std::string> arguments(const std::string& programPath, pid_t pid) {
    // The name after the script becomes $0, which puts the pid in $1 and the path in $2.
    return {"-c", script(), "reelkit-relaunch", std::to_string(pid), programPath};
}

bool relaunch(const std::string& programPath, pid_t afterExitOf) {
    const auto args = arguments(programPath, afterExitOf);
    std::vector<char*> argv;
    std::string shell = "/bin/sh";
    argv.push_back(shell.data());
    // These pointers refer to the strings in `args`, which must stay alive until the spawn
    // returns.
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    // Its own session, so it outlives this process and its terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int error =
        posix_spawn(&child, "/bin/sh", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0;
}

} // namespace reelkit::Relauncher
