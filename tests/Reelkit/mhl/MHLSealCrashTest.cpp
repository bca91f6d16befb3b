// A seal killed at each step of its writing, then sealed again: every
// history ends as one that verification and the ASC MHL schemas accept.

#include "mhl/MHLGenerationSetAside.h"
#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLSealEngine.h"
#include "mhl/MHLVerifyEngine.h"
#include "platform/FolderHold.h"

#include "ForeignHistory.h"
#include "SealEnvironment.h"
#include "support/AppendOnlyFolder.h"
#include "support/MHLSchemaCheck.h"
#include "support/PendingNotes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

namespace reelkit {
namespace {

namespace fs = std::filesystem;
using F = MHLHashFormat;
using MHLSealEngine::WriteStep;

std::string stepName(WriteStep step) {
    switch (step) {
    case WriteStep::folderReady: return "its history folder is there";
    case WriteStep::pendingNoted: return "its manifest is written, not yet in place";
    case WriteStep::manifestPlaced: return "its manifest is in place";
    case WriteStep::chainPlaced: return "its chain lists it";
    }
    return {};
}

/// Every "*.mhl" and chain file of each history folder under `root`, with
/// its bytes: what the histories say.
std::map<std::string, std::string> histories(const fs::path& root) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().parent_path().filename() != "ascmhl") continue;
        const auto name = entry.path().filename().string();
        if (name.ends_with(".mhl") || name == "ascmhl_chain.xml")
            found[entry.path().lexically_relative(root).generic_string()] = test::readText(entry.path());
    }
    return found;
}

using test::notesIn;

/// Whether `name` was set aside from the history of `scope`, beside it or
/// where an emptied history's generations go.
bool setAsideFrom(const fs::path& scope, const std::string& name) {
    for (const auto& path : MHLGenerationSetAside::setAsideManifests(scope))
        if (path.filename() == name + std::string(MHLGenerationSetAside::suffix)) return true;
    return false;
}

/// Each history under `root` holds only generations its chain lists, and
/// every one of them passes the schemas; verification finds it clean.
void expectWholeHistories(const fs::path& root) {
    for (const auto& history : MHLHistoryDiscovery::discover(root).histories) {
        std::set<std::string> listed;
        for (const auto& entry : history.chain) listed.insert(entry.manifestFileName);
        EXPECT_TRUE(history.chainFileExists) << history.scopeURL;
        for (const auto& manifest : history.manifests) {
            EXPECT_TRUE(listed.count(manifest.fileName)) << manifest.fileName << " is not in its chain";
            test::expectValid(history.ascmhlURL / manifest.fileName, "ASCMHL.xsd");
        }
        test::expectValid(history.ascmhlURL / "ascmhl_chain.xml", "ASCMHLDirectory.xsd");
    }
    const auto report = MHLVerifyEngine::verify(root);
    for (const auto& scope : report.scopes) EXPECT_TRUE(scope.isClean()) << scope.scopeURL;
}

struct Scenario {
    const char* name;
    /// Makes the card and what was sealed before; the folder to seal.
    std::function<fs::path(const test::TempDir&)> make;
};

const Scenario scenarios[] = {
    {"a first seal",
     [](const test::TempDir& dir) {
         dir.write("card/Clips/A.mov", "clip a");
         dir.write("card/card.xml", "x");
         return dir / "card";
     }},
    {"a second seal",
     [](const test::TempDir& dir) {
         dir.write("card/Clips/A.mov", "clip a");
         MHLSealEngine::seal(dir / "card", F::xxh64, test::sealEnvironment(1));
         dir.write("card/Clips/B.mov", "clip b");
         return dir / "card";
     }},
    {"a seal of a folder and the history inside it",
     [](const test::TempDir& dir) {
         dir.write("card/Clips/A.mov", "clip a");
         dir.write("card/top.mov", "top");
         MHLSealEngine::seal(dir / "card/Clips", F::xxh64, test::sealEnvironment(1));
         MHLSealEngine::seal(dir / "card", F::xxh64, test::sealEnvironment(2));
         dir.write("card/Clips/B.mov", "clip b");
         return dir / "card";
     }},
};

