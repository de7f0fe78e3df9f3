#include "tests/robustness/tool_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace rk::robustness {

pid_t StartTool(const std::vector<std::string>& words, const std::string& errPath, const ToolOptions& options) {
    std::vector<std::string> storage = {RK_TOOL};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The child: default signal actions (a test runner may ignore some),
    // the limits asked for, standard error to the file, no standard input.
    for (int signo = 1; signo < NSIG; ++signo) ::signal(signo, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.fileSizeLimit >= 0) {
        const rlimit lim{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (options.openFileLimit >= 0) {
        const rlimit lim{static_cast<rlim_t>(options.openFileLimit), static_cast<rlim_t>(options.openFileLimit)};
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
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
    for (;;) {
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (done < 0) return r;
        if (std::chrono::steady_clock::now() > limit) {
            r.bTimedOut = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) {
        r.bSignaled = true;
        r.signal = WTERMSIG(wstatus);
    }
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
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.find(".rk-") != std::string::npos) found.push_back(name);
    }
    return found;
}

}  // namespace rk::robustness
