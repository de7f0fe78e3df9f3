// What a hand-over between threads answers: the item went through, the
// other side has ended (or failed), or the exchange was stopped for good.
#pragma once

namespace rk::base {

enum class Flow {
    Ok,       // the item was handed over
    End,      // closed after its last item; nothing more comes
    Stopped,  // cancelled: both sides give up, what was queued is dropped
    Failed,   // closed with a failure (the queue's Status and Message say which)
};

}  // namespace rk::base