/// Seals `scope` in a child process killed right after the `killAt`-th
/// step of writing (counted from 0); whether it was killed.
bool sealKilledAt(const fs::path& scope, int killAt) {
    const pid_t child = ::fork();
    if (child == 0) {
        int steps = 0;
        MHLSealEngine::SealOptions options;
        options.afterWriteStep = [&](WriteStep, const fs::path&) {
            if (steps++ == killAt) ::kill(::getpid(), SIGKILL);
        };
        try {
            MHLSealEngine::seal(scope, F::xxh64, test::sealEnvironment(10), {}, {}, options);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(MHLSealCrashTest, ASealKilledAtAnyStepOfItsWritingIsFinishedByTheNextSeal) {
    for (const auto& scenario : scenarios) {
        // The steps a whole seal goes through, in order.
        std::vector<WriteStep> steps;
        {
            test::TempDir dir;
            const auto scope = scenario.make(dir);
            MHLSealEngine::SealOptions options;
            options.afterWriteStep = [&](WriteStep step, const fs::path&) { steps.push_back(step); };
            MHLSealEngine::seal(scope, F::xxh64, test::sealEnvironment(10), {}, {}, options);
        }
        ASSERT_FALSE(steps.empty());
        for (int at = 0; at < static_cast<int>(steps.size()); ++at) {
            SCOPED_TRACE(fmt::format("{}, killed once {} (step {})", scenario.name, stepName(steps[at]), at));
            test::TempDir dir;
            const auto scope = scenario.make(dir);
            const auto before = histories(scope);
            ASSERT_TRUE(sealKilledAt(scope, at));

            const auto sealed = MHLSealEngine::seal(scope, F::xxh64, test::sealEnvironment(20));
            EXPECT_EQ(sealed.failedCount, 0);
            expectWholeHistories(scope);
            // What was there before is there still, byte for byte, but the
            // chain files the seals rewrote.
            const auto after = histories(scope);
            for (const auto& [path, bytes] : before) {
                if (path.ends_with("ascmhl_chain.xml")) continue;
                const auto now = after.find(path);
                EXPECT_TRUE(now != after.end() && now->second == bytes) << path << " changed";
            }
            // A generation of the killed seal, listed or not, is set aside,
            // not lost; each history holds one generation more than before.
            const bool placed = std::find(steps.begin(), steps.begin() + at + 1, WriteStep::manifestPlaced) !=
                                steps.begin() + at + 1;
            bool setAside = false;
            for (const auto& entry : fs::recursive_directory_iterator(scope)) {
                setAside = setAside || entry.path().filename().string().ends_with(MHLGenerationSetAside::suffix);
                EXPECT_FALSE(MHLGenerationSetAside::isNoteName(entry.path().filename().string())) << entry.path();
            }
            EXPECT_EQ(setAside, placed);
            std::map<std::string, int> generations;
            for (const auto& [path, bytes] : before) if (path.ends_with(".mhl")) ++generations[fs::path(path).parent_path()];
            for (const auto& [path, bytes] : after) if (path.ends_with(".mhl")) --generations[fs::path(path).parent_path()];
            for (const auto& [history, fewer] : generations) EXPECT_EQ(fewer, -1) << history;
        }
    }
}

/// A generation is set aside only when the seal that wrote it noted it and
/// never ended, it is still the newest of its history and its bytes are
/// still the noted ones, listed in the chain or not; the note goes with the
/// run's end. A history whose chain file someone removed, or whose
/// generation was edited since, is refused as before; one a later
/// generation follows, or that a run ended well with, is kept.
TEST(MHLSealCrashTest, OnlyTheGenerationOfASealThatNeverEndedIsSetAside) {
    struct Case {
        const char* name;
        /// The step the seal was killed after (counted from 0); none when
        /// it ran to its end keeping its note.
        std::optional<int> killedAfter;
        bool earlierGeneration;
        std::function<void(const fs::path& card, const std::string& manifest)> after;
        enum { setAside, refused, kept } outcome;
    };
    const auto note = [](const fs::path& card) {
        const auto notes = notesIn(card);
        return notes.size() == 1 ? notes.front() : fs::path();
    };
    const auto nothing = [](const fs::path&, const std::string&) {};
    const auto edit = [](const fs::path& card, const std::string& manifest) {
        auto text = test::readText(card / "ascmhl" / manifest);
        text.insert(text.find("</hashlist>"), "<!-- edited -->\n");
        std::ofstream(card / "ascmhl" / manifest, std::ios::trunc) << text;
    };
    const Case cases[] = {
        {"in place, unlisted, as a kill leaves it", 2, false, nothing, Case::setAside},
        {"in place, unlisted, edited since", 2, false, edit, Case::refused},
        {"in place, unlisted, not noted: the chain file removed by hand", 2, false,
         [&](const fs::path& card, const std::string&) { fs::remove(note(card)); }, Case::refused},
        {"listed, as a kill leaves it", 3, false, nothing, Case::setAside},
        {"listed, after a generation of a seal that ended", 3, true, nothing, Case::setAside},
        {"listed, edited since", 3, true, edit, Case::refused},
        {"sealed whole, its run never ended", std::nullopt, true, nothing, Case::setAside},
        {"sealed whole, its run ended", std::nullopt, true,
         [&](const fs::path& card, const std::string& manifest) {
             EXPECT_TRUE(MHLGenerationSetAside::keep({{card / "ascmhl" / manifest, "", card / "ascmhl/ascmhl_chain.xml",
                                                       {}, note(card).filename().string()}})
                             .empty());
         },
         Case::kept},
        {"listed, followed since by another tool's generation", 3, true,
         [&](const fs::path& card, const std::string&) {
             const auto path = note(card);
             const auto text = test::readText(path);
             fs::remove(path);
             MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(15));
             std::ofstream(path, std::ios::trunc) << text;
         },
         Case::kept},
        {"listed, set aside already: the note left over", 3, true,
         [&](const fs::path& card, const std::string& manifest) {
             // Recovery cut short just before it removed the note.
             const auto chain = MHLHistoryDiscovery::discover(card).histories.at(0).chain;
             const std::vector<MHLChainEntry> rest(chain.begin(), chain.end() - 1);
             std::ofstream(card / "ascmhl/ascmhl_chain.xml", std::ios::trunc) << MHLSealEngine::chainXML(rest);
             MHLGenerationSetAside::setAside(card / "ascmhl" / manifest);
         },
         Case::setAside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto card = dir / "card";
        dir.write("card/A.mov", "a");
        if (c.earlierGeneration) MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(1));
        const auto before = histories(card);
        dir.write("card/B.mov", "b");
        if (c.killedAfter) {
            ASSERT_TRUE(sealKilledAt(card, *c.killedAfter));
        } else {
            MHLSealEngine::SealOptions options;
            options.keepPendingNotes = true;
            MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(10), {}, {}, options);
        }
        ASSERT_FALSE(note(card).empty());
        std::string manifest;
        for (const auto& entry : fs::directory_iterator(card / "ascmhl"))
            if (entry.path().extension() == ".mhl" && !before.count("ascmhl/" + entry.path().filename().string()))
                manifest = entry.path().filename().string();
        ASSERT_FALSE(manifest.empty());
        c.after(card, manifest);
        if (c.outcome == Case::refused) {
            try {
                MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(20));
                ADD_FAILURE() << "sealed over a history that fails its own check";
            } catch (const SealError& error) {
                EXPECT_EQ(error.kind(), SealError::Kind::historyBroken) << error.what();
            }
            EXPECT_TRUE(fs::exists(card / "ascmhl" / manifest));
            continue;
        }
        const auto listedBefore = MHLHistoryDiscovery::discover(card).histories.at(0).chain.size();
        if (c.outcome == Case::setAside) {
            MHLSealEngine::setAsideUnfinished(card);
            // The history is again as it was before the seal, byte for byte.
            EXPECT_EQ(histories(card), before);
            EXPECT_TRUE(setAsideFrom(card, manifest));
            // A history left with no generation is no history to any tool.
            if (before.empty()) EXPECT_FALSE(fs::exists(card / "ascmhl"));
        }
        const auto sealed = MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(20));
        EXPECT_EQ(sealed.failedCount, 0);
        EXPECT_TRUE(notesIn(card).empty());
        if (c.outcome == Case::kept) {
            EXPECT_TRUE(fs::exists(card / "ascmhl" / manifest));
            EXPECT_EQ(sealed.generationNumber, static_cast<std::int64_t>(listedBefore) + 1);
        } else {
            EXPECT_EQ(sealed.generationNumber, c.earlierGeneration ? 2 : 1);
        }
        expectWholeHistories(card);
    }
}

