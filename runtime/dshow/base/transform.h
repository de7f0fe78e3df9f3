// Transform filter base: one input pin, one output pin, for the decoder and
// converters that intelligent connection inserts. The output pin connects
// only after the input has, and offers OutputTypes() for the input's type.
//
// These filters connect and describe (types, pins); they do not stream. The
// tool's trial graphs only connect them, and the render engine decodes and
// converts on its own (runtime/des), so a graph holding one refuses to leave
// Stopped (E_NOTIMPL) instead of running without ever ending.
//
// Usage:
//   class MyDecoder : public rk::dshow::TransformFilter<MyDecoder> {
//   public:
//       MyDecoder() : TransformFilter<MyDecoder>(CLSID_Mine, L"In", L"Out") {}
//       HRESULT CheckInputType(const AM_MEDIA_TYPE&) override;
//       std::vector<rk::dshow::AmMediaType> OutputTypes() override;
//       HRESULT CheckOutputType(const AM_MEDIA_TYPE&) override;
//   };
#pragma once

#include <vector>

#include "runtime/dshow/base/filter.h"

namespace rk::dshow {

class TransformCore;

class TransformInputPin : public InputPin {
public:
    TransformInputPin(TransformCore& filter, std::wstring name);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;

protected:
    HRESULT CompleteConnect(IPin* pPeer) override;
    void BreakConnect() override;
    // Never reached while the filter stays stopped; refused all the same.
    HRESULT OnReceive(IMediaSample*) override { return E_NOTIMPL; }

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

protected:
    HRESULT OnActive() override { return E_NOTIMPL; }

private:
    TransformInputPin m_in;
    TransformOutputPin m_out;
};

template <class Derived, class... Extra>
using TransformFilter = FilterObject<Derived, TransformCore, Extra...>;

}  // namespace rk::dshow
