/*
 * Runs the tool as a child process and gathers how it ended, what it wrote to standard error, its
 * running time and its peak memory. A run is started with StartTool and reaped with WaitTool, both
 * given the same error path; RunTool does the two in one call. Between them a caller may freeze
 * the child through StopWhileWriting or WaitUntilStopped, which poll /proc, and must send SIGCONT
 * if the run is to go on.
 */
#include "tests/robustness/tool_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace rk::robustness {

pid_t StartTool(const std::vector<std::string>& words, const std::string& errPath, const ToolOptions& options) {
    // Built before the fork, so the child need not allocate. The pointers in argv aim into these
    // strings, so storage must not change once they are taken.
    std::vector<std::string> storage = {RK_TOOL};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // The parent leaves here, also with -1 when fork failed; WaitTool and the stop helpers accept
    // that value.
    if (pid != 0) return pid;
    // The child: default signal actions (a test runner may ignore some),
    // the limits asked for, standard error to the file, no standard input.
    for (int signo = 1; signo < NSIG; ++signo) ::signal(signo, SIG_DFL);
    // A blocked signal stays blocked across exec, so an inherited mask could keep a test's stop
    // signal from arriving.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A negative value leaves the inherited limit alone, while 0 is a real limit.
    if (options.fileSizeLimit >= 0) {
        const rlimit lim{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (options.openFileLimit >= 0) {
        const rlimit lim{static_cast<rlim_t>(options.openFileLimit), static_cast<rlim_t>(options.openFileLimit)};
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
    if (options.addressSpaceLimit >= 0) {
        const rlimit lim{static_cast<rlim_t>(options.addressSpaceLimit), static_cast<rlim_t>(options.addressSpaceLimit)};
        ::setrlimit(RLIMIT_AS, &lim);
    }
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    int pipeFds[2] = {-1, -1};
    // 127 is also the status when exec fails.
    if (options.bPipeOut && ::pipe(pipeFds) != 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(options.bPipeOut ? pipeFds[1] : null, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

ToolResult WaitTool(pid_t pid, const std::string& errPath, const ToolOptions& options) {
    ToolResult r;
    // No child (fork failed): waitpid and kill must never see -1, which
    // stands for every child and every process.
    if (pid <= 0) {
        r.err = "the tool was not started";
        return r;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto limit = start + std::chrono::duration<double>(options.timeoutSeconds);
    int wstatus = 0;
    rusage usage{};
    for (;;) {
        // WNOHANG gives 0 while the child runs or is merely stopped, so a child nobody continues
        // ends at the timeout; SIGKILL works on a stopped process too.
        const pid_t done = ::wait4(pid, &wstatus, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0) return r;
        if (std::chrono::steady_clock::now() > limit) {
            r.bTimedOut = true;
            ::kill(pid, SIGKILL);
            ::wait4(pid, &wstatus, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // On Linux ru_maxrss is in kilobytes.
    r.maxRssKb = usage.ru_maxrss;
    // A tool that catches SIGTERM and exits with 143 (128 + 15) lands here; one killed by the
    // signal sets bSignaled instead.
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) {
        r.bSignaled = true;
        r.signal = WTERMSIG(wstatus);
    }
    // Read only once the child has ended, so the text is complete.
    std::ifstream in(errPath);
    std::stringstream text;
    text << in.rdbuf();
    r.err = text.str();
    return r;
}

ToolResult RunTool(const std::vector<std::string>& words, const std::string& folder, const ToolOptions& options) {
    const std::string errPath = folder + "/stderr.txt";
    return WaitTool(StartTool(words, errPath, options), errPath, options);
}

std::vector<std::string> TemporaryFiles(const std::string& folder) {
    std::vector<std::string> found;
    // With an error code, a folder that cannot be opened gives an empty list, not an exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.find(".rk-") != std::string::npos) found.push_back(name);
    }
    return found;
}

bool HoldsAnonymousFile(pid_t pid, const std::string& folder) {
    // An anonymous file shows as "<folder>/#<inode> (deleted)".
    const std::string prefix = std::filesystem::weakly_canonical(folder).string() + "/#";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        char link[PATH_MAX];
        const ssize_t n = ::readlink(e.path().c_str(), link, sizeof link - 1);
        // A descriptor may be closed between the listing and this read; it is skipped.
        if (n <= 0) continue;
        const std::string to(link, static_cast<std::size_t>(n));
        // The suffix " (deleted)" is 10 characters long. For folder /t, "/t/#57 (deleted)"
        // matches, while "/t/out.wmv" fails on the prefix.
        if (to.rfind(prefix, 0) == 0 && to.size() > 10 && to.compare(to.size() - 10, 10, " (deleted)") == 0) return true;
    }
    return false;
}

namespace {

// The state letter in /proc/PID/stat ('T' stopped, 'Z' ended), after the
// command name in parentheses.
char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may itself hold a ')', so the last one counts: in "42 (a)b) T 1" the state
    // is two characters after it. An unreadable file counts as ended.
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 'Z';
}

}  // namespace

// True means the child is frozen with its output still unfinished, so the caller can act on the
// folder before the run moves on.
bool StopWhileWriting(pid_t pid, const std::string& folder, double timeoutSeconds) {
    if (pid <= 0) return false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!HoldsAnonymousFile(pid, folder)) {
        const char state = ProcessState(pid);
        if (state == 'Z' || state == 'X' || std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGSTOP);
    // SIGSTOP takes effect asynchronously, so the rest of the same time budget goes to waiting for
    // it.
    const double left = std::chrono::duration<double>(limit - std::chrono::steady_clock::now()).count();
    // Committing closes the file: still held, the output is unfinished.
    return WaitUntilStopped(pid, left) && HoldsAnonymousFile(pid, folder);
}

bool WaitUntilStopped(pid_t pid, double timeoutSeconds) {
    if (pid <= 0) return false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // The state is tested before the clock, so a child already stopped succeeds even with no time
    // left.
    for (char state; (state = ProcessState(pid)) != 'T';) {
        if (state == 'Z' || state == 'X' || std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace rk::robustness