/// A generation taken back after its run failed: the history is again as
/// it was, the manifest kept beside it, and the next seal starts from there.
TEST(MHLSealCrashTest, AWithdrawnGenerationLeavesTheHistoryAsItWas) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier generation" : "the first generation");
        test::TempDir dir;
        dir.write("card/A.mov", "a");
        if (earlier) MHLSealEngine::seal(dir / "card", F::xxh64, test::sealEnvironment(1));
        const auto before = histories(dir / "card");
        const auto sealed = MHLSealEngine::seal(dir / "card", F::xxh64, test::sealEnvironment(10));
        std::vector<std::string> failures, warnings;
        const auto aside = MHLGenerationSetAside::withdraw(sealed.written, failures, warnings);
        EXPECT_TRUE(failures.empty()) << failures.front();
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].manifest, sealed.manifestURL);
        EXPECT_EQ(aside[0].now.filename().string(),
                  sealed.manifestURL.filename().string() + std::string(MHLGenerationSetAside::suffix));
        EXPECT_TRUE(setAsideFrom(dir / "card", sealed.manifestURL.filename().string()));
        EXPECT_EQ(histories(dir / "card"), before);
        // Of the first generation nothing is left where tools look for one.
        EXPECT_EQ(fs::exists(dir / "card/ascmhl"), earlier);

        // What the withdrawn generation recorded still holds the file: a
        // seal with no card to copy from again never vouches for it changed.
        dir.write("card/A.mov", "A changed");
        if (earlier) {
            const auto again = MHLSealEngine::seal(dir / "card", F::xxh64, test::sealEnvironment(20));
            EXPECT_EQ(again.generationNumber, 2);
            EXPECT_EQ(again.failedCount, 1); // what the earlier generation recorded still holds
            continue;
        }
        try {
            MHLSealEngine::seal(dir / "card", F::xxh64, test::sealEnvironment(20));
            ADD_FAILURE() << "sealed a file that differs from what the generation set aside recorded";
        } catch (const SealError& error) {
            EXPECT_EQ(error.kind(), SealError::Kind::setAsideRecordsFailed) << error.what();
            EXPECT_EQ(error.paths(), std::vector<std::string>{"A.mov"});
        }
        EXPECT_EQ(histories(dir / "card"), before);
        dir.write("card/A.mov", "a");
        const auto again = MHLSealEngine::seal(dir / "card", F::xxh64, test::sealEnvironment(20));
        EXPECT_EQ(again.generationNumber, 1);
        EXPECT_EQ(again.failedCount, 0);
        expectWholeHistories(dir / "card");
    }
}

