// The profile manager: empty profiles and the stock catalogue. Each load
// hands out a new profile, so callers may change what they get.
#include <new>

#include "platform/wmsdk.h"
#include "runtime/com/object.h"
#include "runtime/wmf/profile.h"
#include "runtime/wmf/stock_profiles.h"

namespace rk::wmf {
namespace {

// Holds only the chosen system profile version. LoadSystemProfile looks a profile up by index
// alone, so setting another version changes what GetSystemProfileVersion reports and not which
// profile an index yields.
class CProfileManager final : public com::Object<CProfileManager, IWMProfileManager2> {
public:
    // The spec keeps its defaults apart from the version, so the new profile starts with no
    // streams, names or exclusions.
    HRESULT CreateEmptyProfile(WMT_VERSION dwVersion, IWMProfile** ppProfile) override {
        if (!IsKnownVersion(dwVersion)) return E_INVALIDARG;
        ProfileSpec spec;
        spec.version = dwVersion;
        return CreateProfile(spec, ppProfile);
    }
    // Loading by ID or from text is not offered: both loaders clear the caller's pointer and
    // return E_NOTIMPL.
    HRESULT LoadProfileByID(REFGUID, IWMProfile** ppProfile) override { return NotSupported(ppProfile); }
    HRESULT LoadProfileByData(const WCHAR*, IWMProfile** ppProfile) override { return NotSupported(ppProfile); }
    HRESULT SaveProfile(IWMProfile*, WCHAR*, DWORD*) override { return E_NOTIMPL; }
    // One catalogue serves every system profile version.
    HRESULT GetSystemProfileCount(DWORD* pcProfiles) override {
        if (!pcProfiles) return E_POINTER;
        *pcProfiles = static_cast<DWORD>(StockProfileCount());
        return S_OK;
    }
    HRESULT LoadSystemProfile(DWORD dwProfileIndex, IWMProfile** ppProfile) override {
        if (!ppProfile) return E_POINTER;
        *ppProfile = nullptr;
        // Indexes count from 0: with 5 stock profiles, 0 to 4 are accepted and 5 is refused before
        // the catalogue is asked.
        if (dwProfileIndex >= StockProfileCount()) return E_INVALIDARG;
        // Building the spec can allocate strings and vectors, and a C++ exception must not cross
        // the COM boundary.
        try {
            return CreateProfile(StockProfileSpec(dwProfileIndex), ppProfile);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT GetSystemProfileVersion(WMT_VERSION* pdwVersion) override {
        if (!pdwVersion) return E_POINTER;
        *pdwVersion = m_version;
        return S_OK;
    }
    HRESULT SetSystemProfileVersion(WMT_VERSION dwVersion) override {
        if (!IsKnownVersion(dwVersion)) return E_INVALIDARG;
        m_version = dwVersion;
        return S_OK;
    }

private:
    static bool IsKnownVersion(WMT_VERSION v) {
        return v == WMT_VER_4_0 || v == WMT_VER_7_0 || v == WMT_VER_8_0 || v == WMT_VER_9_0;
    }
    static HRESULT NotSupported(IWMProfile** ppProfile) {
        if (!ppProfile) return E_POINTER;
        *ppProfile = nullptr;
        return E_NOTIMPL;
    }

    WMT_VERSION m_version = WMT_VER_8_0;
};

}  // namespace
}  // namespace rk::wmf

// The caller receives the reference that Detach gives up and must release it; on failure the
// pointer stays null.
HRESULT WMCreateProfileManager(IWMProfileManager** ppProfileManager) {
    if (!ppProfileManager) return E_POINTER;
    *ppProfileManager = nullptr;
    try {
        *ppProfileManager = rk::wmf::CProfileManager::Make().Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
