#include "sync/SyncCopierErrors.h"

#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/LogText.h"

namespace reelkit {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '\t'))
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

/// "[receiver] write failed …" without its "[receiver] ".
std::string_view withoutRole(std::string_view body) {
    if (body.starts_with('[')) {
        const auto close = body.find("] ");
        if (close != std::string_view::npos) body.remove_prefix(close + 2);
    }
    return body;
}

/// The text between the first `open` and the next `close` after it.
std::optional<std::pair<std::size_t, std::size_t>> quoted(std::string_view text, char open, char close) {
    const auto start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const auto end = text.find(close, start + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return std::make_pair(start, end);
}

/// Errors that only follow from another one: rsync's halves losing each
/// other once one of them has stopped.
bool isEcho(std::string_view body) {
    static constexpr std::array<std::string_view, 3> echoes{"Broken pipe", "connection unexpectedly closed",
                                                           "error in rsync protocol data stream"};
    for (const auto echo : echoes)
        if (body.find(echo) != std::string_view::npos) return true;
    return false;
}

/// Errors about a file's times, owner or permissions: the copy's bytes are
/// there, and a later error about the bytes themselves says more.
bool isMetadata(std::string_view body) {
    static constexpr std::array<std::string_view, 11> words{
        "failed to set times",   "failed to set permissions", "failed to modify permissions",
        "chown",                 "set_acl",                   "rsync_xal_set",
        "preserving times",      "setting times",             "preserving permissions",
        "failed to preserve ownership", "failed to preserve"};
    for (const auto word : words)
        if (body.find(word) != std::string_view::npos) return true;
    return false;
}

/// A name rsync writes under while it copies (".A001.mov.Xy12Zq") given as
/// the file it is for.
std::string withoutRsyncTemporary(std::string path) {
    const auto slash = path.rfind('/');
    const auto name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const auto dot = name.rfind('.');
    if (name.size() > 8 && name.front() == '.' && dot != std::string::npos && dot > 1 && name.size() - dot == 7)
        return path.substr(0, path.size() - name.size()) + name.substr(1, dot - 1);
    return path;
}

/// rsync: `write failed on "PATH": No space left on device (28)`.
std::pair<std::string, std::string> rsyncProblem(std::string_view body) {
    std::string path;
    std::string_view after = body;
    if (const auto quotes = quoted(body, '"', '"')) {
        path = std::string(body.substr(quotes->first + 1, quotes->second - quotes->first - 1));
        // The words after the last quoted name: a name may hold ": " itself.
        const auto last = body.rfind('"');
        after = body.substr(last + 1);
    }
    std::string_view message = body;
    if (const auto colon = after.rfind(": "); colon != std::string_view::npos) message = after.substr(colon + 2);
    // Without an error text after the name, the whole sentence is the message.
    else path.clear();
    // The error number rsync adds: "(28)".
    if (message.ends_with(')')) {
        const auto open = message.rfind(" (");
        if (open != std::string_view::npos &&
            message.substr(open + 2, message.size() - open - 3).find_first_not_of("0123456789") ==
                std::string_view::npos)
            message = message.substr(0, open);
    }
    return {std::string(trimmed(message)), path};
}

/// cp: `error writing 'PATH': No space left on device`.
std::pair<std::string, std::string> cpProblem(std::string_view body) {
    const auto quotes = quoted(body, '\'', '\'');
    if (!quotes) return {std::string(body), {}};
    const auto after = body.substr(quotes->second + 1);
    const auto colon = after.rfind(": ");
    // Without an error text after the name the whole sentence is the message.
    if (colon == std::string_view::npos) return {std::string(body), {}};
    return {std::string(trimmed(after.substr(colon + 2))),
            std::string(body.substr(quotes->first + 1, quotes->second - quotes->first - 1))};
}

/// The words after "cp: " of a line cp wrote, whatever path it was started by.
std::optional<std::string_view> cpBody(std::string_view line) {
    const auto at = line.find("cp: ");
    if (at == std::string_view::npos) return std::nullopt;
    const auto program = line.substr(0, at);
    if (!program.empty() && (program.back() != '/' || program.find(' ') != std::string_view::npos))
        return std::nullopt;
    return line.substr(at + 4);
}

bool inside(const std::string& path, const std::filesystem::path& folder) {
    std::string root = folder.string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty()) return false;
    return path == root || path.starts_with(root == "/" ? root : root + "/");
}

std::string relativeIfInside(const std::string& path, const std::filesystem::path& folder) {
    if (!inside(path, folder)) return path;
    std::string root = folder.string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return path.size() > root.size() + 1 ? path.substr(root.size() + 1) : path;
}

} // namespace

