// Generated damage: a small sealed card (files at its top, in a plain
// folder and in a nested history; several generations), written by this
// engine and by another ASC MHL 2.0 tool, gets a seeded draw of one to three
// primitive damages from a table (content, records, manifests, chains,
// history folders, links, hard links, FIFOs, renames, ignore patterns,
// generations of another writer, a folder that cannot be read), then two
// seals of the card or a folder in it, each in a drawn format, read from
// the files or handed the digests an offload computed, and verifications
// after each, with or without reader threads. Whatever was drawn:
// (a) a content file whose bytes differ from what a generation still on
//     disk recorded is never afterwards recorded as original or verified,
//     and no verification is clean while one exists;
// (b) a seal ends cleanly (it writes a generation with no failed record)
//     only where the verifications of the card and of the sealed folder
//     just before it were clean about every file recorded in that folder,
//     about every folder hash of that folder and below, and about the
//     histories at, around and in it: new files (and the folder-hash
//     changes that entries new since the last seal explain, which
//     verification sets aside itself) aside.
// A history wholly deleted leaves no evidence and is exempt from both: its
// files are then ones no history covers.

#include "mhl/MHLGenerationSetAside.h"
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLSealEngine.h"
#include "mhl/MHLVerifyEngine.h"

#include "platform/ChildProcess.h"
#include "platform/FileWalker.h"
#include "support/FailingFileSystem.h"
#include "support/TempDir.h"
#include "ForeignHistory.h"
#include "HistoryDamage.h"
#include "InstalledReferenceTool.h"
#include "SealEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <variant>

// A namespace of its own: the suite is built as one unit.
namespace reelkit::history_damage {
namespace {

namespace fs = std::filesystem;
using F = MHLHashFormat;

/// Who wrote the card's histories: this engine, another tool as this suite
/// writes its files, or the other tool itself, where it is installed.
enum class Writer { reelkit, otherTool, installedTool };

const char* nameOf(Writer writer) {
    switch (writer) {
    case Writer::reelkit: return "written by Reelkit";
    case Writer::otherTool: return "written by another tool";
    case Writer::installedTool: return "written by the installed ascmhl";
    }
    return "";
}

bool installedTool() { return test::installedReferenceTool().has_value(); }

/// Runs the installed reference tool; whether it ended with success.
bool runInstalledTool(const std::vector<std::string>& arguments) {
    const auto run = test::runReferenceTool(arguments);
    return run && run->exit.succeeded();
}

/// A name in composed form, whose decomposed form a record may carry.
const std::string cafe = "Sub/Caf\xC3\xA9.mov";
const std::string cafeDecomposed = "Sub/Cafe\xCC\x81.mov";

/// The card's content files and their bytes when it was sealed.
const std::map<std::string, std::string> pristine = {
    {"Top.mov", "the top clip of the card"},
    {"Sub/S1.mov", "a clip in a plain folder"},
    {cafe, "a clip with an accent in its name"},
    {"Clips/C1.mov", "the first clip of Clips"},
    {"Clips/C2.mov", "the second clip of Clips"},
};

bool isRegular(const fs::path& path) { return fs::is_regular_file(fs::symlink_status(path)); }

/// `from` copied to `to` as it is: links as links, FIFOs as FIFOs.
void copyTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const auto target = to / entry.path().filename();
        const auto status = entry.symlink_status();
        if (fs::is_symlink(status))
            fs::copy_symlink(entry.path(), target);
        else if (fs::is_directory(status))
            copyTree(entry.path(), target);
        else if (fs::is_fifo(status))
            ::mkfifo(target.c_str(), 0600);
        else
            fs::copy_file(entry.path(), target);
    }
}

std::string xxh64Or(const fs::path& file, const std::string& otherwise) {
    return isRegular(file) ? test::digest(file, F::xxh64) : otherwise;
}

/// The manifest of generation `number` of the history in `scope`, if any.
std::optional<fs::path> generation(const fs::path& scope, int number) {
    std::error_code error;
    const auto prefix = fmt::format("{:04}_", number);
    for (const auto& entry : fs::directory_iterator(scope / "ascmhl", error))
        if (entry.path().extension() == ".mhl" && entry.path().filename().string().starts_with(prefix))
            return entry.path();
    return std::nullopt;
}

/// The manifests of the history in `scope`, oldest first.
std::vector<fs::path> generations(const fs::path& scope) {
    std::vector<fs::path> found;
    for (int number = 1; number < 10; ++number)
        if (const auto manifest = generation(scope, number)) found.push_back(*manifest);
    return found;
}

/// The span of the element `tag` around `at` in `text`, with the line's
/// indentation and its line feed.
std::pair<std::size_t, std::size_t> elementAround(const std::string& text, std::size_t at, const std::string& tag) {
    auto start = text.rfind("<" + tag, at);
    start = text.rfind('\n', start) + 1;
    const auto end = text.find("</" + tag + ">", at) + tag.size() + 3;
    return {start, text[end] == '\n' ? end + 1 : end};
}

void editFile(const fs::path& file, const std::function<void(std::string&)>& edit) {
    if (!isRegular(file)) return;  // gone with another damage
    auto text = test::readText(file);
    edit(text);
    test::writeFile(file, text);
}

/// The chain's C4 id of `manifest` set to what its bytes now give, as a
/// tool that rewrote the manifest would.
void rechain(const fs::path& manifest) {
    editFile(manifest.parent_path() / "ascmhl_chain.xml", [&](std::string& text) {
        const auto entry = text.find("<path>" + manifest.filename().string() + "</path>");
        if (entry == std::string::npos) return;
        const auto start = text.find("<c4>", entry) + 4;
        text.replace(start, text.find('<', start) - start, test::digest(manifest, F::c4));
    });
}

enum class Which { first, newest, every };

/// The entry of `path` in the manifests `which` of the history in `scope`
/// edited by `edit` (given the entry's text), each edited manifest's C4 id
/// in the chain recomputed when `chained`: the judgement of records is
/// reached, not only the chain's.
void editRecords(const fs::path& scope, const std::string& path, Which which,
                 const std::function<void(std::string& entry)>& edit, bool chained = true) {
    auto manifests = generations(scope);
    if (manifests.empty()) return;
    if (which == Which::first) manifests.resize(1);
    if (which == Which::newest) manifests.erase(manifests.begin(), manifests.end() - 1);
    for (const auto& manifest : manifests) {
        bool edited = false;
        editFile(manifest, [&](std::string& text) {
            const auto at = text.find(">" + path + "</path>");
            if (at == std::string::npos) return;
            const auto [start, end] = elementAround(text, at, "hash");
            auto entry = text.substr(start, end - start);
            edit(entry);
            text.replace(start, end - start, entry);
            edited = true;
        });
        if (edited && chained) rechain(manifest);
    }
}

/// The first checksum value in an entry's text.
std::pair<std::size_t, std::size_t> valueIn(const std::string& entry) {
    const auto start = entry.find('>', entry.find("<xxh64")) + 1;
    return {start, entry.find('<', start) - start};
}

/// `path` (in the history of `scope`, inside the card) changed, its time
/// kept, and its records in the generations `which` set to its bytes now,
/// each edited manifest's C4 id in the chain to match.
void changeAndRecord(const fs::path& card, const std::string& scope, const std::string& path, Which which) {
    const auto file = card / scope / path;
    if (!isRegular(file)) return;
    auto bytes = test::readText(file);
    bytes[1] ^= 0x20;
    test::rewriteKeepingTime(file, bytes);
    const auto now = test::digest(file, F::xxh64);
    editRecords(card / scope, path, which, [&](std::string& entry) {
        const auto [at, length] = valueIn(entry);
        entry.replace(at, length, now);
    });
}

/// What the damages of one draw share: the card as it was sealed, another
/// card sealed the same way with other bytes, and the chains as they were
/// after each history's first generation.
struct Fixture {
    Writer writer = Writer::reelkit;
    fs::path otherCard;
    std::string cardChainAfterFirst, clipsChainAfterFirst;
};

struct Damage {
    const char* name;
    /// Only changes the bytes or times of content files, their names kept:
    /// a seal must then complete, recording the changed ones as failed.
    bool contentOnly;
    std::function<void(const Fixture&, const fs::path& card)> apply;
    /// Sub can no longer be read (as chmod 000 makes it for anyone but
    /// root, through a seam, so that it holds as root too).
    bool locksSub = false;
    /// Deletes a whole history, which leaves no evidence.
    bool removesHistory = false;
    /// Files the damage adds, with the bytes a generation it writes records
    /// of them (kept or set aside later, it is evidence still).
    std::map<std::string, std::string> recordedAlso = {};
};

/// Seals `scope` as a run does that never ends: its generations keep their
/// notes, as a kill leaves them.
void sealInARunThatNeverEnded(const fs::path& scope) {
    MHLSealEngine::SealOptions options;
    options.keepPendingNotes = true;
    try {
        MHLSealEngine::seal(scope, F::xxh64, test::sealEnvironment(700), {}, {}, options);
    } catch (const std::exception&) {
        // Refused over an earlier damage: that run wrote nothing.
    }
}

/// A file a run that never ended copied and recorded, which then changed
/// with its time kept.
void recordedByAnUnfinishedRunThenChanged(const fs::path& card, const std::string& path, const std::string& bytes) {
    if (!fs::is_directory(fs::symlink_status((card / path).parent_path()))) return;
    test::writeFile(card / path, bytes);
    sealInARunThatNeverEnded(card);
    auto changed = bytes;
    changed[0] ^= 0x20;
    if (isRegular(card / path)) test::rewriteKeepingTime(card / path, changed);
}