/// A run still under way holds its folder: a seal beside it (of that folder
/// or of one around it) neither hashes files the run is writing nor takes
/// its generation, noted and unfinished, for one a crash left; once the run
/// has let go, the next seal finishes what it left.
TEST(MHLSealCrashTest, AFolderARunHoldsIsLeftToThatRun) {
    struct Case {
        const char* name;
        /// The folder the run writes, and the one sealed beside it.
        const char* held;
        const char* sealed;
        /// Beside it a run that writes into the sealed folder without
        /// sealing it sets aside what it finds (it holds that folder).
        bool setAsideOnly;
    };
    const Case cases[] = {
        {"the same folder", "card", "card", false},
        {"a history inside the sealed folder", "card/Clips", "card", false},
        {"a history inside the folder of a run that does not seal", "card/Clips", "card", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.write("card/Clips/A.mov", "a");
        dir.write("card/top.mov", "t");
        if (std::string_view(c.held) != "card") MHLSealEngine::seal(dir / c.held, F::xxh64, test::sealEnvironment(1));
        MHLSealEngine::seal(dir / "card", F::xxh64, test::sealEnvironment(2));
        // The run under way: its generation written and chained, its end
        // not yet reached.
        dir.write(fs::path(c.held) / "B.mov", "b");
        MHLSealEngine::SealOptions running;
        running.keepPendingNotes = true;
        MHLSealEngine::seal(dir / c.held, F::xxh64, test::sealEnvironment(10), {}, {}, running);
        const auto before = histories(dir / "card");

        auto outcome = FolderHold::take(dir / c.held);
        ASSERT_TRUE(std::holds_alternative<FolderHold::Held>(outcome));
        try {
            if (c.setAsideOnly) {
                auto callers = FolderHold::take(dir / c.sealed);
                MHLSealEngine::setAsideUnfinished(dir / c.sealed);
            } else {
                MHLSealEngine::seal(dir / c.sealed, F::xxh64, test::sealEnvironment(20));
            }
            ADD_FAILURE() << "went on beside the run that holds " << c.held;
        } catch (const SealError& error) {
            EXPECT_EQ(error.kind(), SealError::Kind::heldElsewhere);
            EXPECT_NE(std::string(error.what()).find(fmt::format("PID {}", ::getpid())), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(histories(dir / "card"), before);
        EXPECT_EQ(notesIn(dir / c.held).size(), 1u);

        // The run was cut short and let go.
        outcome = FolderHold::CannotHold{};
        const auto sealed = MHLSealEngine::seal(dir / c.sealed, F::xxh64, test::sealEnvironment(30));
        EXPECT_EQ(sealed.failedCount, 0);
        EXPECT_TRUE(notesIn(dir / c.held).empty());
        expectWholeHistories(dir / "card");
    }
}

/// Every entry of every history folder under `root`, a file with its bytes
/// and a link with its target: what a seal may only add to.
std::map<std::string, std::string> historyFolders(const fs::path& root) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().parent_path().filename() != "ascmhl") continue;
        const auto relative = entry.path().lexically_relative(root).generic_string();
        if (entry.is_symlink()) found[relative] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file()) found[relative] = test::readText(entry.path());
    }
    return found;
}

