// How many cores the runtime's worker threads may count on: those the
// process may run on (its CPU affinity, so a run pinned to one core counts
// one), or REELKNIT_THREADS (1 to 64) where set, so that a run can be
// repeated with other numbers of workers. The output never depends on it;
// only how much runs at once does. ThreadBudget shares them out.
#pragma once

#include <string>

namespace rk::base {

unsigned WorkerCores();

// The warning for a REELKNIT_THREADS that is set but is not a number from 1
// to 64 (and so is not used): one line, without the "warning: " prefix;
// empty when it is unset, empty or usable. Whoever starts workers says it.
std::string ThreadsSettingWarning();

}  // namespace rk::base
