// Measures the ASC MHL engine on real files, so that any build can be held
// against xxhsum, md5sum and sha1sum on the same files:
//
//   mhl_bench hash FILE...              every format in one pass
//   mhl_bench hash --format xxh64 FILE  one format (repeat --format for more)
//   mhl_bench hash [--repeat N] [--against "TOOL ARG..."] FILE...
//                                       N passes per file; with --against,
//                                       each pass follows a run of the tool
//                                       on the same file, and the medians
//                                       and the median of the per-pass
//                                       ratios are printed (on a shared
//                                       machine only figures from the same
//                                       run compare)
//   mhl_bench seal DIR [--format F]... [--cold]
//                                       a new generation per format (xxh64
//                                       when none is named); exits 1 when a
//                                       generation records a failed hash,
//                                       3 when a seal is refused or cannot
//                                       complete (nothing is written then)
//   mhl_bench verify DIR [--cold]       every history at and below DIR;
//                                       exits 1 unless all are clean
//   mhl_bench evict DIR                 drops DIR's files from the page cache
//   mhl_bench parse FILE [--repeat N]   reads a manifest (a chain file when
//                                       it is named ascmhl_chain.xml) from
//                                       memory N times (1) and prints its
//                                       entries, the median, fastest and
//                                       first time (the first pass also pays
//                                       for the process's first use of the
//                                       memory it fills) and the peak memory
//                                       beside the file's size; exits 1 when
//                                       the file cannot be read or is
//                                       refused, with the reason
//
// Beside the standard tools, in alternating rounds (5 unless --rounds says
// otherwise; pin the bench with taskset, the tools run on the same cores):
//   mhl_bench files DIR [--count N] [--size BYTES] [--size-max BYTES]
//                   [--per-folder M]
//                                       makes N files (100,000) of BYTES
//                                       (1,000) in folders of M (1,000); with
//                                       --size-max, sizes from BYTES to that,
//                                       spread evenly over their logarithm
//                                       (as many of 1-2 kB as of 32-64 kB)
//   mhl_bench hash-vs FILE              xxh64 of FILE hashed over and over
//                                       (2 GB in all) beside one xxhsum -H1
//                                       given FILE as often, both warm
//   mhl_bench seal-vs DIR [--cold] [--python PYTHON]
//                                       a first seal in xxh64 beside
//                                       find DIR -type f | xargs xxhsum -H1,
//                                       or with --python beside PYTHON
//                                       reading every file in 1 MiB reads
//                                       and hashing it with the xxhash
//                                       module (as the ASC MHL reference
//                                       tool does); both warm, or both from
//                                       the drive with --cold
//   mhl_bench seal-process-vs DIR       the same as whole processes, start
//                                       to exit: this program's seal command
//                                       beside the find | xargs pipeline,
//                                       both started by /bin/sh
//   mhl_bench verify-vs DIR [--cold]    verification of DIR's histories (a
//                                       first seal is made when it has none)
//                                       beside xxhsum -c of the same files,
//                                       both warm, or both from the drive
//                                       with --cold
//   mhl_bench hash-loaded FILE [--hogs N]
//                                       every format in one pass beside
//                                       sha512sum, while N processes (3)
//                                       keep the same cores busy
//
// --cold drops the files from the page cache first, so that they are read
// from the drive. Prints the canonical texts (hash) or the files and bytes
// read (seal, verify) and the throughput in MB/s (1 MB = 1,000,000 bytes).

#include "PeerRounds.h"

#include "mhl/MHLManifestParser.h"
#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLSealEngine.h"
#include "mhl/MHLVerifyEngine.h"
#include "platform/AtomicFile.h"
#include "platform/ChildProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