/// Writes a generation of the history in `scope` by hand in the writer's
/// form: `files` (relative to the scope) recorded as original with their
/// bytes as they are, and `patterns` beside the usual ignore patterns. The
/// chain keeps the entries it has.
void writeGeneration(Writer writer, const fs::path& scope, const std::vector<std::string>& files,
                     const std::vector<std::string>& patterns) {
    if (writer == Writer::installedTool && patterns.empty()) {
        // The tool refuses a folder it finds damaged: then nothing is added.
        runInstalledTool({"create", "-h", "xxh64", scope.string()});
        return;
    }
    std::vector<MHLChainEntry> chain;
    if (isRegular(scope / "ascmhl/ascmhl_chain.xml")) try {
            chain = MHLManifestParser::parseChain(test::readText(scope / "ascmhl/ascmhl_chain.xml"),
                                                  "ascmhl_chain.xml");
        } catch (const std::exception&) {
        }
    int number = 1;
    for (const auto& entry : chain) number = std::max<int>(number, static_cast<int>(entry.sequence) + 1);
    while (generation(scope, number)) ++number;
    if (writer != Writer::reelkit) {
        test::ForeignHistory history{scope};
        history.extraPatterns = patterns;
        std::string hashes;
        for (const auto& file : files)
            hashes += test::entry(file, test::checksum(F::xxh64, xxh64Or(scope / file, ""), "original"));
        const auto manifest = history.add(number, hashes);
        // The chain as it was, and the new generation.
        test::writeFile(scope / "ascmhl/ascmhl_chain.xml",
                        MHLSealEngine::chainXML(chain, {number, manifest.filename().string(),
                                                        test::digest(manifest, F::c4)}));
        return;
    }
    const auto environment = test::sealEnvironment(500 + number);
    std::vector<MHLSealEngine::OrderedEntry> entries;
    for (const auto& file : files)
        entries.push_back(MHLSealEngine::FileEntry{file, static_cast<std::int64_t>(fs::file_size(scope / file)),
                                                   "2024-05-01T12:00:00+00:00",
                                                   {{F::xxh64, xxh64Or(scope / file, ""), "original"}}});
    std::vector<std::string> all = {".DS_Store", "ascmhl", "ascmhl/"};
    all.insert(all.end(), patterns.begin(), patterns.end());
    std::sort(all.begin(), all.end());
    MHLDirectoryHash::DirectoryTable below;
    const auto root = MHLDirectoryHash::hashDirectory(scope, "", scope, {F::xxh64}, all, {}, below).at(F::xxh64);
    const auto name = MHLSealEngine::generationFileName(number, scope.filename().string(), environment.filenameDate);
    fs::create_directories(scope / "ascmhl");
    test::writeFile(scope / "ascmhl" / name,
                    MHLSealEngine::manifestXML(entries, {root.content, root.structure}, F::xxh64, all, environment));
    test::writeFile(scope / "ascmhl/ascmhl_chain.xml",
                    MHLSealEngine::chainXML(chain, {number, name, test::digest(scope / "ascmhl" / name, F::c4)}));
}

void replaceWith(const fs::path& from, const fs::path& to) {
    if (!fs::exists(fs::symlink_status(from))) return;
    std::error_code ignored;
    fs::remove_all(to, ignored);
    if (fs::is_directory(from)) copyTree(from, to);
    else fs::copy_file(from, to);
}

void rename(const fs::path& card, const std::string& from, const std::string& to) {
    if (fs::exists(fs::symlink_status(card / from))) fs::rename(card / from, card / to);
}

