// The inline hashing copier over a real card, set beside the standard
// tools in the same run:
//
//   copy_bench card DIR [--scale F]
//       makes a synthetic card in DIR: four clips of 900 MB and 5,000
//       files of 1 to 159 kB in ten folders; F scales the clips' size and
//       the number of files (0.1 for a quick run)
//   copy_bench one CARD WORKDIR [--rounds N]
//       the inline copy with xxh64 into WORKDIR/ours, beside
//       "cp -r CARD WORKDIR/cp && sync"
//   copy_bench two CARD WORKDIR_A WORKDIR_B [--rounds N]
//       two destinations at once, each copied inline and sealed with the
//       copier's digests as the offload page does, beside two "rsync -a" at
//       once, "sync", then "xxhsum -H1" over each copy at once
//   copy_bench copy SRC DST [--hash FORMAT]
//       one inline copy of SRC into DST, with its throughput
//   copy_bench offload-vs CARD [--rounds N]
//       an offload as the offload page runs it, the inline copy with xxh64
//       and the seal with the copier's digests, into a fresh folder beside
//       CARD ("CARD.offload-vs"), beside "cp -r", "sync", then
//       "find | xargs -0 xxhsum -H1" over the copy; the card's pages are
//       dropped before every run of either side, so both read it cold.
//       CARD is any tree (e.g. one made by "mhl_bench files DIR --count N
//       --size BYTES", which sets the card's scale); the run refuses to
//       start without room for one copy and a margin
//
// The rounds (5 unless told) alternate which side runs first; every run
// starts with its target removed and the file systems synced. Each round's
// times and ratio are printed, then the medians, their ratio, and how far
// our slowest run is from our fastest. Pin the bench with taskset: the
// tools it starts run on the same cores.

#include "PeerRounds.h"

#include "mhl/MHLHashFormat.h"
#include "mhl/MHLSealEngine.h"
#include "sync/InlineHashingCopier.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;
using namespace reelkit;

constexpr std::int64_t chunkSize = 4 * 1024 * 1024;

int usage() {
    std::fputs("usage: copy_bench card DIR [--scale F]\n"
               "       copy_bench one CARD WORKDIR [--rounds N]\n"
               "       copy_bench two CARD WORKDIR_A WORKDIR_B [--rounds N]\n"
               "       copy_bench copy SRC DST [--hash FORMAT]\n"
               "       copy_bench offload-vs CARD [--rounds N]\n",
               stderr);
    return 2;
}

/// Bytes that no file system or drive compresses, the same for a seed.
class Noise {
public:
    explicit Noise(std::uint64_t seed)
        : m_state(seed) {}
    void fill(char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; i += 8) {
            const std::uint64_t value = next();
            std::memcpy(data + i, &value, std::min<std::size_t>(8, size - i));
        }
    }
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t m_state;
};

void writeNoise(const fs::path& file, std::int64_t size, Noise& noise, std::vector<char>& buffer) {
    fs::create_directories(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + file.string());
    for (std::int64_t done = 0; done < size;) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::int64_t>(size - done, buffer.size()));
        noise.fill(buffer.data(), piece);
        if (::write(fd, buffer.data(), piece) != static_cast<ssize_t>(piece)) {
            ::close(fd);
            throw std::runtime_error("cannot write " + file.string());
        }
        done += static_cast<std::int64_t>(piece);
    }
    ::close(fd);
}

/// Refuses a run that would leave less than `margin` free where it writes:
/// the machine's disk is shared.
void requireRoom(const fs::path& where, std::int64_t needed) {
    constexpr std::int64_t margin = 8'000'000'000;
    struct statvfs info {};
    if (::statvfs(where.c_str(), &info) != 0)
        throw std::runtime_error("cannot read the free space of " + where.string());
    const auto free = static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
    if (free < needed + margin)
        throw std::runtime_error(fmt::format("{} has {} bytes free; the run needs {} and keeps {} free",
                                             where.string(), free, needed, margin));
}

int makeCard(const fs::path& card, double scale) {
    Noise noise(89);
    std::vector<char> buffer(4 * 1024 * 1024);
    std::int64_t bytes = 0;
    const auto clipSize = static_cast<std::int64_t>(900'000'000 * scale);
    fs::create_directories(card);
    requireRoom(card, 4 * clipSize + static_cast<std::int64_t>(5000 * scale) * 84'000);
    for (int clip = 1; clip <= 4; ++clip) {
        writeNoise(card / "CLIPS" / fmt::format("A001C{:03}.mov", clip), clipSize, noise, buffer);
        bytes += clipSize;
    }
    const int files = std::max(1, static_cast<int>(5000 * scale));
    for (int i = 0; i < files; ++i) {
        const auto size = static_cast<std::int64_t>(1000 * (1 + noise.next() % 159));
        writeNoise(card / "SIDECAR" / fmt::format("D{:02}", i % 10) / fmt::format("F{:04}.bin", i),
                   size, noise, buffer);
        bytes += size;
    }
    fmt::print("{}: {} files, {} bytes\n", card.string(), files + 4, bytes);
    return 0;
}

struct Tree {
    int files = 0;
    std::int64_t bytes = 0;
    /// What the files take on the drive, blocks included: 100,000 files of
    /// 1 kB fill 400 MB of ext4, not 100.
    std::int64_t allocated = 0;
};

Tree measure(const fs::path& folder) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        tree.allocated += static_cast<std::int64_t>(info.st_blocks) * 512;
        if (S_ISREG(info.st_mode)) {
            ++tree.files;
            tree.bytes += static_cast<std::int64_t>(info.st_size);
        }
    }
    return tree;
}