namespace {

using namespace reelkit;

int usage() {
    std::fputs("usage: mhl_bench hash [--format NAME]... [--repeat N] [--against \"TOOL ARG...\"] "
               "FILE...\n"
               "       mhl_bench parse FILE [--repeat N]\n"
               "       mhl_bench seal DIR [--format NAME]... [--cold]\n"
               "       mhl_bench verify DIR [--cold]\n"
               "       mhl_bench evict DIR\n"
               "       mhl_bench files DIR [--count N] [--size BYTES] [--size-max BYTES] [--per-folder M]\n"
               "       mhl_bench hash-vs FILE [--rounds N]\n"
               "       mhl_bench seal-vs DIR [--cold] [--python PYTHON] [--rounds N]\n"
               "       mhl_bench seal-process-vs DIR [--rounds N]\n"
               "       mhl_bench verify-vs DIR [--cold] [--rounds N]\n"
               "       mhl_bench hash-loaded FILE [--hogs N] [--rounds N]\n",
               stderr);
    return 2;
}

/// Counts what the engine reads through its file seam.
/// Safe on several threads, as the verification's readers call it.
struct Meter {
    std::atomic<std::int64_t> files = 0;
    std::atomic<std::int64_t> bytes = 0;
    MHLFileHashFunction function() {
        return [this](const std::filesystem::path& path, std::span<const MHLHashFormat> formats,
                      const std::function<void(std::size_t)>& handler) {
            ++files;
            return MHLMultiHasher::hashFile(path, formats, MHLMultiHasher::chunkSize, [&](std::size_t n) {
                bytes += static_cast<std::int64_t>(n);
                if (handler) handler(n);
            });
        };
    }
    void print(std::string_view what, std::chrono::duration<double> elapsed) const {
        const double seconds = elapsed.count();
        fmt::print("{}: {} files, {} bytes in {:.3f} s: {:.0f} MB/s\n", what, files.load(), bytes.load(), seconds,
                   seconds > 0 ? static_cast<double>(bytes.load()) / seconds / 1e6 : 0.0);
    }
};

/// One line per item that keeps a scope from being clean (path, format,
/// expected and actual value where there are such), and one per new file.
void printFailures(const MHLVerifyEngine::ScopeResult& scope) {
    using Kind = MHLVerifyEngine::FileStatus::Kind;
    // In a folder no history covers, a new file is one nothing vouches for.
    const bool uncovered = std::any_of(scope.chainIssues.begin(), scope.chainIssues.end(), [](const auto& issue) {
        return issue.kind == MHLVerifyEngine::ChainIssue::Kind::noHistory;
    });
    for (const auto& file : scope.files) {
        const auto& status = file.status;
        switch (status.kind) {
        case Kind::failed:
            for (const auto& mismatch : status.mismatches)
                fmt::print("    FAILED      {}  {}  expected {}  actual {}\n", file.relativePath,
                           toString(mismatch.format), mismatch.expected,
                           mismatch.actual.empty() ? "(none)" : mismatch.actual);
            break;
        case Kind::missing:
            // What stands at the path when it is not a file ("a FIFO is in
            // its place"): a listing shows the name, so "missing" alone misleads.
            fmt::print("    MISSING     {}{}{}\n", file.relativePath, status.message.empty() ? "" : "  ",
                       status.message);
            break;
        case Kind::unreadable: fmt::print("    UNREADABLE  {}  {}\n", file.relativePath, status.message); break;
        case Kind::unverifiable:
            fmt::print("    UNVERIFIABLE {}  {}\n", file.relativePath, status.message);
            break;
        case Kind::newFile:
            // Files added since the last seal leave the scope clean, but are
            // named: nothing vouches for them until the next seal.
            fmt::print("    NEW         {}  {}\n", file.relativePath,
                       uncovered ? "no history covers it" : "not in the history");
            break;
        case Kind::verified: break;
        }
    }
    for (const auto& link : scope.links)
        fmt::print("    LINK        {}  a symbolic link: not followed, so neither sealed nor verified\n", link);
    for (const auto& directory : scope.directories)
        for (const auto& check : directory.checks)
            if (!check.matches())
                fmt::print("    DIRECTORY   {}  {} {}  expected {}  actual {}\n", directory.id(),
                           toString(check.format), MHLVerifyEngine::toString(check.kind), check.expected,
                           check.actual.empty() ? "(none)" : check.actual);
    for (const auto& issue : scope.chainIssues) fmt::print("    CHAIN       {}\n", issue.message());
    if (!scope.formatVersion.isLegacy())
        for (const auto& generation : scope.generations) {
            const auto& chain = generation.chainStatus;
            using C = MHLVerifyEngine::ChainStatus::Kind;
            if (chain.kind == C::verified) continue;
            if (chain.kind == C::failed)
                fmt::print("    CHAIN       {}  {}  expected {}  actual {}\n", generation.fileName,
                           toString(chain.format), chain.expected, chain.actual);
            else
                fmt::print("    CHAIN       {}  not vouched for by the chain file{}\n", generation.fileName,
                           chain.message.empty() ? "" : ": " + chain.message);
        }
    if (scope.wasCancelled) fmt::print("    CANCELLED   not every item was checked\n");
}

/// `command` split at blanks, its program looked up on PATH; empty when
/// the program is not found.
std::optional<ChildSpec> toolSpec(const std::string& command) {
    std::istringstream words(command);
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    if (parts.empty()) return std::nullopt;
    std::filesystem::path program = parts.front();
    if (program.is_relative()) {
        const char* path = std::getenv("PATH");
        std::istringstream folders(path ? path : "");
        program.clear();
        for (std::string folder; std::getline(folders, folder, ':');) {
            const auto candidate = std::filesystem::path(folder) / parts.front();
            if (::access(candidate.c_str(), X_OK) == 0) {
                program = candidate;
                break;
            }
        }
        if (program.empty()) return std::nullopt;
    }
    return ChildSpec{program, {parts.begin() + 1, parts.end()}};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int hashFiles(const std::vector<MHLHashFormat>& formats, const std::vector<std::string>& files, int repeat,
              const std::optional<ChildSpec>& against, const std::string& againstName) {
    using Clock = std::chrono::steady_clock;
    int status = 0;
    for (const auto& file : files) {
        try {
            std::vector<double> ours;
            std::vector<double> theirs;
            std::vector<double> ratios;
            for (int pass = 0; pass < repeat; ++pass) {
                if (against) {
                    auto spec = *against;
                    spec.arguments.push_back(file);
                    const auto start = Clock::now();
                    const auto run = runChild(spec);
                    theirs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
                    if (!run.exit.succeeded()) {
                        fmt::print(stderr, "{} failed on {}\n", againstName, file);
                        return 1;
                    }
                }
                std::size_t bytes = 0;
                const auto start = Clock::now();
                const auto values = MHLMultiHasher::hashFile(file, formats, MHLMultiHasher::chunkSize,
                                                             [&](std::size_t n) { bytes += n; });
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                ours.push_back(seconds);
                if (pass == 0)
                    for (const auto& [format, value] : values)
                        fmt::print("{:<7} {}  {}\n", toString(format), value, file);
                fmt::print("{} bytes in {:.3f} s: {:.0f} MB/s", bytes, seconds,
                           seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0);
                if (against) {
                    ratios.push_back(seconds / theirs.back());
                    fmt::print("; {} {:.3f} s, ratio {:.2f}", againstName, theirs.back(), ratios.back());
                }
                fmt::print("\n");
            }
            if (repeat > 1 || against) {
                fmt::print("median of {}: {:.3f} s", repeat, median(ours));
                if (against)
                    fmt::print("; {} {:.3f} s; median ratio {:.2f}", againstName, median(theirs), median(ratios));
                fmt::print("\n");
            }
        } catch (const std::exception& error) {
            fmt::print(stderr, "{}\n", error.what());
            status = 1;
        }
    }
    return status;
}

/// The exit status of a seal that was refused or could not complete.
constexpr int sealRefusedExit = 3;

int sealOrVerify(const std::string& command, int argc, char** argv) {
    std::filesystem::path folder;
    std::vector<MHLHashFormat> formats;
    bool cold = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--format" && i + 1 < argc && command == "seal") {
            const auto format = mhlHashFormatFromString(argv[++i]);
            if (!format) return usage();
            formats.push_back(*format);
        } else if (arg == "--cold") {
            cold = true;
        } else if (folder.empty()) {
            folder = arg;
        } else {
            return usage();
        }
    }
    if (folder.empty()) return usage();
    if (formats.empty()) formats.push_back(MHLHashFormat::xxh64);

