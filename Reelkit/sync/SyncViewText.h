#pragma once

#include <QColor>
#include <QString>
#include <string_view>
#include <vector>

#include "design/DSStatePill.h"
#include "sync/SyncJobState.h"
#include "sync/SyncSettings.h"

namespace reelkit {

/// What the sync page derives from a slot's destination states and the
/// settings: the slot pill, the run button's title, the status colours and
/// the options' hover help. Pure functions of their arguments; main thread
/// (the colours are design tokens).
namespace SyncViewText {

struct Pill {
    QString text;
    DSStatePill::State state = DSStatePill::State::idle;
    friend bool operator==(const Pill&, const Pill&) = default;
};

/// The slot's pill: a cancel in progress first, then running, then the
/// worst ending (failed, hash failures, cancelled), then completed; "Idle"
/// for a slot without states or with resting ones only.
Pill slotPill(const std::vector<SyncJobState>& states);

/// Some destination is preparing, checking, building its file list,
/// copying or verifying: a cancel can still reach it. Sealing and an
/// ongoing cancel do not count.
bool isActive(const std::vector<SyncJobState>& states);

/// "Run Sync n" while the slot is not busy, else "Cancelling…" once a
/// cancel is under way, else "Syncing…".
QString runTitle(int slot, bool busy, const std::vector<SyncJobState>& states);

/// A destination row's status line: the state's pill text, except that an
/// interrupted copy leaves out the path the row's field already shows, so
/// that a narrow page never shortens what to do about it.
QString rowStatus(const SyncJobState& state);

/// What a screen reader is told when a run of slot `slot` ends: the slot's
/// pill, then each destination that took part with its status line
/// ("Sync 1: Failed. Destination 2: Failed — Cannot create files at
/// destination."). Resting and disabled destinations are left out.
QString runEndAnnouncement(int slot, const std::vector<SyncJobState>& states);

/// The dot of a destination's status line, by the state's phase.
QColor statusColor(const SyncJobState& state);

/// The hover help of the verification tier row, for the stored flags.
QString tierHelp(const SyncSettings& settings);

/// The hover help of "Hold auto-sync while media apps busy", with the
/// threshold's whole part and the settings file that holds the app list.
QString ioHoldHelp(double thresholdMBps, const QString& settingsFile);

/// The menu text of each tier, in picker order.
QString tierName(SyncVerification tier);

} // namespace SyncViewText
} // namespace reelkit
