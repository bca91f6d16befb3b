#pragma once

#include <functional>

class QObject;

namespace reelkit {

/// Work that start-up begins but the first frame does not need (device and
/// program probes, folder listings, volume scans) waits here while the
/// application brings its window up, so that on a machine with few cores
/// nothing competes with the window for a processor.
///
/// Nothing is held back unless hold() was called: models made without a
/// window (tests, self-checks, tools) start their work at once. Main thread
/// only.
namespace AfterFirstFrame {

/// From now on, work handed to run() waits for release().
void hold();

/// Lets the held work go: each piece is posted to its context's event
/// queue, in the order it was handed over. Work handed over afterwards
/// runs at once. Harmless to call more than once.
void release();

/// Whether work handed over now would wait.
bool held() noexcept;

/// Runs `work` now, or, while held, once released; held work whose
/// `context` is gone by then is dropped.
void run(QObject* context, std::function<void()> work);

} // namespace AfterFirstFrame

} // namespace reelkit