    bool failed = false;
    try {
        if (command == "verify") {
            if (cold) bench::evict(folder);
            // Read as the application reads, through the open folders by
            // name: a file seam would take the slower route by path. What
            // was read is counted from the report.
            const auto start = std::chrono::steady_clock::now();
            const auto report = MHLVerifyEngine::verify(folder);
            const auto elapsed = std::chrono::steady_clock::now() - start;
            Meter meter;
            for (const auto& scope : report.scopes)
                for (const auto& file : scope.files) {
                    using Kind = MHLVerifyEngine::FileStatus::Kind;
                    if (file.status.kind != Kind::verified && file.status.kind != Kind::failed) continue;
                    ++meter.files;
                    meter.bytes += file.size.value_or(0);
                }
            meter.print(cold ? "verify (cold)" : "verify (warm)", elapsed);
            // Scripts read the verdict from the exit status: 0 only when
            // every history is clean; each failing item is printed.
            bool clean = !report.scopes.empty();
            for (const auto& scope : report.scopes) {
                fmt::print("  {}: {} verified, {} failed, {} missing, {} new, {}\n", scope.scopeURL.string(),
                           scope.verifiedCount(), scope.failedCount(), scope.missingCount(), scope.newCount(),
                           scope.isClean() ? "clean" : "not clean");
                clean = clean && scope.isClean();
                printFailures(scope);
            }
            return clean ? 0 : 1;
        }
        for (const auto format : formats) {
            if (cold) bench::evict(folder);
            // Counted through the seal's own callbacks rather than a file
            // seam, so that the files are read as the application reads
            // them: through the open folder, by name.
            Meter meter;
            MHLSealEngine::SealOptions options;
            options.bytesRead = [&meter](std::size_t n) { meter.bytes += static_cast<std::int64_t>(n); };
            const auto start = std::chrono::steady_clock::now();
            const auto result = MHLSealEngine::seal(folder, format, MHLSealEngine::Environment::current("bench"),
                                                    {}, {}, options);
            meter.files = result.filesSealed;
            meter.print(fmt::format("seal {} {}", toString(format), cold ? "(cold)" : "(warm)"),
                        std::chrono::steady_clock::now() - start);
            // What the seal took out of a history before it wrote, and why.
            for (const auto& generation : result.setAside)
                fmt::print("  set aside {}: {}; now {}\n", generation.manifest.string(), generation.why,
                           generation.now.string());
            for (const auto& warning : result.warnings) fmt::print(stderr, "{}\n", warning);
            fmt::print("  generation {}: {}\n", result.generationNumber, result.manifestURL.string());
            fmt::print("  {} original, {} verified, {} failed\n", result.originalCount,
                       result.verifiedCount, result.failedCount);
            // A generation that records damage is written, but the folder is
            // not verified: scripts must not read it as a good seal.
            if (result.failedCount != 0) {
                fmt::print(stderr, "{} hash{} FAILED: the folder does not match its history\n",
                           result.failedCount, result.failedCount == 1 ? "" : "es");
                failed = true;
            }
        }
    } catch (const std::exception& error) {
        fmt::print(stderr, "{}\n", error.what());
        // A seal that wrote nothing is told apart from one that wrote a
        // generation recording damage.
        return command == "seal" ? sealRefusedExit : 1;
    }
    return failed ? 1 : 0;
}

