// Shell commands for tests: the ffmpeg that makes clips and the queries
// that check results.
#pragma once

#include <string>

namespace rk::testsupport {

// Runs a shell command and returns its standard output; exitCode receives
// its exit status (-1 when it could not run or did not exit).
std::string Run(const std::string& command, int* exitCode = nullptr);

// The text as one single-quoted shell word.
std::string Quote(const std::string& s);

// Runs `ffmpeg -nostdin -hide_banner -v error -y <args>` through the shell
// (args may redirect or pipe); true when it exits 0.
bool Ffmpeg(const std::string& args);

// The reelknit executable of the build under test (RK_BINARY_DIR, which
// CTest sets; the current folder without it).
std::string ToolPath();

}  // namespace rk::testsupport
