// How many cores the runtime's worker threads may count on: the machine's,
// or REELKNIT_THREADS (1 to 64) where set, so that a run can be repeated
// with other numbers of workers. The output never depends on it; only how
// much runs at once does.
#pragma once

namespace rk::base {

unsigned WorkerCores();

}  // namespace rk::base