/// N files of `size` bytes in folders of `perFolder`, each file's bytes its
/// own.
int makeFiles(const std::filesystem::path& folder, int count, int size, int sizeMax, int perFolder) {
    std::string bytes;
    std::uint64_t state = 89;
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double spread = static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
        const auto fileSize = sizeMax > size
                                  ? static_cast<std::size_t>(size * std::pow(static_cast<double>(sizeMax) / size, spread))
                                  : static_cast<std::size_t>(size);
        bytes.resize(fileSize);
        total += static_cast<std::int64_t>(fileSize);
        for (auto& byte : bytes) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            byte = static_cast<char>(state >> 56);
        }
        const auto file =
            folder / fmt::format("D{:03}", i / perFolder) / fmt::format("F{:06}.bin", i);
        std::filesystem::create_directories(file.parent_path());
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 ||
            ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            fmt::print(stderr, "cannot write {}\n", file.string());
            return 1;
        }
        ::close(fd);
    }
    if (sizeMax > size)
        fmt::print("{}: {} files of {} to {} bytes, {} in all, in folders of {}\n", folder.string(), count, size,
                   sizeMax, total, perFolder);
    else
        fmt::print("{}: {} files of {} bytes in folders of {}\n", folder.string(), count, size, perFolder);
    return 0;
}

