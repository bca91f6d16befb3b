#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <future>

#include <openssl/evp.h>

#include <deque>
#include <fstream>
#include <set>

#include "UpdateFixtures.h"
#include "platform/Base64.h"
#include "platform/UserDefaults.h"
#include "support/ManualScheduler.h"
#include "support/TempDir.h"
#include "update/ShippedFiles.h"
#include "update/UpdateCheckModel.h"
#include "update/UpdateChecker.h"

using namespace reelkit;
using namespace reelkit::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ModelPhase = UpdateCheckModel::Phase;
using PhaseKind = UpdateCheckModel::Phase::Kind;

namespace {

/// An Ed25519 key pair made in memory, to sign test manifests.
class CheckModelSigner {
public:
    CheckModelSigner() {
        std::array<std::uint8_t, 32> seed{};
        for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 3);
        m_key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    }
    ~CheckModelSigner() { EVP_PKEY_free(m_key); }
    CheckModelSigner(const CheckModelSigner&) = delete;
    CheckModelSigner& operator=(const CheckModelSigner&) = delete;

    std::optional<UpdatePublicKey> publicKey() const {
        std::array<std::uint8_t, 32> raw{};
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(m_key, raw.data(), &length);
        return UpdatePublicKey::fromBase64(Base64::encode(raw));
    }

    std::string sign(const UpdateManifest& m) const {
        const auto message = UpdateSigning::message(m.build, m.sha256);
        std::array<std::uint8_t, 64> signature{};
        std::size_t length = signature.size();
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(context, signature.data(), &length, message.data(), message.size());
        EVP_MD_CTX_free(context);
        return Base64::encode(signature);
    }

private:
    EVP_PKEY* m_key = nullptr;
};

std::string checkModelSha256(const QByteArray& bytes) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), static_cast<std::size_t>(bytes.size()), digest.data(), &length, EVP_sha256(), nullptr);
    return UpdateDownloader::hexString(digest);
}

/// Chunks of a fixed body; a hook runs before each chunk is handed over.
class CheckModelStream final : public UpdateByteStream {
public:
    CheckModelStream(std::vector<QByteArray> chunks, std::stop_token stop, std::function<void(int)> hook)
        : m_chunks(std::move(chunks)), m_stop(std::move(stop)), m_hook(std::move(hook)) {}
    UpdateHTTPResponse response() const override {
        std::int64_t length = 0;
        for (const auto& chunk : m_chunks) length += chunk.size();
        return {200, length};
    }
    std::optional<QByteArray> next() override {
        if (m_hook) m_hook(m_next);
        if (m_stop.stop_requested()) throw UpdateTransferCancelled();
        if (m_next >= static_cast<int>(m_chunks.size())) return std::nullopt;
        return m_chunks[static_cast<std::size_t>(m_next++)];
    }

private:
    std::vector<QByteArray> m_chunks;
    std::stop_token m_stop;
    std::function<void(int)> m_hook;
    int m_next = 0;
};

class UpdateCheckModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        install = writeInstallFolder(dir, "opt/Reelkit", installInfo("app.reelkit", "100"));
        archive = QByteArray("PK-archive-bytes-").repeated(40);
        manifest = {812, "3.1", "Reelkit_latest.zip", archive.size(), checkModelSha256(archive),
                    "2026-12-01T10:00:00Z", ""};
        manifest.ed25519 = signer.sign(manifest);
        key = signer.publicKey();
        ASSERT_TRUE(key);
    }

    UpdateCheckModel::Seams seams() {
        UpdateCheckModel::Seams s;
        s.localBuild = localBuild;
        s.now = [this] { return clock; };
        s.transport = [this](const UpdateHTTPRequest& request) {
            if (transferWait) transferWait(request.stop);
            requests.push_back(request.url);
            if (!manifestBody) throw std::runtime_error("offline");
            return std::pair<QByteArray, UpdateHTTPResponse>(QByteArray::fromStdString(*manifestBody),
                                                             UpdateHTTPResponse{200, -1});
        };
        s.manifestURL = UpdateChecker::manifestURL();
        s.bundleURL = install;
        s.bundleIdentifier = "app.reelkit";
        s.runningSystemVersion = {6, 1, 0};
        s.probe.volumeIsReadOnly = [this](const fs::path&) { return readOnly; };
        s.probe.isWritableDirectory = [](const fs::path&) { return true; };
        s.probe.availableBytes = [](const fs::path&) { return std::optional<std::int64_t>(1'000'000'000); };
        s.probe.itemExists = [](const fs::path& path) { return fs::exists(path); };
        s.probe.volumeName = [](const fs::path&) { return std::optional<std::string>("Work"); };
        s.probe.unshipped = UpdateInstallPolicy::Probe::live().unshipped;
        s.chunkStream = [this](const UpdateHTTPRequest& request, std::stop_token stop) {
            if (streamWait) streamWait(stop);
            requests.push_back(request.url);
            std::vector<QByteArray> chunks{archive.left(300), archive.mid(300)};
            return std::make_unique<CheckModelStream>(chunks, stop, chunkHook);
        };
        s.extract = [this](const fs::path& zip, const fs::path& into) {
            EXPECT_TRUE(fs::exists(zip));
            if (extractFails) throw UpdateToolsError::nonZeroExit("unzip", 9, "bad zip");
            writeStaged(into);
            if (extractHook) extractHook();
        };
        s.makeStagingDirectory = [this](const fs::path&) {
            const auto folder = dir / ("staging-" + std::to_string(++stagingCount));
            fs::create_directories(folder);
            return folder;
        };
        s.downloadDirectory = dir / "cache/update-download";
        s.downloadsFolder = dir / "Downloads";
        s.makeFileOps = [this](const UpdateBundleValidator::Expectation& expecting) {
            expectations.push_back(expecting);
            return fileOps();
        };
        s.relaunch = [this](const std::string& program) {
            relaunched.push_back(program);
            return relaunchWorks;
        };
        s.terminate = [this] { ++terminated; };
        s.revealFile = [this](const fs::path& path) { revealed.push_back(path); };
        s.publicKey = key;
        if (!ownThreads) s.runOffMain = [this](std::function<void()> job) {
            if (threaded)
                threads.emplace_back(std::move(job));
            else
                workers.push_back(std::move(job));
        };
        s.mainThread = mainThread;
        return s;
    }

    void writeStaged(const fs::path& into) const {
        const auto app = into / "Reelkit";
        fs::create_directories(app / "bin");
        std::ofstream(app / "app-info.json") << installInfo("app.reelkit", std::to_string(stagedBuild));
        std::ofstream(app / "bin/reelkit") << programText("app.reelkit", std::to_string(stagedBuild));
        fs::permissions(app / "bin/reelkit", fs::perms::owner_all);
    }

    /// The live operations on a drive that cannot exchange names; the
    /// renames (`moves`, by their number from 1) and the copy fail when asked.
    UpdateInstaller::FileOps fileOps() {
        const auto live = UpdateInstaller::FileOps::live({});
        UpdateInstaller::FileOps ops = live;
        ops.exchange = [](const fs::path&, const fs::path&) { throw UpdateExchangeUnsupported("Invalid argument"); };
        ops.replace = [this, live](const fs::path& from, const fs::path& to) {
            moves.push_back(to.filename().string());
            if (failingMoves.count(static_cast<int>(moves.size()))) throw std::runtime_error("disk said no");
            live.replace(from, to);
        };
        ops.copy = [this, live](const fs::path& from, const fs::path& to) {
            if (copyFails) throw std::runtime_error("disk said no");
            live.copy(from, to);
        };
        ops.verifyInstalled = [this](const fs::path&) {
            if (verifyHook) verifyHook();
            if (rejectInstalled) throw std::runtime_error("the copy doesn't open");
        };
        return ops;
    }

    std::unique_ptr<UpdateCheckModel> makeModel() {
        auto model = std::make_unique<UpdateCheckModel>(defaults, seams());
        return model;
    }

    /// Runs the worker jobs and the results they post until nothing is left.
    void settle() {
        while (!workers.empty() || mainThread->runPosted() > 0) {
            while (!workers.empty()) {
                auto job = std::move(workers.front());
                workers.pop_front();
                job();
            }
        }
    }

    void serve(const UpdateManifest& m) { manifestBody = m.toJson(); }

    /// A model with build 812 offered.
    std::unique_ptr<UpdateCheckModel> offered() {
        serve(manifest);
        auto model = makeModel();
        model->checkNow();
        settle();
        EXPECT_EQ(model->phase(), ModelPhase::updateAvailable(manifest));
        return model;
    }

    /// A model with build 812 staged.
    std::unique_ptr<UpdateCheckModel> staged() {
        auto model = offered();
        model->downloadUpdate();
        settle();
        EXPECT_EQ(model->phase().kind, PhaseKind::readyToInstall) << model->phase().message;
        return model;
    }

    const UpdateSite::ScopedOverride site{testUpdateSite};
    TempDir dir;
    CheckModelSigner signer;
    fs::path install;
    QByteArray archive;
    UpdateManifest manifest;
    std::optional<UpdatePublicKey> key;
    MemoryUserDefaults defaults;
    std::shared_ptr<ManualScheduler> mainThread = std::make_shared<ManualScheduler>();
    std::deque<std::function<void()>> workers;
    std::chrono::system_clock::time_point clock = std::chrono::system_clock::from_time_t(1'800'000'000);
    std::int64_t localBuild = 100;
    std::optional<std::string> manifestBody;
    std::vector<QUrl> requests;
    std::function<void(int)> chunkHook;
    /// Runs on the job's thread as a manifest or an archive transfer starts.
    std::function<void(const std::stop_token&)> transferWait;
    std::function<void(const std::stop_token&)> streamWait;
    std::function<void()> extractHook;
    bool extractFails = false;
    bool readOnly = false;
    std::int64_t stagedBuild = 812;
    int stagingCount = 0;
    std::vector<UpdateBundleValidator::Expectation> expectations;
    std::vector<std::string> moves;
    std::set<int> failingMoves;
    bool copyFails = false;
    bool rejectInstalled = false;
    std::function<void()> verifyHook;
    /// Jobs off the main thread run on threads of their own, not from settle().
    bool threaded = false;
    std::vector<std::thread> threads;
    /// The model runs its jobs on threads of its own.
    bool ownThreads = false;
    bool relaunchWorks = true;
    std::vector<std::string> relaunched;
    int terminated = 0;
    std::vector<fs::path> revealed;
};

TEST_F(UpdateCheckModelTest, ChecksLandInThePhaseTheBuildsCall) {
    struct Case {
        std::int64_t published;
        PhaseKind expected;
        bool availability;
    };
    for (const Case& c : {Case{812, PhaseKind::updateAvailable, true}, Case{100, PhaseKind::upToDate, false},
                          Case{99, PhaseKind::ahead, false}}) {
        UpdateManifest m = manifest;
        m.build = c.published;
        serve(m);
        auto model = makeModel();
        model->checkNow();
        EXPECT_EQ(model->phase().kind, PhaseKind::checking);
        EXPECT_TRUE(model->hasTaskInFlight());
        settle();
        EXPECT_EQ(model->phase().kind, c.expected) << c.published;
        EXPECT_EQ(model->phase().manifest, m);
        EXPECT_EQ(model->installAvailability().has_value(), c.availability) << c.published;
        EXPECT_EQ(model->settings().lastChecked, "2027-01-15T08:00:00Z");
        EXPECT_FALSE(model->hasTaskInFlight());
    }
}

TEST_F(UpdateCheckModelTest, AFailedCheckShowsTheSentenceAndKeepsTheStamp) {
    auto model = makeModel();
    model->checkNow();
    settle();
    EXPECT_EQ(model->phase().kind, PhaseKind::failed);
    EXPECT_FALSE(model->phase().message.empty());
    EXPECT_EQ(model->settings().lastChecked, "");
    EXPECT_FALSE(defaults.contains(UpdateSettings::defaultsKey));
    // Check Again works from the failed panel.
    serve(manifest);
    model->checkNow();
    settle();
    EXPECT_EQ(model->phase().kind, PhaseKind::updateAvailable);
}

TEST_F(UpdateCheckModelTest, LaunchCheckDueRules) {
    struct Case {
        const char* name;
        std::string lastChecked;
        bool checkOnLaunch;
        bool checks;
    };
    const std::vector<Case> cases{
        {"never", "", true, true},
        {"1 h ago", "2027-01-15T07:00:00Z", true, false},
        {"24 h ago", "2027-01-14T08:00:00Z", true, true},
        {"1 h ahead", "2027-01-15T09:00:00Z", true, true},
        {"a bare date", "2027-01-15", true, true},
        {"not a date", "yesterday", true, true},
        {"beyond the clock", "9170-01-01T00:00:00Z", true, true},
        {"before the clock", "1500-01-01T00:00:00Z", true, true},
        {"switched off", "", false, false},
    };
    for (const Case& c : cases) {
        requests.clear();
        UpdateSettings stored;
        stored.lastChecked = c.lastChecked;
        stored.checkOnLaunch = c.checkOnLaunch;
        stored.save(defaults);
        serve(manifest);
        auto model = makeModel();
        std::optional<bool> offer;
        model->runLaunchCheckOnce([&](bool open) { offer = open; });
        settle();
        ASSERT_TRUE(offer) << c.name;
        EXPECT_EQ(*offer, c.checks) << c.name;
        EXPECT_EQ(requests.size(), c.checks ? 1u : 0u) << c.name;
        EXPECT_EQ(model->phase().kind, c.checks ? PhaseKind::updateAvailable : PhaseKind::idle) << c.name;
        // Once per process, whatever the first answer was.
        std::optional<bool> again;
        model->runLaunchCheckOnce([&](bool open) { again = open; });
        settle();
        EXPECT_EQ(again, std::optional<bool>(false)) << c.name;
        EXPECT_EQ(requests.size(), c.checks ? 1u : 0u) << c.name;
    }
}

TEST_F(UpdateCheckModelTest, LaunchCheckHonoursTheSkippedBuildAndTheTestRunner) {
    for (const auto& [skipped, opens] : {std::pair<std::int64_t, bool>{812, false}, {811, true}}) {
        UpdateSettings stored;
        stored.skippedBuild = skipped;
        stored.save(defaults);
        serve(manifest);
        auto model = makeModel();
        std::optional<bool> offer;
        model->runLaunchCheckOnce([&](bool open) { offer = open; });
        settle();
        EXPECT_EQ(offer, std::optional<bool>(opens)) << skipped;
        EXPECT_EQ(model->phase().kind, PhaseKind::updateAvailable);
    }

    requests.clear();
    auto s = seams();
    s.launchCheckSuppressed = true;
    UpdateCheckModel suppressed(defaults, s);
    std::optional<bool> offer;
    suppressed.runLaunchCheckOnce([&](bool open) { offer = open; });
    EXPECT_EQ(offer, std::optional<bool>(false));
    EXPECT_TRUE(suppressed.launchCheckHasRun());
    EXPECT_TRUE(requests.empty());
}

TEST_F(UpdateCheckModelTest, ABuildWithoutASiteNeverTouchesTheNetwork) {
    const UpdateSite::ScopedOverride none("");
    auto s = seams();
    ASSERT_TRUE(s.manifestURL.isEmpty());
    const auto refuse = [](const UpdateHTTPRequest& request) {
        ADD_FAILURE() << "a request to " << request.url.toString().toStdString();
        throw std::runtime_error("no network here");
    };
    s.transport =
        [refuse](const UpdateHTTPRequest& request) -> std::pair<QByteArray, UpdateHTTPResponse> {
        refuse(request);
        return {};
    };
    s.chunkStream = [refuse](const UpdateHTTPRequest& request,
                             std::stop_token) -> std::unique_ptr<UpdateByteStream> {
        refuse(request);
        return nullptr;
    };
    UpdateCheckModel model(defaults, s);
    EXPECT_FALSE(model.isConfigured());
    std::optional<bool> offer;
    model.runLaunchCheckOnce([&](bool open) { offer = open; });
    model.checkNow();
    settle();
    EXPECT_EQ(offer, std::optional<bool>(false));
    EXPECT_EQ(model.phase().kind, PhaseKind::idle);
    EXPECT_EQ(model.settings().lastChecked, "");
    EXPECT_TRUE(workers.empty());
}

// The running app's model takes the key the build names; without one (or
// with one that is not a key) it has none, and so installs nothing.
TEST_F(UpdateCheckModelTest, TheLiveSeamsTakeTheBuildsKey) {
    const auto encoded = Base64::encode(key->bytes());
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::optional<UpdatePublicKey>>>{
             {encoded, key}, {"", std::nullopt}, {encoded.substr(4), std::nullopt}}) {
        const UpdateSite::ScopedOverride keyed(testUpdateSite, text);
        QObject context;
        const auto live = UpdateCheckModel::liveSeams(&context, {}, {});
        ASSERT_EQ(live.publicKey.has_value(), expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(live.publicKey->bytes(), expected->bytes());
        }
    }
}

TEST_F(UpdateCheckModelTest, ManualCheckWaitsForTheLaunchCheckAndBusyPhases) {
    serve(manifest);
    auto model = makeModel();
    model->runLaunchCheckOnce([](bool) {});
    EXPECT_FALSE(model->hasTaskInFlight());
    model->checkNow();
    EXPECT_TRUE(workers.size() == 1u);
    settle();
    model->downloadUpdate();
    EXPECT_EQ(model->phase().kind, PhaseKind::downloading);
    model->checkNow();
    EXPECT_EQ(model->phase().kind, PhaseKind::downloading);
}

TEST_F(UpdateCheckModelTest, SkippingRemembersTheOfferedBuildOnly) {
    serve(manifest);
    auto model = makeModel();
    model->skipCurrentlyOfferedBuild();
    EXPECT_EQ(model->settings().skippedBuild, 0);
    model->checkNow();
    settle();
    EXPECT_TRUE(model->canSkipCurrentlyOfferedBuild());
    model->skipCurrentlyOfferedBuild();
    EXPECT_FALSE(model->canSkipCurrentlyOfferedBuild());
    EXPECT_EQ(model->phase().kind, PhaseKind::updateAvailable);
    EXPECT_EQ(UpdateSettings::load(defaults).skippedBuild, 812);
}

TEST_F(UpdateCheckModelTest, SettingsAreStoredOnlyWhenTheyChange) {
    auto model = makeModel();
    EXPECT_TRUE(model->settings().checkOnLaunch);
    model->setCheckOnLaunch(true);
    EXPECT_FALSE(defaults.contains(UpdateSettings::defaultsKey));
    model->setCheckOnLaunch(false);
    EXPECT_FALSE(UpdateSettings::load(defaults).checkOnLaunch);
}

TEST_F(UpdateCheckModelTest, TheInstallPathStagesAValidatedBuild) {
    std::vector<ModelPhase> seen;
    auto model = offered();
    QObject::connect(model.get(), &UpdateCheckModel::changed, [&] { seen.push_back(model->phase()); });
    model->downloadUpdate();
    settle();
    ASSERT_EQ(model->phase().kind, PhaseKind::readyToInstall) << model->phase().message;
    const auto& staged = *model->phase().staged;
    EXPECT_EQ(staged.stagingDir, dir / "staging-1");
    EXPECT_EQ(staged.appURL, dir / "staging-1/Reelkit");
    EXPECT_EQ(staged.target.installURL, install);
    EXPECT_FALSE(fs::exists(dir / "cache/update-download/Reelkit_b812.zip"));
    EXPECT_EQ(requests.back(), QUrl("https://updates.example.org/downloads/Reelkit_latest.zip?t=1800000000"));

    std::vector<ModelPhase> expected{
        ModelPhase::preparing(manifest, UpdateCheckModel::PrepareStep::verifyingSignature),
        ModelPhase::downloading(manifest, {0, archive.size()}),
        ModelPhase::downloading(manifest, {300, archive.size()}),
        ModelPhase::downloading(manifest, {archive.size(), archive.size()}),
        ModelPhase::preparing(manifest, UpdateCheckModel::PrepareStep::extracting),
        ModelPhase::preparing(manifest, UpdateCheckModel::PrepareStep::validating),
        ModelPhase::readyToInstall(staged),
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(UpdateCheckModelTest, PreflightRefusesBeforeAnythingIsFetched) {
    UpdateManifest shortSum = manifest;
    shortSum.sha256.pop_back();
    UpdateManifest unsigned_ = manifest;
    unsigned_.ed25519.clear();
    UpdateManifest forged = manifest;
    forged.build = 813;
    struct Case {
        const char* name;
        UpdateManifest m;
        bool withKey;
        std::string sentence;
    };
    const std::vector<Case> cases{
        {"checksum", shortSum, true, "The site didn't publish a checksum for this build"},
        {"unsigned", unsigned_, true, "This update isn't signed by Quillmoore"},
        {"forged", forged, true, "This update isn't signed by Quillmoore"},
        {"no key", manifest, false,
         "This copy of Reelkit has no update key, so it can't check updates. Download the build from updates.example.org "
         "instead."},
    };
    for (const Case& c : cases) {
        for (const bool save : {false, true}) {
            key = c.withKey ? signer.publicKey() : std::nullopt;
            serve(c.m);
            auto model = makeModel();
            model->checkNow();
            settle();
            ASSERT_EQ(model->phase().kind, PhaseKind::updateAvailable) << c.name;
            requests.clear();
            save ? model->saveUpdateToDownloads() : model->downloadUpdate();
            settle();
            EXPECT_EQ(model->phase().kind, PhaseKind::installFailed) << c.name;
            EXPECT_TRUE(model->phase().installIntact);
            EXPECT_TRUE(model->phase().message.starts_with(c.sentence)) << model->phase().message;
            EXPECT_TRUE(requests.empty()) << c.name;
            EXPECT_FALSE(fs::exists(dir / "Downloads")) << c.name;
        }
    }
}

TEST_F(UpdateCheckModelTest, APolicyRefusalKeepsTheOfferAndSavingStillWorks) {
    auto model = offered();
    readOnly = true;
    model->downloadUpdate();
    ASSERT_TRUE(model->installAvailability());
    EXPECT_TRUE(std::holds_alternative<UpdateInstallPolicy::Refusal>(*model->installAvailability()));
    EXPECT_EQ(model->phase(), ModelPhase::updateAvailable(manifest));
    EXPECT_TRUE(workers.empty());

    fs::create_directories(dir / "Downloads");
    std::ofstream(dir / "Downloads/Reelkit_b812.zip") << "older";
    std::ofstream(dir / "Downloads/Reelkit_b812-2.zip") << "older";
    model->saveUpdateToDownloads();
    settle();
    EXPECT_EQ(model->phase(), ModelPhase::updateAvailable(manifest));
    EXPECT_EQ(model->savedDownloadURL(), std::optional<fs::path>(dir / "Downloads/Reelkit_b812-3.zip"));
    EXPECT_EQ(readText(dir / "Downloads/Reelkit_b812-3.zip"), archive.toStdString());
    EXPECT_EQ(revealed, std::vector<fs::path>{dir / "Downloads/Reelkit_b812-3.zip"});
    // The user's Downloads folder keeps its permissions.
    EXPECT_NE(fs::status(dir / "Downloads").permissions() & fs::perms::group_read, fs::perms::none);
}

// Quitting during a check or a download ends the transfer and its thread
// before the model is gone, while the application it uses is still up.
TEST_F(UpdateCheckModelTest, QuittingDuringACheckOrADownloadJoinsItsThread) {
    ownThreads = true;
    serve(manifest);
    std::atomic<bool> waiting = false;
    std::atomic<bool> ended = false;
    const auto holdUntilStopped = [&](const std::stop_token& stop) {
        waiting = true;
        while (!stop.stop_requested()) std::this_thread::yield();
        // A transfer takes a moment to wind down after its stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = true;
        throw UpdateTransferCancelled();
    };
    const auto quitWhileHeld = [&](std::unique_ptr<UpdateCheckModel> model) {
        while (!waiting.load()) std::this_thread::yield();
        model.reset();
        EXPECT_TRUE(ended.load()) << "the transfer was still running after its model had gone";
        waiting = false;
        ended = false;
    };

    transferWait = holdUntilStopped;
    auto checking = makeModel();
    checking->checkNow();
    quitWhileHeld(std::move(checking));

    transferWait = {};
    auto downloading = makeModel();
    downloading->checkNow();
    while (downloading->phase().kind != PhaseKind::updateAvailable) {
        mainThread->runPosted();
        std::this_thread::yield();
    }
    streamWait = holdUntilStopped;
    downloading->downloadUpdate();
    quitWhileHeld(std::move(downloading));
}

TEST_F(UpdateCheckModelTest, CancellingStopsADownloadButNotAPreparation) {
    auto model = offered();
    model->downloadUpdate();
    chunkHook = [&](int chunk) {
        if (chunk == 1) model->cancelDownload();
    };
    settle();
    EXPECT_EQ(model->phase(), ModelPhase::updateAvailable(manifest));
    EXPECT_FALSE(model->hasTaskInFlight());
    EXPECT_FALSE(fs::exists(dir / "cache/update-download/Reelkit_b812.zip"));

    // Asked while unpacking, a cancel changes nothing.
    chunkHook = {};
    extractHook = [&] {
        mainThread->runPosted();
        EXPECT_EQ(model->phase().kind, PhaseKind::preparing);
        model->cancelDownload();
    };
    model->downloadUpdate();
    settle();
    EXPECT_EQ(model->phase().kind, PhaseKind::readyToInstall);
}

TEST_F(UpdateCheckModelTest, ALateProgressReportIsDropped) {
    std::vector<PhaseKind> seen;
    auto model = offered();
    QObject::connect(model.get(), &UpdateCheckModel::changed, [&] { seen.push_back(model->phase().kind); });
    model->downloadUpdate();
    chunkHook = [&](int chunk) {
        // The phase leaves downloading before the reports already posted are applied.
        if (chunk == 1) model->setPhase(ModelPhase::updateAvailable(manifest));
    };
    settle();
    const auto left = std::find(seen.begin(), seen.end(), PhaseKind::updateAvailable);
    ASSERT_NE(left, seen.end());
    EXPECT_EQ(std::find(left, seen.end(), PhaseKind::downloading), seen.end());
    QObject::disconnect(model.get(), nullptr, nullptr, nullptr);
}

TEST_F(UpdateCheckModelTest, PreparationFailuresLeaveNothingBehind) {
    struct Case {
        const char* name;
        bool extractFails;
        std::int64_t stagedBuild;
        std::string sentence;
    };
    for (const Case& c : {Case{"extraction", true, 812, "unzip"}, Case{"validation", false, 811, "811"}}) {
        extractFails = c.extractFails;
        stagedBuild = c.stagedBuild;
        auto model = offered();
        model->downloadUpdate();
        settle();
        EXPECT_EQ(model->phase().kind, PhaseKind::installFailed) << c.name;
        EXPECT_TRUE(model->phase().installIntact);
        EXPECT_NE(model->phase().message.find(c.sentence), std::string::npos) << model->phase().message;
        EXPECT_FALSE(fs::exists(dir / ("staging-" + std::to_string(stagingCount)))) << c.name;
        EXPECT_TRUE(namesIn(dir / "cache/update-download").empty()) << c.name;
    }
}

TEST_F(UpdateCheckModelTest, DiscardingAndCheckingAgainDeleteTheStagingFolder) {
    auto model = staged();
    const auto staging = model->phase().staged->stagingDir;
    model->discardStagedUpdate();
    EXPECT_EQ(model->phase(), ModelPhase::updateAvailable(manifest));
    EXPECT_FALSE(fs::exists(staging));

    model->downloadUpdate();
    settle();
    const auto second = model->phase().staged->stagingDir;
    model->checkNow();
    EXPECT_FALSE(fs::exists(second));
    settle();

    model->downloadUpdate();
    settle();
    const auto third = model->phase().staged->stagingDir;
    model.reset();
    EXPECT_FALSE(fs::exists(third));
}

TEST_F(UpdateCheckModelTest, InstallSwapsInPlaceAndRelaunches) {
    auto model = staged();
    model->installAndRelaunch();
    EXPECT_EQ(model->phase(), ModelPhase::installing(manifest));
    settle();
    EXPECT_EQ(model->phase(), ModelPhase::relaunching(manifest));
    EXPECT_EQ(relaunched, std::vector<std::string>{(install / "bin/reelkit").string()});
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(expectations.at(0), (UpdateBundleValidator::Expectation{"app.reelkit", 812, {6, 1, 0}}));
    EXPECT_NE(readText(install / "app-info.json").find("812"), std::string::npos);
    // The installed build lists what it brought, for the update after it.
    EXPECT_EQ(ShippedFiles::unshipped(install, ShippedFiles::Check::digests), std::nullopt);
}

// A folder that holds another program's files besides Reelkit's is never
// replaced: refused when the check finds them, or at install when they came
// after the download.
TEST_F(UpdateCheckModelTest, AFolderThatAlsoHoldsAnotherProgramIsNeverReplaced) {
    const auto otherProgram = [this] {
        dir.write("opt/Reelkit/bin/othertool", "#!/bin/sh\n");
        dir.write("opt/Reelkit/share/othertool/data.txt", "data");
    };
    const std::string refusal = "Can't update in place: " + install.string() +
                                " also holds bin/othertool, which Reelkit didn't install. An update replaces that "
                                "folder as a whole; install Reelkit into a folder of its own, or download the build "
                                "from updates.example.org.";
    for (const bool afterDownload : {false, true}) {
        SCOPED_TRACE(afterDownload ? "after the download" : "before the check");
        fs::remove_all(install);
        install = writeInstallFolder(dir, "opt/Reelkit", installInfo("app.reelkit", "100"));
        if (!afterDownload) {
            otherProgram();
            auto model = offered();
            ASSERT_TRUE(model->installAvailability());
            const auto* refused = std::get_if<UpdateInstallPolicy::Refusal>(&*model->installAvailability());
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->message(), refusal);
            model->downloadUpdate();
            settle();
            EXPECT_EQ(model->phase().kind, PhaseKind::updateAvailable);
            EXPECT_EQ(stagingCount, 0);
        } else {
            auto model = staged();
            const auto staging = model->phase().staged->stagingDir;
            otherProgram();
            model->installAndRelaunch();
            settle();
            EXPECT_EQ(model->phase(), ModelPhase::installFailed(manifest, refusal));
            EXPECT_FALSE(fs::exists(staging));
        }
        EXPECT_EQ(readText(install / "bin/othertool"), "#!/bin/sh\n");
        EXPECT_EQ(readText(install / "share/othertool/data.txt"), "data");
        EXPECT_NE(readText(install / "app-info.json").find("100"), std::string::npos);
        EXPECT_TRUE(moves.empty());
    }
}

// Quitting while the builds are being moved waits for the install to end:
// on a file system that replaces one file at a time, the install folder
// would otherwise hold part of each build.
TEST_F(UpdateCheckModelTest, QuittingWaitsForAnInstallUnderWay) {
    auto model = staged();
    std::promise<void> entered;
    std::promise<void> release;
    const auto released = release.get_future().share();
    verifyHook = [&] {
        entered.set_value();
        released.wait();
    };
    threaded = true;
    model->installAndRelaunch();
    entered.get_future().wait();
    auto ended = std::async(std::launch::async, [&] { model.reset(); });
    EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the model ended with its install half done";
    release.set_value();
    ended.get();
    for (auto& thread : threads) thread.join();
    EXPECT_NE(readText(install / "app-info.json").find("812"), std::string::npos);
    mainThread->runPosted();
    EXPECT_TRUE(relaunched.empty());
}

// An install asked for but not begun when the model ends never begins.
TEST_F(UpdateCheckModelTest, AnInstallNotBegunWhenTheModelEndsNeverBegins) {
    auto model = staged();
    model->installAndRelaunch();
    model.reset();
    settle();
    EXPECT_TRUE(moves.empty());
    EXPECT_NE(readText(install / "app-info.json").find("100"), std::string::npos);
}

TEST_F(UpdateCheckModelTest, AFailedRelaunchLeavesTheAppRunning) {
    relaunchWorks = false;
    auto model = staged();
    model->installAndRelaunch();
    settle();
    EXPECT_EQ(model->phase(), ModelPhase::relaunchFailed(manifest, install.string()));
    EXPECT_EQ(terminated, 0);
}

TEST_F(UpdateCheckModelTest, InstallerFailuresShowWhetherTheOldCopyIsIntact) {
    struct Case {
        const char* name;
        bool copyFails;
        std::set<int> failingMoves;
        bool rejectInstalled;
        bool intact;
        bool stagingKept;
    };
    // The new build's three files come in one rename each, the program
    // (3) last; after a failure the previous build's go back, its program
    // first.
    const std::vector<Case> cases{
        {"copy aside", true, {}, false, true, false},
        {"move in, restored", false, {1}, false, true, false},
        {"move in, not restored", false, {1, 2}, false, false, true},
        {"rejected, restored", false, {}, true, true, false},
        {"rejected, not restored", false, {4}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(install);
        install = writeInstallFolder(dir, "opt/Reelkit", installInfo("app.reelkit", "100"));
        moves.clear();
        copyFails = c.copyFails;
        failingMoves = c.failingMoves;
        rejectInstalled = c.rejectInstalled;
        auto model = staged();
        const auto staging = model->phase().staged->stagingDir;
        model->installAndRelaunch();
        settle();
        const auto& phase = model->phase();
        ASSERT_EQ(phase.kind, PhaseKind::installFailed);
        EXPECT_EQ(phase.installIntact, c.intact) << phase.message;
        EXPECT_EQ(phase.backupPath.has_value(), !c.intact);
        if (phase.backupPath) { EXPECT_EQ(*phase.backupPath, (staging / "previous.app").string()); }
        EXPECT_EQ(fs::exists(staging), c.stagingKept);
        EXPECT_EQ(terminated, 0);
        if (c.intact) { EXPECT_NE(readText(install / "app-info.json").find("100"), std::string::npos); }
    }
}

TEST_F(UpdateCheckModelTest, AnInstallTimeRefusalDeletesTheStagingFolder) {
    auto model = staged();
    const auto staging = model->phase().staged->stagingDir;
    readOnly = true;
    // The probe reads `readOnly` at the moment it is asked.
    model->installAndRelaunch();
    EXPECT_EQ(model->phase().kind, PhaseKind::installFailed);
    EXPECT_TRUE(model->phase().installIntact);
    EXPECT_NE(model->phase().message.find("Work"), std::string::npos) << model->phase().message;
    EXPECT_FALSE(fs::exists(staging));
    ASSERT_TRUE(model->installAvailability());
    EXPECT_TRUE(std::holds_alternative<UpdateInstallPolicy::Refusal>(*model->installAvailability()));
    EXPECT_TRUE(workers.empty());
}

TEST_F(UpdateCheckModelTest, InstallOnlyFromAStagedBuild) {
    auto model = offered();
    model->installAndRelaunch();
    EXPECT_EQ(model->phase().kind, PhaseKind::updateAvailable);
    EXPECT_TRUE(workers.empty());
}

TEST_F(UpdateCheckModelTest, DownloadsFolderNamesCount) {
    fs::create_directories(dir / "Downloads");
    EXPECT_EQ(UpdateCheckModel::uniqueDownloadsURL(dir / "Downloads", manifest), dir / "Downloads/Reelkit_b812.zip");
    std::ofstream(dir / "Downloads/Reelkit_b812.zip") << "";
    fs::create_directories(dir / "Downloads/Reelkit_b812-2.zip");
    EXPECT_EQ(UpdateCheckModel::uniqueDownloadsURL(dir / "Downloads", manifest),
              dir / "Downloads/Reelkit_b812-3.zip");
}

TEST_F(UpdateCheckModelTest, AnUnknownSizeStartsAtZeroOfZero) {
    manifest.bytes = 0;
    manifest.ed25519 = signer.sign(manifest);
    std::vector<UpdateDownloader::Progress> reports;
    auto model = offered();
    QObject::connect(model.get(), &UpdateCheckModel::changed, [&] {
        if (model->phase().kind == PhaseKind::downloading) reports.push_back(model->phase().progress);
    });
    model->downloadUpdate();
    settle();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (UpdateDownloader::Progress{0, 0}));
}

} // namespace
