// For tests: places in the runtime where a failure can be made to happen,
// to show that each ends in a clean error rather than a hang or an abort.
// Unarmed, a site costs one atomic read.
#pragma once

namespace rk::base {

enum class FaultSite {
    ChunkWorker,     // a chunk of video starts encoding on its worker
    StreamEncoding,  // the writer's encoding thread takes an item
    kCount
};

// The next `count` passes through `site` fail (0 disarms it).
void InjectFaults(FaultSite site, int count);

// At a site: throws std::bad_alloc when a failure is due there.
void FaultPoint(FaultSite site);

}  // namespace rk::base