void removeHistory(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder / "ascmhl", ignored);
}

/// The peer of a seal the way the ASC MHL reference tool reads: every file
/// of the tree in 1 MiB reads, hashed with Python's xxhash module.
const char* const pythonPeer = R"(import os, sys, xxhash
for folder, folders, names in os.walk(sys.argv[1]):
    folders.sort()
    for name in sorted(names):
        path = os.path.join(folder, name)
        digest = xxhash.xxh64()
        with open(path, 'rb') as f:
            for block in iter(lambda: f.read(1 << 20), b''):
                digest.update(block)
        print(digest.hexdigest(), path)
)";

int sealBeside(const std::filesystem::path& folder, int rounds, bool cold, const std::string& python) {
    removeHistory(folder);
    std::int64_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) ++files;
    const auto quoted = bench::shellQuote(folder);
    std::string peerName = "xxhsum";
    std::string peer = "find " + quoted + " -type f -print0 | xargs -0 xxhsum -H1 > /dev/null";
    if (!python.empty()) {
        peerName = "python xxhash";
        peer = bench::shellQuote(python) + " -c " + bench::shellQuote(pythonPeer) + " " + quoted + " > /dev/null";
    }
    // Warm: both read from memory. Cold: each run starts with every file
    // dropped from the page cache.
    bench::runShell(peer);
    bench::printSetting(fmt::format("First seal in xxh64 of {} files beside {}, {}", files,
                                    python.empty() ? "find | xargs xxhsum -H1" : python + " with xxhash in 1 MiB reads",
                                    cold ? "cold" : "warm"),
                        folder);
    const auto prepare = [&] {
        removeHistory(folder);
        if (cold) bench::evict(folder);
    };
    const auto figures =
        bench::alternate(rounds,
                         {"seal", prepare,
                          [&] {
                              const auto result =
                                  MHLSealEngine::seal(folder, MHLHashFormat::xxh64,
                                                      MHLSealEngine::Environment::current("bench"));
                              if (result.originalCount != files)
                                  throw std::runtime_error("the seal did not list every file");
                          }},
                         {peerName, prepare, [&] { bench::runShell(peer); }});
    fmt::print("  per file: seal {:.1f} us, {} {:.1f} us\n", bench::median(figures.ours) / files * 1e6, peerName,
               bench::median(figures.peer) / files * 1e6);
    removeHistory(folder);
    return 0;
}