/// A note on a drive is evidence, never an instruction: one that is a link,
/// one that names what is no generation of this history or another tool's
/// generation, one that came with a copy of a history, one of an earlier
/// version carrying no proof: each is named and left as it is, the
/// generation it names stays, and no link is ever followed.
TEST(MHLSealCrashTest, ANoteActsOnlyForTheSealThatLeftItInThatFolder) {
    struct Case {
        const char* name;
        bool foreignHistory;
        /// Plants the note in the sealed card (`newest` its newest manifest).
        std::function<void(const test::TempDir&, const fs::path& card, const fs::path& newest)> plant;
    };
    const auto c4Of = [](const fs::path& file) { return test::digest(file, F::c4); };
    const Case cases[] = {
        {"a link to a file outside the card, where this seal's note goes", false,
         [](const test::TempDir& dir, const fs::path& card, const fs::path&) {
             fs::create_symlink(dir / "outside.txt", card / "ascmhl/.reelkit-pending-0002");
         }},
        {"a link to a file outside the card, under an earlier version's name", false,
         [](const test::TempDir& dir, const fs::path& card, const fs::path&) {
             fs::create_symlink(dir / "outside.txt", card / "ascmhl/.reelkit-pending-generation");
         }},
        {"naming the chain, in this folder's own form", false,
         [&](const test::TempDir&, const fs::path& card, const fs::path&) {
             MHLGenerationSetAside::notePending(card / "ascmhl", "ascmhl_chain.xml", c4Of(card / "ascmhl/ascmhl_chain.xml"));
         }},
        {"naming a user's file, in this folder's own form", false,
         [&](const test::TempDir& dir, const fs::path& card, const fs::path&) {
             dir.write("card/ascmhl/notes.txt", "what the loader noted");
             MHLGenerationSetAside::notePending(card / "ascmhl", "notes.txt", c4Of(card / "ascmhl/notes.txt"));
         }},
        {"naming the newest generation with its true id, as a copy of the folder carries it", false,
         [&](const test::TempDir& dir, const fs::path& card, const fs::path& newest) {
             fs::copy(card, dir / "copy", fs::copy_options::recursive);
             const auto note = MHLGenerationSetAside::notePending(dir / "copy/ascmhl", newest.filename().string(), c4Of(newest));
             fs::copy_file(dir / "copy/ascmhl" / note, card / "ascmhl" / note);
         }},
        {"naming the newest generation with its true id, as an earlier version wrote it", false,
         [&](const test::TempDir&, const fs::path& card, const fs::path& newest) {
             std::ofstream(card / "ascmhl/.reelkit-pending-generation") << newest.filename().string() << "\n"
                                                                         << c4Of(newest) << "\n";
         }},
        {"naming another tool's newest generation, in this folder's own form", true,
         [&](const test::TempDir&, const fs::path& card, const fs::path& newest) {
             MHLGenerationSetAside::notePending(card / "ascmhl", newest.filename().string(), c4Of(newest));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto card = dir / "card";
        dir.write("card/A.mov", "a");
        dir.write("outside.txt", "the user's own text");
        fs::path newest;
        if (c.foreignHistory) {
            test::ForeignHistory history{card};
            newest = history.add(1, test::entry("A.mov", test::checksum(F::xxh64, test::digest(card / "A.mov", F::xxh64),
                                                                          "original")));
        } else {
            newest = MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(1)).manifestURL;
        }
        c.plant(dir, card, newest);
        const auto before = historyFolders(card);

        dir.write("card/B.mov", "b");
        const auto sealed = MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(20));
        EXPECT_TRUE(sealed.setAside.empty());
        EXPECT_EQ(sealed.generationNumber, 2);
        EXPECT_EQ(sealed.failedCount, 0);
        EXPECT_EQ(sealed.warnings.size(), 1u);
        for (const auto& warning : sealed.warnings)
            EXPECT_NE(warning.find("it is left as it is"), std::string::npos) << warning;
        // Every entry is there as it was; the chain only extended.
        const auto after = historyFolders(card);
        for (const auto& [path, bytes] : before) {
            const auto now = after.find(path);
            if (now == after.end()) ADD_FAILURE() << path << " is gone";
            else if (!path.ends_with("ascmhl_chain.xml")) EXPECT_EQ(now->second, bytes) << path << " changed";
        }
        EXPECT_EQ(test::readText(dir / "outside.txt"), "the user's own text");
        const auto history = MHLHistoryDiscovery::discover(card).histories.at(0);
        EXPECT_EQ(history.chain.size(), 2u);
        EXPECT_EQ(history.chain.front().manifestFileName, newest.filename().string());
        // This seal's own note went at its end, wherever it had to be put.
        for (const auto& note : notesIn(card))
            EXPECT_TRUE(before.count(note.lexically_relative(card).generic_string())) << note;
    }
}

