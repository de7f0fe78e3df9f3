// Critical sections, interlocked counters, Sleep, the process id and the
// per-thread last error.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/win32.h"

namespace {
// Each thread has its own copy that starts as ERROR_SUCCESS, so a failure on one thread never
// shows up in another's GetLastError.
thread_local DWORD t_dwLastError = ERROR_SUCCESS;
}

// Must run before Enter or Leave on the same section, which use the object constructed here.
void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    cs->m.emplace();
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    cs->m->lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    cs->m->unlock();
}

// No thread may hold or wait for the section now, as its lock is destroyed.
void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    cs->m.reset();
}

// Returns the value after the addition, so a counter at 0 yields 1.
LONG InterlockedIncrement(LONG volatile* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}

// Returns the value after the subtraction; exactly one caller sees a count reach 0.
LONG InterlockedDecrement(LONG volatile* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}

void Sleep(DWORD dwMilliseconds) {
    // Zero gives up the rest of the time slice without a timed wait.
    if (dwMilliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

DWORD GetLastError() {
    return t_dwLastError;
}

void SetLastError(DWORD dwErrCode) {
    t_dwLastError = dwErrCode;
}