/// Reads every file once, so that both sides start from a card in memory.
void warm(const fs::path& card) {
    bench::runShell("find " + bench::shellQuote(card) + " -type f -exec cat -- {} + > /dev/null");
}

void removeAndSettle(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    bench::settle();
}

InlineHashingCopier::Result copyInline(const fs::path& card, const fs::path& target,
                                       const Tree& expected) {
    InlineHashingCopier::Result result;
    InlineHashingCopier::createDirectory(target, result);
    InlineHashingCopier::copyContents(card, target, "", {MHLHashFormat::xxh64}, chunkSize, {}, {},
                                      result);
    if (result.filesCopied != expected.files || result.bytesCopied != expected.bytes)
        throw std::runtime_error(fmt::format("copied {} files and {} bytes of {} and {}",
                                             result.filesCopied, result.bytesCopied, expected.files,
                                             expected.bytes));
    return result;
}

/// What the offload page does after an inline copy: a seal that takes the
/// copier's digests and lists only what it copied.
void sealWithDigests(const fs::path& target, const InlineHashingCopier::Result& copied) {
    MHLSealEngine::PrecomputedHashes hashes(copied.hashes.begin(), copied.hashes.end());
    MHLSealEngine::SealOptions options;
    options.ignorePatterns.emplace_back(InlineHashingCopier::temporaryNamePattern());
    std::unordered_set<std::string> listed;
    for (const auto& [path, digests] : copied.hashes)
        listed.insert(path);
    options.listOnly = std::move(listed);
    const auto result =
        MHLSealEngine::seal(target, MHLHashFormat::xxh64,
                            MHLSealEngine::Environment::current("bench"), hashes, {}, options);
    // A card that carries a history of its own brings it along: its files
    // are the history's, not sealed, and the footage is checked against it.
    const auto footage =
        std::count_if(copied.hashes.begin(), copied.hashes.end(), [](const auto& entry) {
            const std::string& path = entry.first;
            return path.rfind("ascmhl/", 0) != 0 && path.find("/ascmhl/") == std::string::npos;
        });
    if (result.failedCount != 0 || result.originalCount + result.verifiedCount != footage)
        throw std::runtime_error(fmt::format("the seal of {} does not match the copy: {} original, "
                                             "{} verified, {} failed, {} files of footage copied",
                                             target.string(), result.originalCount,
                                             result.verifiedCount, result.failedCount, footage));
}

int one(const fs::path& card, const fs::path& work, int rounds) {
    fs::create_directories(work);
    const auto expected = measure(card);
    const auto ours = work / "ours";
    const auto theirs = work / "cp";
    warm(card);
    bench::printSetting(
        fmt::format("Inline copy with xxh64 of {} files, {} bytes, beside cp -r and sync",
                    expected.files, expected.bytes),
        work);
    // Each run starts with neither copy there: one copy at a time needs room.
    const auto clear = [&] {
        removeAndSettle(ours);
        removeAndSettle(theirs);
    };
    bench::alternate(rounds, {"ours", clear, [&] { copyInline(card, ours, expected); }},
                     {"cp+sync", clear, [&] {
                          bench::runShell("cp -r " + bench::shellQuote(card) + " " +
                                          bench::shellQuote(theirs) + " && sync");
                      }});
    clear();
    return 0;
}

int two(const fs::path& card, const fs::path& workA, const fs::path& workB, int rounds) {
    fs::create_directories(workA);
    fs::create_directories(workB);
    const auto expected = measure(card);
    const fs::path ours[] = {workA / "ours", workB / "ours"};
    const fs::path theirs[] = {workA / "rsync", workB / "rsync"};
    warm(card);
    bench::printSetting(
        fmt::format("Two destinations at once, inline copy and seal with the copier's digests, "
                    "{} files, {} bytes, beside two rsync -a at once, sync and xxhsum -H1 on each",
                    expected.files, expected.bytes),
        workA);
    fmt::print("  second destination: file system {} ({})\n", bench::fileSystemOf(workB),
               workB.string());
    const std::string source = bench::shellQuote(card.string() + "/");
    const auto hashAll = [](const fs::path& folder) {
        return "find " + bench::shellQuote(folder) +
               " -type f -print0 | xargs -0 xxhsum -H1 > /dev/null";
    };
    const std::string peer = "rsync -a " + source + " " +
                             bench::shellQuote(theirs[0].string() + "/") + " & a=$!; rsync -a " +
                             source + " " + bench::shellQuote(theirs[1].string() + "/") +
                             " & b=$!; wait $a && wait $b && sync && { " + hashAll(theirs[0]) +
                             " & a=$!; " + hashAll(theirs[1]) + " & b=$!; wait $a && wait $b; }";
    const auto clear = [&] {
        for (const auto& folder : {ours[0], ours[1], theirs[0], theirs[1]})
            removeAndSettle(folder);
    };
    bench::alternate(rounds,
                     {"ours", clear,
                      [&] {
                          // One task per destination, as the offload page runs them.
                          std::exception_ptr failures[2];
                          std::thread second([&] {
                              try {
                                  sealWithDigests(ours[1], copyInline(card, ours[1], expected));
                              } catch (...) {
                                  failures[1] = std::current_exception();
                              }
                          });
                          try {
                              sealWithDigests(ours[0], copyInline(card, ours[0], expected));
                          } catch (...) {
                              failures[0] = std::current_exception();
                          }
                          second.join();
                          for (const auto& failure : failures)
                              if (failure) std::rethrow_exception(failure);
                      }},
                     {"rsync+sync+xxhsum", clear, [&] { bench::runShell(peer); }});
    clear();
    return 0;
}

