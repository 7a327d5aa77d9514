// The worker count follows sched_getaffinity, not the machine's CPU count:
// a process pinned to two CPUs gains nothing from eight threads.
#include "base/workers.hpp"

#include <sched.h>

namespace brackwin {

unsigned available_parallelism() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

}  // namespace brackwin