std::vector<Damage> damages() {
    return {
        // Content files, their names and times kept.
        {"Top.mov changed", true,
         [](const Fixture&, const fs::path& card) {
             if (!isRegular(card / "Top.mov")) return;
             auto bytes = test::readText(card / "Top.mov");
             bytes[4] ^= 0x20;
             test::rewriteKeepingTime(card / "Top.mov", bytes);
         }},
        {"Top.mov extended", true,
         [](const Fixture&, const fs::path& card) {
             if (isRegular(card / "Top.mov"))
                 test::rewriteKeepingTime(card / "Top.mov", test::readText(card / "Top.mov") + " and more");
         }},
        {"Clips/C2.mov truncated", true,
         [](const Fixture&, const fs::path& card) {
             if (isRegular(card / "Clips/C2.mov"))
                 test::rewriteKeepingTime(card / "Clips/C2.mov", pristine.at("Clips/C2.mov").substr(0, 8));
         }},
        {"Sub/S1.mov zeroed", true,
         [](const Fixture&, const fs::path& card) {
             if (isRegular(card / "Sub/S1.mov"))
                 test::rewriteKeepingTime(card / "Sub/S1.mov", std::string(pristine.at("Sub/S1.mov").size(), '\0'));
         }},
        {"Top.mov's time changed alone", true,
         [](const Fixture&, const fs::path& card) {
             if (isRegular(card / "Top.mov"))
                 fs::last_write_time(card / "Top.mov", fs::last_write_time(card / "Top.mov") - std::chrono::hours(30));
         }},
        {"Sub/S1.mov a hard link to Top.mov", true,
         [](const Fixture&, const fs::path& card) {
             if (!isRegular(card / "Sub/S1.mov") || !isRegular(card / "Top.mov")) return;
             fs::remove(card / "Sub/S1.mov");
             fs::create_hard_link(card / "Top.mov", card / "Sub/S1.mov");
         }},
        {"Clips/C1.mov a hard link to C2.mov", true,
         [](const Fixture&, const fs::path& card) {
             if (!isRegular(card / "Clips/C1.mov") || !isRegular(card / "Clips/C2.mov")) return;
             fs::remove(card / "Clips/C1.mov");
             fs::create_hard_link(card / "Clips/C2.mov", card / "Clips/C1.mov");
         }},
        // What stands at a recorded path.
        {"Top.mov a link to a copy of itself", false,
         [](const Fixture&, const fs::path& card) {
             if (!isRegular(card / "Top.mov")) return;
             fs::rename(card / "Top.mov", card / "Top.copy");
             fs::create_symlink("Top.copy", card / "Top.mov");
         }},
        {"Clips/C1.mov a folder", false,
         [](const Fixture&, const fs::path& card) {
             if (!fs::exists(fs::symlink_status(card / "Clips/C1.mov"))) return;
             fs::remove(card / "Clips/C1.mov");
             fs::create_directory(card / "Clips/C1.mov");
         }},
        {"Sub/S1.mov a FIFO", false,
         [](const Fixture&, const fs::path& card) {
             if (!fs::exists(fs::symlink_status(card / "Sub/S1.mov"))) return;
             fs::remove(card / "Sub/S1.mov");
             ::mkfifo((card / "Sub/S1.mov").c_str(), 0600);
         }},
        {"Top.mov renamed", false, [](const Fixture&, const fs::path& card) { rename(card, "Top.mov", "Top2.mov"); }},
        {"Sub renamed", false, [](const Fixture&, const fs::path& card) { rename(card, "Sub", "Sub2"); }},
        {"C1.mov and C2.mov swapped", false,
         [](const Fixture&, const fs::path& card) {
             rename(card, "Clips/C1.mov", "Clips/C0.mov");
             rename(card, "Clips/C2.mov", "Clips/C1.mov");
             rename(card, "Clips/C0.mov", "Clips/C2.mov");
         }},
        {"Sub unreadable", false, [](const Fixture&, const fs::path&) {}, true},
        // Records, each manifest's C4 id in the chain made to match its edit.
        {"Top.mov's record deleted", false,
         [](const Fixture&, const fs::path& card) {
             editRecords(card, "Top.mov", Which::newest, [](std::string& entry) { entry.clear(); });
         }},
        {"Top.mov's record deleted, the chain left alone", false,
         [](const Fixture&, const fs::path& card) {
             editRecords(card, "Top.mov", Which::newest, [](std::string& entry) { entry.clear(); }, false);
         }},
        {"Top.mov's hash edited in generation 1", false,
         [](const Fixture&, const fs::path& card) {
             editRecords(card, "Top.mov", Which::first, [](std::string& entry) {
                 const auto [at, length] = valueIn(entry);
                 entry[at] = entry[at] == '0' ? '1' : '0';
             });
         }},
        // Damage covered up: the file changed, and records made to match it.
        {"Top.mov changed and its record in generation 1 set to match", false,
         [](const Fixture&, const fs::path& card) { changeAndRecord(card, "", "Top.mov", Which::first); }},
        {"Top.mov changed and its records in every generation set to match", false,
         [](const Fixture&, const fs::path& card) { changeAndRecord(card, "", "Top.mov", Which::every); }},
        {"Top.mov changed and its record in the newest generation set to match", false,
         [](const Fixture&, const fs::path& card) { changeAndRecord(card, "", "Top.mov", Which::newest); }},
        // A file in a plain folder: only the card's folder hashes still
        // know its bytes, and a first seal of the folder must take them over.
        {"Sub/S1.mov changed and its records in every generation set to match", false,
         [](const Fixture&, const fs::path& card) { changeAndRecord(card, "", "Sub/S1.mov", Which::every); }},
        {"Sub/S1.mov changed, its records in every generation set to match, and Sub given a first generation", false,
         [](const Fixture& fixture, const fs::path& card) {
             changeAndRecord(card, "", "Sub/S1.mov", Which::every);
             if (isRegular(card / "Sub/S1.mov")) writeGeneration(fixture.writer, card / "Sub", {"S1.mov"}, {});
         }},
        {"C2.mov changed and its records in Clips set to match", false,
         [](const Fixture&, const fs::path& card) { changeAndRecord(card, "Clips", "C2.mov", Which::every); }},
        {"Sub/S1.mov changed and recorded twice, its bytes now second", false,
         [](const Fixture&, const fs::path& card) {
             if (!isRegular(card / "Sub/S1.mov")) return;
             test::rewriteKeepingTime(card / "Sub/S1.mov", "A CLIP in a plain folder");
             const auto now = test::digest(card / "Sub/S1.mov", F::xxh64);
             editRecords(card, "Sub/S1.mov", Which::newest, [&](std::string& entry) {
                 auto copy = entry;
                 const auto [at, length] = valueIn(copy);
                 copy.replace(at, length, now);
                 entry += copy;
             });
         }},
        {"Top.mov recorded twice, its bytes now first", false,
         [](const Fixture&, const fs::path& card) {
             const auto now = xxh64Or(card / "Top.mov", "0123456789abcdef");
             editRecords(card, "Top.mov", Which::newest, [&](std::string& entry) {
                 auto copy = entry;
                 const auto [at, length] = valueIn(copy);
                 copy.replace(at, length, now);
                 entry = copy + entry;
             });
         }},
        {"Sub/S1.mov recorded twice, its bytes now second", false,
         [](const Fixture&, const fs::path& card) {
             const auto now = xxh64Or(card / "Sub/S1.mov", "0123456789abcdef");
             editRecords(card, "Sub/S1.mov", Which::newest, [&](std::string& entry) {
                 auto copy = entry;
                 const auto [at, length] = valueIn(copy);
                 copy.replace(at, length, now);
                 entry += copy;
             });
         }},
        {"Top.mov's size edited", false,
         [](const Fixture&, const fs::path& card) {
             editRecords(card, "Top.mov", Which::every, [](std::string& entry) {
                 const auto at = entry.find("size=\"") + 6;
                 entry.insert(at, "9");
             });
         }},
        {"Top.mov's path edited", false,
         [](const Fixture&, const fs::path& card) {
             editRecords(card, "Top.mov", Which::every, [](std::string& entry) {
                 entry.replace(entry.find(">Top.mov<"), 9, ">Tap.mov<");
             });
         }},
        {"Top.mov's path in another case", false,
         [](const Fixture&, const fs::path& card) {
             editRecords(card, "Top.mov", Which::every, [](std::string& entry) {
                 entry.replace(entry.find(">Top.mov<"), 9, ">top.mov<");
             });
         }},
        {"Café.mov's path decomposed", false,
         [](const Fixture&, const fs::path& card) {
             editRecords(card, cafe, Which::every, [](std::string& entry) {
                 entry.replace(entry.find(">" + cafe + "<"), cafe.size() + 2, ">" + cafeDecomposed + "<");
             });
         }},
        {"records reordered", false,
         [](const Fixture&, const fs::path& card) {
             if (const auto manifest = generation(card, 1))
                 editFile(*manifest, [](std::string& text) {
                     const auto [a, aEnd] = elementAround(text, text.find("<hash>"), "hash");
                     const auto [b, bEnd] = elementAround(text, text.find("<hash>", aEnd), "hash");
                     if (b == std::string::npos || a > b) return;
                     const auto first = text.substr(a, aEnd - a), second = text.substr(b, bEnd - b);
                     text.replace(b, bEnd - b, first);
                     text.replace(a, aEnd - a, second);
                 });
         }},
        {"C2.mov's record set to its bytes now", false,
         [](const Fixture&, const fs::path& card) {
             const auto now = xxh64Or(card / "Clips/C2.mov", "0123456789abcdef");
             editRecords(card / "Clips", "C2.mov", Which::every, [&](std::string& entry) {
                 const auto [at, length] = valueIn(entry);
                 entry.replace(at, length, now);
             });
         }},
        // Manifests.
        {"the card's newest manifest replaced by its first", false,
         [](const Fixture&, const fs::path& card) {
             const auto all = generations(card);
             if (all.size() >= 2) replaceWith(all.front(), all.back());
         }},
        {"the card's first manifest edited", false,
         [](const Fixture&, const fs::path& card) {
             if (const auto manifest = generation(card, 1))
                 editFile(*manifest, [](std::string& text) {
                     const auto at = text.find("</hostname>");
                     if (at != std::string::npos) text.insert(at, "x");
                 });
         }},
        {"the card's first manifest swapped from another card", false,
         [](const Fixture& fixture, const fs::path& card) {
             const auto ours = generation(card, 1), theirs = generation(fixture.otherCard, 1);
             if (ours && theirs && ours->filename() == theirs->filename()) replaceWith(*theirs, *ours);
         }},
        {"the card's generation 1 deleted", false,
         [](const Fixture&, const fs::path& card) {
             if (const auto manifest = generation(card, 1)) fs::remove(*manifest);
         }},
        {"Clips' newest generation deleted", false,
         [](const Fixture&, const fs::path& card) {
             const auto all = generations(card / "Clips");
             if (!all.empty()) fs::remove(all.back());
         }},
        // Chains and history folders.
        {"the card's chain deleted", false,
         [](const Fixture&, const fs::path& card) { fs::remove(card / "ascmhl/ascmhl_chain.xml"); }},
        {"Clips' chain deleted", false,
         [](const Fixture&, const fs::path& card) { fs::remove(card / "Clips/ascmhl/ascmhl_chain.xml"); }},
        {"the card's chain rolled back to its first generation", false,
         [](const Fixture& fixture, const fs::path& card) {
             if (fs::is_directory(card / "ascmhl"))
                 test::writeFile(card / "ascmhl/ascmhl_chain.xml", fixture.cardChainAfterFirst);
         }},
        {"Clips' chain rolled back to its first generation", false,
         [](const Fixture& fixture, const fs::path& card) {
             if (fs::is_directory(card / "Clips/ascmhl"))
                 test::writeFile(card / "Clips/ascmhl/ascmhl_chain.xml", fixture.clipsChainAfterFirst);
         }},
        {"the card's chain entry of generation 2 deleted", false,
         [](const Fixture&, const fs::path& card) {
             const auto manifest = generation(card, 2);
             if (!manifest) return;
             editFile(card / "ascmhl/ascmhl_chain.xml", [&](std::string& text) {
                 const auto at = text.find("<path>" + manifest->filename().string() + "</path>");
                 if (at == std::string::npos) return;
                 const auto [start, end] = elementAround(text, at, "hashlist");
                 text.erase(start, end - start);
             });
         }},
        {"Clips' ascmhl folder deleted", false,
         [](const Fixture&, const fs::path& card) { fs::remove_all(card / "Clips/ascmhl"); }, false, true},
        {"the card's ascmhl folder deleted", false,
         [](const Fixture&, const fs::path& card) { fs::remove_all(card / "ascmhl"); }, false, true},
        {"the card's ascmhl folder swapped from another card", false,
         [](const Fixture& fixture, const fs::path& card) {
             replaceWith(fixture.otherCard / "ascmhl", card / "ascmhl");
         }},
        {"Clips' ascmhl folder swapped from another card", false,
         [](const Fixture& fixture, const fs::path& card) {
             if (fs::is_directory(card / "Clips")) replaceWith(fixture.otherCard / "Clips/ascmhl", card / "Clips/ascmhl");
         }},
        // A legacy manifest beside the card's history that Top.mov fails.
        {"a legacy manifest beside the card's history recording other bytes of Top.mov", false,
         [](const Fixture&, const fs::path& card) {
             test::writeFile(card / "legacy.tmp", "not the top clip of the card");
             const auto md5 = test::digest(card / "legacy.tmp", F::md5);
             fs::remove(card / "legacy.tmp");
             test::writeFile(card / "legacy.mhl", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hashlist version=\"1.1\">\n"
                                                  "  <hash>\n    <file>Top.mov</file>\n    <md5>" +
                                                      md5 + "</md5>\n  </hash>\n</hashlist>\n");
         }},
        // Generations of runs that never ended, beside their notes.
        {"New.mov recorded only by a run that never ended, then changed", false,
         [](const Fixture&, const fs::path& card) {
             recordedByAnUnfinishedRunThenChanged(card, "New.mov", "a clip a killed offload copied");
         },
         false, false, {{"New.mov", "a clip a killed offload copied"}}},
        {"Clips/New.mov recorded only by a run that never ended, then changed", false,
         [](const Fixture&, const fs::path& card) {
             recordedByAnUnfinishedRunThenChanged(card, "Clips/New.mov", "a clip a killed offload copied to Clips");
         },
         false, false, {{"Clips/New.mov", "a clip a killed offload copied to Clips"}}},
        {"the card and Clips sealed by a run that never ended", false,
         [](const Fixture&, const fs::path& card) {
             if (fs::is_directory(card / "Clips")) test::writeFile(card / "Clips/C3.mov", "a clip offloaded later");
             sealInARunThatNeverEnded(card);
         }},
        {"a first seal of Sub by a run that never ended", false,
         [](const Fixture&, const fs::path& card) {
             if (fs::is_directory(fs::symlink_status(card / "Sub"))) sealInARunThatNeverEnded(card / "Sub");
         }},
        // Generations another writer adds.
        {"Sub given a first generation of its own", false,
         [](const Fixture& fixture, const fs::path& card) {
             if (isRegular(card / "Sub/S1.mov")) writeGeneration(fixture.writer, card / "Sub", {"S1.mov"}, {});
         }},
        // Clips added later, which the history that takes them over (or the
        // one they lie in) records or names as new: the card's folder hashes
        // still hold what it sealed.
        {"a clip added to Sub, then Sub given a first generation recording it", false,
         [](const Fixture& fixture, const fs::path& card) {
             if (!isRegular(card / "Sub/S1.mov")) return;
             test::writeFile(card / "Sub/S2.mov", "a clip offloaded later");
             writeGeneration(fixture.writer, card / "Sub", {"S1.mov", "S2.mov"}, {});
         }},
        {"a clip added to Sub/Deep, then Sub given a first generation recording it", false,
         [](const Fixture& fixture, const fs::path& card) {
             if (!isRegular(card / "Sub/S1.mov")) return;
             test::writeFile(card / "Sub/Deep/S3.mov", "a clip offloaded later");
             writeGeneration(fixture.writer, card / "Sub", {"S1.mov", "Deep/S3.mov"}, {});
         }},
        {"a clip added to Clips", true,
         [](const Fixture&, const fs::path& card) {
             if (fs::is_directory(card / "Clips")) test::writeFile(card / "Clips/C3.mov", "a clip offloaded later");
         }},
        {"a generation that ignores Top.mov", false,
         [](const Fixture& fixture, const fs::path& card) { writeGeneration(fixture.writer, card, {}, {"Top.mov"}); }},
        {"a generation that ignores the folder Sub", false,
         [](const Fixture& fixture, const fs::path& card) { writeGeneration(fixture.writer, card, {}, {"Sub"}); }},
        {"a generation that ignores *.mov", false,
         [](const Fixture& fixture, const fs::path& card) { writeGeneration(fixture.writer, card, {}, {"*.mov"}); }},
    };
}

