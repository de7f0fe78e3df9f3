/*
 * Runs command lines through popen and its shell, so callers can use pipes and redirections, and
 * gathers what they print.
 */
#include "tests/support/shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace rk::testsupport {

std::string Run(const std::string& command, int* exitCode) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (exitCode) *exitCode = -1;
        return out;
    }
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The output is read to its end first, since pclose waits for the command.
    const int status = ::pclose(p);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped
    // quote and reopens it: a'b becomes 'a'\''b'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool Ffmpeg(const std::string& args) {
    int code = 0;
    Run("ffmpeg -nostdin -hide_banner -v error -y " + args, &code);
    return code == 0;
}

std::string ToolPath() {
    const char* dir = std::getenv("RK_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/reelknit";
}

}  // namespace rk::testsupport