/// Sets or clears the immutable flag of `file`, which holds even for root;
/// false where the drive has none.
bool setImmutable(const fs::path& file, bool on) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

/// A run that ended well but whose note cannot be removed (a folder that
/// lets nothing go, a note that cannot even be written) says so, and its
/// generation is never set aside afterwards: the note says it is kept, or
/// the application keeps a record of that.
TEST(MHLSealCrashTest, ANoteThatCannotBeRemovedAtTheEndIsSaidAndItsGenerationKept) {
    struct Case {
        const char* name;
        bool noteImmutable;
        const char* said;
    };
    const Case cases[] = {
        {"in a folder that lets nothing go", false, "it now says that its generation is kept"},
        {"a note that cannot be written either", true, "this computer keeps a record that its generation is kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto card = dir / "card";
        dir.write("card/A.mov", "a");
        MHLSealEngine::SealOptions options;
        options.keepPendingNotes = true;
        const auto sealed = MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(10), {}, {}, options);
        ASSERT_EQ(notesIn(card).size(), 1u);
        const auto note = notesIn(card).front();
        std::vector<std::string> said;
        {
            test::AppendOnlyFolder stuck(card / "ascmhl");
            if (!stuck.set()) GTEST_SKIP() << "this file system has no append-only flag";
            if (c.noteImmutable && !setImmutable(note, true)) GTEST_SKIP() << "this file system has no immutable flag";
            said = MHLGenerationSetAside::keep(sealed.written);
            if (c.noteImmutable) setImmutable(note, false);
        }
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
        EXPECT_TRUE(fs::exists(note));

        dir.write("card/B.mov", "b");
        const auto again = MHLSealEngine::seal(card, F::xxh64, test::sealEnvironment(20));
        EXPECT_TRUE(again.setAside.empty());
        EXPECT_EQ(again.generationNumber, 2);
        EXPECT_TRUE(fs::exists(sealed.manifestURL));
        EXPECT_TRUE(notesIn(card).empty());
        expectWholeHistories(card);
    }
}

} // namespace
} // namespace reelkit
