/*
 * Settles the core count on the first call and keeps it, so later changes to the environment or
 * affinity go unseen. REELKNIT_THREADS comes first, then the affinity mask, then the hardware
 * count.
 */
#include "runtime/base/worker_cores.h"

#include <sched.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace rk::base {
namespace {

unsigned AllowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1u;
}

}  // namespace

unsigned WorkerCores() {
    static const unsigned cores = [] {
        if (const char* sz = std::getenv("REELKNIT_THREADS")) {
            char* end = nullptr;
            const long n = std::strtol(sz, &end, 10);
            // "8" is taken; "8x", "0", "65" and an empty value fall through to AllowedCores.
            if (end != sz && *end == '\0' && n >= 1 && n <= 64) return static_cast<unsigned>(n);
        }
        return AllowedCores();
    }();
    return cores;
}

}  // namespace rk::base
