#pragma once

#include <memory>

#include "watch/WatchScheduler.h"

namespace reelkit {

/// The application's watch scheduler: timers and posted jobs on the event
/// loop of the calling thread (the main thread), background jobs on Qt's
/// global thread pool. Jobs posted after the scheduler is gone are dropped.
/// Create on the thread that owns the engines.
std::shared_ptr<WatchScheduler> makeQtWatchScheduler();

} // namespace reelkit
