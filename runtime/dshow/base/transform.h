// Transform filter base: one input pin, one output pin; every sample that
// arrives on the input is transformed on the upstream thread and delivered
// from the output. The output pin connects only after the input has, and
// offers OutputTypes() for the input's type.
//
// Usage:
//   class MyDecoder : public rk::dshow::TransformFilter<MyDecoder> {
//   public:
//       MyDecoder() : TransformFilter<MyDecoder>(CLSID_Mine, L"In", L"Out") {}
//       HRESULT CheckInputType(const AM_MEDIA_TYPE&) override;
//       std::vector<rk::dshow::AmMediaType> OutputTypes() override;
//       HRESULT CheckOutputType(const AM_MEDIA_TYPE&) override;
//       HRESULT Transform(IMediaSample* in) override;   // calls DeliverOutput
//   };
// Transform's failures, other than those coming back from downstream, are
// reported to the graph as EC_ERRORABORT. At end of stream, Drain delivers
// what is left, then end of stream goes downstream.
//
// RunOnOwnThread(true), called while stopped, moves Transform, Drain and
// the deliveries onto a thread of the filter's own, fed through a short
// queue (the upstream thread waits while it is full), so that the branches
// behind one source work in parallel. Such a filter must be stopped before
// it is released (the graph does that).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "runtime/dshow/base/filter.h"
#include "runtime/dshow/base/media_sample.h"
#include "runtime/dshow/base/streaming_thread.h"

namespace rk::dshow {

class TransformCore;

class TransformInputPin : public InputPin {
public:
    TransformInputPin(TransformCore& filter, std::wstring name);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;

protected:
    HRESULT CompleteConnect(IPin* pPeer) override;
    void BreakConnect() override;
    HRESULT OnReceive(IMediaSample* pSample) override;
    HRESULT OnEndOfStream() override;
    void OnBeginFlush() override;
    void OnEndFlush() override;

private:
    TransformCore& m_transform;
};

class TransformOutputPin : public OutputPin {
public:
    TransformOutputPin(TransformCore& filter, std::wstring name);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    std::vector<AmMediaType> MediaTypes() override;

protected:
    HRESULT CompleteConnect(IPin* pPeer) override;

private:
    TransformCore& m_transform;
};

class TransformCore : public FilterCore {
public:
    TransformCore(const CLSID& clsid, std::wstring inName, std::wstring outName);

    size_t GetPinCount() override { return 2; }
    BasePin* GetPin(size_t n) override;

    TransformInputPin& Input() { return m_in; }
    TransformOutputPin& Output() { return m_out; }

    // Hooks. Types: the input's type is Input().CurrentType() once connected.
    virtual HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) = 0;
    virtual std::vector<AmMediaType> OutputTypes() = 0;
    virtual HRESULT CheckOutputType(const AM_MEDIA_TYPE& mt) = 0;
    virtual HRESULT SetInputType(const AM_MEDIA_TYPE&) { return S_OK; }
    virtual HRESULT SetOutputType(const AM_MEDIA_TYPE&) { return S_OK; }
    virtual void InputDisconnected() {}
    // Streaming, under the input pin's receive lock.
    virtual HRESULT Transform(IMediaSample* pSample) = 0;
    virtual HRESULT Drain() { return S_OK; }
    // Drop buffered data (flush, and the start of every run).
    virtual void Discard() {}

    // For Transform/Drain: delivers downstream and remembers a refusal, so
    // that it is not reported as this filter's error.
    HRESULT DeliverOutput(IMediaSample* pSample);

    void RunOnOwnThread(bool bOwnThread) { m_ownThread = bOwnThread; }

protected:
    ~TransformCore() override {
        OnStopping();
        m_worker.Stop();
    }
    HRESULT OnActive() override;
    void OnStopping() override;
    void OnInactive() override;

private:
    friend class TransformInputPin;
    struct Item {
        CComPtr<IMediaSample> sample;  // null: end of stream
    };
    static constexpr size_t kQueueLength = 4;

    // The work on one sample / at end of stream, with error reporting.
    HRESULT Process(IMediaSample* pSample);
    HRESULT ProcessEndOfStream();
    // Own-thread mode: hand over to the worker.
    HRESULT Enqueue(IMediaSample* pSample);
    void DropQueued();
    void Work(std::stop_token stop);

    TransformInputPin m_in;
    TransformOutputPin m_out;
    bool m_downstreamFailed = false;

    bool m_ownThread = false;
    std::mutex m_queueLock;
    std::condition_variable m_queueCv;
    std::deque<Item> m_queue;
    bool m_stopping = false;
    bool m_flushing = false;
    HRESULT m_workResult = S_OK;  // S_FALSE or a failure: take no more
    StreamingThread m_worker;
};

template <class Derived, class... Extra>
using TransformFilter = FilterObject<Derived, TransformCore, Extra...>;

}  // namespace rk::dshow
