// The mutual exclusion object of profiles: a type and a list of streams
// that are alternatives to each other. Records of a group exclusion and the
// advanced flag ride along as data; the platform interface shows the type
// and the streams.
#include <new>

#include "runtime/com/object.h"
#include "runtime/wmf/profile.h"
#include "runtime/wmf/stream_list.h"

namespace rk::wmf {
namespace {

class CMutualExclusion final : public com::Object<CMutualExclusion, IWMMutualExclusion, IRkMutualExclusionSpec> {
public:
    explicit CMutualExclusion(MutualExclusionSpec spec) : m_spec(std::move(spec)) {}

    HRESULT GetStreams(WORD* pwStreamNumArray, WORD* pcStreams) override {
        return CopyOutStreams(m_spec.streams, pwStreamNumArray, pcStreams);
    }
    HRESULT AddStream(WORD wStreamNum) override { return AddStreamTo(m_spec.streams, wStreamNum); }
    HRESULT RemoveStream(WORD wStreamNum) override { return RemoveStreamFrom(m_spec.streams, wStreamNum); }
    HRESULT GetType(GUID* pguidType) override {
        if (!pguidType) return E_POINTER;
        *pguidType = m_spec.type;
        return S_OK;
    }
    HRESULT SetType(REFGUID guidType) override {
        m_spec.type = guidType;
        return S_OK;
    }

    // IRkMutualExclusionSpec
    HRESULT GetSpec(MutualExclusionSpec* pSpec) override {
        if (!pSpec) return E_POINTER;
        *pSpec = m_spec;
        // A type other than bitrate set since: only the extension's object holds it.
        pSpec->bAdvanced = m_spec.bAdvanced || m_spec.type != CLSID_WMMUTEX_Bitrate;
        return S_OK;
    }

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
    if (CComQIPtr<IRkMutualExclusionSpec> pOwn(pME); pOwn) return pOwn->GetSpec(&spec);
    MutualExclusionSpec s;
    HRESULT hr = pME->GetType(&s.type);
    if (SUCCEEDED(hr)) hr = ReadStreams(pME, s.streams);
    if (FAILED(hr)) return hr;
    // Bitrate exclusions made elsewhere take the Header Object's own form.
    s.bAdvanced = s.type != CLSID_WMMUTEX_Bitrate;
    spec = std::move(s);
    return S_OK;
}

}  // namespace rk::wmf
