/*
 * Makes named points in the program fail a set number of times, or stop the process once. Counts
 * and stop flags sit in atomics indexed by FaultSite, filled from the environment or, for counts,
 * by InjectFaults; passing a site through FaultDue uses them up.
 */
#include "runtime/base/fault_injection.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <signal.h>
#include <string_view>

namespace rk::base {
namespace {

// A name's position is its FaultSite value, so the order must follow the enum.
constexpr std::array<std::string_view, static_cast<std::size_t>(FaultSite::kCount)> kNames = {
    "thread-launch", "chunk-worker", "stream-encoding", "decode-run", "block-writer", "file-parse",
    "stop-before-rename", "stop-after-rename"};

std::array<std::atomic<int>, static_cast<std::size_t>(FaultSite::kCount)> g_faults{};
std::array<std::atomic<bool>, static_cast<std::size_t>(FaultSite::kCount)> g_stops{};

// RK_INJECT_FAULTS arms the sites once, before the first one is passed;
// what does not parse is ignored.
void ArmFromEnvironment() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* value = std::getenv("RK_INJECT_FAULTS");
        if (!value) return;
        std::string_view rest(value);
        // For example, "thread-launch=2,stop-before-rename=stop" sets g_faults[0] to 2 and
        // g_stops[6] to true.
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view item = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            const std::size_t equals = item.find('=');
            if (equals == std::string_view::npos) continue;
            const std::string_view what = item.substr(equals + 1);
            int count = 0;
            for (char c : what) {
                // The limit is checked before the multiplication, so count ends at 1000009 at most
                // and cannot overflow an int.
                if (c < '0' || c > '9' || count > 100000) break;
                count = count * 10 + (c - '0');
            }
            for (std::size_t i = 0; i < kNames.size(); ++i) {
                if (item.substr(0, equals) != kNames[i]) continue;
                if (what == "stop")
                    g_stops[i].store(true);
                else
                    g_faults[i].store(count);
            }
        }
    });
}

}  // namespace

void InjectFaults(FaultSite site, int count) {
    // Arming first keeps the environment from overwriting this count later.
    ArmFromEnvironment();
    g_faults[static_cast<std::size_t>(site)].store(count > 0 ? count : 0);
}

bool FaultDue(FaultSite site) {
    ArmFromEnvironment();
    // Every thread stops with the process; the one that passed the site
    // goes on from here once it is continued.
    if (g_stops[static_cast<std::size_t>(site)].load(std::memory_order_relaxed) &&
        g_stops[static_cast<std::size_t>(site)].exchange(false))
        ::raise(SIGSTOP);
    std::atomic<int>& due = g_faults[static_cast<std::size_t>(site)];
    int n = due.load(std::memory_order_relaxed);
    // A failed exchange reloads n, so with a count of 2 and three threads here at once, exactly
    // two get true.
    while (n > 0)
        if (due.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

void FaultPoint(FaultSite site) {
    // To the caller this looks like memory running out.
    if (FaultDue(site)) throw std::bad_alloc();
}

}  // namespace rk::base
