/*
 * Drives one run from its packet queue through the decoder to its frame queue, then closes the
 * frame queue with the reason the loop ended; only a clean end of the samples returns true.
 */
#include "runtime/des/decode_run.h"

#include "runtime/base/fault_injection.h"

namespace rk::des {

bool DecodeSamples(DecodeRun& run, codec::DecodeLoop& loop, base::BufferPool* buffers,
                   const std::function<void(codec::DecodeLoop&)>& drained) {
    // A read failure the feeder closed the samples with fails the run.
    HRESULT hrRead = S_OK;
    std::string readError;
    const auto read = [&](codec::Packet& packet) {
        const base::Flow flow = run.packets.Pop(packet);
        if (flow == base::Flow::Failed) {
            hrRead = run.packets.Status();
            readError = run.packets.Message();
        }
        // The decoder sees a failed read as a plain end of samples. Frames it still returns are
        // therefore pushed first, and the saved failure closes the queue behind them.
        return flow == base::Flow::Ok ? S_OK : S_FALSE;
    };
    for (;;) {
        base::FaultPoint(base::FaultSite::DecodeRun);
        codec::Frame frame;
        if (buffers) frame.data = buffers->Take();  // the decoder writes into it
        const HRESULT hr = loop.Next(frame, read);
        if (hr == S_OK && run.frames.Push(std::move(frame)) == base::Flow::Ok) continue;
        // Reached on end, failure or a refused push: a buffer still in the frame returns to the
        // pool instead of being freed.
        if (buffers && !frame.data.empty()) buffers->Give(std::move(frame.data));
        if (hr == S_OK) return false;  // dropped
        drained(loop);
        if (hr == S_FALSE && FAILED(hrRead)) {
            run.frames.Close(hrRead, readError);
            return false;
        }
        if (hr == S_FALSE) {
            run.frames.Close();
            return true;
        }
        run.Fail(hr, loop.LastError());
        return false;
    }
}

}  // namespace rk::des
