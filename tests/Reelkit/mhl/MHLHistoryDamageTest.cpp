// Generated damage: a small sealed card (files at its top, in a plain
// folder and in a nested history; two generations), written by this engine
// and by another ASC MHL 2.0 tool, gets every single damage of a table of
// primitive edits and every pair of them, and then every sequence of up to
// two seals and a verification. Whatever happens, a content file whose
// bytes differ from what a generation still on disk recorded is never
// afterwards recorded as original or verified, and verification never ends
// clean while such a file exists. A history wholly deleted leaves no
// evidence and is exempt.

#include "mhl/MHLManifestParser.h"
#include "mhl/MHLMultiHasher.h"
#include "mhl/MHLSealEngine.h"
#include "mhl/MHLVerifyEngine.h"

#include "support/TempDir.h"
#include "ForeignHistory.h"
#include "HistoryDamage.h"
#include "SealEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

// A namespace of its own: the suite is built as one unit.
namespace reelkit::history_damage {
namespace {

namespace fs = std::filesystem;
using F = MHLHashFormat;

enum class Writer { reelkit, otherTool };

/// The card's content files and their bytes when it was sealed.
const std::map<std::string, std::string> pristine = {
    {"Top.mov", "the top clip of the card"},
    {"Sub/S1.mov", "a clip in a plain folder"},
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

/// The span of the element `tag` around `at` in `text`, with the line's
/// indentation and its line feed.
std::pair<std::size_t, std::size_t> elementAround(const std::string& text, std::size_t at, const std::string& tag) {
    auto start = text.rfind("<" + tag, at);
    start = text.rfind('\n', start) + 1;
    const auto end = text.find("</" + tag + ">", at) + tag.size() + 3;
    return {start, text[end] == '\n' ? end + 1 : end};
}

/// Writes a generation of the history in `scope` by hand in the writer's
/// form: `files` (relative to the scope) recorded as original with their
/// bytes as they are, and `patterns` beside the usual ignore patterns. The
/// chain keeps the entries it has.
void writeGeneration(Writer writer, const fs::path& scope, const std::vector<std::string>& files,
                     const std::vector<std::string>& patterns) {
    std::vector<MHLChainEntry> chain;
    if (isRegular(scope / "ascmhl/ascmhl_chain.xml"))
        chain = MHLManifestParser::parseChain(test::readText(scope / "ascmhl/ascmhl_chain.xml"), "ascmhl_chain.xml");
    int number = 1;
    for (const auto& entry : chain) number = std::max<int>(number, static_cast<int>(entry.sequence) + 1);
    while (generation(scope, number)) ++number;
    if (writer == Writer::otherTool) {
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

struct Damage {
    const char* name;
    /// Only changes the bytes of content files, their names and times kept:
    /// a seal must then complete, recording them as failed.
    bool contentOnly;
    std::function<void(Writer, const fs::path& card)> apply;
};

void editFile(const fs::path& file, const std::function<void(std::string&)>& edit) {
    if (!isRegular(file)) return;  // gone with the other damage of a pair
    auto text = test::readText(file);
    edit(text);
    test::writeFile(file, text);
}

/// The record of `path` in `manifest`, edited by `edit` (its span given).
void editRecord(const std::optional<fs::path>& manifest, const std::string& path,
                const std::function<void(std::string&, std::size_t start, std::size_t end)>& edit) {
    if (!manifest) return;
    editFile(*manifest, [&](std::string& text) {
        const auto at = text.find(">" + path + "</path>");
        if (at == std::string::npos) return;
        const auto [start, end] = elementAround(text, at, "hash");
        edit(text, start, end);
    });
}

std::vector<Damage> damages() {
    return {
        // Content files, their times kept.
        {"Top.mov changed", true,
         [](Writer, const fs::path& card) {
             auto bytes = test::readText(card / "Top.mov");
             bytes[4] ^= 0x20;
             test::rewriteKeepingTime(card / "Top.mov", bytes);
         }},
        {"Clips/C2.mov truncated", true,
         [](Writer, const fs::path& card) {
             test::rewriteKeepingTime(card / "Clips/C2.mov", pristine.at("Clips/C2.mov").substr(0, 8));
         }},
        {"Sub/S1.mov zeroed", true,
         [](Writer, const fs::path& card) {
             test::rewriteKeepingTime(card / "Sub/S1.mov", std::string(pristine.at("Sub/S1.mov").size(), '\0'));
         }},
        {"Top.mov a link to a copy of itself", false,
         [](Writer, const fs::path& card) {
             fs::rename(card / "Top.mov", card / "Top.copy");
             fs::create_symlink("Top.copy", card / "Top.mov");
         }},
        {"Clips/C1.mov a folder", false,
         [](Writer, const fs::path& card) {
             fs::remove(card / "Clips/C1.mov");
             fs::create_directory(card / "Clips/C1.mov");
         }},
        {"Sub/S1.mov a FIFO", false,
         [](Writer, const fs::path& card) {
             fs::remove(card / "Sub/S1.mov");
             ::mkfifo((card / "Sub/S1.mov").c_str(), 0600);
         }},
        // Records.
        {"Top.mov's record deleted", false,
         [](Writer, const fs::path& card) {
             editRecord(generation(card, 2), "Top.mov",
                        [](std::string& text, std::size_t start, std::size_t end) { text.erase(start, end - start); });
         }},
        {"Top.mov recorded twice, its bytes now first", false,
         [](Writer, const fs::path& card) {
             const auto now = xxh64Or(card / "Top.mov", "0123456789abcdef");
             editRecord(generation(card, 2), "Top.mov", [&](std::string& text, std::size_t start, std::size_t end) {
                 auto copy = text.substr(start, end - start);
                 const auto value = copy.find('>', copy.find("<xxh64")) + 1;
                 copy.replace(value, 16, now);
                 text.insert(start, copy);
             });
         }},
        {"records reordered", false,
         [](Writer, const fs::path& card) {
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
        {"Top.mov changed and its record in generation 1 edited to match", false,
         [](Writer, const fs::path& card) {
             if (!isRegular(card / "Top.mov")) return;
             auto bytes = test::readText(card / "Top.mov");
             bytes[0] ^= 0x20;
             test::rewriteKeepingTime(card / "Top.mov", bytes);
             const auto now = test::digest(card / "Top.mov", F::xxh64);
             editRecord(generation(card, 1), "Top.mov", [&](std::string& text, std::size_t start, std::size_t) {
                 const auto value = text.find('>', text.find("<xxh64", start)) + 1;
                 text.replace(value, 16, now);
             });
         }},
        {"C2.mov's record set to its bytes now", false,
         [](Writer, const fs::path& card) {
             const auto now = xxh64Or(card / "Clips/C2.mov", "0123456789abcdef");
             editRecord(generation(card / "Clips", 1), "C2.mov", [&](std::string& text, std::size_t start, std::size_t) {
                 const auto value = text.find('>', text.find("<xxh64", start)) + 1;
                 text.replace(value, 16, now);
             });
         }},
        // Histories.
        {"the card's generation 1 deleted", false,
         [](Writer, const fs::path& card) {
             if (const auto manifest = generation(card, 1)) fs::remove(*manifest);
         }},
        {"Clips' newest generation deleted", false,
         [](Writer, const fs::path& card) {
             if (const auto manifest = generation(card / "Clips", 2)) fs::remove(*manifest);
         }},
        {"the card's chain deleted", false,
         [](Writer, const fs::path& card) { fs::remove(card / "ascmhl/ascmhl_chain.xml"); }},
        {"Clips' chain deleted", false,
         [](Writer, const fs::path& card) { fs::remove(card / "Clips/ascmhl/ascmhl_chain.xml"); }},
        {"the card's chain entry of generation 2 deleted", false,
         [](Writer, const fs::path& card) {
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
         [](Writer, const fs::path& card) { fs::remove_all(card / "Clips/ascmhl"); }},
        {"the card's ascmhl folder deleted", false,
         [](Writer, const fs::path& card) { fs::remove_all(card / "ascmhl"); }},
        // Generations another writer adds.
        {"Sub given a first generation of its own", false,
         [](Writer writer, const fs::path& card) {
             if (isRegular(card / "Sub/S1.mov")) writeGeneration(writer, card / "Sub", {"S1.mov"}, {});
         }},
        {"a generation that ignores Top.mov", false,
         [](Writer writer, const fs::path& card) { writeGeneration(writer, card, {}, {"Top.mov"}); }},
    };
}

/// The card as it was sealed: the files, then the card, Clips and the card
/// again.
void buildCard(Writer writer, const fs::path& card) {
    for (const auto& [path, bytes] : pristine) test::writeFile(card / path, bytes);
    if (writer == Writer::otherTool) {
        test::ReferenceTool tool;
        tool.seal(card);
        tool.seal(card / "Clips");
        tool.seal(card);
        return;
    }
    MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(1));
    MHLSealEngine::seal(card / "Clips", F::xxh64, test::sealEnvironment(2));
    MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(3));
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

/// Verification reading each file on the calling thread: a card of four
/// files gains nothing from readers of its own, and the test runs many.
MHLVerifyEngine::VerifyOptions readHere() {
    MHLVerifyEngine::VerifyOptions options;
    options.hashFile = [](const fs::path& path, std::span<const MHLHashFormat> formats,
                          const std::function<void(std::size_t)>& chunk) {
        return MHLMultiHasher::hashFile(path, formats, MHLMultiHasher::chunkSize, chunk);
    };
    return options;
}

/// Runs the sequences of seals on one damaged card, and says what broke
/// the rule.
class Scenario {
public:
    Scenario(std::string name, const std::map<std::string, std::vector<std::string>>& recordedBy, bool contentOnly)
        : m_name(std::move(name)), m_recordedBy(recordedBy), m_contentOnly(contentOnly) {}

    /// The card, then after each sequence of seals: the card or, first, the
    /// plain folder Sub inside it; then the card.
    void run(const fs::path& card, int depth = 0, const std::string& sequence = "") {
        check(card, sequence);
        if (depth == 2) return;
        for (const auto* target : {"", "Sub"}) {
            if (depth == 1 && *target) continue;
            const Scratch copy;
            copyTree(card, copy / "Card");
            const auto next = sequence + (sequence.empty() ? "" : ", ") + "seal " + (*target ? "Card/Sub" : "Card");
            const auto outcome = test::sealAndInspect(copy / "Card", copy / "Card" / target, damaged(copy / "Card"),
                                                      10 * depth + (*target ? 1 : 0));
            if (outcome.wroteWhenRefusing) fail(next, "the refused seal wrote into a history");
            for (const auto& path : outcome.vouched) fail(next, path + " was sealed as original or verified");
            if (m_contentOnly && outcome.refusal) fail(next, "refused: " + *outcome.refusal);
            // A refusal that wrote nothing left the card as it was: what
            // follows it was looked at already.
            if (!outcome.refusal || outcome.wroteWhenRefusing) run(copy / "Card", depth + 1, next);
        }
    }

    const std::vector<std::string>& failures() const { return m_failures; }

private:
    /// The content files whose bytes differ from what a generation still on
    /// disk recorded.
    std::set<std::string> damaged(const fs::path& card) const {
        std::set<std::string> found;
        for (const auto& [path, bytes] : pristine) {
            const auto by = m_recordedBy.find(path);
            const bool evidence = by != m_recordedBy.end() &&
                                  std::any_of(by->second.begin(), by->second.end(),
                                              [&](const std::string& manifest) { return isRegular(card / manifest); });
            if (evidence && (!isRegular(card / path) || test::readText(card / path) != bytes)) found.insert(path);
        }
        return found;
    }

    void check(const fs::path& card, const std::string& sequence) {
        const auto damagedNow = damaged(card);
        if (damagedNow.empty()) return;
        const auto report = MHLVerifyEngine::verify(card, {}, {}, readHere());
        if (test::verifiesClean(report)) fail(sequence + (sequence.empty() ? "" : ", ") + "verify", "clean");
    }

    void fail(const std::string& sequence, const std::string& what) {
        m_failures.push_back(m_name + " → " + (sequence.empty() ? "verify" : sequence) + ": " + what);
    }

    std::string m_name;
    const std::map<std::string, std::vector<std::string>>& m_recordedBy;
    bool m_contentOnly;
    std::vector<std::string> m_failures;
};

TEST(MHLHistoryDamageTest, NoDamageIsEverSealedOverOrVerifiedClean) {
    const auto table = damages();
    for (const auto writer : {Writer::reelkit, Writer::otherTool}) {
        SCOPED_TRACE(writer == Writer::reelkit ? "written by Reelkit" : "written by another tool");
        const Scratch pristineDir;
        const auto card = pristineDir / "Card";
        buildCard(writer, card);
        const auto recorded = recordedBy(card);
        ASSERT_EQ(recorded.size(), pristine.size());
        {
            SCOPED_TRACE("undamaged");
            Scenario control("undamaged", recorded, true);
            control.run(card);
            for (const auto& failure : control.failures()) ADD_FAILURE() << failure;
            EXPECT_TRUE(test::verifiesClean(MHLVerifyEngine::verify(card, {}, {}, readHere())));
        }

        // Every single damage and every pair, in the table's order.
        std::vector<std::vector<std::size_t>> combinations;
        for (std::size_t i = 0; i < table.size(); ++i) {
            combinations.push_back({i});
            for (std::size_t j = i + 1; j < table.size(); ++j) combinations.push_back({i, j});
        }
        std::atomic<std::size_t> next = 0;
        std::mutex lock;
        std::vector<std::string> failures;
        auto work = [&] {
            for (std::size_t k = next++; k < combinations.size(); k = next++) {
                std::string name;
                bool contentOnly = true;
                for (const auto i : combinations[k]) {
                    name += (name.empty() ? "" : " + ") + std::string(table[i].name);
                    contentOnly = contentOnly && table[i].contentOnly;
                }
                const Scratch dir;
                copyTree(card, dir / "Card");
                for (const auto i : combinations[k]) table[i].apply(writer, dir / "Card");
                Scenario scenario(name, recorded, contentOnly);
                scenario.run(dir / "Card");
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
    }
}

} // namespace
} // namespace reelkit::history_damage
