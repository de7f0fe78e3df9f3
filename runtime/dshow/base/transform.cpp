/*
 * Passes what happens on the two pins to the hooks of the owning TransformCore, so a derived
 * filter handles media types without touching pin code. On either side CompleteConnect hands the
 * pin's CurrentType() to SetInputType or SetOutputType and returns that hook's result.
 */
#include "runtime/dshow/base/transform.h"

namespace rk::dshow {

TransformInputPin::TransformInputPin(TransformCore& filter, std::wstring name)
    : InputPin(filter, std::move(name)), m_transform(filter) {}

HRESULT TransformInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) { return m_transform.CheckInputType(mt); }

HRESULT TransformInputPin::CompleteConnect(IPin*) { return m_transform.SetInputType(CurrentType()); }

void TransformInputPin::BreakConnect() { m_transform.InputDisconnected(); }

TransformOutputPin::TransformOutputPin(TransformCore& filter, std::wstring name)
    : OutputPin(filter, std::move(name)), m_transform(filter) {}

HRESULT TransformOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
    if (!m_transform.Input().IsConnected()) return VFW_E_NOT_CONNECTED;
    return m_transform.CheckOutputType(mt);
}

std::vector<AmMediaType> TransformOutputPin::MediaTypes() {
    if (!m_transform.Input().IsConnected()) return {};
    return m_transform.OutputTypes();
}

HRESULT TransformOutputPin::CompleteConnect(IPin*) { return m_transform.SetOutputType(CurrentType()); }

// Both pins receive *this before the derived filter exists, so their constructors may keep the
// reference but must not call a hook.
TransformCore::TransformCore(const CLSID& clsid, std::wstring inName, std::wstring outName)
    : FilterCore(clsid), m_in(*this, std::move(inName)), m_out(*this, std::move(outName)) {}

BasePin* TransformCore::GetPin(size_t n) {
    if (n == 0) return &m_in;
    if (n == 1) return &m_out;
    return nullptr;
}

}  // namespace rk::dshow
