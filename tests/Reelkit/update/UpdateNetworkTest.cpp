/*
 * Runs the update check and the archive download against a loopback HTTP server and compares the
 * results with the exact text of each outcome. A test registers a response under a path, then
 * sends a request through the live transport by way of a helper that turns either a result or the
 * typed error into one string. Where a failure can't be produced by the server, a lambda takes the
 * place of the transport or the byte source. Requests go to the loopback address while messages
 * name updates.example.org, because the overridden site supplies that name. A fixed clock value
 * makes the "t" query predictable.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "LoopbackHTTPServer.h"
#include "UpdateFixtures.h"
#include "core/AppInfo.h"
#include "support/TempDir.h"
#include "update/UpdateChecker.h"
#include "update/UpdateDownloader.h"

using namespace reelkit;
using namespace reelkit::test;
using namespace std::chrono_literals;

namespace {

// 2023-11-14 22:13:20.9 UTC: "t" must carry the whole second only.
const auto kNetworkNow = std::chrono::system_clock::time_point(1'700'000'000s) + 900ms;

// Gives the build number as decimal text or the error's message, so a table of cases needs just
// one expected string. Only UpdateCheckError is caught: an exception of another type escapes and
// fails the test, which shows that the checker let it through untranslated.
std::string networkCheckOutcome(const QUrl& location) {
    try {
        return std::to_string(UpdateChecker::fetchManifest(kNetworkNow, liveUpdateTransport(true), location).build);
    } catch (const UpdateCheckError& error) {
        return error.what();
    }
}

// The buffer has room for the longest digest OpenSSL supports, so the span given to hexString is
// cut to the length EVP_Digest reports: 32 bytes for SHA-256, or 64 hex digits.
std::string networkSha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return UpdateDownloader::hexString({digest, length});
}

// Covers both the addresses derived from the site and the override by a variable, which is passed
// in as an argument here, so the test leaves the real environment alone.
TEST(UpdateCheckerTest, ManifestLocationFromTheEnvironment) {
    const UpdateSite::ScopedOverride site(testUpdateSite);
    const auto builtIn = QStringLiteral("https://updates.example.org/downloads/latest.json");
    EXPECT_EQ(UpdateChecker::manifestURL().toString(), builtIn);
    EXPECT_EQ(UpdateChecker::downloadPageURL().toString(), QStringLiteral("https://updates.example.org/app/"));
    // A build without a site has no location at all, and the environment
    // cannot make an unusable one.
    EXPECT_TRUE(UpdateChecker::siteURL("", "/downloads/latest.json").isEmpty());
    {
        // A nested override with an empty site hides the outer one until the block ends; the check
        // after the block proves that the outer site is back.
        const UpdateSite::ScopedOverride none("");
        EXPECT_TRUE(UpdateChecker::manifestURL().isEmpty());
        EXPECT_TRUE(UpdateChecker::downloadPageURL().isEmpty());
        EXPECT_TRUE(UpdateChecker::resolveManifestURL("http://mirror.example/latest.json", true).isEmpty());
    }
    EXPECT_EQ(UpdateChecker::manifestURL().toString(), builtIn);
    // An address that is refused falls back to the built-in location rather than to an error. The
    // second row shows that surrounding blanks and a newline are trimmed, and the plain http rows
    // that a test build accepts loopback hosts by number, by name and in IPv6 form, but no other
    // host.
    const struct {
        std::optional<std::string> variable;
        bool testBuild;
        QString expected;
    } cases[] = {
        {std::nullopt, true, builtIn},
        {" https://mirror.example/u/latest.json \n", false, QStringLiteral("https://mirror.example/u/latest.json")},
        {"", true, builtIn},
        {"/var/www/latest.json", true, builtIn},
        {"mirror.example/latest.json", true, builtIn},
        {"file:///tmp/latest.json", true, builtIn},
        {"http://mirror.example/latest.json", true, builtIn},
        {"http://127.0.0.1:8080/latest.json", true, QStringLiteral("http://127.0.0.1:8080/latest.json")},
        {"http://localhost/latest.json", true, QStringLiteral("http://localhost/latest.json")},
        {"http://[::1]/latest.json", true, QStringLiteral("http://[::1]/latest.json")},
        // A release build takes neither plain http nor files, loopback or not.
        {"http://127.0.0.1:8080/latest.json", false, builtIn},
        {"file:///tmp/latest.json", false, builtIn},
    };
    for (const auto& c : cases) {
        // Unset and empty are separate cases, so the unset one gets a label of its own in the
        // trace.
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        EXPECT_EQ(UpdateChecker::resolveManifestURL(c.variable, c.testBuild).toString(), c.expected);
    }
    // The archive sits beside the manifest: the last path segment is replaced and the query
    // dropped.
    EXPECT_EQ(UpdateChecker::archiveURL(QUrl("https://updates.example.org/downloads/latest.json?x=1")).toString(),
              QStringLiteral("https://updates.example.org/downloads/Reelkit_latest.zip"));
}

// The location starts with a query of its own, "old=1", to show that the request replaces it with
// the time instead of adding to it.
TEST(UpdateCheckerTest, RequestCarriesTheTimeAndHeaders) {
    LoopbackHTTPServer server;
    server.respond("/downloads/latest.json", LoopbackHTTPServer::response(200, R"({"build": 812})"));
    EXPECT_EQ(networkCheckOutcome(QUrl(QString::fromStdString(server.url("/downloads/latest.json?old=1")))), "812");
    // Stops the test here if nothing arrived, since front() on an empty list is undefined.
    ASSERT_EQ(server.requests().size(), 1u);
    const auto head = server.requests().front();
    // The clock stands at 1700000000.9 seconds, so 1700000000 shows that the fraction is cut off;
    // rounding would give 1700000001.
    EXPECT_TRUE(head.starts_with("GET /downloads/latest.json?t=1700000000 HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find("Cache-Control: no-cache\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Accept: application/json\r\n"), std::string::npos) << head;
    const auto agent = "User-Agent: Reelkit/" + AppInfo::version() + " (build " + AppInfo::build() + "; Linux)\r\n";
    EXPECT_NE(head.find(agent), std::string::npos) << head;
}

// Goes from statuses and bodies sent by a real server, through failures injected in place of the
// transport, to redirects.
TEST(UpdateCheckerTest, StatusBodyAndTransportFailures) {
    const UpdateSite::ScopedOverride site(testUpdateSite);
    LoopbackHTTPServer server;
    // 200 and 299 are the ends of the accepted range, with 199 and 300 just outside it. Those two
    // carry a valid body, so only the status can be what fails them. The last two rows have a good
    // status and a body that gives no build number.
    const struct {
        int status;
        std::string body;
        std::string expected;
    } cases[] = {
        {200, R"({"build": 5})", "5"},
        {299, R"({"build": 6})", "6"},
        {199, R"({"build": 7})", "updates.example.org returned HTTP 199. Try again in a few minutes."},
        {300, R"({"build": 7})", "updates.example.org returned HTTP 300. Try again in a few minutes."},
        {404, "not here", "updates.example.org returned HTTP 404. Try again in a few minutes."},
        {200, "", "The update information from updates.example.org couldn't be read."},
        {200, R"({"build": "x"})", "The update information from updates.example.org couldn't be read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The same path is registered again for each case, so the response has to be replaced
        // before the request is made.
        server.respond("/latest.json", LoopbackHTTPServer::response(c.status, c.body));
        EXPECT_EQ(networkCheckOutcome(QUrl(QString::fromStdString(server.url("/latest.json")))), c.expected);
    }

    // A status the network stack answers from its own cache logic, and a
    // failing transport, at the seam.
    for (const int status : {304}) {
        const UpdateTransport fixed = [status](const UpdateHTTPRequest&) {
            return std::make_pair(QByteArray(R"({"build": 1})"), UpdateHTTPResponse{status, -1});
        };
        try {
            UpdateChecker::fetchManifest(kNetworkNow, fixed, UpdateChecker::manifestURL());
            // Reached only when fetchManifest returns normally, which would mean that the status
            // was taken as a success.
            ADD_FAILURE() << status;
        } catch (const UpdateCheckError& error) {
            EXPECT_EQ(error.status(), status);
        }
    }
    // Even a cancellation thrown by the transport has to leave fetchManifest as an
    // UpdateCheckError with the message for an unreachable site.
    const UpdateTransport failing = [](const UpdateHTTPRequest&) -> std::pair<QByteArray, UpdateHTTPResponse> {
        throw UpdateTransferCancelled();
    };
    // The inner handler checks the message and throws again, because EXPECT_THROW has to see the
    // exception itself to check its type.
    EXPECT_THROW(
        try { UpdateChecker::fetchManifest(kNetworkNow, failing, UpdateChecker::manifestURL()); } catch (
            const UpdateCheckError& error) {
            EXPECT_STREQ(error.what(), "Couldn't reach updates.example.org. Check your internet connection and try again.");
            throw;
        },
        UpdateCheckError);

    // Redirects are held to the same rule as the location: this one leaves
    // the loopback host over plain http and is not followed.
    server.respond("/moved.json",
                   LoopbackHTTPServer::response(302, "", true, "Location: http://example.com/latest.json\r\n"));
    EXPECT_EQ(networkCheckOutcome(QUrl(QString::fromStdString(server.url("/moved.json")))),
              "Couldn't reach updates.example.org. Check your internet connection and try again.");
    server.respond("/here.json", LoopbackHTTPServer::response(302, "", true,
                                                              "Location: " + server.url("/latest.json") + "\r\n"));
    // Replaces the unreadable body that the last table row left under this path, so that the
    // followed redirect ends at a manifest with build 9.
    server.respond("/latest.json", LoopbackHTTPServer::response(200, R"({"build": 9})"));
    EXPECT_EQ(networkCheckOutcome(QUrl(QString::fromStdString(server.url("/here.json")))), "9");
    // Without the test build's allowance even loopback http is refused.
    EXPECT_THROW(liveUpdateTransport(false)(UpdateChecker::makeRequest(
                     kNetworkNow, QUrl(QString::fromStdString(server.url("/latest.json"))))),
                 std::exception);
}

// Each test gets its own server, folder and site override. The members are initialised in the
// order they are declared, so dir has to stay above destination, whose path is built from it.
class UpdateDownloaderTest : public ::testing::Test {
protected:
    // Returns the digest on success and the message on an UpdateDownloadError. With
    // stopAfterFirst, the download is cancelled from inside its own progress callback, so the
    // moment of the stop doesn't depend on timing.
    std::string run(const UpdateManifest& manifest, const std::string& path, std::stop_source* stopAfterFirst = nullptr) {
        // Reports describe the latest run only, as several tests call this more than once.
        reports.clear();
        try {
            return UpdateDownloader::download(
                manifest, QUrl(QString::fromStdString(server.url(path))), destination, kNetworkNow,
                liveUpdateByteSource(true),
                [&](const UpdateDownloader::Progress& progress) {
                    reports.push_back(progress);
                    // The first report has received at 0, before any data; waiting for a larger
                    // value makes the stop fall in the middle of the transfer.
                    if (stopAfterFirst && progress.received > 0) stopAfterFirst->request_stop();
                },
                stopAfterFirst ? stopAfterFirst->get_token() : std::stop_token{});
        } catch (const UpdateDownloadError& error) {
            return error.what();
        }
    }

    const UpdateSite::ScopedOverride site{testUpdateSite};
    LoopbackHTTPServer server;
    TempDir dir;
    // The folders in this path don't exist at first, so the download has to create them.
    std::filesystem::path destination = dir / "cache/Reelkit/update-download/Reelkit_latest.zip";
    std::vector<UpdateDownloader::Progress> reports;
    // Three full chunks of 65536 bytes and a remainder of 10, 196618 bytes in all, so that a
    // partial last chunk is covered too.
    std::string body = std::string(3 * 65536 + 10, 'r');
};

TEST_F(UpdateDownloaderTest, StreamsInChunksAndChecksTheDigest) {
    server.respond("/Reelkit_latest.zip", LoopbackHTTPServer::response(200, body));
    const UpdateManifest manifest{420, "", "", static_cast<std::int64_t>(body.size()), networkSha256(body)};
    EXPECT_EQ(run(manifest, "/Reelkit_latest.zip"), networkSha256(body));
    const std::int64_t total = static_cast<std::int64_t>(body.size());
    // One report before any data, then one for each chunk with the running sum: 3 * 65536 =
    // 196608, and the last 10 bytes make 196618.
    EXPECT_EQ(reports, (std::vector<UpdateDownloader::Progress>{
                           {0, total}, {65536, total}, {131072, total}, {196608, total}, {196618, total}}));
    EXPECT_EQ(readText(destination), body);
    struct stat status {};
    ASSERT_EQ(::stat(destination.parent_path().c_str(), &status), 0);
    // The mask drops the file type bits from st_mode; what is left has to give access to the owner
    // alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    const auto head = server.requests().back();
    EXPECT_TRUE(head.starts_with("GET /Reelkit_latest.zip?t=1700000000 HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find("Accept: application/zip\r\n"), std::string::npos) << head;

    // An upper-case digest matches; an empty one accepts anything.
    auto upper = manifest;
    std::transform(upper.sha256.begin(), upper.sha256.end(), upper.sha256.begin(), ::toupper);
    EXPECT_EQ(run(upper, "/Reelkit_latest.zip"), networkSha256(body));
    // This manifest has neither size nor digest to check against, and the digest returned is still
    // that of the bytes received.
    EXPECT_EQ(run(UpdateManifest{420}, "/Reelkit_latest.zip"), networkSha256(body));
}

TEST_F(UpdateDownloaderTest, FailuresLeaveNoPartialFile) {
    const std::string mismatch = UpdateDownloadError::hashMismatch().what();
    // Sent without a declared length, so the missing byte can only be noticed when the body ends;
    // the same 999 bytes under "/declared.zip" are caught from the header.
    server.respond("/short.zip", LoopbackHTTPServer::response(200, std::string(999, 'x'), false));
    server.respond("/declared.zip", LoopbackHTTPServer::response(200, std::string(999, 'x')));
    server.respond("/good.zip", LoopbackHTTPServer::response(200, body));
    server.respond("/empty.zip", LoopbackHTTPServer::response(200, "", false));
    // Declares 100000 bytes but sends 70500, so the break is noticed even though the manifest of
    // that case gives no size.
    server.respond("/cut.zip", LoopbackHTTPServer::response(200, std::string(70'500, 'c'), false,
                                                            "Content-Length: 100000\r\n"));
    const struct {
        const char* name;
        UpdateManifest manifest;
        std::string path;
        std::string expected;
        // True where the failure is known from the response head, before the destination is
        // touched. Once the body is being written the earlier file is gone, and the partial one
        // has to be removed as well.
        bool earlierFileSurvives;
    } cases[] = {
        {"404", UpdateManifest{1}, "/missing.zip",
         "updates.example.org returned HTTP 404 for the download. Try again in a few minutes.", true},
        {"declared size", UpdateManifest{1, "", "", 1000}, "/declared.zip", mismatch, true},
        {"short body", UpdateManifest{1, "", "", 1000}, "/short.zip",
         "The download from updates.example.org broke off after 999 bytes of 1 KB (the site closed the connection "
         "early). Try again in a few minutes.",
         false},
        {"body cut short of its declared length", UpdateManifest{1}, "/cut.zip",
         "The download from updates.example.org broke off after 70.5 KB of 100 KB (", false},
        {"digest", UpdateManifest{1, "", "", 0, std::string(64, 'a')}, "/good.zip", mismatch, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back before each case, because some of the cases remove it.
        dir.write("cache/Reelkit/update-download/Reelkit_latest.zip", "earlier");
        const auto said = run(c.manifest, c.path);
        // Compares only as much as the expected text holds: the "cut short" case ends at the
        // opening bracket, since the reason after it is not fixed by this test.
        EXPECT_EQ(said.substr(0, c.expected.size()), c.expected) << said;
        EXPECT_EQ(std::filesystem::exists(destination), c.earlierFileSurvives);
    }

    // No size anywhere: every report's total is 0 and nothing is checked.
    EXPECT_EQ(run(UpdateManifest{1}, "/empty.zip"), networkSha256(""));
    EXPECT_EQ(reports, (std::vector<UpdateDownloader::Progress>{{0, 0}}));

    std::stop_source stop;
    // The body is longer than three chunks, so data is still outstanding when the first chunk
    // triggers the stop.
    EXPECT_EQ(run(UpdateManifest{1}, "/good.zip", &stop), "Download cancelled.");
    EXPECT_FALSE(std::filesystem::exists(destination));

    // Fails before there is a stream at all, which has to be told apart from a transfer that broke
    // off later: the kind is offline, not interrupted.
    const UpdateByteSource unreachable = [](const UpdateHTTPRequest&, std::stop_token) -> std::unique_ptr<UpdateByteStream> {
        throw std::runtime_error("connection refused");
    };
    try {
        UpdateDownloader::download(UpdateManifest{1}, UpdateChecker::manifestURL(), destination, kNetworkNow,
                                   unreachable, {});
        ADD_FAILURE() << "downloaded";
    } catch (const UpdateDownloadError& error) {
        EXPECT_EQ(error.kind(), UpdateDownloadError::Kind::offline);
    }
}

// A site that answers, sends part of the archive and then nothing more is
// reported as a stalled download, not as a missing internet connection.
TEST_F(UpdateDownloaderTest, AStalledDownloadSaysSo) {
    // The head promises 1000000 bytes, the same as the manifest below, so the size check passes
    // and the transfer gets as far as the silence after 2000 bytes.
    server.respond("/stalls.zip", LoopbackHTTPServer::response(200, std::string(2'000, 's'), false,
                                                               "Content-Length: 1000000\r\n"));
    server.stallAfter("/stalls.zip");
    const auto live = liveUpdateByteSource(true);
    // Takes the request by value so that it can shorten the timeout before passing it on; the live
    // source then gives up after one second, and the message quotes that second.
    const UpdateByteSource quick = [&](UpdateHTTPRequest request, std::stop_token stop) {
        request.timeout = std::chrono::seconds(1);
        return live(request, stop);
    };
    try {
        UpdateDownloader::download(UpdateManifest{1, "", "", 1'000'000},
                                   QUrl(QString::fromStdString(server.url("/stalls.zip"))), destination,
                                   kNetworkNow, quick, {});
        ADD_FAILURE() << "downloaded";
    } catch (const UpdateDownloadError& error) {
        EXPECT_EQ(error.kind(), UpdateDownloadError::Kind::interrupted);
        // Sizes are shown in decimal units: 2000 bytes are 2 KB and 1000000 bytes are 1 MB.
        EXPECT_STREQ(error.what(), "The download from updates.example.org broke off after 2 KB of 1 MB (the site "
                                   "sent nothing for 1 second). Try again in a few minutes.");
    }
    EXPECT_FALSE(std::filesystem::exists(destination));
}

// A server that sends far more than the signed manifest's size (undeclared,
// or without end) is stopped there, not given the disk.
TEST_F(UpdateDownloaderTest, ADownloadStopsAtTheManifestsSize) {
    // Hands out 400 bytes per call and never reports an end, so only the limit in the downloader
    // can finish the transfer. The count is kept by reference in the test, because the stream
    // belongs to the downloader and can't be asked afterwards.
    class EndlessStream final : public UpdateByteStream {
    public:
        explicit EndlessStream(std::int64_t& sent)
            : m_sent(sent) {}
        UpdateHTTPResponse response() const override { return {200, 0}; }
        std::optional<QByteArray> next() override {
            m_sent += 400;
            return QByteArray(400, 'z');
        }

    private:
        std::int64_t& m_sent;
    };
    std::int64_t sent = 0;
    const UpdateByteSource endless = [&](const UpdateHTTPRequest&, std::stop_token) {
        return std::make_unique<EndlessStream>(sent);
    };
    try {
        UpdateDownloader::download(UpdateManifest{1, "", "", 1000}, UpdateChecker::manifestURL(),
                                   destination, kNetworkNow, endless, {});
        ADD_FAILURE() << "downloaded";
    } catch (const UpdateDownloadError& error) {
        EXPECT_EQ(error.kind(), UpdateDownloadError::Kind::sizeMismatch);
        EXPECT_EQ(error.first(), 1000);
        // After 400 and 800 bytes the total is still within 1000; the third chunk brings it to
        // 1200, and that is the figure the error carries.
        EXPECT_EQ(error.second(), 1200);
    }
    // Shows that no fourth chunk was asked for once the limit had been passed.
    EXPECT_EQ(sent, 1200);
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(UpdateDownloaderTest, PlantedLinkIsNeverWrittenThrough) {
    server.respond("/good.zip", LoopbackHTTPServer::response(200, body));
    // A link planted in place of the download folder is refused.
    const auto folder = destination.parent_path();
    // Only the parent is created, as making the link fails if something already exists under the
    // folder's name.
    std::filesystem::create_directories(folder.parent_path());
    const auto elsewhere = dir.makeDir("elsewhere");
    std::filesystem::create_directory_symlink(elsewhere, folder);
    EXPECT_TRUE(run(UpdateManifest{1}, "/good.zip").starts_with("Couldn't write the download to disk: ")) ;
    // The error alone wouldn't prove that nothing was written first, so the link's target is
    // checked as well.
    EXPECT_TRUE(namesIn(elsewhere).empty());
}

} // namespace
