/*
 * Takes a usable environment setting first, else the affinity mask's count, else the hardware's,
 * and never gives less than 1.
 */
#include "runtime/base/worker_cores.h"

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

namespace rk::base {
namespace {

unsigned AllowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails when the kernel's mask is larger than cpu_set_t; the hardware's count then stands in.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1u;
}

// REELKNIT_THREADS as a number from 1 to 64; 0 when unset or not one.
unsigned ThreadsSetting() {
    const char* sz = std::getenv("REELKNIT_THREADS");
    if (!sz || !*sz) return 0;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(sz, &end, 10);
    // Trailing text spoils the whole value: "8x" stops at the x and gives 0.
    return end != sz && *end == '\0' && errno == 0 && n >= 1 && n <= 64 ? static_cast<unsigned>(n) : 0;
}

}  // namespace

unsigned WorkerCores() {
    // Fixed by the first call; later changes to the environment or affinity leave it alone.
    static const unsigned cores = [] {
        const unsigned n = ThreadsSetting();
        return n ? n : AllowedCores();
    }();
    return cores;
}

std::string ThreadsSettingWarning() {
    const char* sz = std::getenv("REELKNIT_THREADS");
    // ThreadsSetting gives 0 for unset too, so that is ruled out first.
    if (!sz || !*sz || ThreadsSetting() != 0) return {};
    const unsigned cores = AllowedCores();
    return "REELKNIT_THREADS='" + std::string(sz) + "' is not a number from 1 to 64; it is ignored and " + std::to_string(cores) +
           (cores == 1 ? " core is" : " cores are") + " counted on";
}

}  // namespace rk::base
