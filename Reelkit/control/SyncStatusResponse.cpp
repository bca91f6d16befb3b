#include "control/SyncStatusResponse.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/UTF8Text.h"
#include "sync/SyncSlotRun.h"

namespace reelkit {
namespace {

using Int = std::int64_t;
constexpr Int intMax = std::numeric_limits<Int>::max();
constexpr Int intMin = std::numeric_limits<Int>::min();
// Wide enough for a 64-bit count times 100.
__extension__ typedef __int128 Wide;

Int saturatingAdd(Int a, Int b) noexcept {
    Int sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? intMax : intMin;
    return sum;
}

/// The sum of the values present; absent when none is.
template <class T> std::optional<Int> sum(const std::vector<std::optional<T>>& values) {
    std::optional<Int> total;
    for (const auto& value : values)
        if (value) total = saturatingAdd(total.value_or(0), static_cast<Int>(*value));
    return total;
}

/// Bytes in all, from the bytes done and the percentage done: done / (percent
/// / 100), rounded half away from zero, and never less than done. Computed
/// in integers, so that 500 bytes at 40 % are exactly 1250.
std::optional<Int> estimatedBytesTotal(const SyncProgress& progress) {
    if (!progress.bytesTransferred || !progress.percent || *progress.percent <= 0)
        return std::nullopt;
    const Int done = *progress.bytesTransferred;
    const Wide percent = std::min(*progress.percent, 100);
    const Wide scaled = static_cast<Wide>(done) * 100;
    Wide quotient = scaled / percent;
    const Wide remainder = scaled % percent;
    if (2 * (remainder < 0 ? -remainder : remainder) >= percent) quotient += scaled < 0 ? -1 : 1;
    const Wide clamped = std::clamp<Wide>(quotient, intMin, intMax);
    return std::max(static_cast<Int>(clamped), done);
}

/// The last component of a path as a file URL gives it; a trailing "/" does
/// not count. Absent for a path of blanks and tabs.
std::optional<std::string> lastPathComponentOrNil(std::string_view path) {
    std::string_view trimmed = trimSpacesAndTabs(path);
    if (trimmed.empty()) return std::nullopt;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    if (trimmed == "/") return std::string("/");
    const std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

bool isIdle(const SyncJobState& state) {
    return state.is<SyncJobState::Idle>();
}

/// How far a progress is: by the bytes of the destination's whole run when
/// it tells them, else by its percentage.
double fraction(const SyncProgress& progress) {
    if (progress.bytesTotal && *progress.bytesTotal > 0 && progress.bytesTransferred)
        return std::clamp(static_cast<double>(*progress.bytesTransferred) / static_cast<double>(*progress.bytesTotal),
                          0.0, 1.0);
    const auto& percent = progress.percent;
    return percent && *percent > 0 ? std::min(*percent / 100.0, 1.0) : 0.0;
}

/// The progress a state carries: a copy's, or a seal's reading the copy back.
const SyncProgress* progressOf(const SyncJobState& state) {
    if (const auto* copying = state.get<SyncJobState::Copying>()) return &copying->progress;
    if (const auto* sealing = state.get<SyncJobState::Sealing>(); sealing && sealing->progress)
        return &*sealing->progress;
    return nullptr;
}

/// One state's share of the mean progress.
double contribution(const SyncJobState& state) {
    if (const auto* progress = progressOf(state)) return fraction(*progress);
    if (state.is<SyncJobState::Completed>() || state.is<SyncJobState::CompletedWithFailures>() ||
        state.is<SyncJobState::Verifying>() || state.is<SyncJobState::Sealing>())
        return 1.0;
    return 0.0;
}

template <class T>
void putOptional(nlohmann::ordered_json& json, const char* key, const std::optional<T>& value) {
    if (value) json[key] = *value;
}

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

/// Why a destination must not be trusted; nothing when it may.
std::optional<std::string> errorOf(const SyncJobState& state) {
    if (const auto* failed = state.get<SyncJobState::Failed>()) return failed->reason;
    if (const auto* damaged = state.get<SyncJobState::CompletedWithFailures>())
        return SyncSlotRun::hashFailureReason(damaged->failedHashes, damaged->manifest);
    // A copy the application ended half-way is as unusable as a failed one.
    if (state.is<SyncJobState::Interrupted>()) return state.pillText();
    return std::nullopt;
}

} // namespace

std::string_view stateName(const SyncJobState& state) noexcept {
    return std::visit(
        Overloaded{
            [](const SyncJobState::Idle&) { return "idle"; },
            [](const SyncJobState::Disabled&) { return "disabled"; },
            [](const SyncJobState::Preparing&) { return "preparing"; },
            [](const SyncJobState::CheckingSource&) { return "checkingSource"; },
            [](const SyncJobState::CheckingDestination&) { return "checkingDestination"; },
            [](const SyncJobState::BuildingFileList&) { return "buildingFileList"; },
            [](const SyncJobState::Copying&) { return "copying"; },
            [](const SyncJobState::Verifying&) { return "verifying"; },
            [](const SyncJobState::Sealing&) { return "sealing"; },
            [](const SyncJobState::CancelRequested&) { return "cancelRequested"; },
            [](const SyncJobState::Cancelling&) { return "cancelling"; },
            // A destination that left out a card file it holds an earlier
            // copy of is no whole copy of the card either.
            [](const SyncJobState::Completed& c) {
                return c.verified && c.conflicts.empty() ? "completed" : "copiedNotVerified";
            },
            [](const SyncJobState::CompletedWithFailures&) { return "completedWithFailures"; },
            [](const SyncJobState::Cancelled&) { return "cancelled"; },
            [](const SyncJobState::Failed&) { return "failed"; },
            [](const SyncJobState::Interrupted&) { return "interrupted"; },
        },
        state.value());
}

nlohmann::ordered_json SyncDestinationStatus::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["slot"] = slot;
    json["destination"] = destination;
    json["path"] = path;
    json["state"] = state;
    json["message"] = message;
    putOptional(json, "failedHashes", failedHashes);
    return json;
}

std::string_view toString(SyncState::Phase phase) noexcept {
    switch (phase) {
    case SyncState::Phase::idle:
        return "idle";
    case SyncState::Phase::ready:
        return "ready";
    case SyncState::Phase::syncing:
        return "syncing";
    case SyncState::Phase::paused:
        return "paused";
    case SyncState::Phase::verifying:
        return "verifying";
    case SyncState::Phase::copiedNotVerified:
        return "copiedNotVerified";
    case SyncState::Phase::complete:
        return "complete";
    case SyncState::Phase::error:
        return "error";
    }
    return "idle";
}

nlohmann::ordered_json SyncState::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["state"] = std::string(toString(state));
    json["progress"] = progress;
    putOptional(json, "sourceName", sourceName);
    putOptional(json, "destinationName", destinationName);
    putOptional(json, "currentFile", currentFile);
    putOptional(json, "filesCompleted", filesCompleted);
    putOptional(json, "filesTotal", filesTotal);
    putOptional(json, "bytesCompleted", bytesCompleted);
    putOptional(json, "bytesTotal", bytesTotal);
    putOptional(json, "lastError", lastError);
    if (!warnings.empty()) json["warnings"] = warnings;
    if (!destinations.empty()) {
        auto& list = json["destinations"] = nlohmann::ordered_json::array();
        for (const auto& destination : destinations) list.push_back(destination.toJson());
    }
    return json;
}