/// Hashing one warm file beside xxhsum: the file over and over, so that
/// starting xxhsum is a small part of its time.
int hashBeside(const std::filesystem::path& file, int rounds) {
    const auto size = std::filesystem::file_size(file);
    const std::uint64_t passes = std::max<std::uint64_t>(1, 2'000'000'000 / std::max<std::uint64_t>(size, 1));
    const auto quoted = bench::shellQuote(file);
    std::string peer = "xxhsum -H1";
    for (std::uint64_t i = 0; i < passes; ++i) {
        peer += ' ';
        peer += quoted;
    }
    peer += " > /dev/null";
    bench::runShell(peer);
    bench::printSetting(fmt::format("xxh64 of a {} byte file, {} times, beside xxhsum -H1 given it as often, warm",
                                    size, passes),
                        file);
    const std::vector<MHLHashFormat> formats{MHLHashFormat::xxh64};
    std::string first;
    const auto figures = bench::alternate(rounds,
                                          {"hash",
                                           {},
                                           [&] {
                                               for (std::uint64_t i = 0; i < passes; ++i) {
                                                   const auto values = MHLMultiHasher::hashFile(file, formats);
                                                   if (first.empty()) first = values.at(MHLHashFormat::xxh64);
                                                   if (values.at(MHLHashFormat::xxh64) != first)
                                                       throw std::runtime_error("the digest changed");
                                               }
                                           }},
                                          {"xxhsum", {}, [&] { bench::runShell(peer); }});
    fmt::print("  per pass: hash {:.2f} ms ({:.0f} MB/s), xxhsum {:.2f} ms ({:.0f} MB/s)\n",
               bench::median(figures.ours) / static_cast<double>(passes) * 1e3,
               static_cast<double>(size * passes) / bench::median(figures.ours) / 1e6,
               bench::median(figures.peer) / static_cast<double>(passes) * 1e3,
               static_cast<double>(size * passes) / bench::median(figures.peer) / 1e6);
    return 0;
}

/// A first seal as the user meets it: a whole process, from its start to
/// its exit (loading, discovery, hashing, the manifest and the chain file
/// written and flushed), beside the pipeline a script would use.
int sealProcessBeside(const std::filesystem::path& folder, int rounds, const std::string& self) {
    removeHistory(folder);
    std::int64_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) ++files;
    const auto quoted = bench::shellQuote(folder);
    bench::runShell("find " + quoted + " -type f -exec cat -- {} + > /dev/null");
    // Both through the shell, so that each pays for one more process alike.
    const auto ours = "exec " + bench::shellQuote(self) + " seal " + quoted + " > /dev/null";
    const auto peer = "find " + quoted + " -type f -print0 | xargs -0 xxhsum -H1 > /dev/null";
    bench::runShell(ours); // warm-up: the program's own pages
    removeHistory(folder);
    bench::runShell(peer);
    bench::settle();
    bench::printSetting(
        fmt::format("First seal in xxh64 of {} files as a whole process beside find | xargs xxhsum -H1",
                    files),
        folder);
    const auto figures = bench::alternate(rounds, {"mhl_bench seal", [&] { removeHistory(folder); },
                                                   [&] { bench::runShell(ours); }},
                                          {"find | xxhsum", [&] { removeHistory(folder); },
                                           [&] { bench::runShell(peer); }});
    fmt::print("  per file: seal {:.1f} us, xxhsum {:.1f} us\n",
               bench::median(figures.ours) / static_cast<double>(files) * 1e6,
               bench::median(figures.peer) / static_cast<double>(files) * 1e6);
    removeHistory(folder);
    return 0;
}

int verifyBeside(const std::filesystem::path& folder, int rounds, bool cold) {
    if (!std::filesystem::exists(folder / "ascmhl"))
        MHLSealEngine::seal(folder, MHLHashFormat::xxh64,
                            MHLSealEngine::Environment::current("bench"));
    // The list xxhsum checks: every file the history records, by absolute path.
    char listName[] = "/tmp/mhl_bench-XXXXXX";
    const int listFd = ::mkstemp(listName);
    if (listFd < 0) throw std::runtime_error("cannot make a temporary file");
    ::close(listFd);
    const std::string list = listName;
    bench::runShell("find " + bench::shellQuote(std::filesystem::absolute(folder)) +
                    " -path '*/ascmhl' -prune -o -type f -print0 | xargs -0 xxhsum -H1 > " +
                    bench::shellQuote(list));
    const auto verify = [&] {
        const auto report = MHLVerifyEngine::verify(folder);
        for (const auto& scope : report.scopes)
            if (!scope.isClean())
                throw std::runtime_error(scope.scopeURL.string() + " does not verify");
    };
    const auto check = [&] {
        bench::runShell("xxhsum -c " + bench::shellQuote(list) + " > /dev/null");
    };
    // Warm: both read from memory. Cold: each run starts with every file,
    // the history's included, dropped from the page cache.
    verify();
    check();
    const std::function<void()> drop = [&] { bench::evict(folder); };
    bench::printSetting(cold ? "Verification beside xxhsum -c, cold" : "Verification beside xxhsum -c, warm",
                        folder);
    bench::alternate(rounds, {"verify", cold ? drop : nullptr, verify},
                     {"xxhsum -c", cold ? drop : nullptr, check});
    std::filesystem::remove(list);
    return 0;
}

