// The per-thread OS-exception translator on synchronous signals. Installing
// a translator on a thread sets up the process-wide handlers (once) and an
// alternate signal stack for that thread, so that a stack overflow can still
// be reported. The handler maps the signal to a Windows exception code and
// calls the thread's translator, which throws; with -fnon-call-exceptions the
// throw unwinds through the signal frame into the faulting function. A
// thread without a translator gets the default action, as untranslated.
#include <signal.h>
#include <ucontext.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/eh.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

thread_local _se_translator_function t_translator = nullptr;

class AltStack {
public:
    AltStack() : m_size(SIGSTKSZ > 65536 ? SIGSTKSZ : 65536), m_memory(std::make_unique<char[]>(m_size)) {
        stack_t ss{};
        ss.ss_sp = m_memory.get();
        ss.ss_size = m_size;
        ::sigaltstack(&ss, nullptr);
    }
    ~AltStack() {
        stack_t ss{};
        ss.ss_flags = SS_DISABLE;
        ::sigaltstack(&ss, nullptr);
    }
    AltStack(const AltStack&) = delete;
    AltStack& operator=(const AltStack&) = delete;

private:
    std::size_t m_size;
    std::unique_ptr<char[]> m_memory;
};

thread_local std::unique_ptr<AltStack> t_altStack;

// A fault just below the interrupted stack pointer is taken as a stack
// overflow (it hit the guard page).
bool IsStackOverflow(const siginfo_t* info, const void* context) {
#if defined(__x86_64__)
    auto sp = static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    auto sp = static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.sp);
#else
    std::uintptr_t sp = 0;
    (void)context;
    return false;
#endif
    auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
    return addr + 65536 >= sp && addr <= sp + 256;
}

unsigned int CodeFor(int sig, const siginfo_t* info, const void* context) {
    switch (sig) {
        case SIGSEGV:
            return IsStackOverflow(info, context) ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
        case SIGBUS:
            return info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
        case SIGFPE:
            switch (info->si_code) {
                case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
                case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
                case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
                case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
                case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
                case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
                case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
                default: return EXCEPTION_FLT_INVALID_OPERATION;
            }
        case SIGILL:
            return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION
                                                                             : EXCEPTION_ILLEGAL_INSTRUCTION;
        case SIGTRAP:
            return info->si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
        default:
            return EXCEPTION_NONCONTINUABLE_EXCEPTION;
    }
}

[[noreturn]] void DieWithDefaultAction(int sig) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
    ::raise(sig);
    ::abort();  // a signal that the default action ignores
}

void OnFault(int sig, siginfo_t* info, void* context) {
    _se_translator_function translator = t_translator;
    if (!translator) DieWithDefaultAction(sig);
    // The throw leaves this handler without sigreturn, so the signal must not
    // stay blocked.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    translator(CodeFor(sig, info, context), nullptr);
    DieWithDefaultAction(sig);  // a translator that returned handled nothing
}

void InstallHandlers() {
    struct sigaction sa {};
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

}  // namespace

_se_translator_function _set_se_translator(_se_translator_function f) {
    if (f) {
        static std::once_flag installed;
        std::call_once(installed, InstallHandlers);
        if (!t_altStack) t_altStack = std::make_unique<AltStack>();
    }
    return std::exchange(t_translator, f);
}
