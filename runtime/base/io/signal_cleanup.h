// Temporary output files removed when the process is told to stop.
//
// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE end the process with status
// 128 + the signal's number after unlinking every registered temporary
// file, so an interrupted run leaves nothing beside its target; when
// standard error is a terminal, its unfinished line (the status line) is
// erased first. SIGXFSZ is
// ignored: a write beyond the file-size limit then fails with EFBIG and
// ends the run as an ordinary write failure.
//
// Status 128 + n means the target is as it was. So from just before an
// output's rename over its target the stop signals are held: a signal then
// is put off while the rename may still fail (and acted on if it does), and
// once the rename succeeded it is held until the process ends, which then
// ends as the run does (a process writes one output; see NewOutput).
#pragma once

namespace rk::io {

// Installs the handlers (once; later calls do nothing).
void InstallSignalCleanup();

// A temporary file to unlink if a stop signal arrives, named in the open
// folder dirFd (which must stay open until UnregisterTemporary), so that no
// length of the folder's path and no rename of the folder matters: returns
// a slot for UnregisterTemporary, or -1 when the table is full or the name
// is longer than a file name can be (the file then merely survives an
// interrupt). The name is copied.
int RegisterTemporary(int dirFd, const char* name);
void UnregisterTemporary(int slot);

// Holds the stop signals for a commit: blocks them in the calling thread,
// and a handler in any other thread puts them off. False when a stop
// signal is already ending the process (the caller must not commit).
bool BeginCommit();
// After the rename: bCommitted keeps the signals held until the process
// ends (or NewOutput); otherwise they are let go again, and one that arrived
// meanwhile is acted on now (the process ends with 128 + n, its temporary
// files removed).
void EndCommit(bool bCommitted);
// A process that goes on to write another output (tests do): the commits
// before it hold the signals no longer, so that a stop signal again leaves
// the target being written as it was; unless one was put off since a
// target was replaced, which then stays put off until the process ends.
void NewOutput();

}  // namespace rk::io