/// Seals a card in the writer's way: the files, then the card, Clips and
/// the card again; the chains after each history's first generation are
/// kept. Returns false when the installed tool would not seal it.
bool buildCard(Writer writer, const fs::path& card, const std::map<std::string, std::string>& files,
               Fixture& fixture) {
    for (const auto& [path, bytes] : files) test::writeFile(card / path, bytes);
    std::function<void(const fs::path&, int)> seal;
    test::ReferenceTool tool;
    bool sealed = true;
    switch (writer) {
    case Writer::reelkit:
        seal = [](const fs::path& scope, int second) { MHLSealEngine::seal(scope, F::xxh64, test::sealEnvironment(second)); };
        break;
    case Writer::otherTool: seal = [&](const fs::path& scope, int) { tool.seal(scope); }; break;
    case Writer::installedTool:
        seal = [&](const fs::path& scope, int) {
            sealed = sealed && runInstalledTool({"create", "-h", "xxh64", scope.string()});
        };
        break;
    }
    seal(card, 1);
    fixture.cardChainAfterFirst = test::readText(card / "ascmhl/ascmhl_chain.xml");
    seal(card / "Clips", 2);
    fixture.clipsChainAfterFirst = test::readText(card / "Clips/ascmhl/ascmhl_chain.xml");
    seal(card, 3);
    return sealed;
}

/// For each content file, the manifests (relative to the card) that
/// recorded it when the card was sealed.
std::map<std::string, std::vector<std::string>> recordedBy(const fs::path& card) {
    std::map<std::string, std::vector<std::string>> found;
    for (const auto& [name, bytes] : test::historyFiles(card)) {
        if (!name.ends_with(".mhl")) continue;
        const auto scope = fs::path(name).parent_path().parent_path().generic_string();
        for (const auto& file : MHLManifestParser::parseManifest(bytes, fs::path(name).filename().string()).files)
            found[scope.empty() ? file.relativePath : scope + "/" + file.relativePath].push_back(name);
    }
    return found;
}

/// A scratch folder, on a file system in memory where there is one: a seal
/// flushes every file it writes, which on a busy drive costs more than the
/// whole seal of a card this small.
class Scratch {
public:
    Scratch() {
        std::error_code error;
        auto base = fs::path("/dev/shm");
        if (!fs::is_directory(base, error) || ::access(base.c_str(), W_OK) != 0) base = fs::temp_directory_path();
        auto pattern = (base / "reelkit-damage-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no scratch folder");
        m_path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path operator/(const fs::path& relative) const { return m_path / relative; }

private:
    fs::path m_path;
};

/// One seal of a draw.
struct SealPlan {
    std::string target;  ///< relative to the card; "" for the card
    MHLHashFormat format = F::xxh64;
    /// Handed every file's digest in its format, as an offload hands them.
    bool offload = false;
};

bool within(const std::string& path, const std::string& folder) {
    return folder.empty() || path == folder || path.starts_with(folder + "/");
}

/// Whether a verification of `card` (or a folder in it) is clean about
/// every file recorded in `target` (relative to the card), about the folder
/// hashes of `target` and below, and about the histories at, around and in
/// it: rows of new files aside, and the files no history covers where
/// `historyRemoved` (a deleted history leaves no evidence).
bool cleanAboutRecords(const MHLVerifyEngine::Report& report, const fs::path& card, const std::string& target,
                       bool historyRemoved) {
    using K = MHLVerifyEngine::FileStatus::Kind;
    auto prefixOf = [&](const MHLVerifyEngine::ScopeResult& scope) {
        auto prefix = fs::relative(scope.scopeURL, card).generic_string();
        return prefix == "." ? std::string() : prefix;
    };
    std::set<std::string> scopeFolders;
    for (const auto& scope : report.scopes) scopeFolders.insert(prefixOf(scope));
    for (const auto& scope : report.scopes) {
        const auto prefix = prefixOf(scope);
        if (!within(prefix, target) && !within(target, prefix)) continue;
        if (scope.wasCancelled) return false;
        for (const auto& file : scope.files)
            if (within(prefix.empty() ? file.relativePath : prefix + "/" + file.relativePath, target) &&
                file.status.kind != K::verified && file.status.kind != K::newFile)
                return false;
        for (const auto& directory : scope.directories) {
            const auto& path = directory.relativePath;
            const auto full = path.empty() ? prefix : prefix.empty() ? path : prefix + "/" + path;
            // A nested history's own folder is judged by that history.
            if (full != prefix && scopeFolders.count(full)) continue;
            if (within(full, target) &&
                !std::all_of(directory.checks.begin(), directory.checks.end(), [](const auto& c) { return c.matches(); }))
                return false;
        }
        for (const auto& issue : scope.chainIssues)
            if (!historyRemoved || issue.kind != MHLVerifyEngine::ChainIssue::Kind::noHistory) return false;
        if (!scope.formatVersion.isLegacy())
            for (const auto& generation : scope.generations)
                if (generation.chainStatus.kind != MHLVerifyEngine::ChainStatus::Kind::verified) return false;
    }
    return true;
}

/// One draw: damages, then the seals, each followed by verifications.
class Scenario {
public:
    Scenario(std::string name, const std::map<std::string, std::vector<std::string>>& recordedBy, bool contentOnly,
             bool historyRemoved, std::uint32_t seed, std::map<std::string, std::string> recordedAlso = {})
        : m_name(std::move(name)), m_recordedBy(recordedBy), m_contentOnly(contentOnly),
          m_historyRemoved(historyRemoved), m_rng(seed), m_recordedAlso(std::move(recordedAlso)) {}

    void run(const fs::path& card, const std::vector<SealPlan>& seals, bool locked) {
        std::optional<test::LockedFolder> lock;
        if (locked) lock.emplace(card / "Sub");
        m_fs = lock ? &*lock : nullptr;
        std::string sequence;
        auto cardReport = check(card, "", sequence);
        for (const auto& plan : seals) {
            const auto step = fmt::format("seal {} in {}{}", plan.target.empty() ? "Card" : "Card/" + plan.target,
                                          toString(plan.format), plan.offload ? " with an offload's digests" : "");
            sequence += (sequence.empty() ? "" : ", ") + step;
            // (b): what verifications of the card and of the sealed folder
            // said just before.
            const auto targetReport = plan.target.empty() ? cardReport : check(card, plan.target, sequence);
            const bool cleanBefore =
                (!cardReport || cleanAboutRecords(*cardReport, card, plan.target, m_historyRemoved)) &&
                (!targetReport || cleanAboutRecords(*targetReport, card, plan.target, m_historyRemoved));
            seal(card, plan, cleanBefore, sequence);
            cardReport = check(card, "", sequence);
        }
    }

    const std::vector<std::string>& failures() const { return m_failures; }

private:
    /// The content files whose bytes differ from what a generation still on
    /// disk recorded, inside `within` ("" for the whole card).
    std::set<std::string> damaged(const fs::path& card, const std::string& within = "") const {
        std::set<std::string> found;
        for (const auto& [path, bytes] : pristine) {
            if (!within.empty() && !path.starts_with(within + "/")) continue;
            const auto by = m_recordedBy.find(path);
            const bool evidence = by != m_recordedBy.end() &&
                                  std::any_of(by->second.begin(), by->second.end(),
                                              [&](const std::string& manifest) { return isRegular(card / manifest); });
            if (evidence && (!isRegular(card / path) || test::readText(card / path) != bytes)) found.insert(path);
        }
        for (const auto& [path, bytes] : m_recordedAlso) {
            if (!within.empty() && !path.starts_with(within + "/")) continue;
            if (isRegular(card / path) && test::readText(card / path) != bytes && recordedSomewhere(card, path, bytes))
                found.insert(path);
        }
        return found;
    }

    /// Whether a manifest of a history of `card`, kept or set aside, records
    /// `path` (relative to the card) with the digest of `bytes`.
    static bool recordedSomewhere(const fs::path& card, const std::string& path, const std::string& bytes) {
        const auto value = MHLMultiHasher::digest(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), F::xxh64);
        std::vector<std::pair<std::string, fs::path>> manifests;  // scope, manifest
        for (const auto& [name, text] : test::historyFiles(card))
            if (name.find(".mhl") != std::string::npos)
                manifests.emplace_back(fs::path(name).parent_path().parent_path().generic_string(), card / name);
        for (const auto* scope : {"", "Clips", "Sub"})
            for (const auto& aside : MHLGenerationSetAside::setAsideManifests(card / scope))
                manifests.emplace_back(scope, aside);
        for (const auto& [scope, manifest] : manifests) {
            try {
                for (const auto& file :
                     MHLManifestParser::parseManifest(test::readText(manifest), manifest.filename().string()).files)
                    for (const auto& hash : file.hashes)
                        if ((scope.empty() ? file.relativePath : scope + "/" + file.relativePath) == path &&
                            hash.format == F::xxh64 && hash.value == value)
                            return true;
            } catch (const std::exception&) {
            }
        }
        return false;
    }

