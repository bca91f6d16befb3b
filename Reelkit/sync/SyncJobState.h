#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>
#include <variant>

#include "sync/SyncProgress.h"

namespace reelkit {

/// Where one destination's run stands.
class SyncJobState {
public:
    struct Idle { friend bool operator==(const Idle&, const Idle&) = default; };
    struct Disabled { friend bool operator==(const Disabled&, const Disabled&) = default; };
    struct Preparing { friend bool operator==(const Preparing&, const Preparing&) = default; };
    struct CheckingSource { friend bool operator==(const CheckingSource&, const CheckingSource&) = default; };
    struct CheckingDestination {
        friend bool operator==(const CheckingDestination&, const CheckingDestination&) = default;
    };
    struct BuildingFileList { friend bool operator==(const BuildingFileList&, const BuildingFileList&) = default; };
    /// The current merged progress.
    struct Copying {
        SyncProgress progress;
        friend bool operator==(const Copying&, const Copying&) = default;
    };
    struct Verifying { friend bool operator==(const Verifying&, const Verifying&) = default; };
    /// The run's progress while the seal reads the copy back, once known.
    struct Sealing {
        std::optional<SyncProgress> progress;
        friend bool operator==(const Sealing&, const Sealing&) = default;
    };
    struct CancelRequested { friend bool operator==(const CancelRequested&, const CancelRequested&) = default; };
    struct Cancelling { friend bool operator==(const Cancelling&, const Cancelling&) = default; };
    /// The ASC MHL generation that documents what landed.
    struct SealFacts {
        std::int64_t generation = 0;
        std::int64_t files = 0;
        std::int64_t bytes = 0;
        /// The hash format's name: "xxh64".
        std::string format;
        friend bool operator==(const SealFacts&, const SealFacts&) = default;
    };
    struct Completed {
        SyncSummary summary;
        /// True only when the copy's bytes were compared with the card's:
        /// the inline copier's digests of what it read, rsync's checksum
        /// comparison (Verify: Full), or digests of the card itself. Any
        /// other copy is shown as copied, never as complete.
        bool verified = true;
        /// Present when a seal documents the copy. A seal alone documents
        /// what landed in the destination, not that it matches the card.
        std::optional<SealFacts> seal;
        /// Card files left out of the copy (relative to the card): the
        /// destination holds this card's earlier copy of each, which the
        /// card replaced since. The destination is then no whole copy.
        std::vector<std::string> conflicts;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    /// Copied, but `failedHashes` files failed their hash check, as recorded
    /// in the manifest file named `manifest`.
    struct CompletedWithFailures {
        SyncSummary summary;
        std::int64_t failedHashes = 0;
        std::string manifest;
        friend bool operator==(const CompletedWithFailures&, const CompletedWithFailures&) = default;
    };
    /// A note is present when a partly written file may be left behind.
    struct Cancelled {
        std::optional<std::string> note;
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    /// The application ended while this destination was being copied; the
    /// copy to `destination` (as typed) is incomplete. Shown after a restart
    /// until the slot runs again.
    struct Interrupted {
        std::string destination;
        /// The generation the run had sealed there before the application
        /// ended; what came after it (the last checks against the card) was
        /// not concluded.
        std::optional<std::int64_t> sealedGeneration;
        /// The seal had begun: whether or not its generation was told
        /// before the end, the history may hold it.
        bool sealing = false;
        friend bool operator==(const Interrupted&, const Interrupted&) = default;
    };
    /// `reason` is the whole user-facing explanation.
    struct Failed {
        std::string reason;
        std::optional<std::int32_t> exitCode;
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    using Value =
        std::variant<Idle, Disabled, Preparing, CheckingSource, CheckingDestination,
                     BuildingFileList, Copying, Verifying, Sealing, CancelRequested, Cancelling,
                     Completed, CompletedWithFailures, Cancelled, Failed, Interrupted>;

    /// How a copy that nothing checked ends, in the pill, the logs and the
    /// control status alike.
    static constexpr std::string_view notVerifiedText = "Copied \u00B7 not verified";
    /// How a sealed copy that nothing compared with the card ends.
    static constexpr std::string_view sealedNotComparedText = "Copied \u00B7 sealed, not compared with the card";

    /// The coarse phase that colours a state's pill.
    enum class Phase {
        resting,
        disabled,
        preparing,
        checking,
        working,
        completed,
        copied,
        failed,
        cancelled
    };

    SyncJobState() = default;
    template <class Case, class = std::enable_if_t<std::is_constructible_v<Value, Case>>>
    SyncJobState(Case value) : m_value(std::move(value)) {}

    const Value& value() const noexcept { return m_value; }
    template <class Case>
    bool is() const noexcept { return std::holds_alternative<Case>(m_value); }
    template <class Case>
    const Case* get() const noexcept { return std::get_if<Case>(&m_value); }

    /// The status pill's text: "Idle", "Checking source…", "Sealing (ASC MHL)…
    /// 80% 2.9 GB of 3.6 GB · A001.mov", "Completed · 2 files",
    /// "Completed · 12 files · compared with the card, sealed in xxh64
    /// (generation 1)", "Copied · sealed, not compared with the card",
    /// "Copied · not verified", ...
    std::string pillText() const;
    Phase phase() const noexcept;

    friend bool operator==(const SyncJobState&, const SyncJobState&) = default;

private:
    Value m_value;
};

} // namespace reelkit
