// For tests: places in the runtime where a failure can be made to happen,
// to show that each ends in a clean error rather than a hang or an abort.
// In process a test arms a site directly; a test of the tool sets
// RK_INJECT_FAULTS, read once, to "<site>=<count>[,<site>=<count>...]" with
// the sites' names below. "<site>=stop" instead stops the whole process
// (SIGSTOP) the first time the site is passed, so that a test can change
// the world at a known point of the run and then continue it with SIGCONT.
// Unarmed, a site costs one atomic read.
#pragma once

namespace rk::base {

enum class FaultSite {
    ThreadLaunch,    // "thread-launch": the launcher starts a thread
    ChunkWorker,     // "chunk-worker": a chunk of video starts encoding on its worker
    StreamEncoding,  // "stream-encoding": the writer's encoding thread takes an item
    DecodeRun,       // "decode-run": a run decoding a clip ahead starts a frame
    BlockWriter,     // "block-writer": the output's writing thread takes a block
    FileParse,       // "file-parse": an input's header and indexes are parsed
    // Not failures: a stop signal arrives during an output's commit.
    StopBeforeRename,  // "stop-before-rename": SIGTERM once the finished file has its temporary name
    StopAfterRename,   // "stop-after-rename": SIGTERM once it has replaced the target
    kCount
};

// The next `count` passes through `site` fail (0 disarms it).
void InjectFaults(FaultSite site, int count);

// Whether a failure is due at `site` (and counts it).
bool FaultDue(FaultSite site);

// At a site where failing means running out of memory: throws
// std::bad_alloc when a failure is due.
void FaultPoint(FaultSite site);

}  // namespace rk::base