void SyncCopierErrors::take(std::string_view rawLine) {
    const auto line = trimmed(rawLine);
    if (line.empty()) return;
    std::optional<std::pair<std::string, std::string>> problem;
    bool echo = false;

    std::string_view rsyncBody;
    if (line.starts_with("rsync error: ") || line.starts_with("rsync warning: ")) {
        auto text = line.substr(line.find(": ") + 2);
        if (const auto code = text.rfind(" (code "); code != std::string_view::npos) text = text.substr(0, code);
        const std::lock_guard lock(m_mutex);
        m_summary = std::string(text);
        return;
    }
    if (line.starts_with("rsync: ")) rsyncBody = withoutRole(line.substr(7));
    const auto vanishedBody = rsyncBody.empty() ? withoutRole(line) : rsyncBody;
    if (vanishedBody.starts_with("file has vanished: ")) {
        std::string path;
        if (const auto quotes = quoted(vanishedBody, '"', '"'))
            path = std::string(vanishedBody.substr(quotes->first + 1, quotes->second - quotes->first - 1));
        const std::lock_guard lock(m_mutex);
        if (m_vanished++ == 0) m_firstVanished = std::move(path);
        return;
    }
    bool minor = false;
    if (!rsyncBody.empty()) {
        problem = rsyncProblem(rsyncBody);
        echo = isEcho(rsyncBody);
        minor = isMetadata(rsyncBody);
    } else if (const auto body = cpBody(line)) {
        problem = cpProblem(*body);
        minor = isMetadata(*body);
    } else if (line.starts_with("***")) {
        // rsync's note on what it skips after an error it already named.
        return;
    } else {
        // rsync says some things without its name: "could not make way for
        // new regular file: CARD/A001.mov".
        problem = std::make_pair(std::string(line), std::string());
    }

    const std::lock_guard lock(m_mutex);
    if (echo) {
        if (!m_firstEcho) m_firstEcho = Problem{problem->first, problem->second};
        return;
    }
    ++m_problems;
    // The first error about the bytes themselves is the cause; one about
    // times or owners leads only while nothing else was said.
    if (!m_first || (m_firstIsMinor && !minor)) {
        m_first = Problem{problem->first, problem->second};
        m_firstIsMinor = minor;
    }
}

std::optional<std::string> SyncCopierErrors::cause(const std::filesystem::path& source,
                                                   const std::filesystem::path& destination) const {
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> parts;
    if (const auto* problem = m_first ? &*m_first : (m_firstEcho ? &*m_firstEcho : nullptr)) {
        std::string text = problem->message;
        if (!problem->path.empty()) {
            // The file on the destination is named: its cause may be its name
            // or its size, which another drive would take.
            const auto onDestination = withoutRsyncTemporary(relativeIfInside(problem->path, destination));
            if (inside(problem->path, destination) && onDestination != problem->path)
                text += " writing " + onDestination + " on " + destination.string();
            else if (inside(problem->path, destination))
                text += " on " + destination.string();
            else if (inside(problem->path, source)) text += " reading " + problem->path;
            else text += ": " + problem->path;
        }
        if (m_problems > 1)
            text += fmt::format(" (and {} more error{})", m_problems - 1, m_problems == 2 ? "" : "s");
        parts.push_back(std::move(text));
    }
    if (m_vanished == 1)
        parts.push_back(relativeIfInside(m_firstVanished, source) + " was deleted from the source during the copy");
    else if (m_vanished > 1)
        parts.push_back(fmt::format("{} files were deleted from the source during the copy ({}, \u2026)", m_vanished,
                                    relativeIfInside(m_firstVanished, source)));
    if (parts.empty() && m_summary) parts.push_back(*m_summary);
    if (parts.empty()) return std::nullopt;
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : "; ") + part;
    return escapeLogControlCharacters(joined);
}

std::optional<std::string> SyncCopierErrors::rsyncExitMeaning(int status) {
    // rsync's own table of exit values.
    switch (status) {
    case 1: return "syntax or usage error";
    case 2: return "protocol incompatibility";
    case 3: return "errors selecting input/output files, dirs";
    case 4: return "requested action not supported";
    case 5: return "error starting client-server protocol";
    case 6: return "daemon unable to append to log-file";
    case 10: return "error in socket I/O";
    case 11: return "error in file I/O";
    case 12: return "error in rsync protocol data stream";
    case 13: return "errors with program diagnostics";
    case 14: return "error in IPC code";
    case 20: return "received SIGUSR1 or SIGINT";
    case 21: return "some error returned by waitpid()";
    case 22: return "error allocating core memory buffers";
    case 23: return "partial transfer due to error";
    case 24: return "partial transfer due to vanished source files";
    case 25: return "the --max-delete limit stopped deletions";
    case 30: return "timeout in data send/receive";
    case 35: return "timeout waiting for daemon connection";
    default: return std::nullopt;
    }
}

} // namespace reelkit