    /// A verification, with reader threads or reading on this thread.
    std::optional<MHLVerifyEngine::Report> verify(const fs::path& folder) {
        MHLVerifyEngine::VerifyOptions options;
        if (std::bernoulli_distribution(0.5)(m_rng))
            options.hashFile = [](const fs::path& path, std::span<const MHLHashFormat> formats,
                                  const std::function<void(std::size_t)>& chunk) {
                return MHLMultiHasher::hashFile(path, formats, MHLMultiHasher::chunkSize, chunk);
            };
        options.fileSystem = m_fs;
        try {
            return MHLVerifyEngine::verify(folder, {}, {}, options);
        } catch (const MHLDiscoveryError& error) {
            if (error.kind() != MHLDiscoveryError::Kind::noHistories) throw;
            return std::nullopt;  // no history at, in or around it
        }
    }

    /// (a) for the card, or the folder `within` it.
    std::optional<MHLVerifyEngine::Report> check(const fs::path& card, const std::string& within,
                                                 const std::string& sequence) {
        const auto report = verify(within.empty() ? card : card / within);
        const auto damagedNow = damaged(card, within);
        if (!damagedNow.empty() && report && test::verifiesClean(*report))
            fail(sequence, fmt::format("verify {}: clean beside the damaged {}", within.empty() ? "Card" : "Card/" + within,
                                       *damagedNow.begin()));
        return report;
    }

    MHLSealEngine::PrecomputedHashes offloadDigests(const fs::path& folder, MHLHashFormat format) const {
        MHLSealEngine::PrecomputedHashes digests;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error)) {
            if (it->path().filename() == "ascmhl") {
                it.disable_recursion_pending();
                continue;
            }
            if (isRegular(it->path()))
                digests[fs::relative(it->path(), folder).generic_string()] =
                    MHLMultiHasher::hashFile(it->path(), std::vector{format});
        }
        return digests;
    }

    void seal(const fs::path& card, const SealPlan& plan, bool cleanBefore, const std::string& sequence) {
        const auto scope = plan.target.empty() ? card : card / plan.target;
        if (!fs::is_directory(fs::symlink_status(scope))) return;
        const auto damagedNow = damaged(card);
        const auto before = test::historyFiles(card);
        MHLSealEngine::SealOptions options;
        options.fileSystem = m_fs;
        const auto given = plan.offload && !m_fs ? offloadDigests(scope, plan.format) : MHLSealEngine::PrecomputedHashes{};
        std::optional<MHLSealEngine::SealResult> result;
        std::string refusal;
        try {
            result = MHLSealEngine::seal(scope, plan.format,
                                         MHLSealEngine::Environment::make(
                                             std::chrono::system_clock::time_point(std::chrono::seconds(1714600000 + ++m_second)),
                                             MHLSealEngine::TimeZone::fixed(0), "cart", "1.0 (1)"),
                                         given, {}, options);
        } catch (const std::exception& error) {
            refusal = error.what();
        }
        if (!result) {
            if (test::historyFiles(card) != before) fail(sequence, "the refused seal wrote into a history");
            if (m_contentOnly) fail(sequence, "refused: " + refusal);
            return;
        }
        // (a): what the new generations say of the damaged files.
        for (const auto& [name, bytes] : test::historyFiles(card)) {
            if (before.count(name) || !name.ends_with(".mhl")) continue;
            const auto manifestPath = fs::path(name);
            const auto scopePath = manifestPath.parent_path().parent_path().generic_string();
            const auto manifest = MHLManifestParser::parseManifest(bytes, manifestPath.filename().string());
            for (const auto& file : manifest.files) {
                const auto full = scopePath.empty() ? file.relativePath : scopePath + "/" + file.relativePath;
                if (!damagedNow.count(full)) continue;
                if (!std::all_of(file.hashes.begin(), file.hashes.end(), [](const auto& hash) {
                        return hash.action == std::optional<std::string>("failed");
                    }))
                    fail(sequence, full + " was sealed as original or verified");
            }
        }
        // (b)
        if (result->failedCount == 0 && !cleanBefore)
            fail(sequence, "sealed cleanly where the verification before it was not clean about its records");
    }

    void fail(const std::string& sequence, const std::string& what) {
        m_failures.push_back(m_name + " → " + (sequence.empty() ? "verify" : sequence) + ": " + what);
    }

    std::string m_name;
    const std::map<std::string, std::vector<std::string>>& m_recordedBy;
    bool m_contentOnly;
    bool m_historyRemoved;
    std::mt19937 m_rng;
    std::map<std::string, std::string> m_recordedAlso;
    const FileSystemAccess* m_fs = nullptr;
    int m_second = 0;
    std::vector<std::string> m_failures;
};

/// Builds the card and another card like it, then runs `draws` draws from
/// the table (each single damage first, then sequences of one to three),
/// on a few threads. Returns false when the writer could not build them.
bool runDraws(Writer writer, int draws, std::uint32_t seed) {
    const auto table = damages();
    const Scratch built;
    const auto card = built / "Card";
    Fixture fixture;
    fixture.writer = writer;
    fixture.otherCard = built / "Other/Card";
    auto otherFiles = pristine;
    otherFiles["Top.mov"] = "the top clip of another card";
    otherFiles["Clips/C1.mov"] = "the first clip of another card";
    Fixture otherFixture;
    if (!buildCard(writer, card, pristine, fixture) || !buildCard(writer, fixture.otherCard, otherFiles, otherFixture))
        return false;
    const auto recorded = recordedBy(card);
    EXPECT_EQ(recorded.size(), pristine.size());

    struct Draw {
        std::vector<std::size_t> damages;
        std::vector<SealPlan> seals;
        std::uint32_t seed = 0;
    };
    std::mt19937 rng(seed);
    const auto formats = sealableFormats();
    const std::vector<std::string> targets = {"", "", "Sub", "Clips"};
    auto planSeals = [&] {
        std::vector<SealPlan> seals;
        for (int i = 0; i < 2; ++i)
            seals.push_back({targets[std::uniform_int_distribution<std::size_t>(0, targets.size() - 1)(rng)],
                             formats[std::uniform_int_distribution<std::size_t>(0, formats.size() - 1)(rng)],
                             std::bernoulli_distribution(0.3)(rng)});
        return seals;
    };
    // Each single damage, and none, under a first seal of the plain folder
    // and of the nested history, each followed by one of the card.
    std::vector<Draw> plan;
    for (std::size_t i = 0; i <= table.size(); ++i)
        for (const auto* first : {"Sub", "Clips"}) {
            auto seals = planSeals();
            seals[0].target = first;
            seals[1].target = "";
            plan.push_back({i == table.size() ? std::vector<std::size_t>{} : std::vector{i}, std::move(seals),
                            static_cast<std::uint32_t>(rng())});
        }
    while (static_cast<int>(plan.size()) < draws) {
        const auto count = std::uniform_int_distribution<int>(1, 3)(rng);
        std::vector<std::size_t> chosen;
        while (static_cast<int>(chosen.size()) < count) {
            const auto k = std::uniform_int_distribution<std::size_t>(0, table.size() - 1)(rng);
            if (std::find(chosen.begin(), chosen.end(), k) == chosen.end()) chosen.push_back(k);
        }
        plan.push_back({std::move(chosen), planSeals(), static_cast<std::uint32_t>(rng())});
    }

    std::atomic<std::size_t> next = 0;
    std::mutex lock;
    std::vector<std::string> failures;
    auto work = [&] {
        for (std::size_t k = next++; k < plan.size(); k = next++) {
            const auto& draw = plan[k];
            std::string name = draw.damages.empty() ? "undamaged" : "";
            bool contentOnly = true, locked = false, removed = false;
            std::map<std::string, std::string> recordedAlso;
            for (const auto i : draw.damages) {
                recordedAlso.insert(table[i].recordedAlso.begin(), table[i].recordedAlso.end());
                name += (name.empty() ? "" : " + ") + std::string(table[i].name);
                contentOnly = contentOnly && table[i].contentOnly;
                locked = locked || table[i].locksSub;
                removed = removed || table[i].removesHistory;
            }
            const Scratch dir;
            copyTree(card, dir / "Card");
            for (const auto i : draw.damages) table[i].apply(fixture, dir / "Card");
            Scenario scenario(fmt::format("[draw {}] {}", k, name), recorded, contentOnly, removed, draw.seed,
                              std::move(recordedAlso));
            scenario.run(dir / "Card", draw.seals, locked);
            const std::lock_guard guard(lock);
            failures.insert(failures.end(), scenario.failures().begin(), scenario.failures().end());
        }
    };
    // Each card is small: the time goes to opening files and folders,
    // which a few threads do side by side.
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::clamp(std::thread::hardware_concurrency(), 1u, 4u); ++t) threads.emplace_back(work);
    for (auto& thread : threads) thread.join();
    std::sort(failures.begin(), failures.end());
    for (const auto& failure : failures) ADD_FAILURE() << failure;
    return true;
}

/// The seal of `folder`, or the refusal's kind.
std::variant<MHLSealEngine::SealResult, SealError::Kind> sealOrRefusal(const fs::path& folder, int second) {
    try {
        return MHLSealEngine::seal(folder, F::xxh64, test::sealEnvironment(second));
    } catch (const SealError& error) {
        return error.kind();
    }
}

std::optional<SealError::Kind> refusalOf(const std::variant<MHLSealEngine::SealResult, SealError::Kind>& seal) {
    if (const auto* kind = std::get_if<SealError::Kind>(&seal)) return *kind;
    return std::nullopt;
}

bool verifiesCleanFrom(const fs::path& folder) { return test::verifiesClean(MHLVerifyEngine::verify(folder)); }

