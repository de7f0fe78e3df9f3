// The streaming thread of a source (push) filter: started when the filter
// leaves Stopped, stopped and joined when it enters Stopped and when the
// filter is destroyed.
//
// Pattern:
//   class MySource : public rk::dshow::BaseFilter<MySource, IFileSourceFilter> {
//       HRESULT OnActive() override {
//           m_thread.Start([this](std::stop_token st) { Push(st); });
//           return S_OK;
//       }
//       void OnInactive() override { m_thread.Stop(); }
//       void Push(std::stop_token st) {
//           while (!st.stop_requested() && <more data>) {
//               if (m_out.Deliver(sample) != S_OK) break;  // downstream said stop
//           }
//           m_out.DeliverEndOfStream();      // also after a read error,
//       }                                    // once ReportError(hr) was called
//       ...
//       rk::dshow::StreamingThread m_thread;  // declared last: joined first
//   };
// The loop must not take the filter's state lock (Stop holds it while it
// joins) and must not hold a reference to its own filter.
#pragma once

#include <functional>
#include <stop_token>
#include <thread>

namespace rk::dshow {

class StreamingThread {
public:
    StreamingThread() = default;
    StreamingThread(const StreamingThread&) = delete;
    StreamingThread& operator=(const StreamingThread&) = delete;
    ~StreamingThread() { Stop(); }

    // Starts `body` on a new thread, after stopping a previous one.
    void Start(std::function<void(std::stop_token)> body) {
        Stop();
        m_thread = std::jthread(std::move(body));
    }
    // Asks the thread to stop and waits for it.
    void Stop() {
        if (m_thread.joinable()) {
            m_thread.request_stop();
            m_thread.join();
        }
    }
    bool Running() const { return m_thread.joinable(); }

private:
    std::jthread m_thread;
};

}  // namespace rk::dshow
