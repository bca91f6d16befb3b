#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

#include <QObject>

class QSocketNotifier;

namespace reelkit {

/// Keeps one copy of Reelkit per user. The first copy holds a lock file and,
/// once it has finished launching, answers on a local socket. A second copy
/// that gets an answer asks the first to come forward and ends; one that
/// gets none (the first is stuck, say on a sleeping drive) offers to
/// replace it. Copies that do not share a runtime folder (two logins of one
/// home on two machines, a remote session) still meet at a second lock
/// beside the settings file: the later one says so and ends non-zero,
/// because two copies on one settings file would each erase the other's
/// changes.
///
/// Both locks are the system's locks on an open file (flock): the system
/// lets go of them however a copy ends, so none is ever stale, and a file
/// opened only for reading locks as well, so a lock file this user may not
/// write (left by a run as another account) still keeps a second copy out.
/// A link at a lock's name is never followed. Where no lock can be held,
/// the copy does not start, says why, and ends non-zero; but where the
/// settings file's drive keeps no locks at all, or its folder can be
/// neither written nor made (then nothing is saved to it), the copy starts
/// guarded by the runtime folder's lock alone. Main thread only.
class SingleInstanceGuard : public QObject {
    Q_OBJECT

public:
    enum class ReplaceAnswer { replace, cancel, couldNotAsk };

    struct Options {
        /// Lock file and local socket, both full paths; by default in the
        /// user's private runtime folder, where no other account can plant
        /// either.
        std::filesystem::path lockPath;
        QString serverName;
        /// The only account whose answers count; an answer from a socket of
        /// any other is ignored, and no other may ask this copy to come forward.
        uid_t trustedUid = ::getuid();
        /// Asks the user whether to quit the stuck copy (header, message).
        std::function<ReplaceAnswer(const QString&, const QString&)> askToReplace;
        /// Starts this program anew once `pid` has ended; true when started.
        std::function<bool(pid_t)> relaunchAfter;
        /// How long a running copy has to answer, and how long a copy that
        /// connects to this one has to ask before it is let go.
        std::chrono::milliseconds answerTimeout{2000};
        /// How long a stuck copy has to end after the terminate request.
        std::chrono::milliseconds terminateGrace{3000};
        /// The settings file; a lock beside it (its name + ".instance.lock")
        /// is held for as long as this copy runs. Empty: no such lock.
        std::filesystem::path settingsFile;
        /// Opens a lock file as open(2) does; tests put a file system that
        /// refuses writing in its place.
        std::function<int(const char* path, int flags, mode_t mode)> openFile;
        /// Locks the lock file at `path`, open at `fd`, as flock(2) does;
        /// tests put a drive that keeps no locks in its place.
        std::function<int(const char* path, int fd, int operation)> lockOpenFile;
        /// Tells the user why this copy does not open (header, message), for
        /// someone who does not see standard error; may be empty.
        std::function<void(const QString&, const QString&)> tell;
    };

    /// The per-user defaults for the application: the lock and the socket
    /// in XDG_RUNTIME_DIR (Qt's private runtime folder when it is unset),
    /// and the user's settings file.
    static Options defaultOptions();
    /// The lock held beside `settingsFile`.
    static std::filesystem::path settingsLockPath(const std::filesystem::path& settingsFile);

    /// Whether the Qt platform `platformName` can show a dialog to someone;
    /// "offscreen" and "minimal" cannot, and a question asked there would
    /// wait forever.
    static bool dialogsCanBeShown(const QString& platformName);

    explicit SingleInstanceGuard(Options options, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    /// Runs the guard and writes its lines to `err`. Nothing when start-up
    /// goes on (this copy then holds the lock); otherwise the status this
    /// process ends with.
    std::optional<int> run(std::ostream& err);

    /// What this run says for as long as it lasts when the settings file's
    /// drive keeps no locks, so that a copy elsewhere on the same settings
    /// cannot be kept out (run() also writes it); nothing otherwise.
    const std::optional<std::string>& settingsLockNote() const noexcept { return m_settingsLockNote; }

    /// Starts answering other copies: call once launching has finished.
    /// False when no socket can be made at the server name (one too long
    /// for a socket address, say); this copy then runs unanswering.
    bool startAnswering();

    /// Whether `pid` is a process of this user running this same program;
    /// only such a process may be signalled.
    static bool isOurProcess(pid_t pid);

Q_SIGNALS:
    /// Another copy asked this one to come forward.
    void activationRequested();

private:
    std::optional<int> guardRuntimeFolder(std::ostream& err);
    std::optional<int> holdSettingsLock(std::ostream& err);
    /// The pid of the copy that answered, or nothing when none did.
    std::optional<pid_t> otherCopyAnswers();
    void acceptPeers();
    bool endStuckCopy(pid_t pid);
    std::optional<int> refuse(std::ostream& err, const std::string& sentence, const QString& header);

    Options m_options;
    /// The listening socket while answering, and the file it is bound to,
    /// removed at the end only while it is still this copy's.
    int m_listener = -1;
    std::unique_ptr<QSocketNotifier> m_listenerNotifier;
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
    /// Both locked for the life of the process.
    int m_runtimeLock = -1;
    int m_settingsLock = -1;
    std::optional<std::string> m_settingsLockNote;
};

} // namespace reelkit