TEST(MHLHistoryDamageTest, AFirstSealInsideASealedFolderCarriesWhatTheCardsHistoryKnows) {
    using Kind = SealError::Kind;
    struct Case {
        const char* name;
        std::function<void(const fs::path& card)> change;
        /// The first seal of Sub, then a seal of the card: written, or refused.
        std::optional<Kind> subSeal, cardSeal;
        bool cleanBefore;
    };
    // Sub's first generation as another tool writes it over whatever Sub
    // holds: made here without the card's history in sight.
    auto firstGenerationOfSub = [](const fs::path& card) {
        fs::rename(card / "ascmhl", card / "ascmhl.away");
        MHLSealEngine::seal(card / "Sub", F::xxh64, test::sealEnvironment(40));
        fs::rename(card / "ascmhl.away", card / "ascmhl");
    };
    const Case cases[] = {
        {"undamaged", [](const fs::path&) {}, std::nullopt, std::nullopt, true},
        {"an empty folder and a clip added", [](const fs::path& card) {
             fs::create_directories(card / "Sub/Empty");
             test::writeFile(card / "Sub/S2.mov", "a clip offloaded later");
         }, std::nullopt, std::nullopt, true},
        // Only the card's folder hashes still know S1.mov's bytes.
        {"S1.mov changed, its records in every generation set to match",
         [](const fs::path& card) { changeAndRecord(card, "", "Sub/S1.mov", Which::every); },
         Kind::unaccountedFolders, Kind::unaccountedFolders, false},
        {"S1.mov changed, its records set to match, then Sub's first generation written over it",
         [&](const fs::path& card) {
             changeAndRecord(card, "", "Sub/S1.mov", Which::every);
             firstGenerationOfSub(card);
         },
         Kind::unaccountedFolders, Kind::unaccountedFolders, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scratch dir;
        const auto card = dir / "Card";
        for (const auto& [path, bytes] : pristine)
            if (!path.starts_with("Clips/")) test::writeFile(card / path, bytes);
        MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(1));
        c.change(card);
        EXPECT_EQ(verifiesCleanFrom(card), c.cleanBefore);
        EXPECT_EQ(verifiesCleanFrom(card / "Sub"), c.cleanBefore);
        const auto before = test::historyFiles(card);
        const auto sub = sealOrRefusal(card / "Sub", 2);
        if (c.subSeal) {
            EXPECT_EQ(refusalOf(sub), c.subSeal);
            EXPECT_EQ(test::historyFiles(card), before);
        } else if (const auto* sealed = std::get_if<MHLSealEngine::SealResult>(&sub)) {
            // Sub's own originals, held against the card's records.
            EXPECT_EQ(sealed->originalCount, static_cast<int>(sealed->filesSealed));
            EXPECT_EQ(sealed->verifiedCount + sealed->failedCount, 0);
            EXPECT_TRUE(verifiesCleanFrom(card / "Sub"));
        } else {
            ADD_FAILURE() << "Sub's first seal refused";
        }
        const auto again = sealOrRefusal(card, 3);
        if (c.cardSeal) EXPECT_EQ(refusalOf(again), c.cardSeal);
        else if (const auto* sealed = std::get_if<MHLSealEngine::SealResult>(&again)) EXPECT_EQ(sealed->failedCount, 0);
        else ADD_FAILURE() << "the card's seal refused";
        EXPECT_EQ(verifiesCleanFrom(card), c.cleanBefore);
    }
}

TEST(MHLHistoryDamageTest, ALegacyManifestBesideAHistoryIsJudgedAsWithoutIt) {
    // The legacy manifest recorded other bytes of Top.mov than the card's
    // history did: without that history the seal records the failure, and
    // so it does beside it.
    for (const bool withHistory : {false, true}) {
        SCOPED_TRACE(withHistory ? "beside the card's history" : "alone");
        const Scratch dir;
        const auto card = dir / "Card";
        test::writeFile(card / "Top.mov", "the top clip as the legacy offload read it");
        const auto md5 = test::digest(card / "Top.mov", F::md5);
        test::writeFile(card / "Top.mov", pristine.at("Top.mov"));
        if (withHistory) MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(1));
        test::writeFile(card / "legacy.mhl", "<hashlist version=\"1.1\"><hash><file>Top.mov</file><md5>" + md5 +
                                                 "</md5></hash></hashlist>");
        EXPECT_FALSE(verifiesCleanFrom(card));
        const auto sealed = MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(2));
        EXPECT_EQ(sealed.failedCount, 1);
        const auto manifest =
            MHLManifestParser::parseManifest(test::readText(sealed.manifestURL), sealed.manifestURL.filename().string());
        const auto top = std::find_if(manifest.files.begin(), manifest.files.end(),
                                      [](const auto& file) { return file.relativePath == "Top.mov"; });
        ASSERT_NE(top, manifest.files.end());
        EXPECT_TRUE(std::any_of(top->hashes.begin(), top->hashes.end(), [](const auto& hash) {
            return hash.format == F::md5 && hash.action == std::optional<std::string>("failed");
        }));
        // Sealed again, as scripts do, the failure is recorded again: the
        // history continues the legacy manifests' numbers.
        test::writeFile(card / "Other.mov", "another clip");
        const auto bench = runChild({REELKIT_MHL_BENCH, {"seal", card.string()}});
        EXPECT_EQ(bench.exit, (ProcessExit{ProcessExit::Kind::exited, 1})) << bench.standardError;
        EXPECT_NE(bench.standardError.find("1 hash FAILED"), std::string::npos) << bench.standardError;
    }
}

TEST(MHLHistoryDamageTest, VerificationNamesWhatWasAddedAfterASealAndASealNamesTheHistoryItCannotRead) {
    const Scratch dir;
    const auto card = dir / "Card";
    for (const auto& [path, bytes] : pristine) test::writeFile(card / path, bytes);
    MHLSealEngine::seal(card / "Clips", F::xxh64, test::sealEnvironment(1));
    MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(2));
    // An empty folder and a clip added: clean, and the clip named new; a
    // link added is named too, and why it is neither sealed nor verified.
    fs::create_directories(card / "Sub/Empty");
    test::writeFile(card / "Sub/S2.mov", "offloaded later");
    fs::create_symlink("../Top.mov", card / "Sub/Top link.mov");
    const auto verified = runChild({REELKIT_MHL_BENCH, {"verify", card.string()}});
    EXPECT_EQ(verified.exit, (ProcessExit{ProcessExit::Kind::exited, 0})) << verified.standardOutput;
    for (const auto* line : {"    NEW         Sub/S2.mov  not in the history\n",
                             "    LINK        Sub/Top link.mov  a symbolic link: not followed, so neither sealed nor "
                             "verified\n"})
        EXPECT_NE(verified.standardOutput.find(line), std::string::npos) << verified.standardOutput;
    EXPECT_EQ(MHLVerifyEngine::verify(card).scopes.at(0).links, std::vector<std::string>{"Sub/Top link.mov"});
    fs::remove(card / "Sub/Top link.mov");
    // What else changed in a folder still shows.
    test::rewriteKeepingTime(card / "Top.mov", "THE top clip of the card");
    editRecords(card, "Top.mov", Which::every, [&](std::string& entry) {
        const auto [at, length] = valueIn(entry);
        entry.replace(at, length, test::digest(card / "Top.mov", F::xxh64));
    });
    const auto report = MHLVerifyEngine::verify(card);
    EXPECT_FALSE(test::verifiesClean(report));
    ASSERT_FALSE(report.scopes.at(0).directories.empty());
    EXPECT_EQ(report.scopes.at(0).directories.front().relativePath, "");
    EXPECT_FALSE(report.scopes.at(0).directories.front().checks.front().matches());

    test::writeFile(card / "Clips/ascmhl/0002_Clips_2024-05-01_120000Z.mhl", "not a manifest");
    try {
        MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(3));
        ADD_FAILURE() << "sealed";
    } catch (const SealError& error) {
        EXPECT_EQ(error.kind(), SealError::Kind::unreadableHistory);
        EXPECT_TRUE(std::string_view(error.what()).starts_with("Refusing to seal: the history of Clips inside Card "
                                                               "cannot be read (0002_Clips_2024-05-01_120000Z.mhl: "))
            << error.what();
    }
}

