/*
 * Runs an update from the manifest request to the relaunch call, against a real install folder and
 * a loopback HTTP server. The shared routine zips build 812, signs a manifest for it, and points
 * an UpdateCheckModel at both, with build 100 as the local one. The model is then driven in a
 * fixed order of check, download and install, with a wait for the phase to settle after each step.
 * Relaunch and terminate are replaced by recorders, so the test process keeps running. The two
 * tests differ only in where the install folder lives.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

#include "UpdateFixtures.h"
#include "platform/Base64.h"
#include "platform/UserDefaults.h"
#include "support/ExfatDrive.h"
#include "support/TempDir.h"
#include "update/ShippedFiles.h"
#include "update/UpdateCheckModel.h"
#include "update/UpdateChecker.h"
#include "update/UpdateTools.h"

using namespace reelkit;
using namespace reelkit::test;
namespace fs = std::filesystem;

namespace {

/// Serves fixed bodies by path over plain HTTP on the loopback host.
class EndToEndSite {
public:
    EndToEndSite() {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in several reads, so the bytes pile up per socket and
                    // nothing is answered until the blank line that ends the headers is there.
                    m_pending[socket] += socket->readAll();
                    const QByteArray& request = m_pending[socket];
                    if (!request.contains("\r\n\r\n")) return;
                    // For "GET /a.json?x=1 HTTP/1.1" the second word is "/a.json?x=1", and cutting
                    // at the question mark leaves "/a.json" as the lookup key.
                    const QByteArray target = request.split(' ').value(1);
                    const QByteArray path = target.split('?').value(0);
                    served.push_back(path.toStdString());
                    const auto found = bodies.find(path.toStdString());
                    const QByteArray body = found == bodies.end() ? QByteArray() : found->second;
                    socket->write((found == bodies.end() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
                                  QByteArray("Content-Length: ") + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the queued response has been written out, so a large
                    // archive is not cut short.
                    socket->disconnectFromHost();
                    m_pending.erase(socket);
                });
                // Deletion is deferred to the event loop because the socket is still emitting its
                // own signal here.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is named, so the system picks a free one; url() reads it back, which is why it
        // works only once the server is listening.
        m_server.listen(QHostAddress::LocalHost);
    }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    std::map<std::string, QByteArray> bodies;
    // Paths in order of arrival, without their query and including those answered with 404.
    std::vector<std::string> served;

private:
    QTcpServer m_server;
    std::map<QTcpSocket*, QByteArray> m_pending;
};

// The signature covers the message built from build and sha256, so both must be set before this is
// called. Ed25519 hashes internally, hence the null digest and the one-shot sign call.
std::string endToEndSign(const UpdateManifest& m, EVP_PKEY* key) {
    const auto message = UpdateSigning::message(m.build, m.sha256);
    std::array<std::uint8_t, 64> signature{};
    std::size_t length = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(context, signature.data(), &length, message.data(), message.size());
    EVP_MD_CTX_free(context);
    return Base64::encode(signature);
}

// The Unix mode sits in the upper 16 bits of external_attr, so the shift by 16 marks the program
// as a regular file with mode 755.
const char* const kEndToEndZipWriter = R"(
import stat, sys, zipfile
path, build, program = sys.argv[1], sys.argv[2], sys.argv[3]
with zipfile.ZipFile(path, "w") as z:
    z.writestr("Reelkit/app-info.json", '{"identifier": "app.reelkit", "version": "3.1", "build": "%s", '
               '"executable": "reelkit", "minimum_system": ""}' % build)
    info = zipfile.ZipInfo("Reelkit/bin/reelkit")
    info.external_attr = (stat.S_IFREG | 0o755) << 16
    z.writestr(info, program)
)";

// The whole way, with the install folder in `apps`: the archive and its
// download stay in `dir`.
void checkDownloadInstallAndRelaunch(const TempDir& dir, const fs::path& apps) {
    const fs::path install = writeInstallFolderAt(apps / "Reelkit", installInfo("app.reelkit", "100"));
    runPython(kEndToEndZipWriter, {(dir / "site.zip").string(), "812", programText("app.reelkit", "812")});
    const std::string zipText = readText(dir / "site.zip");
    const QByteArray zip(zipText.data(), static_cast<qsizetype>(zipText.size()));

    std::array<std::uint8_t, 32> seed{};
    // A fixed seed gives the same key pair on each run.
    seed.fill(42);
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    std::array<std::uint8_t, 32> publicRaw{};
    std::size_t publicLength = publicRaw.size();
    EVP_PKEY_get_raw_public_key(key, publicRaw.data(), &publicLength);

    std::array<std::uint8_t, 32> digest{};
    unsigned int digestLength = 0;
    EVP_Digest(zip.data(), static_cast<std::size_t>(zip.size()), digest.data(), &digestLength, EVP_sha256(), nullptr);
    // Size and hash come from the very bytes the site will serve. The last field, the signature,
    // stays empty until the next step fills it.
    UpdateManifest manifest{812, "3.1", "Reelkit_latest.zip", zip.size(), UpdateDownloader::hexString(digest),
                            "2026-12-01T10:00:00Z", ""};
    manifest.ed25519 = endToEndSign(manifest, key);
    EVP_PKEY_free(key);

    EndToEndSite site;
    site.bodies["/downloads/latest.json"] = QByteArray::fromStdString(manifest.toJson());
    site.bodies["/downloads/Reelkit_latest.zip"] = zip;

    MemoryUserDefaults defaults;
    QObject context;
    // Starts from the live seams; the assignments below replace just those the test has to
    // control.
    auto seams = UpdateCheckModel::liveSeams(&context, {}, {});
    seams.localBuild = 100;
    seams.manifestURL = site.url("/downloads/latest.json");
    seams.bundleURL = install;
    seams.bundleIdentifier = "app.reelkit";
    seams.publicKey = UpdatePublicKey::fromBase64(Base64::encode(publicRaw));
    seams.downloadDirectory = dir / "cache/update-download";
    std::vector<std::string> relaunched;
    int terminated = 0;
    seams.relaunch = [&](const std::string& program) {
        relaunched.push_back(program);
        return true;
    };
    seams.terminate = [&] { ++terminated; };
    // Worker threads are joined before the test's objects go away.
    std::vector<std::thread> workers;
    seams.runOffMain = [&workers](std::function<void()> job) { workers.emplace_back(std::move(job)); };
    UpdateCheckModel model(defaults, seams);

    // The condition is tested before the loop starts, since a phase that has already settled might
    // emit no further change to end the wait. The loop also runs the site's sockets, which live on
    // this thread.
    const auto waitUntil = [&](auto done) {
        QEventLoop loop;
        QObject::connect(&model, &UpdateCheckModel::changed, &loop, [&] {
            if (done()) loop.quit();
        });
        if (!done()) loop.exec();
    };
    using Kind = UpdateCheckModel::Phase::Kind;
    model.checkNow();
    waitUntil([&] { return model.phase().kind != Kind::checking; });
    ASSERT_EQ(model.phase().kind, Kind::updateAvailable) << model.phase().message;
    ASSERT_TRUE(model.installAvailability());
    ASSERT_TRUE(std::holds_alternative<UpdateInstallPolicy::Target>(*model.installAvailability()));

    model.downloadUpdate();
    // Failure ends the wait too, so a bad download shows up in the assertion below with its
    // message instead of hanging.
    waitUntil([&] { return model.phase().kind == Kind::readyToInstall || model.phase().kind == Kind::installFailed; });
    ASSERT_EQ(model.phase().kind, Kind::readyToInstall) << model.phase().message;
    // Copied now because the staged details belong to the current phase, which installing
    // replaces.
    const fs::path staging = model.phase().staged->stagingDir;

    model.installAndRelaunch();
    waitUntil([&] { return model.phase().kind != Kind::installing; });
    for (auto& worker : workers) worker.join();

    EXPECT_EQ(model.phase().kind, Kind::relaunching) << model.phase().message;
    EXPECT_EQ(relaunched, std::vector<std::string>{(install / "bin/reelkit").string()});
    EXPECT_EQ(terminated, 1);
    // The quotes are part of the search, so it matches the JSON string "812" and not the digits
    // inside a longer number.
    EXPECT_NE(readText(install / "app-info.json").find("\"812\""), std::string::npos);
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(fs::exists(staging / "previous.app"));
    // Exact equality also rules out a repeated manifest request or a second download.
    EXPECT_EQ(site.served, (std::vector<std::string>{"/downloads/latest.json", "/downloads/Reelkit_latest.zip"}));
    // The installed build lists what it brought.
    EXPECT_EQ(ShippedFiles::unshipped(install, ShippedFiles::Check::digests), std::nullopt);
}

TEST(UpdateEndToEndTest, ChecksDownloadsValidatesSwapsAndRelaunches) {
    TempDir dir;
    checkDownloadInstallAndRelaunch(dir, dir / "apps");
}

// On a drive that cannot swap names and keeps no modes: unpacked, checked
// and installed there all the same.
TEST(UpdateEndToEndTest, OnAnExfatDrive) {
    TempDir dir;
    std::string why;
    const auto drive = ExfatDrive::make(dir.path(), why);
    // A machine that cannot provide such a drive skips the test with the reason instead of failing
    // it.
    if (!drive) GTEST_SKIP() << "no exFAT drive: " << why;
    checkDownloadInstallAndRelaunch(dir, drive->root() / "apps");
}

} // namespace
