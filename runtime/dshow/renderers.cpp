// CLSID_DSoundRender and CLSID_VideoRenderer: sinks with one input pin that
// accept 16-bit PCM audio / RGB32, RGB24, I420 or YV12 video (planar YUV
// as an overlay surface would take it), discard every
// sample and report EC_COMPLETE at end of stream. Without a clock the graph
// runs as fast as its filters go.
#include "runtime/dshow/base/filter.h"
#include "runtime/dshow/classes.h"
#include "runtime/dshow/media_kinds.h"

namespace rk::dshow {
namespace {

using TypeCheck = bool (*)(const AM_MEDIA_TYPE&);

class RendererPin : public InputPin {
public:
    RendererPin(FilterCore& filter, TypeCheck check) : InputPin(filter, L"In"), m_check(check) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override { return m_check(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }

protected:
    HRESULT OnReceive(IMediaSample*) override { return S_OK; }
    HRESULT OnEndOfStream() override {
        m_filter.CheckComplete();
        return S_OK;
    }

private:
    TypeCheck m_check;
};

class NullRenderer : public BaseFilter<NullRenderer> {
public:
    NullRenderer(const CLSID& clsid, TypeCheck check) : BaseFilter<NullRenderer>(clsid), m_in(*this, check) {}

    size_t GetPinCount() override { return 1; }
    BasePin* GetPin(size_t n) override { return n == 0 ? &m_in : nullptr; }

private:
    RendererPin m_in;
};

}  // namespace

HRESULT CreateAudioRenderer(REFIID riid, void** ppv) {
    return NullRenderer::Make(CLSID_DSoundRender, IsPcm16Audio)->QueryInterface(riid, ppv);
}

HRESULT CreateVideoRenderer(REFIID riid, void** ppv) {
    return NullRenderer::Make(CLSID_VideoRenderer, IsDecodableVideoOutput)->QueryInterface(riid, ppv);
}

}  // namespace rk::dshow
