#include "runtime/base/worker_cores.h"

#include <cstdlib>
#include <string>
#include <thread>

namespace rk::base {

unsigned WorkerCores() {
    static const unsigned cores = [] {
        if (const char* sz = std::getenv("REELKNIT_THREADS")) {
            char* end = nullptr;
            const long n = std::strtol(sz, &end, 10);
            if (end != sz && *end == '\0' && n >= 1 && n <= 64) return static_cast<unsigned>(n);
        }
        const unsigned n = std::thread::hardware_concurrency();
        return n > 0 ? n : 1u;
    }();
    return cores;
}

}  // namespace rk::base
