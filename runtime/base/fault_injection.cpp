#include "runtime/base/fault_injection.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <new>

namespace rk::base {
namespace {

std::array<std::atomic<int>, static_cast<std::size_t>(FaultSite::kCount)> g_faults{};

}  // namespace

void InjectFaults(FaultSite site, int count) { g_faults[static_cast<std::size_t>(site)].store(count > 0 ? count : 0); }

void FaultPoint(FaultSite site) {
    std::atomic<int>& due = g_faults[static_cast<std::size_t>(site)];
    int n = due.load(std::memory_order_relaxed);
    while (n > 0)
        if (due.compare_exchange_weak(n, n - 1)) throw std::bad_alloc();
}

}  // namespace rk::base
