#include "runtime/base/thread_budget.h"

#include <algorithm>

#include "runtime/base/worker_cores.h"

namespace rk::base {

ThreadBudget BudgetFor(unsigned cores) {
    ThreadBudget b;
    b.cores = std::max(cores, 1u);
    // On one or two cores the serial road shares them with the others.
    const unsigned rest = b.cores >= 3 ? b.cores - 1 : b.cores;
    b.decodeRuns = std::max((rest + 3) / 4, 1u);
    b.chunkWorkers = std::max(rest - std::min(rest, b.decodeRuns), 1u);
    // Each run is one core of the decoding share.
    b.decoderThreads = 1;
    return b;
}

const ThreadBudget& Budget() {
    static const ThreadBudget budget = BudgetFor(WorkerCores());
    return budget;
}

}  // namespace rk::base
