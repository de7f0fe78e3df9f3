// The C runtime's _fileno and _isatty over their POSIX namesakes.
#include <unistd.h>

#include "platform/io.h"

int _fileno(std::FILE* stream) { return stream ? ::fileno(stream) : -1; }

int _isatty(int fd) { return fd >= 0 && ::isatty(fd) == 1 ? 1 : 0; }
