#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace vistrel {

namespace {
// As far below normal as the "below normal" class of other systems.
constexpr int kBelowNormalNice = 5;
}  // namespace

void LowerCurrentThreadPriority() {
    // On Linux the nice value belongs to the thread, named by its id.
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (current < kBelowNormalNice) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBelowNormalNice);
    }
}

}  // namespace vistrel
