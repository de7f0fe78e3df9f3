// Runs the built tool as a user would, bounded in time: a run that outlives
// its limit is killed and reported as such, so a hang fails a test instead
// of blocking the suite.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace rk::robustness {

struct ToolOptions {
    double timeoutSeconds = 60;
    long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, -1 to keep the current one
    long openFileLimit = -1;  // RLIMIT_NOFILE, -1 to keep the current one
    bool bPipeOut = false;    // standard output a pipe (that nobody reads), else /dev/null
    long addressSpaceLimit = -1;  // RLIMIT_AS in bytes, -1 to keep the current one
};

struct ToolResult {
    bool bTimedOut = false;
    bool bSignaled = false;  // ended by a signal (its number in signal)
    int signal = 0;
    int status = -1;  // exit status when it exited
    std::string err;  // standard error
    double seconds = 0;
    long maxRssKb = 0;  // peak resident set
};

// Starts the tool with the given words after its name; standard error goes
// to errPath. Every signal has its default action in the tool. -1 when
// no process could be started.
pid_t StartTool(const std::vector<std::string>& words, const std::string& errPath, const ToolOptions& options = {});
// Waits for a started tool, killing it after the timeout.
ToolResult WaitTool(pid_t pid, const std::string& errPath, const ToolOptions& options = {});
// Both: runs and waits (standard error in a file of the given folder).
ToolResult RunTool(const std::vector<std::string>& words, const std::string& folder, const ToolOptions& options = {});

// Entries of the folder that look like the tool's temporary files.
std::vector<std::string> TemporaryFiles(const std::string& folder);

// Whether the process holds a file of the folder that has no name (the
// output while it is being written).
bool HoldsAnonymousFile(pid_t pid, const std::string& folder);
// Waits (at most timeoutSeconds) until the tool holds its anonymous output,
// then stops it with SIGSTOP: true when it stopped with the output still
// unfinished, false when it ended first or never got there.
bool StopWhileWriting(pid_t pid, const std::string& folder, double timeoutSeconds = 60);
// Waits (at most timeoutSeconds) until the process is stopped, as the tool
// stops itself at a site armed with RK_INJECT_FAULTS="<site>=stop": false
// when it ended first or did not stop in time.
bool WaitUntilStopped(pid_t pid, double timeoutSeconds = 60);

}  // namespace rk::robustness
