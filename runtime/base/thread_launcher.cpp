/*
 * Starts threads and turns exceptions into HRESULTs on both sides of the start: for the caller
 * when std::thread cannot be created, and at the top of the new thread when its body throws. Both
 * go through HresultFromException, the first into Launch's return value, the second through
 * ReportFailure to the component's callback. Thread owns the handle and joins before taking
 * another, except when that would mean waiting for itself.
 */
#include "runtime/base/thread_launcher.h"

#include <exception>
#include <new>
#include <system_error>

#include "runtime/base/fault_injection.h"

namespace rk::base {

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // std::thread's move assignment terminates the process if its target is still joinable, so
        // the old thread is dealt with first.
        Join();
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

void Thread::Join() {
    if (!m_thread.joinable()) return;
    // A thread that lets go of the last owner of its own Thread cannot wait
    // for itself.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void Thread::Detach() {
    if (m_thread.joinable()) m_thread.detach();
}

HRESULT HresultFromException(std::exception_ptr e, std::string& message) {
    try {
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        message = "out of memory";
        return E_OUTOFMEMORY;
    } catch (const std::system_error& x) {
        message = x.what();
        // A refused thread start carries this code, so callers see it as E_OUTOFMEMORY.
        return x.code() == std::errc::resource_unavailable_try_again ? E_OUTOFMEMORY : E_FAIL;
    } catch (const std::exception& x) {
        message = x.what();
        return E_FAIL;
    } catch (...) {
        message = "an unknown exception";
        return E_UNEXPECTED;
    }
}

void ReportFailure(const ThreadFailure& onFailure, std::exception_ptr e) noexcept {
    try {
        std::string message;
        const HRESULT hr = HresultFromException(std::move(e), message);
        if (onFailure) onFailure(hr, message);
    } catch (...) {
    }
}

HRESULT Launch(Thread& out, std::function<void()> body, ThreadFailure onFailure, std::string* error) {
    auto run = [body = std::move(body), onFailure = std::move(onFailure)]() noexcept {
        try {
            body();
        } catch (...) {
            ReportFailure(onFailure, std::current_exception());
        }
    };
    try {
        if (FaultDue(FaultSite::ThreadLaunch))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        // Built apart from `out`: if creation throws, `out` keeps its earlier thread. The new body
        // may already be running while the assignment below joins the old one.
        Thread started;
        started.m_thread = std::thread(std::move(run));
        out = std::move(started);
        return S_OK;
    } catch (...) {
        std::string message;
        const HRESULT hr = HresultFromException(std::current_exception(), message);
        if (error) *error = "cannot start a thread: " + message;
        return FAILED(hr) ? hr : E_FAIL;
    }
}

void FailNextLaunches(int count) { InjectFaults(FaultSite::ThreadLaunch, count); }

}  // namespace rk::base