/// Processes that only spin, on the cores this one may use, until killed.
class Hogs {
public:
    explicit Hogs(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile std::uint64_t spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0) m_pids.push_back(pid);
        }
    }
    ~Hogs() {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    Hogs(const Hogs&) = delete;
    Hogs& operator=(const Hogs&) = delete;

private:
    std::vector<pid_t> m_pids;
};

int hashLoaded(const std::filesystem::path& file, int hogs, int rounds) {
    bench::runShell("cat -- " + bench::shellQuote(file) + " > /dev/null");
    // Started before any thread of ours: a fork copies only the caller.
    const Hogs busy(hogs);
    bench::printSetting(
        fmt::format("Every format in one pass beside sha512sum, with {} spinning processes", hogs),
        file);
    const std::vector<MHLHashFormat> formats(allMHLHashFormats.begin(), allMHLHashFormats.end());
    bench::alternate(rounds, {"all formats", {}, [&] { MHLMultiHasher::hashFile(file, formats); }},
                     {"sha512sum", {}, [&] {
                          bench::runShell("sha512sum " + bench::shellQuote(file) + " > /dev/null");
                      }});
    return 0;
}

int besideTools(const std::string& command, int argc, char** argv) {
    std::filesystem::path path;
    int rounds = 5;
    int count = 100'000;
    int size = 1000;
    int sizeMax = 0;
    int perFolder = 1000;
    int hogs = 3;
    bool cold = false;
    std::string python;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cold" && (command == "verify-vs" || command == "seal-vs")) {
            cold = true;
            continue;
        }
        if (arg == "--python" && command == "seal-vs" && i + 1 < argc) {
            python = argv[++i];
            continue;
        }
        int* number = arg == "--rounds"  ? &rounds
                      : arg == "--count" ? &count
                      : arg == "--size"  ? &size
                      : arg == "--size-max" ? &sizeMax
                      : arg == "--hogs"  ? &hogs
                      : arg == "--per-folder" ? &perFolder
                                         : nullptr;
        if (number && i + 1 < argc) {
            *number = std::atoi(argv[++i]);
            if (*number < (number == &hogs ? 0 : 1)) return usage();
        } else if (path.empty()) {
            path = arg;
        } else {
            return usage();
        }
    }
    if (path.empty()) return usage();
    try {
        if (command == "files") return makeFiles(path, count, size, sizeMax, perFolder);
        if (command == "seal-vs") return sealBeside(path, rounds, cold, python);
        if (command == "hash-vs") return hashBeside(path, rounds);
        if (command == "seal-process-vs")
            return sealProcessBeside(path, rounds, std::filesystem::read_symlink("/proc/self/exe"));
        if (command == "verify-vs") return verifyBeside(path, rounds, cold);
        return hashLoaded(path, hogs, rounds);
    } catch (const std::exception& error) {
        fmt::print(stderr, "{}\n", error.what());
        return 1;
    }
}

} // namespace

