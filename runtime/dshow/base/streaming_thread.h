// The streaming thread of a source (push) filter: started when the filter
// leaves Stopped, stopped and joined when it enters Stopped and when the
// filter is destroyed.
//
// Pattern:
//   class MySource : public rk::dshow::BaseFilter<MySource, IFileSourceFilter> {
//       HRESULT OnActive() override {
//           return m_thread.Start([this](std::stop_token st) { Push(st); },
//                                 [this](HRESULT hr, const std::string&) { ReportError(hr); });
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
// joins) and must not hold a reference to its own filter. A thread that
// cannot be started is Start's failure; an exception out of the loop goes
// to `onFailure`, on the thread, instead of ending the process.
#pragma once

#include <exception>
#include <functional>
#include <stop_token>
#include <string>

#include "platform/types.h"
#include "runtime/base/thread_launcher.h"

namespace rk::dshow {

class StreamingThread {
public:
    StreamingThread() = default;
    StreamingThread(const StreamingThread&) = delete;
    StreamingThread& operator=(const StreamingThread&) = delete;
    ~StreamingThread() { Stop(); }

    // Starts `body` on a new thread, after stopping a previous one; the
    // failure when there is no thread (`error`, when given, says why).
    HRESULT Start(std::function<void(std::stop_token)> body, rk::base::ThreadFailure onFailure = {},
                  std::string* error = nullptr) {
        Stop();
        try {
            m_stop = std::stop_source();
            return rk::base::Launch(
                m_thread, [body = std::move(body), st = m_stop.get_token()] { body(st); }, std::move(onFailure), error);
        } catch (...) {  // no memory for the stop state or the body's copy
            std::string why;
            const HRESULT hr = rk::base::HresultFromException(std::current_exception(), why);
            if (error) *error = "cannot start a thread: " + why;
            return hr;
        }
    }
    // Asks the thread to stop and waits for it.
    void Stop() {
        if (m_thread.Joinable()) {
            m_stop.request_stop();
            m_thread.Join();
        }
    }
    bool Running() const { return m_thread.Joinable(); }

private:
    std::stop_source m_stop;
    rk::base::Thread m_thread;
};

}  // namespace rk::dshow