SyncStatusProjection SyncStatusProjection::of(const std::vector<SyncJobState>& states) {
    std::vector<const SyncProgress*> progresses;
    for (const auto& state : states)
        if (const auto* progress = progressOf(state)) progresses.push_back(progress);

    // Of equal capture times the earlier one in slot and destination order stays.
    const SyncProgress* latest = nullptr;
    for (const SyncProgress* progress : progresses)
        if (!latest || progress->capturedAt > latest->capturedAt) latest = progress;

    SyncStatusProjection projection;
    const bool anyPercent =
        std::any_of(progresses.begin(), progresses.end(),
                    [](const SyncProgress* p) { return p->percent.has_value() || p->bytesTotal.has_value(); });
    if (anyPercent) {
        double total = 0;
        int counted = 0;
        for (const auto& state : states) {
            if (isIdle(state)) continue;
            total += contribution(state);
            ++counted;
        }
        const double mean = counted > 0 ? total / counted : 0.0;
        projection.progress = std::clamp(mean, 0.0, 1.0);
    }

    std::vector<const SyncSummary*> summaries;
    for (const auto& state : states)
        if (const auto* completed = state.get<SyncJobState::Completed>())
            summaries.push_back(&completed->summary);
    const auto summed = [&summaries](auto member) {
        std::vector<std::optional<Int>> values;
        for (const SyncSummary* summary : summaries) {
            const auto& value = summary->*member;
            values.push_back(value ? std::optional<Int>(*value) : std::nullopt);
        }
        return sum(values);
    };

    if (latest) projection.currentFile = latest->currentFile;

    if (latest && latest->filesTransferred) {
        projection.filesCompleted = *latest->filesTransferred;
    } else if (latest && latest->filesRemaining && latest->filesTotal) {
        const Int total = *latest->filesTotal;
        const Int done = std::min<Int>(total - *latest->filesRemaining, total);
        projection.filesCompleted = std::max<Int>(0, done);
    } else {
        // A completed destination counts the files it holds, also those an
        // earlier run copied.
        std::vector<std::optional<Int>> files;
        for (const SyncSummary* summary : summaries) {
            const auto& count = summary->filesDelivered ? summary->filesDelivered : summary->filesTransferred;
            files.push_back(count ? std::optional<Int>(*count) : std::nullopt);
        }
        projection.filesCompleted = sum(files);
    }

    if (latest && latest->filesTotal)
        projection.filesTotal = *latest->filesTotal;
    else
        projection.filesTotal = summed(&SyncSummary::filesConsidered);

    if (latest && latest->bytesTransferred)
        projection.bytesCompleted = *latest->bytesTransferred;
    else
        projection.bytesCompleted = summed(&SyncSummary::bytesTransferred);

    if (latest) projection.bytesTotal = latest->bytesTotal ? latest->bytesTotal : estimatedBytesTotal(*latest);
    return projection;
}

