#include "runtime/base/io/signal_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace rk::io {
namespace {

// A fixed table, so the handler needs neither locks nor the heap: a slot's
// name is complete before its state says so.
enum SlotState : int { kFree = 0, kFilling = 1, kReady = 2 };
constexpr int kSlots = 32;

struct Slot {
    std::atomic<int> state{kFree};
    int dirFd = -1;
    char name[NAME_MAX + 1] = {};
};

Slot g_slots[kSlots];
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Who decides the process's end: kStopping once a handler has taken it
// over; otherwise the number of commits under way or done, whose signals
// are put off. One word, so that a handler and a commit cannot both win.
constexpr int kStopping = -1;
std::atomic<int> g_commits{0};
std::atomic<int> g_deferredSignal{0};
std::atomic<int> g_committed{0};  // of g_commits, those whose rename succeeded

constexpr char kEraseLine[] = "\r\033[K";

extern "C" void OnStopSignal(int signo) {
    int expected = 0;
    if (!g_commits.compare_exchange_strong(expected, kStopping, std::memory_order_acq_rel)) {
        // A commit holds the signals (remember the first for a failed
        // one), or another thread's handler is ending the process already.
        if (expected > 0) {
            int none = 0;
            g_deferredSignal.compare_exchange_strong(none, signo, std::memory_order_acq_rel);
        }
        return;
    }
    for (Slot& s : g_slots)
        if (s.state.load(std::memory_order_acquire) == kReady) ::unlinkat(s.dirFd, s.name, 0);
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

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signo : kStopSignals) sigaddset(&set, signo);
    return set;
}

}  // namespace

void InstallSignalCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sa.sa_flags = SA_RESTART;  // a signal put off returns to the call it broke into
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

int RegisterTemporary(int dirFd, const char* name) {
    if (std::strlen(name) > NAME_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) continue;
        g_slots[i].dirFd = dirFd;
        std::strcpy(g_slots[i].name, name);
        g_slots[i].state.store(kReady, std::memory_order_release);
        return i;
    }
    return -1;
}

void UnregisterTemporary(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    g_slots[slot].state.store(kFree, std::memory_order_release);
}

bool BeginCommit() {
    const sigset_t stop = StopSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    int n = g_commits.load(std::memory_order_acquire);
    while (n != kStopping) {
        if (g_commits.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
    }
    // A handler is ending the process and removing the temporary files.
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    return false;
}

namespace {

// Lets go of n holds; the last one acts on a signal that came meanwhile
// (put off by a handler, or pending while blocked here, which the unblock
// has delivered by now).
void LetGo(int n) {
    if (g_commits.fetch_sub(n, std::memory_order_acq_rel) - n != 0) return;  // others still hold them
    const int signo = g_deferredSignal.exchange(0, std::memory_order_acq_rel);
    if (signo != 0) ::kill(::getpid(), signo);
}

}  // namespace

void EndCommit(bool bCommitted) {
    // The handler holds them from here on, in this thread too.
    if (bCommitted) g_committed.fetch_add(1, std::memory_order_acq_rel);
    const sigset_t stop = StopSignalSet();
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    if (!bCommitted) LetGo(1);
}

void NewOutput() {
    // A signal put off after a target was replaced stays put off: acting on
    // it now would end with 128 + n although a target changed.
    if (g_deferredSignal.load(std::memory_order_acquire) != 0) return;
    if (const int n = g_committed.exchange(0, std::memory_order_acq_rel); n > 0) LetGo(n);
}

}  // namespace rk::io
