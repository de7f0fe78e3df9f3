// How many cores the runtime's worker threads may count on: those the
// process may run on (its CPU affinity, so a run pinned to one core counts
// one), or REELKNIT_THREADS (1 to 64) where set, so that a run can be
// repeated with other numbers of workers. The output never depends on it;
// only how much runs at once does. ThreadBudget shares them out.
#pragma once

namespace rk::base {

unsigned WorkerCores();

}  // namespace rk::base
