// The C runtime's low-level file queries the tool uses: whether a stream is
// a terminal (a console on Windows).
#pragma once

#include <cstdio>

int _fileno(std::FILE* stream);
int _isatty(int fd);
