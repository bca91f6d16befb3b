// A seal killed at each step of its writing, then sealed again: every
// history ends as one that verification and the ASC MHL schemas accept.

#include "mhl/MHLGenerationSetAside.h"
#include "mhl/MHLHistoryDiscovery.h"
#include "mhl/MHLManifestParser.h"
#include "mhl/MHLSealEngine.h"
#include "mhl/MHLVerifyEngine.h"

#include "SealEnvironment.h"
#include "support/MHLSchemaCheck.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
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
            // A generation the kill cut short is set aside, not lost.
            if (steps[at] == WriteStep::manifestPlaced) {
                bool setAside = false;
                for (const auto& entry : fs::recursive_directory_iterator(scope))
                    setAside = setAside || entry.path().filename().string().ends_with(MHLGenerationSetAside::suffix);
                EXPECT_TRUE(setAside);
            }
        }
    }
}

/// A manifest that nothing lists is set aside only when the seal that
/// wrote it noted it and its bytes are still the noted ones: a history
/// whose chain file someone removed, or whose manifest was edited since,
/// is refused as before.
TEST(MHLSealCrashTest, OnlyTheGenerationASealNotedIsSetAside) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& ascmhl, const std::string& manifest)> after;
        bool setAside;
    };
    const Case cases[] = {
        {"noted, as a kill leaves it", [](const fs::path&, const std::string&) {}, true},
        {"noted, its manifest edited since",
         [](const fs::path& ascmhl, const std::string& manifest) {
             auto text = test::readText(ascmhl / manifest);
             text.insert(text.find("</hashlist>"), "<!-- edited -->\n");
             std::ofstream(ascmhl / manifest, std::ios::trunc) << text;
         },
         false},
        {"not noted: the chain file removed by hand",
         [](const fs::path& ascmhl, const std::string&) { fs::remove(ascmhl / MHLGenerationSetAside::pendingFileName); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.write("card/A.mov", "a");
        ASSERT_TRUE(sealKilledAt(dir / "card", 2)); // the manifest in place, no chain
        std::string manifest;
        for (const auto& entry : fs::directory_iterator(dir / "card/ascmhl"))
            if (entry.path().extension() == ".mhl") manifest = entry.path().filename().string();
        ASSERT_FALSE(manifest.empty());
        ASSERT_FALSE(fs::exists(dir / "card/ascmhl/ascmhl_chain.xml"));
        c.after(dir / "card/ascmhl", manifest);
        if (c.setAside) {
            EXPECT_NO_THROW(MHLSealEngine::seal(dir / "card", F::xxh64, test::sealEnvironment(20)));
            EXPECT_TRUE(fs::exists(dir / "card/ascmhl" / (manifest + std::string(MHLGenerationSetAside::suffix))));
            EXPECT_FALSE(fs::exists(dir / "card/ascmhl" / MHLGenerationSetAside::pendingFileName));
            expectWholeHistories(dir / "card");
        } else {
            try {
                MHLSealEngine::seal(dir / "card", F::xxh64, test::sealEnvironment(20));
                ADD_FAILURE() << "sealed over a history that fails its own check";
            } catch (const SealError& error) {
                EXPECT_EQ(error.kind(), SealError::Kind::historyBroken) << error.what();
            }
            EXPECT_TRUE(fs::exists(dir / "card/ascmhl" / manifest));
        }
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
        std::vector<std::string> failures;
        const auto aside = MHLGenerationSetAside::withdraw(sealed.written, failures);
        EXPECT_TRUE(failures.empty()) << failures.front();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0], sealed.manifestURL.string() + std::string(MHLGenerationSetAside::suffix));
        EXPECT_EQ(histories(dir / "card"), before);

        dir.write("card/A.mov", "A changed");
        const auto again = MHLSealEngine::seal(dir / "card", F::xxh64, test::sealEnvironment(20));
        EXPECT_EQ(again.generationNumber, earlier ? 2 : 1);
        if (earlier) {
            EXPECT_EQ(again.failedCount, 1); // what the earlier generation recorded still holds
        } else {
            EXPECT_EQ(again.failedCount, 0);
            expectWholeHistories(dir / "card");
        }
    }
}

} // namespace
} // namespace reelkit
