// Temporary output files removed when the process is told to stop.
//
// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE end the process with status
// 128 + the signal's number after unlinking every registered temporary
// file, so an interrupted run leaves nothing beside its target; when
// standard error is a terminal, its unfinished line (the status line) is
// erased first. SIGXFSZ is
// ignored: a write beyond the file-size limit then fails with EFBIG and
// ends the run as an ordinary write failure.
#pragma once

namespace rk::io {

// Installs the handlers (once; later calls do nothing).
void InstallSignalCleanup();

// A temporary file to unlink if a stop signal arrives: returns a slot for
// UnregisterTemporary, or -1 when the table is full (the file then merely
// survives an interrupt). The path is copied.
int RegisterTemporary(const char* path);
void UnregisterTemporary(int slot);

}  // namespace rk::io
