#include "platform/ThreadPlacement.h"

#include <pthread.h>
#include <sched.h>

namespace reelkit {

void keepOffCallersProcessor(std::jthread& thread) noexcept {
    if (!thread.joinable()) return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0) return;
    const int current = sched_getcpu();
    if (current < 0 || current >= CPU_SETSIZE || !CPU_ISSET(current, &allowed)) return;
    CPU_CLR(current, &allowed);
    if (CPU_COUNT(&allowed) == 0) return;
    // Refused (a cpuset that changed meanwhile): the thread runs where the
    // kernel puts it, as without this.
    (void)pthread_setaffinity_np(thread.native_handle(), sizeof allowed, &allowed);
}

} // namespace reelkit
