/*
 * Checks three start-up helpers: raising the limit on open files, starting the program again once
 * a process has ended, and keeping a second copy from opening beside the first. The first is
 * driven mainly through fake limit accessors and the second with a real forked child. The third
 * mostly runs separate probe processes: a test starts a first copy, waits until it prints "ready",
 * by which time it is past the guard's check, then runs a second copy to its end and judges its
 * exit code and printed text. The fixture's members are read each time a probe starts, so a test
 * must set them before that.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/OpenFileLimit.h"
#include "app/Relauncher.h"
#include "app/SingleInstanceGuard.h"
#include "support/TempDir.h"

namespace reelkit {
namespace {

using OpenFileLimit::Limits;

// A missing soft or hard value stands for "unlimited". The rows show three caps on a raise: the
// target (256 to 4096), the hard limit (2048 wins over 4096) and a ceiling of 10240 (a target of
// 20000 still gives 10240). A soft limit already at or above the result is neither lowered nor
// written again, as with 8192 against 4096. An unlimited soft limit is reported as the largest
// 64-bit number.
TEST(OpenFileLimitTest, RaisesTowardTheTargetWithinTheCaps) {
    const struct {
        std::optional<std::uint64_t> soft, hard;
        std::int64_t target;
        std::int64_t expected;
        // Tells whether the write accessor may be called: the returned number alone cannot tell a
        // limit left alone from one set again to the same value.
        bool writes;
    } cases[] = {
        {256, std::nullopt, 4096, 4096, true},
        {256, 2048, 4096, 2048, true},
        {8192, std::nullopt, 4096, 8192, false},
        {10240, std::nullopt, 20000, 10240, false},
        {256, 1'000'000, 20000, 10240, true},
        {std::nullopt, std::nullopt, 4096, std::numeric_limits<std::int64_t>::max(), false},
    };
    for (const auto& c : cases) {
        Limits limits{c.soft, c.hard};
        bool wrote = false;
        // The pair of accessors acts as a small fake of the system: what is written is kept in
        // `limits`, so a read after the write sees the new value.
        OpenFileLimit::LimitAccess access{
            [&] { return std::optional<Limits>(limits); },
            [&](const Limits& next) {
                wrote = true;
                // A raise may touch the soft limit alone; a process without privileges that
                // lowered its hard limit could not get it back.
                EXPECT_EQ(next.hard, c.hard);
                limits = next;
                return true;
            }};
        EXPECT_EQ(OpenFileLimit::raise(c.target, access), c.expected);
        EXPECT_EQ(wrote, c.writes);
    }
}

// The result tells the two failures apart: 0 when the limit cannot even be read, and the soft
// limit still in force (256) when the system refuses the new one.
TEST(OpenFileLimitTest, FailuresLeaveTheLimit) {
    OpenFileLimit::LimitAccess unreadable{[] { return std::optional<Limits>(); },
                                          [](const Limits&) { return true; }};
    EXPECT_EQ(OpenFileLimit::raise(4096, unreadable), 0);
    OpenFileLimit::LimitAccess refusing{[] { return std::optional<Limits>(Limits{256, 4096}); },
                                        [](const Limits&) { return false; }};
    EXPECT_EQ(OpenFileLimit::raise(4096, refusing), 256);
    EXPECT_GT(OpenFileLimit::raise(4096), 0); // the real process limit
}

TEST(RelauncherTest, ArgumentsCarryTheScriptThePidAndTheProgram) {
    const auto args = Relauncher::arguments("/opt/reelkit/bin/reelkit", 4242);
    // An assertion that ends the test, since the lines below index up to args[4].
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[0], "-c");
    EXPECT_EQ(args[1], Relauncher::script());
    // The script has to count its waiting against a bound of 300, so that a process that never
    // ends cannot keep it looping forever.
    EXPECT_NE(args[1].find("-lt 300 ]"), std::string::npos);
    // With `sh -c`, the word after the script becomes $0, so this name fills that place and the
    // PID and the program arrive as $1 and $2. Dropping it would shift both by one.
    EXPECT_EQ(args[2], "reelkit-relaunch");
    EXPECT_EQ(args[3], "4242");
    EXPECT_EQ(args[4], "/opt/reelkit/bin/reelkit");
}

// The program to start is a script that creates a marker file, so the marker's existence tells
// whether it has run. The marker must stay absent while the watched child lives and appear once it
// is gone.
TEST(RelauncherTest, StartsTheProgramOnlyAfterTheProcessEnds) {
    test::TempDir dir;
    const auto marker = dir / "started";
    const auto program = dir.write("program.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    // A freshly written file usually has no execute permission, and without it the script could
    // not be started by its path.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    // The child does nothing but sleep until a signal ends it. It leaves through _exit so that it
    // never runs the exit handlers or the remaining tests it inherited from the parent.
    const pid_t waiter = ::fork();
    if (waiter == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_TRUE(Relauncher::relaunch(program.string(), waiter));
    // Still waiting: the watched process is alive.
    for (int i = 0; i < 5; ++i) {
        // Five rounds of 0.1 s give a relauncher that does not wait about half a second to betray
        // itself.
        QProcess::execute("/bin/sleep", {"0.1"});
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
    ::kill(waiter, SIGKILL);
    ::waitpid(waiter, nullptr, 0);
    // The child was reaped just before: a killed child that nobody waits for keeps its PID as a
    // zombie and could still look alive. The program starts in its own time, so the marker is
    // looked for up to 100 times, about ten seconds.
    for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i)
        QProcess::execute("/bin/sleep", {"0.1"});
    EXPECT_TRUE(std::filesystem::exists(marker));
}

/// A connection to the local socket `name`, as any program of this user
/// could make one; -1 when none can be made.
int connectTo(const QString& name) {
    // Zeroing the whole address also supplies the zero byte that ends the path copied in below.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    // `>=` rather than `>` keeps one byte for that closing zero: where sun_path has 108 bytes, a
    // path of 107 is accepted and one of 108 refused.
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    // Close-on-exec keeps probes started later from inheriting this end; an inherited copy would
    // hold the connection open after the test closed its own.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor from here and has to close it.
    return fd;
}

/// What the other end of `fd` sent before it let go; nothing when it still
/// holds on after half a minute.
std::optional<std::string> sentBeforeClosing(int fd) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd watched{fd, POLLIN, 0};
        // Waiting in slices of half a second lets the loop look at the deadline again. A hang-up
        // wakes poll even though only POLLIN is asked for, so a closing peer is noticed at once.
        if (::poll(&watched, 1, 500) <= 0) continue;
        char chunk[256];
        // Zero bytes is an orderly close. An error other than an interrupted call counts as closed
        // too, because a peer that closes with unread input can make the connection end in a
        // reset.
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got > 0)
            received.append(chunk, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            return received; // closed, or reset
    }
    return std::nullopt;
}

/// Two real processes contend for one lock.
class SingleInstanceTest : public ::testing::Test {
protected:
    // Declared first because the initialisers of `lock` and `name` below use it, and members are
    // initialised in the order of their declaration.
    test::TempDir dir;
    QString lock = QString::fromStdString((dir / "reelkit.lock").string());
    QString name = QString::fromStdString((dir / "instance").string());
    // Held through pointers so that the references handed out by start() stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<QProcess>> processes;
    /// Lock files cannot be opened for writing, as those of another account.
    bool writeDenied = false;
    /// More of the probes' environment (name, value).
    std::vector<std::pair<QString, QString>> environmentAdded;

    // Runs before the members are destroyed, so the probes are ended while the folder object still
    // exists. It takes kill() rather than terminate(), since a "stubborn" probe ignores SIGTERM
    // and a hanging one never ends by itself.
    ~SingleInstanceTest() override {
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished(2000);
        }
    }

    // Starts a probe and leaves it running; the fixture owns it and the reference is good until
    // the test ends. An empty folder argument leaves that variable as the test's own environment
    // has it.
    QProcess& start(const QStringList& args, const QString& runtimeFolder = {},
                    const QString& configFolder = {}) {
        auto process = std::make_unique<QProcess>();
        auto environment = QProcessEnvironment::systemEnvironment();
        if (!runtimeFolder.isEmpty())
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        if (!configFolder.isEmpty())
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
        if (writeDenied) environment.insert(QStringLiteral("PROBE_WRITE_DENIED"), QStringLiteral("1"));
        // Inserted last, so a pair given by the test wins over a variable of the same name set
        // above.
        for (const auto& [variable, value] : environmentAdded) environment.insert(variable, value);
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(SINGLE_INSTANCE_PROBE), args);
        EXPECT_TRUE(process->waitForStarted(5000));
        processes.push_back(std::move(process));
        return *processes.back();
    }

    // Waits up to 100 rounds of 100 ms, about ten seconds, for `line` to turn up anywhere in the
    // output. `seen` gathers what has been read, so text split between two reads is still found
    // and later checks can look at earlier output. For the same reason a text already in `seen` is
    // found at once: clear it before waiting for the same word from another process.
    static bool waitForLine(QProcess& process, const QByteArray& line, QByteArray& seen) {
        for (int i = 0; i < 100; ++i) {
            seen += process.readAllStandardOutput();
            if (seen.contains(line)) return true;
            process.waitForReadyRead(100);
        }
        return false;
    }

    // The exit code alone does not tell what happened: the probe returns 0 both when the guard
    // told it to end with 0 and when it was allowed to proceed. The tests therefore look at `out`
    // and `err` as well.
    struct Result {
        int exitCode;
        QByteArray out, err;
    };
    // Runs a second copy to its end, with `lock` and `name` as they are at that moment. The
    // fifteen seconds leave ample room for the probe's one second of waiting for an answer and its
    // 300 ms of grace before a kill. `more` follows the fixed arguments, where the probe looks for
    // "foreign".
    Result second(const QString& answer, const QString& relaunch, QStringList more = {},
                  const QString& runtimeFolder = {}, const QString& configFolder = {}) {
        auto& process = start(QStringList{"second", lock, name, answer, relaunch} + more,
                              runtimeFolder, configFolder);
        EXPECT_TRUE(process.waitForFinished(15000));
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }
};

// The ordinary case: the first copy holds the lock and answers, so the second ends without putting
// the question to the user.
TEST_F(SingleInstanceTest, ASecondCopyActivatesARunningFirstAndEndsWithZero) {
    auto& first = start({"serve", lock, name});
    QByteArray firstOut;
    ASSERT_TRUE(waitForLine(first, "ready", firstOut));
    const auto result = second("cancel", "ok");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, QStringLiteral("Reelkit is already running (PID %1); activating it "
                                         "instead of starting a duplicate.\n")
                              .arg(first.processId())
                              .toUtf8());
    EXPECT_FALSE(result.out.contains("asked"));
    // The first copy reports the activation from its own event loop, perhaps after the second has
    // ended, hence a wait instead of a single look.
    EXPECT_TRUE(waitForLine(first, "activated", firstOut));
}

// A hanging probe passes the guard but never starts answering, so the second copy waits out its
// one second and asks. "asked" in the output proves it came that far and did not simply give up.
TEST_F(SingleInstanceTest, CancellingLeavesAStuckCopyRunning) {
    auto& first = start({"hang", lock, name});
    QByteArray out;
    ASSERT_TRUE(waitForLine(first, "ready", out));
    const auto result = second("cancel", "ok");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.contains("asked"));
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, ReplacingEndsEvenAStubbornCopyAndRelaunches) {
    auto& first = start({"hang", lock, name, "stubborn"});
    QByteArray out;
    // The probe ignores SIGTERM before it prints "ready". Without this wait the second copy's
    // SIGTERM could arrive earlier and end it, and the kill after the grace would go untested.
    ASSERT_TRUE(waitForLine(first, "ready", out));
    const auto result = second("replace", "ok");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, QStringLiteral("Replaced unresponsive Reelkit (PID %1); relaunching.\n")
                              .arg(first.processId())
                              .toUtf8());
    EXPECT_TRUE(first.waitForFinished(5000));
    EXPECT_EQ(first.exitStatus(), QProcess::CrashExit); // killed after the grace
}

// Here the hook that relaunches returns false after the stuck copy was replaced. The guard must
// then let this process go on, or the user would be left with no copy at all; the probe shows it
// by printing "proceed".
TEST_F(SingleInstanceTest, AFailedRelaunchContinuesInThisProcess) {
    auto& first = start({"hang", lock, name});
    QByteArray out;
    ASSERT_TRUE(waitForLine(first, "ready", out));
    const auto result = second("replace", "fail");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.contains("proceed")) << result.out.constData();
    EXPECT_TRUE(result.err.contains("relaunching failed, continuing in this process"));
}

TEST_F(SingleInstanceTest, APromptThatCannotBeShownLeavesTheCopyRunning) {
    auto& first = start({"hang", lock, name});
    QByteArray out;
    ASSERT_TRUE(waitForLine(first, "ready", out));
    // "fail" makes the probe's hook report that it could not ask, which is not the same answer as
    // "cancel": the first copy is left alone in both cases, but here the question has to reach the
    // user through stderr.
    const auto result = second("fail", "ok");
    EXPECT_EQ(result.exitCode, 0);
    // The question is printed, and the safe answer taken.
    EXPECT_EQ(result.err,
              QStringLiteral("Reelkit is already open but not responding\nAnother copy of Reelkit "
                             "(process %1) started but never finished opening. It may be stuck "
                             "waiting on a disconnected drive or an unanswered permission "
                             "prompt.\n\nQuit it and open Reelkit again?\nReelkit: could not show "
                             "the replace prompt (status 1); leaving PID %1 running.\n")
                  .arg(first.processId())
                  .toUtf8());
    EXPECT_EQ(first.state(), QProcess::Running);
}

// The second copy trusts an account number one above its own, so the first copy's genuine answer
// comes from the wrong account. It is treated as no answer, and the user is asked.
TEST_F(SingleInstanceTest, AnAnswerFromAnotherAccountIsIgnored) {
    auto& first = start({"serve", lock, name});
    QByteArray out;
    ASSERT_TRUE(waitForLine(first, "ready", out));
    const auto result = second("cancel", "ok", {"foreign"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.err.contains("already running")) << result.err.constData();
    EXPECT_TRUE(result.out.contains("asked"));
    EXPECT_EQ(first.state(), QProcess::Running);
}

// The mirror of the test before: now the first copy does the refusing, and the second, trusting
// its own account as usual, gets no answer and falls back to the question.
TEST_F(SingleInstanceTest, ACopyOfAnotherAccountIsNotAnswered) {
    auto& first = start({"serve", lock, name, "foreign"});
    QByteArray out;
    ASSERT_TRUE(waitForLine(first, "ready", out));
    const auto result = second("cancel", "ok");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.err.contains("already running")) << result.err.constData();
    EXPECT_TRUE(result.out.contains("asked"));
}

// Connections that never ask properly are served beside the others, never
// one after the other: a second copy is answered while they hang on.
TEST_F(SingleInstanceTest, PeersThatDoNotAskHoldUpNoCopy) {
    // "patient" gives a connection a minute to ask, far more than the fifteen seconds the second
    // copy may take. The idle peers are thus still connected when it is answered, and a server
    // that took them in turn would miss its one second.
    auto& first = start({"serve", lock, name, "patient"});
    QByteArray out;
    ASSERT_TRUE(waitForLine(first, "ready", out));
    // What a peer sends and whether that is enough to drop it. "activate" without a line end might
    // still be completed, so the server must keep waiting; "hello" is a finished line with the
    // wrong request, and 100 letters without a line end exceed what it will read.
    const struct {
        const char* what;
        std::string says;
        bool letGoAtOnce;
    } peers[] = {
        {"silent", "", false},
        {"unfinished request", "activate", false},
        {"another request", "hello\n", true},
        {"a line too long", std::string(100, 'a'), true},
    };
    std::vector<int> sockets;
    for (const auto& peer : peers) {
        sockets.push_back(connectTo(name));
        ASSERT_GE(sockets.back(), 0) << peer.what;
        // MSG_NOSIGNAL turns a connection the server has already dropped into an error here, where
        // SIGPIPE would end the whole test program. The silent peer sends zero bytes and so
        // expects 0 back.
        ASSERT_EQ(::send(sockets.back(), peer.says.data(), peer.says.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(peer.says.size()));
    }
    const auto result = second("cancel", "ok");
    EXPECT_EQ(result.err, QStringLiteral("Reelkit is already running (PID %1); activating it "
                                         "instead of starting a duplicate.\n")
                              .arg(first.processId())
                              .toUtf8());
    EXPECT_TRUE(waitForLine(first, "activated", out));
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        SCOPED_TRACE(peers[i].what);
        // The other two peers are merely closed: with a minute to ask, they would outlast the half
        // minute sentBeforeClosing() is ready to wait.
        if (peers[i].letGoAtOnce) {
            EXPECT_EQ(sentBeforeClosing(sockets[i]), std::string());
        }
        ::close(sockets[i]);
    }
}

// Without "patient" the probe gives a connection one second. Both a peer that says nothing and one
// that stops before the line end must be dropped after it, without a reply and well within the
// half minute of waiting.
TEST_F(SingleInstanceTest, PeersThatDoNotAskAreLetGoInTheEnd) {
    auto& first = start({"serve", lock, name});
    QByteArray out;
    ASSERT_TRUE(waitForLine(first, "ready", out));
    for (const std::string says : {"", "activate"}) {
        const int socket = connectTo(name);
        ASSERT_GE(socket, 0);
        ASSERT_EQ(::send(socket, says.data(), says.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(says.size()));
        EXPECT_EQ(sentBeforeClosing(socket), std::string()) << says;
        ::close(socket);
    }
}

// A name a socket address cannot hold is never cut short to another file:
// the copy runs without answering, and a second copy finds nobody there.
TEST_F(SingleInstanceTest, ANameTooLongForASocketIsNotCutShort) {
    namespace fs = std::filesystem;
    int round = 0;
    // One length on each side of the limit and one far beyond it: 107 bytes and the closing zero
    // just fill a Linux socket address of 108 bytes, while 108 leaves no room for the zero.
    for (const std::size_t length : {std::size_t{107}, std::size_t{108}, std::size_t{300}}) {
        SCOPED_TRACE(length);
        const fs::path folder = dir / ("round" + std::to_string(++round));
        fs::create_directory(folder);
        // The length of the path up to and including the "s". Padding with `length - prefix`
        // letters makes the whole path exactly `length` long: with a prefix of 40, a length of 107
        // takes 67 letters.
        const std::size_t prefix = (folder / "s").string().size();
        // The lengths are unsigned, so a prefix longer than the wanted length would wrap around to
        // a huge number of letters.
        ASSERT_LT(prefix, 100u) << "temporary folder too deep for this test";
        name =
            QString::fromStdString((folder / ("s" + std::string(length - prefix, 'x'))).string());
        ASSERT_EQ(static_cast<std::size_t>(name.size()), length);
        const bool fits = length < 108;

        auto& first = start({"serve", lock, name});
        QByteArray out;
        ASSERT_TRUE(waitForLine(first, "ready", out));
        EXPECT_EQ(out.contains("not answering"), !fits);
        // Listing the folder, rather than looking for the one expected name, also catches a socket
        // created under a shortened name. The lock file is outside this folder.
        std::vector<std::string> sockets;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_socket()) sockets.push_back(entry.path().string());
        EXPECT_EQ(sockets,
                  fits ? std::vector<std::string>{name.toStdString()} : std::vector<std::string>{});

        // With a name that does not fit, the first copy still holds the lock but cannot be
        // reached, so the second must ask instead of starting beside it.
        const auto result = second("cancel", "ok");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err.contains("already running (PID"), fits) << result.err.constData();
        EXPECT_EQ(result.out.contains("asked"), !fits);
        // The rounds share one lock file, so this copy has to be gone before the next round's
        // first copy starts.
        first.kill();
        first.waitForFinished(5000);
    }
}

// A copy that crashed leaves its socket file behind; the next one puts its
// own, for its owner only, in that place.
TEST_F(SingleInstanceTest, ASocketLeftByACrashedCopyIsReplaced) {
    auto& crashed = start({"serve", lock, name});
    QByteArray out;
    ASSERT_TRUE(waitForLine(crashed, "ready", out));
    // A kill gives the process no chance to remove its socket file, which is what a crash leaves
    // behind.
    crashed.kill();
    crashed.waitForFinished(5000);
    struct stat info {};
    // lstat looks at the entry itself; stat would follow a link and could report a socket that
    // lies elsewhere.
    ASSERT_EQ(::lstat(name.toLocal8Bit().constData(), &info), 0);
    ASSERT_TRUE(S_ISSOCK(info.st_mode));
    ASSERT_LT(connectTo(name), 0); // nobody listens there

    auto& first = start({"serve", lock, name});
    // `out` still holds the crashed copy's "ready", which would end the next wait before the new
    // copy is up.
    out.clear();
    ASSERT_TRUE(waitForLine(first, "ready", out));
    EXPECT_FALSE(out.contains("not answering"));
    ASSERT_EQ(::lstat(name.toLocal8Bit().constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask drops the file type and keeps the permission bits: read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const auto result = second("cancel", "ok");
    EXPECT_EQ(result.err, QStringLiteral("Reelkit is already running (PID %1); activating it "
                                         "instead of starting a duplicate.\n")
                              .arg(first.processId())
                              .toUtf8());
    EXPECT_TRUE(waitForLine(first, "activated", out));
}

// Two logins of one home (or a remote session) have runtime folders of
// their own but one settings file: they meet at the lock beside it.
TEST_F(SingleInstanceTest, CopiesWithDifferentRuntimeFoldersMeetAtTheirSettingsFile) {
    namespace fs = std::filesystem;
    // The permissions are replaced, not added to, so the folder is open to its owner alone
    // whatever the umask; a runtime folder is required to be private in this way.
    const auto privateFolder = [&](const char* leaf) {
        fs::create_directory(dir / leaf);
        fs::permissions(dir / leaf, fs::perms::owner_all, fs::perm_options::replace);
        return QString::fromStdString((dir / leaf).string());
    };
    const QString mine = privateFolder("run-a");
    const QString other = privateFolder("run-b");
    const QString homeConfig = QString::fromStdString((dir / "config").string());
    const QString otherConfig = QString::fromStdString((dir / "config-b").string());
    // "-" makes the probes keep the application's default paths, which follow from the two folders
    // given to start(). second() passes these members on, so they must change too.
    lock = name = QStringLiteral("-");

    auto& first = start({"serve", "-", "-"}, mine, homeConfig);
    QByteArray out;
    ASSERT_TRUE(waitForLine(first, "ready", out));
    EXPECT_TRUE(fs::exists(dir / "run-a" / ("reelkit-instance-" + std::to_string(::getuid()))));
    EXPECT_TRUE(fs::exists(dir / "config" / "Reelkit" / "Reelkit.ini.instance.lock"));

    // Shares neither folder with the first copy, so there is no lock to meet at and it may open.
    const auto elsewhere = second("cancel", "ok", {}, other, otherConfig);
    EXPECT_TRUE(elsewhere.out.contains("proceed")) << elsewhere.err.constData();
    // Shares the settings alone. The first copy's socket lies in the other runtime folder, so this
    // copy cannot activate it and ends with 1 and an explanation instead of 0.
    const auto sameSettings = second("cancel", "ok", {}, other, homeConfig);
    EXPECT_EQ(sameSettings.exitCode, 1);
    EXPECT_FALSE(sameSettings.out.contains("proceed"));
    EXPECT_TRUE(sameSettings.err.startsWith("Reelkit is already running with the settings file " +
                                            homeConfig.toUtf8() + "/Reelkit/Reelkit.ini (PID " +
                                            QByteArray::number(first.processId()) + " on "))
        << sameSettings.err.constData();
    // Shares both folders and gets the ordinary message, which shows that the runtime folder's
    // lock is met before the one beside the settings.
    const auto beside = second("cancel", "ok", {}, mine, homeConfig);
    EXPECT_TRUE(beside.err.contains("already running (PID")) << beside.err.constData();

    // However the first copy ends, the system lets go of its lock.
    first.kill();
    first.waitForFinished(5000);
    // The same call as for `sameSettings`, now with the opposite outcome though the lock file is
    // still there: what counts is a live holder, not the file.
    const auto after = second("cancel", "ok", {}, other, homeConfig);
    EXPECT_TRUE(after.out.contains("proceed")) << after.err.constData();
}

// However a lock file was left (by a run as another account, a crash, a
// planted link), a second copy never opens beside the first: the first
// holds the lock through whatever descriptor it can open, or, where no lock
// can be held at all, no copy opens and each says why.
TEST_F(SingleInstanceTest, NoStateOfALockFileLetsASecondCopyOpen) {
    namespace fs = std::filesystem;
    // One way a lock file may be found. `make` gets the path where the lock is expected and
    // creates its parent folders as well, since nothing else has made them for the settings lock.
    struct State {
        const char* name;
        std::function<void(const fs::path&)> make;
        // Makes the probes refuse to open existing files for writing. Permissions alone would not
        // do that when the tests run as root.
        bool writeDenied = false;
        /// Why no copy can hold the lock; empty when the first copy opens.
        const char* cannot = "";
    };
    const auto holding = [](const fs::path& lock, const std::string& content) {
        fs::create_directories(lock.parent_path());
        std::ofstream(lock) << content;
    };
    // The notes in the files are misleading on purpose: 999999 and 1 are not the PID of the first
    // copy, so a guard that believed the text would name the wrong process.
    const State states[] = {
        {"stale", [&](const fs::path& lock) { holding(lock, "999999\nelsewhere\n"); }},
        {"read-only",
         [&](const fs::path& lock) {
             holding(lock, "");
             fs::permissions(lock, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                             fs::perm_options::replace);
         },
         true},
        {"other owner",
         [&](const fs::path& lock) {
             holding(lock, "1\nroot-run\n");
             // Giving a file away takes root. For other users the file stays their own, and the
             // denied writing set for this row stands in for the foreign owner.
             if (::geteuid() == 0) ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
         },
         true},
        {"link",
         [&](const fs::path& lock) {
             // The link's target is relative and so is looked up in the lock's own folder. Its
             // content, "kept", is compared at the end of the round to show that neither copy
             // wrote through the link.
             holding(lock.parent_path() / "elsewhere", "kept");
             fs::create_symlink("elsewhere", lock);
         },
         false, "it is a symbolic link, and Reelkit does not follow a link there"},
        {"folder", [&](const fs::path& lock) { fs::create_directories(lock); }, false,
         "it is a folder, not a file"},
        {"named pipe",
         [&](const fs::path& lock) {
             // Opening a pipe with nobody at its other end can block. A copy caught in that would
             // fail the ten-second wait below.
             fs::create_directories(lock.parent_path());
             ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
         },
         false, "it is a named pipe, not a file"},
    };
    const std::string uid = std::to_string(::getuid());
    int round = 0;
    for (const bool settingsLock : {false, true}) {
        for (const auto& state : states) {
            SCOPED_TRACE(std::string(state.name) + (settingsLock ? " settings lock" : " runtime lock"));
            // A folder of its own for each round keeps locks, sockets and settings of earlier
            // rounds out of this one.
            const auto folder = dir / ("round" + std::to_string(++round));
            const auto privateFolder = [&](const char* leaf) {
                fs::create_directories(folder / leaf);
                fs::permissions(folder / leaf, fs::perms::owner_all, fs::perm_options::replace);
                return QString::fromStdString((folder / leaf).string());
            };
            const QString runA = privateFolder("run-a");
            const QString runB = privateFolder("run-b");
            const QString config = QString::fromStdString((folder / "config").string());
            // The state is prepared at one of the two locks; the other is left for the application
            // to create, so a failure points to the lock under test.
            const fs::path lockFile = settingsLock ? folder / "config" / "Reelkit" / "Reelkit.ini.instance.lock"
                                                   : folder / "run-a" / ("reelkit-" + uid + ".lock");
            state.make(lockFile);
            // Set anew in each round, before start() reads it, and it holds for both copies.
            writeDenied = state.writeDenied;
            lock = name = QStringLiteral("-");

            auto& first = start({"serve", "-", "-"}, runA, config);
            QByteArray out;
            const bool firstOpens = std::string_view(state.cannot).empty();
            if (firstOpens) {
                ASSERT_TRUE(waitForLine(first, "ready", out)) << first.readAllStandardError().constData();
            } else {
                // A copy that cannot hold the lock must end by itself with a reason; running
                // unguarded would allow a second one beside it.
                ASSERT_TRUE(first.waitForFinished(10000));
                EXPECT_EQ(first.exitCode(), 1);
                const QByteArray err = first.readAllStandardError();
                EXPECT_TRUE(err.startsWith("Reelkit cannot start: ")) << err.constData();
                EXPECT_TRUE(err.contains(state.cannot)) << err.constData();
            }
            // The second copy shares the first's runtime folder when the
            // runtime lock is tried, and only its settings otherwise.
            const auto result = second("cancel", "ok", {}, settingsLock ? runB : runA, config);
            EXPECT_FALSE(result.out.contains("proceed")) << result.err.constData();
            // Three outcomes: where no lock can be held, the second copy fails for the same reason
            // as the first; at the settings lock it is turned away with 1; at the runtime lock it
            // activates the first copy and ends with 0.
            if (!firstOpens) {
                EXPECT_EQ(result.exitCode, 1);
                EXPECT_TRUE(result.err.contains(state.cannot)) << result.err.constData();
            } else if (settingsLock) {
                EXPECT_EQ(result.exitCode, 1);
                EXPECT_TRUE(result.err.startsWith("Reelkit is already running with the settings file "))
                    << result.err.constData();
                EXPECT_TRUE(result.err.contains(" (PID " + QByteArray::number(first.processId())))
                    << result.err.constData();
            } else {
                EXPECT_EQ(result.exitCode, 0);
                // The right PID is expected even where the file could not be written and still has
                // its old text, empty or "1", so it cannot have been read from there.
                EXPECT_EQ(result.err, QStringLiteral("Reelkit is already running (PID %1); activating it "
                                                     "instead of starting a duplicate.\n")
                                          .arg(first.processId())
                                          .toUtf8());
            }
            if (std::string_view(state.name) == "link")
                EXPECT_EQ(test::readText(lockFile.parent_path() / "elsewhere"), "kept");
            first.kill();
            first.waitForFinished(5000);
        }
    }
}

// A drive that keeps no locks (a network home without its lock service)
// leaves nothing wrong with the settings lock's file: the copy opens and
// says what it cannot guard, and a second copy on this computer still
// meets it at the runtime folder's lock. Any other failure to lock still
// keeps the copy from opening.
TEST_F(SingleInstanceTest, ASettingsDriveThatKeepsNoLocksStillOpensGuardedByTheRuntimeLock) {
    namespace fs = std::filesystem;
    // The first two errors say that locking is not available on that drive, and the copy opens
    // with a warning. The other two say that something else went wrong, and it must not open.
    const struct {
        int error;
        bool opens;
    } cases[] = {{ENOLCK, true}, {EOPNOTSUPP, true}, {EIO, false}, {EBADF, false}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        const auto folder = dir / ("round" + std::to_string(++round));
        fs::create_directories(folder / "run");
        fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);
        const QString run = QString::fromStdString((folder / "run").string());
        const QString config = QString::fromStdString((folder / "config").string());
        // The failure is confined to paths below the config folder. The runtime lock lies in "run"
        // beside it and is still locked for real, which is what the second copy depends on.
        environmentAdded = {{QStringLiteral("PROBE_LOCK_ERROR"), QString::number(c.error)},
                            {QStringLiteral("PROBE_LOCK_UNDER"), config}};
        lock = name = QStringLiteral("-");
        auto& first = start({"serve", "-", "-"}, run, config);
        QByteArray out;
        if (!c.opens) {
            ASSERT_TRUE(first.waitForFinished(10000));
            EXPECT_EQ(first.exitCode(), 1);
            const QByteArray err = first.readAllStandardError();
            EXPECT_TRUE(err.startsWith("Reelkit cannot start: the lock beside its settings file")) << err.constData();
            EXPECT_TRUE(err.contains(std::strerror(c.error))) << err.constData();
            // This copy has already ended, so there is nothing left to activate or kill.
            continue;
        }
        ASSERT_TRUE(waitForLine(first, "ready", out)) << first.readAllStandardError().constData();
        const QByteArray err = first.readAllStandardError();
        EXPECT_TRUE(err.startsWith("The drive that holds Reelkit's settings file, " + config.toUtf8() +
                                   "/Reelkit/Reelkit.ini, cannot lock files (" + std::strerror(c.error) + ")"))
            << err.constData();
        EXPECT_TRUE(err.contains("cannot be kept out")) << err.constData();
        // The second copy runs with the same failing drive. Its stderr must hold the activation
        // message and no warning about the drive, so it has to stop at the runtime lock before
        // trying the settings lock.
        const auto result = second("cancel", "ok", {}, run, config);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, QStringLiteral("Reelkit is already running (PID %1); activating it "
                                             "instead of starting a duplicate.\n")
                                  .arg(first.processId())
                                  .toUtf8());
        EXPECT_TRUE(waitForLine(first, "activated", out));
        first.kill();
        first.waitForFinished(5000);
    }
}

// The dead copy's lock file remains but nobody holds it any more. The next copy must take it
// without asking, as there is no process left to replace.
TEST_F(SingleInstanceTest, ALockLeftByADeadCopyIsTakenOver) {
    auto& first = start({"hang", lock, name});
    QByteArray out;
    ASSERT_TRUE(waitForLine(first, "ready", out));
    first.kill();
    first.waitForFinished(5000);
    const auto result = second("cancel", "ok");
    EXPECT_TRUE(result.out.contains("proceed")) << result.out.constData();
    EXPECT_FALSE(result.out.contains("asked"));
}

// The first two platforms run without a display, and an empty name tells nothing about one, so the
// answer must be no for it too.
TEST(SingleInstanceGuardTest, DialogsNeedAPlatformThatShowsThem) {
    for (const char* name : {"offscreen", "minimal", ""})
        EXPECT_FALSE(SingleInstanceGuard::dialogsCanBeShown(QString::fromLatin1(name))) << name;
    for (const char* name : {"xcb", "wayland"})
        EXPECT_TRUE(SingleInstanceGuard::dialogsCanBeShown(QString::fromLatin1(name))) << name;
}

// Whatever note an earlier holder left, longer or shorter, both locks end
// up naming this copy alone.
TEST(SingleInstanceGuardTest, TheHolderNoteReplacesWhateverWasThere) {
    // One byte fewer is offered to gethostname, so the zero at the end of the array survives even
    // if a long name is cut off there.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string note = std::to_string(::getpid()) + "\n" + host + "\n";
    // No file, an empty one, a shorter note, the same note, other text of equal length, and a
    // longer one. The last shows whether the file is cut to size: plain overwriting would leave
    // its tail after the new note.
    const std::optional<std::string> earlier[] = {
        std::nullopt,
        "",
        "7\nh\n",
        note,
        std::string(note.size(), 'x'),
        "123456789012345\nan-earlier-and-much-longer-host-name\nleft over\n"};
    for (const auto& before : earlier) {
        SCOPED_TRACE(before ? *before : "(no file)");
        test::TempDir dir;
        SingleInstanceGuard::Options options;
        options.lockPath = dir / "reelkit.lock";
        options.serverName = QString::fromStdString((dir / "socket").string());
        options.settingsFile = dir / "Reelkit.ini";
        const auto settingsLock = SingleInstanceGuard::settingsLockPath(options.settingsFile);
        if (before) {
            dir.write("reelkit.lock", *before);
            dir.write(settingsLock.filename(), *before);
        }
        SingleInstanceGuard guard(options);
        std::ostringstream err;
        // No value from run() means that this process may go on starting; a value would be its
        // exit code.
        ASSERT_EQ(guard.run(err), std::nullopt) << err.str();
        EXPECT_EQ(test::readText(options.lockPath), note);
        EXPECT_EQ(test::readText(settingsLock), note);
    }
}

TEST(SingleInstanceGuardTest, OnlyOurOwnProgramCountsAsOurs) {
    // The test program passes because the comparison is with the program now running, not with a
    // fixed name.
    EXPECT_TRUE(SingleInstanceGuard::isOurProcess(::getpid()));
    EXPECT_FALSE(SingleInstanceGuard::isOurProcess(1)); // init: another program
    // Zero and negative numbers are not single processes: kill() takes them as whole process
    // groups, so they must never pass as a copy that may be ended.
    EXPECT_FALSE(SingleInstanceGuard::isOurProcess(0));
    EXPECT_FALSE(SingleInstanceGuard::isOurProcess(-5));
}

} // namespace
} // namespace reelkit
