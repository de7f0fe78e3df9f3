// The mutual exclusion object of profiles: a type and a list of streams
// that are alternatives to each other. Records of a group exclusion and the
// advanced flag ride along as data; the platform interface shows the type
// and the streams.
#include <algorithm>
#include <new>

#include "runtime/com/object.h"
#include "runtime/wmf/profile.h"

namespace rk::wmf {
namespace {

class CMutualExclusion final : public com::Object<CMutualExclusion, IWMMutualExclusion> {
public:
    explicit CMutualExclusion(MutualExclusionSpec spec) : m_spec(std::move(spec)) {}

    HRESULT GetStreams(WORD* pwStreamNumArray, WORD* pcStreams) override {
        if (!pcStreams) return E_POINTER;
        const auto n = static_cast<WORD>(m_spec.streams.size());
        if (!pwStreamNumArray) {
            *pcStreams = n;
            return S_OK;
        }
        if (*pcStreams < n) {
            *pcStreams = n;
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        }
        std::copy(m_spec.streams.begin(), m_spec.streams.end(), pwStreamNumArray);
        *pcStreams = n;
        return S_OK;
    }
    HRESULT AddStream(WORD wStreamNum) override {
        if (wStreamNum < 1 || wStreamNum > 127) return E_INVALIDARG;
        if (std::find(m_spec.streams.begin(), m_spec.streams.end(), wStreamNum) != m_spec.streams.end())
            return E_INVALIDARG;
        m_spec.streams.push_back(wStreamNum);
        return S_OK;
    }
    HRESULT RemoveStream(WORD wStreamNum) override {
        auto it = std::find(m_spec.streams.begin(), m_spec.streams.end(), wStreamNum);
        if (it == m_spec.streams.end()) return NS_E_INVALID_STREAM;
        m_spec.streams.erase(it);
        return S_OK;
    }
    HRESULT GetType(GUID* pguidType) override {
        if (!pguidType) return E_POINTER;
        *pguidType = m_spec.type;
        return S_OK;
    }
    HRESULT SetType(REFGUID guidType) override {
        m_spec.type = guidType;
        return S_OK;
    }

    const MutualExclusionSpec& Spec() const { return m_spec; }

private:
    MutualExclusionSpec m_spec;
};

}  // namespace

HRESULT CreateMutualExclusion(const MutualExclusionSpec& spec, IWMMutualExclusion** ppME) {
    if (!ppME) return E_POINTER;
    *ppME = nullptr;
    try {
        *ppME = CMutualExclusion::Make(spec).Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ReadMutualExclusion(IWMMutualExclusion* pME, MutualExclusionSpec& spec) {
    if (!pME) return E_POINTER;
    MutualExclusionSpec s;
    HRESULT hr = pME->GetType(&s.type);
    WORD n = 0;
    if (SUCCEEDED(hr)) hr = pME->GetStreams(nullptr, &n);
    if (FAILED(hr)) return hr;
    s.streams.resize(n);
    if (n && FAILED(hr = pME->GetStreams(s.streams.data(), &n))) return hr;
    s.streams.resize(n);
    // Bitrate exclusions made elsewhere take the Header Object's own form.
    s.bAdvanced = s.type != CLSID_WMMUTEX_Bitrate;
    spec = std::move(s);
    return S_OK;
}

}  // namespace rk::wmf
