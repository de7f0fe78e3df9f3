// Events as handles: a table from handle value to a shared event object, so
// that a wait holds the event alive even if another thread closes the handle.
#include <chrono>
#include <map>
#include <memory>

#include "platform/win32.h"
#include "runtime/base/mutex.h"

namespace {

// Stands behind one handle value. bSignalled is the state that waiters test under mutex, and cv
// only wakes them to test it again; bManualReset is fixed at construction, so SetEvent can read it
// after dropping the lock.
struct Event {
    explicit Event(bool manual, bool signalled) : bManualReset(manual), bSignalled(signalled) {}
    rk::base::Mutex mutex;
    rk::base::CondVar cv;
    const bool bManualReset;
    bool bSignalled GUARDED_BY(mutex);
};

// Its lock covers the map alone and is not held during a wait, so a long wait on one event does
// not hold up calls on other handles.
class HandleTable {
public:
    HANDLE Add(std::shared_ptr<Event> event) {
        rk::base::MutexLock lock(m_mutex);
        // Values climb by four (4, 8, 12), so closing a handle does not free its value for the
        // next event.
        std::uintptr_t value = (m_next += 4);  // never 0, never a small negative
        m_events.emplace(value, std::move(event));
        return reinterpret_cast<HANDLE>(value);
    }
    std::shared_ptr<Event> Get(HANDLE h) {
        rk::base::MutexLock lock(m_mutex);
        auto it = m_events.find(reinterpret_cast<std::uintptr_t>(h));
        return it == m_events.end() ? nullptr : it->second;
    }
    bool Remove(HANDLE h) {
        std::shared_ptr<Event> event;  // released outside the lock
        // Locals are destroyed in reverse order, so event has to stay declared above this lock.
        rk::base::MutexLock lock(m_mutex);
        auto it = m_events.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == m_events.end()) return false;
        event = std::move(it->second);
        m_events.erase(it);
        return true;
    }

private:
    rk::base::Mutex m_mutex;
    std::map<std::uintptr_t, std::shared_ptr<Event>> m_events GUARDED_BY(m_mutex);
    std::uintptr_t m_next GUARDED_BY(m_mutex) = 0;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

std::shared_ptr<Event> EventOrError(HANDLE h) {
    auto event = Handles().Get(h);
    if (!event) SetLastError(ERROR_INVALID_HANDLE);
    return event;
}

}  // namespace

// The security attributes and the name are ignored: two calls with the same name give two separate
// events.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR) {
    try {
        return Handles().Add(std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
    } catch (const std::exception&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL SetEvent(HANDLE hEvent) {
    auto event = EventOrError(hEvent);
    if (!event) return FALSE;
    {
        rk::base::MutexLock lock(event->mutex);
        event->bSignalled = true;
    }
    // An auto-reset event lets one waiter through, so one wake is enough. With nobody waiting,
    // bSignalled stays set and the next wait takes it at once.
    if (event->bManualReset)
        event->cv.NotifyAll();
    else
        event->cv.NotifyOne();
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
    auto event = EventOrError(hEvent);
    if (!event) return FALSE;
    rk::base::MutexLock lock(event->mutex);
    event->bSignalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    auto event = EventOrError(hHandle);
    if (!event) return WAIT_FAILED;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    rk::base::MutexLock lock(event->mutex);
    // A wake alone proves nothing, as another waiter may have consumed an auto-reset signal first,
    // so the state is tested again. With a timeout of 0, an unsignalled event gives WAIT_TIMEOUT
    // without sleeping.
    while (!event->bSignalled) {
        if (dwMilliseconds == INFINITE) {
            lock.Wait(event->cv);
            continue;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return WAIT_TIMEOUT;
        lock.WaitFor(event->cv, left);
    }
    // Cleared under the same lock that saw it set, so one signal releases one waiter.
    if (!event->bManualReset) event->bSignalled = false;
    return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE hObject) {
    if (Handles().Remove(hObject)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