SyncStatusResponse SyncStatusResponse::compute(const Inputs& inputs, std::string timestamp) {
    std::vector<SyncJobState> states;
    for (const auto& slot : inputs.slotStates)
        states.insert(states.end(), slot.begin(), slot.end());

    const std::string* firstDestination = nullptr;
    for (const auto& destination : inputs.sync1Destinations) {
        if (!trimSpacesAndTabs(destination).empty()) {
            firstDestination = &destination;
            break;
        }
    }

    const auto any = [&states](auto predicate) {
        return std::any_of(states.begin(), states.end(), predicate);
    };
    SyncState sync;
    if (std::any_of(inputs.busy.begin(), inputs.busy.end(), [](bool busy) { return busy; }))
        sync.state = SyncState::Phase::syncing;
    else if (any([](const SyncJobState& s) { return errorOf(s).has_value(); }))
        sync.state = SyncState::Phase::error;
    // The weakest of the destinations that ran: complete only when every one
    // of them is complete and compared with the card; a copy nothing
    // compared makes the whole "copied, not verified", a cancelled one
    // takes "complete" away.
    else if (any([](const SyncJobState& s) { return s.is<SyncJobState::Completed>(); }) &&
             !any([](const SyncJobState& s) { return s.is<SyncJobState::Cancelled>(); }))
        sync.state = any([](const SyncJobState& s) {
                         const auto* completed = s.get<SyncJobState::Completed>();
                         return completed && (!completed->verified || !completed->conflicts.empty());
                     })
                         ? SyncState::Phase::copiedNotVerified
                         : SyncState::Phase::complete;
    else if (!trimSpacesAndTabs(inputs.sync1Source).empty() && firstDestination)
        sync.state = SyncState::Phase::ready;
    else
        sync.state = SyncState::Phase::idle;

    int active = 0;
    int completed = 0;
    for (const auto& state : states) {
        if (isIdle(state)) continue;
        ++active;
        if (state.is<SyncJobState::Completed>()) ++completed;
    }
    const double fallback = active > 0 ? static_cast<double>(completed) / active : 0.0;

    const auto projection = SyncStatusProjection::of(states);
    sync.progress = projection.progress.value_or(fallback);
    for (const auto& state : states)
        if (auto error = errorOf(state)) sync.lastError = std::move(error);
    sync.warnings = inputs.warnings;
    for (std::size_t slot = 0; slot < inputs.slotStates.size(); ++slot) {
        const auto& slotStates = inputs.slotStates[slot];
        const auto& paths = inputs.destinationPaths[slot];
        for (std::size_t row = 0; row < slotStates.size(); ++row) {
            const auto& state = slotStates[row];
            SyncDestinationStatus destination;
            destination.slot = static_cast<int>(slot + 1);
            destination.destination = static_cast<int>(row + 1);
            if (row < paths.size()) destination.path = paths[row];
            destination.state = std::string(stateName(state));
            const auto* cancelled = state.get<SyncJobState::Cancelled>();
            destination.message = errorOf(state).value_or(cancelled && cancelled->note ? *cancelled->note
                                                                                        : state.pillText());
            if (const auto* damaged = state.get<SyncJobState::CompletedWithFailures>())
                destination.failedHashes = damaged->failedHashes;
            sync.destinations.push_back(std::move(destination));
        }
    }
    sync.sourceName = lastPathComponentOrNil(inputs.sync1Source);
    if (firstDestination) sync.destinationName = lastPathComponentOrNil(*firstDestination);
    sync.currentFile = projection.currentFile;
    sync.filesCompleted = projection.filesCompleted;
    sync.filesTotal = projection.filesTotal;
    sync.bytesCompleted = projection.bytesCompleted;
    sync.bytesTotal = projection.bytesTotal;

    SyncStatusResponse response;
    response.timestamp = std::move(timestamp);
    response.sync = std::move(sync);
    return response;
}

SyncStatusResponse SyncStatusResponse::unwired(std::string timestamp) {
    SyncStatusResponse response;
    response.ok = false;
    response.timestamp = std::move(timestamp);
    response.sync.filesCompleted = 0;
    response.sync.filesTotal = 0;
    response.sync.bytesCompleted = 0;
    response.sync.bytesTotal = 0;
    return response;
}

nlohmann::ordered_json SyncStatusResponse::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["ok"] = ok;
    json["app"] = app;
    json["server"] = server;
    json["version"] = version;
    json["timestamp"] = timestamp;
    json["page"] = page;
    json["sync"] = sync.toJson();
    return json;
}

} // namespace reelkit