/// What a run that never ended left: its generations are set aside only
/// together with what references them, never before the seal has decided
/// everything it refuses, and what they recorded still holds the files
/// they name (and the nested manifests they reference); a history left with
/// no generation leaves no history folder behind. Our verification and the
/// reference tool's agree, where it is installed.
TEST(MHLHistoryDamageTest, AGenerationOfARunThatNeverEndedIsSetAsideOnlyWithWhatItHolds) {
    using Kind = SealError::Kind;
    struct Case {
        const char* name;
        Writer writer;
        std::function<void(const fs::path& card)> make;
        /// The folder sealed, relative to the card.
        const char* sealed;
        std::optional<Kind> refusal;
        /// Generations the seal sets aside, and files it records as failed.
        std::size_t setAside = 0;
        int failed = 0;
        /// Then a seal of the card, which sets aside this many.
        std::optional<std::size_t> thenTheCardSetsAside = std::nullopt;
    };
    const auto newClip = [](const std::string& path) {
        return [path](const fs::path& card) {
            recordedByAnUnfinishedRunThenChanged(card, path, "a clip a killed offload copied");
        };
    };
    const Case cases[] = {
        {"a file at the top recorded only by a run that never ended, then changed", Writer::reelkit,
         newClip("New.mov"), "", Kind::setAsideRecordsFailed},
        {"the same over another tool's generations", Writer::otherTool, newClip("New.mov"), "",
         Kind::setAsideRecordsFailed},
        {"a file in the nested history recorded only by a run that never ended, then changed", Writer::reelkit,
         newClip("Clips/New.mov"), "", Kind::setAsideRecordsFailed},
        // The card's generation references Clips' and stays: so does that one.
        {"the same, the nested folder sealed alone", Writer::reelkit, newClip("Clips/New.mov"), "Clips", std::nullopt,
         0, 1},
        {"notes beside a nested and an enclosing generation, the nested folder sealed alone", Writer::reelkit,
         [](const fs::path& card) {
             test::writeFile(card / "Clips/New.mov", "a clip a killed offload copied");
             sealInARunThatNeverEnded(card);
         },
         "Clips", std::nullopt, 0, 0, 1u},
        {"a killed first seal of a folder in the card", Writer::reelkit,
         [](const fs::path& card) { sealInARunThatNeverEnded(card / "Sub"); }, "", std::nullopt, 1},
        {"the same over another tool's generations", Writer::otherTool,
         [](const fs::path& card) { sealInARunThatNeverEnded(card / "Sub"); }, "", std::nullopt, 1},
        {"a legacy manifest beside the card's history and a generation of a run that never ended", Writer::reelkit,
         [](const fs::path& card) {
             test::writeFile(card / "legacy.mhl", "<hashlist version=\"1.1\"><hash><file>Top.mov</file><md5>" +
                                                      test::digest(card / "Top.mov", F::md5) + "</md5></hash></hashlist>");
             sealInARunThatNeverEnded(card);
         },
         "", std::nullopt, 2},
        // The reference held an edit that Clips' own chain, rewritten to
        // match, no longer shows.
        {"a noted card generation referencing a nested manifest edited since", Writer::reelkit,
         [](const fs::path& card) {
             test::writeFile(card / "Clips/New.mov", "a clip a killed offload copied");
             sealInARunThatNeverEnded(card);
             const auto newest = generations(card / "Clips").back();
             editFile(newest, [](std::string& text) { text.insert(text.find("</hashlist>"), "<!-- edited -->\n"); });
             rechain(newest);
         },
         "", Kind::referenceFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} ({})", c.name, nameOf(c.writer)));
        const Scratch dir;
        const auto card = dir / "Card";
        Fixture fixture;
        ASSERT_TRUE(buildCard(c.writer, card, pristine, fixture));
        c.make(card);
        const auto verdicts = [&] {
            const bool ours = verifiesCleanFrom(card);
            if (installedTool()) EXPECT_EQ(runInstalledTool({"verify", card.string()}), ours) << "our verify: " << ours;
            return ours;
        };
        const bool cleanBefore = verdicts();
        const auto before = test::historyFiles(card);
        const auto scope = std::string(c.sealed).empty() ? card : card / c.sealed;
        try {
            const auto sealed = MHLSealEngine::seal(scope, F::xxh64, test::sealEnvironment(800));
            EXPECT_FALSE(c.refusal) << "sealed where it should refuse";
            EXPECT_EQ(sealed.setAside.size(), c.setAside);
            EXPECT_EQ(sealed.failedCount, c.failed);
            for (const auto& generation : sealed.setAside) {
                EXPECT_NE(generation.why.find("a run that never ended"), std::string::npos);
                EXPECT_TRUE(isRegular(generation.now)) << generation.now;
            }
            if (c.thenTheCardSetsAside)
                EXPECT_EQ(MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(801)).setAside.size(),
                          *c.thenTheCardSetsAside);
            EXPECT_EQ(verdicts(), c.failed == 0);
        } catch (const SealError& error) {
            EXPECT_EQ(std::optional(error.kind()), c.refusal) << error.what();
            EXPECT_EQ(test::historyFiles(card), before) << "the refused seal changed a history";
            EXPECT_FALSE(cleanBefore);
            EXPECT_FALSE(verdicts());
        }
        // No history folder is left that other tools take for a broken
        // history; what was set aside is still to be found.
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(card, error); !error && it != fs::end(it); it.increment(error))
            if (it->path().filename() == "ascmhl") {
                EXPECT_TRUE(isRegular(it->path() / "ascmhl_chain.xml")) << it->path() << " has no chain file";
                it.disable_recursion_pending();
            }
        if (installedTool()) EXPECT_TRUE(runInstalledTool({"info", card.string()}));
    }
    // Sub's set-aside first generation is kept where no tool looks for one,
    // and the seal, as scripts run it, says so.
    const Scratch dir;
    Fixture fixture;
    ASSERT_TRUE(buildCard(Writer::reelkit, dir / "Card", pristine, fixture));
    sealInARunThatNeverEnded(dir / "Card/Sub");
    const auto manifest = generations(dir / "Card/Sub").at(0);
    const auto bench = runChild({REELKIT_MHL_BENCH, {"seal", (dir / "Card").string()}});
    EXPECT_EQ(bench.exit, (ProcessExit{ProcessExit::Kind::exited, 0})) << bench.standardError;
    EXPECT_FALSE(fs::exists(dir / "Card/Sub/ascmhl"));
    const auto aside = MHLGenerationSetAside::setAsideManifests(dir / "Card/Sub");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].filename(), manifest.filename().string() + std::string(MHLGenerationSetAside::suffix));
    EXPECT_NE(bench.standardOutput.find(fmt::format("  set aside {}: written by a run that never ended", manifest.string())),
              std::string::npos)
        << bench.standardOutput;
    EXPECT_NE(bench.standardOutput.find("; now " + aside[0].string()), std::string::npos) << bench.standardOutput;
}

/// Who seals in the tables below: this engine, or another tool as this
/// suite writes its files.
enum class Sealer { reelkit, otherTool };

const char* nameOf(Sealer sealer) { return sealer == Sealer::reelkit ? "Reelkit" : "another tool"; }

/// Why a report is not clean, for a failure's message.
std::string uncleanParts(const MHLVerifyEngine::Report& report) {
    std::string text;
    for (const auto& scope : report.scopes) {
        if (scope.isClean()) continue;
        text += "\n  " + scope.scopeURL.filename().string() + ":";
        for (const auto& file : scope.files)
            if (!MHLHistoryJudgement::leavesClean(file.status.kind)) text += " file " + file.relativePath;
        for (const auto& directory : scope.directories)
            if (!std::all_of(directory.checks.begin(), directory.checks.end(), [](const auto& c) { return c.matches(); }))
                text += " folder " + directory.id();
        for (const auto& issue : scope.chainIssues) text += " [" + issue.message() + "]";
    }
    return text;
}

/// A seal of `folder` (the card or a folder in it) after a verification
/// that said `clean`: one that ends without a failed record where it was
/// clean, and otherwise refuses and leaves every history of the card as it
/// was, or records the damage; the verification after it agrees.
void expectSealAgrees(const fs::path& card, const fs::path& folder, bool clean, int second) {
    const auto before = test::historyFiles(card);
    const auto sealed = sealOrRefusal(folder, second);
    const auto* result = std::get_if<MHLSealEngine::SealResult>(&sealed);
    if (clean) {
        ASSERT_NE(result, nullptr) << "refused";
        EXPECT_EQ(result->failedCount, 0);
    } else if (!result) {
        EXPECT_EQ(test::historyFiles(card), before) << "the refused seal wrote into a history";
    } else {
        EXPECT_GT(result->failedCount, 0) << "sealed over what its verification did not pass";
    }
    const auto after = MHLVerifyEngine::verify(folder);
    EXPECT_EQ(test::verifiesClean(after), clean) << uncleanParts(after);
}

/// Runs `each` for 0 … count - 1 on a few threads: the cards are small, and
/// the time goes to opening files and folders, which threads do side by side.
void onThreads(std::size_t count, const std::function<void(std::size_t)>& each) {
    std::atomic<std::size_t> next = 0;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::clamp(std::thread::hardware_concurrency(), 1u, 4u); ++t)
        threads.emplace_back([&] {
            for (std::size_t k = next++; k < count; k = next++) each(k);
        });
    for (auto& thread : threads) thread.join();
}

