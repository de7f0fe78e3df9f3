// The process's cores shared out among the threads that keep one busy, so
// that together they neither oversubscribe the machine nor leave cores
// idle. Recompression is a pipeline: video decoding runs feed one serial
// road (placing pictures, converting them, sound, the muxer and the disk
// writer), which fills the video chunks that workers encode. Encoding a
// picture costs about three times decoding it, so of the cores beyond the
// serial road's one, a quarter decode and the rest encode. FFmpeg's own
// threads come out of the same cores: a decoder in a run gets the run's
// share, and an encoder always one thread, since a codec's slice threads
// would make the bits depend on the number of cores.
//
// Only how much runs at once depends on the budget, never what is encoded.
#pragma once

namespace rk::base {

struct ThreadBudget {
    unsigned cores = 1;         // all of them
    unsigned decodeRuns = 1;    // video decoding runs at once
    unsigned chunkWorkers = 1;  // video chunks encoded at once
    unsigned decoderThreads = 1;  // FFmpeg's threads for one decoder
};

ThreadBudget BudgetFor(unsigned cores);
// For WorkerCores().
const ThreadBudget& Budget();

}  // namespace rk::base
