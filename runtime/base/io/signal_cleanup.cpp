#include "runtime/base/io/signal_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace rk::io {
namespace {

// A fixed table, so the handler needs neither locks nor the heap: a slot's
// path is complete before its state says so.
enum SlotState : int { kFree = 0, kFilling = 1, kReady = 2 };
constexpr int kSlots = 32;

struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX + 1] = {};
};

Slot g_slots[kSlots];
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

constexpr char kEraseLine[] = "\r\033[K";

extern "C" void OnStopSignal(int signo) {
    for (Slot& s : g_slots)
        if (s.state.load(std::memory_order_acquire) == kReady) ::unlink(s.path);
    // On a terminal the status line may be showing: every line the tool
    // prints ends in a newline, so the unfinished line is the status line
    // (or the terminal's echo of ^C) and is erased, leaving the shell's
    // prompt a clean line. Only async-signal-safe calls here.
    struct termios tty {};
    if (::tcgetattr(STDERR_FILENO, &tty) == 0 && ::write(STDERR_FILENO, kEraseLine, sizeof kEraseLine - 1) < 0) {
        // nothing more to do: the process ends either way
    }
    ::_exit(128 + signo);
}

}  // namespace

void InstallSignalCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigfillset(&sa.sa_mask);
        for (int signo : kStopSignals) {
            struct sigaction old {};
            // A stop signal the parent told us to ignore stays ignored.
            if (::sigaction(signo, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
            ::sigaction(signo, &sa, nullptr);
        }
        ::signal(SIGXFSZ, SIG_IGN);
    });
}

int RegisterTemporary(const char* path) {
    if (std::strlen(path) > PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) continue;
        std::strcpy(g_slots[i].path, path);
        g_slots[i].state.store(kReady, std::memory_order_release);
        return i;
    }
    return -1;
}

void UnregisterTemporary(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    g_slots[slot].state.store(kFree, std::memory_order_release);
}

}  // namespace rk::io