int offloadBeside(fs::path card, int rounds) {
    card = fs::absolute(card).lexically_normal();
    if (!card.has_filename()) card = card.parent_path(); // "CARD/"
    const auto expected = measure(card);
    const fs::path work = card.parent_path() / (card.filename().string() + ".offload-vs");
    const auto ours = work / "ours";
    const auto theirs = work / "cp";
    const auto clear = [&] {
        removeAndSettle(ours);
        removeAndSettle(theirs);
    };
    clear();
    // One copy at a time: the other side's is removed before each run.
    requireRoom(card.parent_path(), expected.allocated);
    fs::create_directories(work);
    bench::printSetting(
        fmt::format("Offload of {} files, {} bytes, cold: inline copy with xxh64 and seal, beside "
                    "cp -r, sync, then find | xargs -0 xxhsum -H1 of the copy",
                    expected.files, expected.bytes),
        work);
    const std::string peer = "cp -r " + bench::shellQuote(card) + " " + bench::shellQuote(theirs) +
                             " && sync && find " + bench::shellQuote(theirs) +
                             " -type f -print0 | xargs -0 xxhsum -H1 > /dev/null";
    const auto prepare = [&] {
        clear();
        bench::evict(card);
    };
    // Where our time goes, for the rounds' medians.
    std::vector<double> copying, sealing;
    bench::alternate(rounds,
                     {"ours", prepare,
                      [&] {
                          InlineHashingCopier::Result copied;
                          copying.push_back(
                              bench::secondsOf([&] { copied = copyInline(card, ours, expected); }));
                          sealing.push_back(bench::secondsOf([&] { sealWithDigests(ours, copied); }));
                      }},
                     {"cp+sync+xxhsum", prepare, [&] { bench::runShell(peer); }});
    fmt::print("  ours, median of {}: copy {:.3f} s, seal {:.3f} s\n", rounds,
               bench::median(copying), bench::median(sealing));
    clear();
    std::error_code ignored;
    fs::remove(work, ignored);
    return 0;
}

int copyOnce(const fs::path& source, const fs::path& target,
             const std::set<MHLHashFormat>& formats) {
    InlineHashingCopier::Result result;
    const double seconds = bench::secondsOf([&] {
        InlineHashingCopier::createDirectory(target, result);
        InlineHashingCopier::copyContents(source, target, "", formats, chunkSize, {}, {}, result);
    });
    fmt::print("files {}\nbytes {}\nseconds {:.3f}\nthroughput {:.1f} MB/s\n", result.filesCopied,
               result.bytesCopied, seconds,
               seconds > 0 ? static_cast<double>(result.bytesCopied) / 1e6 / seconds : 0.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    std::vector<std::string> paths;
    int rounds = 5;
    double scale = 1.0;
    std::set<MHLHashFormat> formats{MHLHashFormat::xxh64};
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
            if (rounds < 1) return usage();
        } else if (arg == "--scale" && i + 1 < argc) {
            scale = std::atof(argv[++i]);
            if (!(scale > 0)) return usage();
        } else if (arg == "--hash" && i + 1 < argc) {
            const auto format = mhlHashFormatFromString(argv[++i]);
            if (!format) return usage();
            formats = {*format};
        } else {
            paths.emplace_back(arg);
        }
    }
    try {
        if (command == "card" && paths.size() == 1) return makeCard(paths[0], scale);
        if (command == "one" && paths.size() == 2) return one(paths[0], paths[1], rounds);
        if (command == "two" && paths.size() == 3 && paths[1] != paths[2])
            return two(paths[0], paths[1], paths[2], rounds);
        if (command == "copy" && paths.size() == 2) return copyOnce(paths[0], paths[1], formats);
        if (command == "offload-vs" && paths.size() == 1) return offloadBeside(paths[0], rounds);
    } catch (const std::exception& error) {
        fmt::print(stderr, "{}\n", error.what());
        return 1;
    }
    return usage();
}