TEST(MHLHistoryDamageTest, AFileAddedUnderANestedHistoryChangesNoFolderHashAroundIt) {
    // A card with a plain folder two levels deep and the nested history
    // Clips, sealed by either tool; then a file added under a folder that
    // has, or gets, a history of its own. The folder hashes of the card
    // hold what the card last sealed: the file is the nested history's to
    // record or to call new, as the reference tool sees it (clean). Every
    // addition is paired with a second change: another addition, or damage
    // to a file either history recorded.
    const std::map<std::string, std::string> files = {
        {"Top.mov", "the top clip of the card"},       {"L1/a.mov", "a clip one level down"},
        {"L1/L2/b.mov", "a clip two levels down"},      {"Clips/C1.mov", "the first clip of Clips"},
        {"Clips/C2.mov", "the second clip of Clips"},
    };
    struct Placement {
        const char* added;
        /// The folders sealed for the first time after the file was added,
        /// in turn.
        std::vector<std::string> subSeals;
        /// A file the card recorded there.
        const char* recorded;
    };
    const Placement placements[] = {
        {"L1/new.mov", {"L1"}, "L1/a.mov"},
        {"L1/L2/new.mov", {"L1"}, "L1/L2/b.mov"},
        {"L1/L2/new.mov", {"L1/L2"}, "L1/L2/b.mov"},
        {"L1/L2/new.mov", {"L1/L2", "L1"}, "L1/a.mov"},
        {"Clips/extra.mov", {}, "Clips/C1.mov"},
        {"Clips/Deep/extra.mov", {}, "Clips/C2.mov"},
    };
    enum class Touches { nothingRecorded, theAddedFile, aRecordedFile };
    struct Second {
        const char* name;
        Touches touches;
        std::function<void(const fs::path& card, const fs::path& added, const fs::path& recorded)> apply;
    };
    const auto changed = [](const fs::path& file) {
        auto bytes = test::readText(file);
        bytes[0] ^= 0x20;
        test::rewriteKeepingTime(file, bytes);
    };
    const auto renamed = [](const fs::path& file) { fs::rename(file, file.parent_path() / ("x" + file.filename().string())); };
    const Second seconds[] = {
        {"nothing else", Touches::nothingRecorded, [](const fs::path&, const fs::path&, const fs::path&) {}},
        {"another clip added beside it", Touches::nothingRecorded,
         [](const fs::path&, const fs::path& added, const fs::path&) { test::writeFile(added.parent_path() / "more.mov", "more"); }},
        {"an empty folder added beside it", Touches::nothingRecorded,
         [](const fs::path&, const fs::path& added, const fs::path&) { fs::create_directories(added.parent_path() / "Empty"); }},
        {"it changed", Touches::theAddedFile, [&](const fs::path&, const fs::path& added, const fs::path&) { changed(added); }},
        {"it removed", Touches::theAddedFile, [](const fs::path&, const fs::path& added, const fs::path&) { fs::remove(added); }},
        {"it renamed", Touches::theAddedFile, [&](const fs::path&, const fs::path& added, const fs::path&) { renamed(added); }},
        {"a clip the card recorded there changed", Touches::aRecordedFile,
         [&](const fs::path&, const fs::path&, const fs::path& recorded) { changed(recorded); }},
        {"a clip the card recorded there removed", Touches::aRecordedFile,
         [](const fs::path&, const fs::path&, const fs::path& recorded) { fs::remove(recorded); }},
        {"a clip the card recorded there renamed", Touches::aRecordedFile,
         [&](const fs::path&, const fs::path&, const fs::path& recorded) { renamed(recorded); }},
        {"the card's top clip changed", Touches::aRecordedFile,
         [&](const fs::path& card, const fs::path&, const fs::path&) { changed(card / "Top.mov"); }},
    };
    struct Case {
        Sealer writer, sealer;
        const Placement* placement;
        const Second* second;
    };
    std::vector<Case> cases;
    const Scratch built;
    auto baseOf = [&](Sealer writer) { return built / nameOf(writer) / "Card"; };
    for (const auto writer : {Sealer::reelkit, Sealer::otherTool}) {
        // Sealed, Clips sealed, sealed again: the card's newest generation
        // references Clips' own.
        const auto base = baseOf(writer);
        for (const auto& [path, bytes] : files) test::writeFile(base / path, bytes);
        test::ReferenceTool tool;
        int clock = 0;
        for (const auto& scope : {base, base / "Clips", base}) {
            if (writer == Sealer::reelkit) MHLSealEngine::seal(scope, F::xxh64, test::sealEnvironment(++clock));
            else tool.seal(scope);
        }
        for (const auto& placement : placements)
            for (const auto sealer : {Sealer::reelkit, Sealer::otherTool})
                // Without a first seal, nothing of the other tool's.
                if (!placement.subSeals.empty() || sealer == writer)
                    for (const auto& second : seconds) cases.push_back({writer, sealer, &placement, &second});
    }
    onThreads(cases.size(), [&](std::size_t k) {
        const auto& [writer, sealer, placement, second] = cases[k];
        SCOPED_TRACE(fmt::format("card sealed by {}, {} added{}, {}", nameOf(writer), placement->added,
                                 placement->subSeals.empty()
                                     ? std::string()
                                     : fmt::format(" and sealed by {} in {}", nameOf(sealer),
                                                   fmt::join(placement->subSeals, " then ")),
                                 second->name));
        const Scratch dir;
        const auto card = dir / "Card";
        copyTree(baseOf(writer), card);
        test::writeFile(card / placement->added, "a clip offloaded later");
        test::ReferenceTool subTool;
        for (const auto& sub : placement->subSeals) {
            if (sealer == Sealer::reelkit) MHLSealEngine::seal(card / sub, F::xxh64, test::sealEnvironment(20));
            else subTool.seal(card / sub);
        }
        second->apply(card, card / placement->added, card / placement->recorded);
        const bool clean = second->touches == Touches::nothingRecorded ||
                           (second->touches == Touches::theAddedFile && placement->subSeals.empty());
        const auto report = MHLVerifyEngine::verify(card);
        EXPECT_EQ(test::verifiesClean(report), clean) << uncleanParts(report);
        if (second == &seconds[0]) {
            // As scripts read it.
            const auto bench = runChild({REELKIT_MHL_BENCH, {"verify", card.string()}});
            EXPECT_EQ(bench.exit, (ProcessExit{ProcessExit::Kind::exited, 0})) << bench.standardOutput;
        }
        expectSealAgrees(card, card, clean, 30);
    });
}

TEST(MHLHistoryDamageTest, AGenerationRemovedBesideALegacyManifestIsExcusedOnlyInAHistoryThatStartedAfterIt) {
    // A legacy manifest recording every clip, written before or after a
    // history of three generations; a seal of this engine over it numbers
    // its first generation after it, the other tool from 1. Only the
    // numbers a history skipped for the legacy manifests are not missing.
    const std::map<std::string, std::string> files = {{"Top.mov", "the top clip"}, {"Sub/S1.mov", "a clip in Sub"}};
    auto legacyText = [&](const fs::path& card) {
        std::string hashes;
        for (const auto& [path, bytes] : files)
            hashes += "<hash><file>" + path + "</file><md5>" + test::digest(card / path, F::md5) + "</md5></hash>";
        return "<hashlist version=\"1.1\">" + hashes + "</hashlist>";
    };
    auto removeChainEntry = [](const fs::path& manifest) {
        editFile(manifest.parent_path() / "ascmhl_chain.xml", [&](std::string& text) {
            const auto at = text.find("<path>" + manifest.filename().string() + "</path>");
            ASSERT_NE(at, std::string::npos);
            const auto [start, end] = elementAround(text, at, "hashlist");
            text.erase(start, end - start);
        });
    };
    struct Damage {
        const char* name;
        std::function<void(const fs::path& card)> apply;
        /// Clean afterwards only where the legacy manifest came after the history.
        bool cleanWhenLegacyCameAfter;
        /// Damage to the history's chain, which a folder inside the card
        /// takes records from: its verification and its first seal judge it.
        bool toTheChain = true;
    };
    const Damage damages[] = {
        {"nothing", [](const fs::path&) {}, true},
        {"its first generation and its chain entry removed",
         [&](const fs::path& card) {
             const auto first = generations(card).front();
             fs::remove(first);
             removeChainEntry(first);
         },
         false},
        {"its second generation and its chain entry removed",
         [&](const fs::path& card) {
             const auto second = generations(card).at(1);
             fs::remove(second);
             removeChainEntry(second);
         },
         false},
        {"its first generation removed, its chain entry kept",
         [](const fs::path& card) { fs::remove(generations(card).front()); }, false},
        {"the legacy manifest removed", [](const fs::path& card) { fs::remove(card / "legacy.mhl"); }, true, false},
    };
    for (const auto sealer : {Sealer::reelkit, Sealer::otherTool})
        for (const bool legacyFirst : {true, false})
            for (const auto& damage : damages) {
                SCOPED_TRACE(fmt::format("a history by {}, the legacy manifest written {} it, {}", nameOf(sealer),
                                         legacyFirst ? "before" : "after", damage.name));
                const Scratch dir;
                const auto card = dir / "Card";
                for (const auto& [path, bytes] : files) test::writeFile(card / path, bytes);
                if (legacyFirst) test::writeFile(card / "legacy.mhl", legacyText(card));
                test::ReferenceTool tool;
                for (int second = 1; second <= 3; ++second) {
                    if (sealer == Sealer::reelkit) MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(second));
                    else tool.seal(card);
                }
                if (!legacyFirst) test::writeFile(card / "legacy.mhl", legacyText(card));
                ASSERT_EQ(generations(card).size(), 3u);
                EXPECT_TRUE(verifiesCleanFrom(card)) << uncleanParts(MHLVerifyEngine::verify(card));
                damage.apply(card);
                const bool clean = &damage == &damages[0] || (!legacyFirst && damage.cleanWhenLegacyCameAfter);
                const auto report = MHLVerifyEngine::verify(card);
                EXPECT_EQ(test::verifiesClean(report), clean) << uncleanParts(report);
                if (sealer == Sealer::otherTool && legacyFirst && &damage == &damages[1]) {
                    // As scripts see it: the verdict, and a seal refused.
                    const auto verified = runChild({REELKIT_MHL_BENCH, {"verify", card.string()}});
                    EXPECT_EQ(verified.exit, (ProcessExit{ProcessExit::Kind::exited, 1})) << verified.standardOutput;
                    EXPECT_NE(verified.standardOutput.find("generation number 1 missing"), std::string::npos)
                        << verified.standardOutput;
                    const auto before = test::historyFiles(card);
                    const auto sealed = runChild({REELKIT_MHL_BENCH, {"seal", card.string()}});
                    EXPECT_EQ(sealed.exit, (ProcessExit{ProcessExit::Kind::exited, 3})) << sealed.standardError;
                    EXPECT_NE(sealed.standardError.find("generation number 1 missing"), std::string::npos)
                        << sealed.standardError;
                    EXPECT_EQ(test::historyFiles(card), before);
                }
                if (damage.toTheChain) {
                    const auto inside = MHLVerifyEngine::verify(card / "Sub");
                    EXPECT_EQ(test::verifiesClean(inside), clean) << uncleanParts(inside);
                    expectSealAgrees(card, card / "Sub", clean, 10);
                }
                expectSealAgrees(card, card, clean, 11);
            }
}

TEST(MHLHistoryDamageTest, NoDamageIsEverSealedOverOrVerifiedClean) {
    for (const auto writer : {Writer::reelkit, Writer::otherTool}) {
        SCOPED_TRACE(nameOf(writer));
        EXPECT_TRUE(runDraws(writer, 180, writer == Writer::reelkit ? 1190u : 2119u));
    }
}

TEST(MHLHistoryDamageTest, NoDamageIsEverSealedOverOrVerifiedCleanInHistoriesOfTheInstalledTool) {
    if (!installedTool())
        GTEST_SKIP() << "the ASC MHL reference tool (ascmhl) is not installed: its own generations are not drawn";
    SCOPED_TRACE(nameOf(Writer::installedTool));
    if (!runDraws(Writer::installedTool, 150, 3119u))
        GTEST_SKIP() << "the installed ascmhl did not seal the undamaged card with \"create -h xxh64\"";
}

} // namespace
} // namespace reelkit::history_damage