/// The time and memory a manifest costs to read, against its size: the file
/// is held whole (it is read so), the rest is the reader's. Each pass reads
/// the bytes already in memory, so the figure is the reader's alone.
int parseFile(const std::filesystem::path& file, int repeat) {
    std::string bytes;
    try {
        // Refused as every reader of histories refuses it, in the same words.
        std::error_code ignored;
        if (const auto size = std::filesystem::file_size(file, ignored);
            !ignored && size > static_cast<std::uintmax_t>(MHLManifestParser::maxFileSize)) {
            fmt::print(stderr, "{}: {}\n", file.filename().string(),
                       MHLManifestParser::tooLargeReason(static_cast<std::int64_t>(size)));
            return 1;
        }
        bytes = readWholeFile(file, MHLManifestParser::maxFileSize);
    } catch (const std::exception& error) {
        // Missing, unreadable or above the size every reader refuses.
        fmt::print(stderr, "{}\n", error.what());
        return 1;
    }
    const bool chain = file.filename() == "ascmhl_chain.xml";
    const std::string name = file.filename().string();
    std::vector<double> times;
    std::size_t entries = 0;
    bool refused = false;
    for (int pass = 0; pass < repeat && !refused; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        try {
            if (chain) {
                entries = MHLManifestParser::parseChain(bytes, name).size();
            } else {
                const auto manifest = MHLManifestParser::parseManifest(bytes, name);
                entries = manifest.files.size() + manifest.directories.size() + manifest.references.size();
            }
        } catch (const MHLParseError& error) {
            // Still timed: how fast a hostile file is refused is worth knowing.
            fmt::print(stderr, "{}\n", error.what());
            refused = true;
        }
        // The records are freed inside the pass: a verification frees them too.
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const double fileMB = static_cast<double>(bytes.size()) / 1e6;
    const double peakMB = static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;
    const double middle = median(times);
    fmt::print("{} entries from {:.1f} MB: median of {} {:.3f} s ({:.0f} MB/s, {:.2f} us an entry), "
               "fastest {:.3f} s, first {:.3f} s; peak memory {:.1f} MB ({:.1f} times the file)\n",
               entries, fileMB, times.size(), middle, middle > 0 ? fileMB / middle : 0.0,
               entries ? middle / static_cast<double>(entries) * 1e6 : 0.0,
               *std::min_element(times.begin(), times.end()), times.front(), peakMB, fileMB > 0 ? peakMB / fileMB : 0.0);
    return refused ? 1 : 0;
}

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    if (command == "files" || command == "seal-vs" || command == "seal-process-vs" ||
        command == "verify-vs" || command == "hash-loaded" || command == "hash-vs")
        return besideTools(command, argc, argv);
    if (command == "parse") {
        int repeat = 1;
        if (argc == 5 && std::string(argv[3]) == "--repeat") repeat = std::atoi(argv[4]);
        else if (argc != 3) return usage();
        if (repeat < 1) return usage();
        return parseFile(argv[2], repeat);
    }
    if (command == "seal" || command == "verify") return sealOrVerify(command, argc, argv);
    if (command == "evict") {
        fmt::print("{} files dropped from the page cache\n", bench::evict(argv[2]));
        return 0;
    }
    if (command != "hash") return usage();

    std::vector<MHLHashFormat> formats;
    std::vector<std::string> files;
    int repeat = 1;
    std::string againstName;
    std::optional<ChildSpec> against;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--format" && i + 1 < argc) {
            const auto format = mhlHashFormatFromString(argv[++i]);
            if (!format) return usage();
            formats.push_back(*format);
        } else if (arg == "--repeat" && i + 1 < argc) {
            repeat = std::atoi(argv[++i]);
            if (repeat < 1) return usage();
        } else if (arg == "--against" && i + 1 < argc) {
            againstName = argv[++i];
            against = toolSpec(againstName);
            if (!against) {
                fmt::print(stderr, "{}: not found\n", againstName);
                return 2;
            }
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) return usage();
    if (formats.empty()) formats.assign(allMHLHashFormats.begin(), allMHLHashFormats.end());
    return hashFiles(formats, files, repeat, against, againstName);
}
