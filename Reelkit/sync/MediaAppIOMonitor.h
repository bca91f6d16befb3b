#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelkit {

/// Watches how hard the user's media applications work the disks, so that
/// automatic syncs can wait for them: every 5 seconds it adds up the disk
/// bytes read and written by the matching processes, and turns busy after
/// two samples at or above the threshold, clear again after six below.
/// Used from one thread (the owner's), like its scheduler.
class MediaAppIOMonitor {
public:
    static constexpr double sampleInterval = 5.0;

    struct State {
        enum class Kind { clear, busy };
        Kind kind = Kind::clear;
        /// busy: the busiest application and the rate, in MB/s of 1,048,576
        /// bytes, rounded to one decimal.
        std::string app;
        double mbps = 0;

        static State clear() { return {}; }
        static State busy(std::string app, double mbps) { return {Kind::busy, std::move(app), mbps}; }
        friend bool operator==(const State&, const State&) = default;
    };

    struct DiskIOSample {
        std::int32_t pid = 0;
        std::string appName;
        /// Bytes read from and written to disk since the process started.
        std::uint64_t totalBytes = 0;
        friend bool operator==(const DiskIOSample&, const DiskIOSample&) = default;
    };

    /// One running process as the system lists it.
    struct RunningProcess {
        std::int32_t pid = 0;
        /// The program's name: the last component of its first argument,
        /// else the kernel's (shortened) name.
        std::string name;
        /// The arguments joined with spaces.
        std::string commandLine;
    };

    /// Where processes and their disk counters come from. Tests substitute samples.
    class ProcessSource {
    public:
        virtual ~ProcessSource() = default;
        virtual std::vector<RunningProcess> runningProcesses() = 0;
        /// Disk bytes read plus written; nothing when they cannot be read.
        virtual std::optional<std::uint64_t> diskBytes(std::int32_t pid) = 0;
    };

    /// This system's /proc.
    class ProcSource final : public ProcessSource {
    public:
        explicit ProcSource(std::filesystem::path proc = "/proc") : m_proc(std::move(proc)) {}
        std::vector<RunningProcess> runningProcesses() override;
        std::optional<std::uint64_t> diskBytes(std::int32_t pid) override;

    private:
        std::filesystem::path m_proc;
    };

    /// Runs a callback once after a delay on the owner's thread (a timer of
    /// its event loop). Tests run it by hand.
    class Scheduler {
    public:
        virtual ~Scheduler() = default;
        virtual void schedule(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    };

    /// Neither may be null; both must outlive the monitor's scheduled rounds.
    MediaAppIOMonitor(std::shared_ptr<ProcessSource> source, std::shared_ptr<Scheduler> scheduler);
    ~MediaAppIOMonitor();
    MediaAppIOMonitor(const MediaAppIOMonitor&) = delete;
    MediaAppIOMonitor& operator=(const MediaAppIOMonitor&) = delete;

    /// Names or parts of names of the applications to watch; the next
    /// sample uses them.
    std::vector<std::string> apps;
    double thresholdMBps = 20.0;
    /// Called when the state goes from busy to clear (not when sampling ends).
    std::function<void()> onBecameClear;
    /// Called after every change of the state.
    std::function<void()> onStateChanged;
    /// Whether sampling is wanted at all.
    std::function<bool()> demand = [] { return false; };

    const State& state() const noexcept { return m_state; }
    bool isSampling() const noexcept { return m_sampling; }

    /// Starts sampling when it is wanted and not running; never stops it.
    void reevaluate();

    /// One round of samples, `interval` seconds after the previous one.
    void ingest(const std::vector<DiskIOSample>& samples, double interval);

    /// Whether a process is watched: its name or command line contains one
    /// of the lower-cased `terms`, ignoring case; a term naming an
    /// application by its shown name also finds that application's program
    /// here ("davinci resolve" finds "resolve").
    static bool matchesApp(std::string_view name, std::string_view commandLine,
                           const std::vector<std::string>& terms);

    /// One sample of the watched processes now.
    std::vector<DiskIOSample> liveSamples();

private:
    void scheduleRound();
    void round();
    void windDown();
    void setState(State state);

    std::shared_ptr<ProcessSource> m_source;
    std::shared_ptr<Scheduler> m_scheduler;
    /// Expires with the monitor, so that a round scheduled before does nothing.
    std::shared_ptr<MediaAppIOMonitor*> m_self;
    bool m_sampling = false;
    State m_state;
    std::map<std::int32_t, std::uint64_t> m_previousTotals;
    int m_overCount = 0;
    int m_underCount = 0;
};

} // namespace reelkit
