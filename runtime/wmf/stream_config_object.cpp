// The stream configuration object: number, names, bit rate, buffer window,
// media type and a property vault, all held as a StreamSpec plus the
// vault's other properties.
#include <cstring>
#include <cwchar>
#include <map>

#include "runtime/base/stream_config.h"
#include "runtime/com/object.h"
#include "runtime/wmf/profile.h"
#include "runtime/wmf/profile_text.h"

namespace rk::wmf {
namespace {

// A vault value is kept as raw bytes with its type tag. The length of value is the property's
// size, so no separate size has to be kept in step.
struct Property {
    WMT_ATTR_DATATYPE type;
    std::vector<BYTE> value;
};

// One object stands behind several interfaces, and their setters change the same m_spec. A flag
// set through the vault or a quality set through the video interface therefore shows up at once in
// GetSpec.
class CStreamConfig final
    : public com::Object<CStreamConfig, IWMStreamConfig3, IWMVideoMediaProps, IWMPropertyVault, IRkStreamSpec> {
public:
    explicit CStreamConfig(StreamSpec spec) : m_spec(std::move(spec)) {}

    // Only video streams answer for IWMVideoMediaProps.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // The test reads the current media type, so SetMediaType can change the answer to later
        // queries. ReadStreamSpec asks for this interface to decide whether key frame spacing and
        // quality apply.
        if (riid == IID_IWMVideoMediaProps && m_spec.mediaType.majortype != WMMEDIATYPE_Video) {
            if (ppv) *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(riid, ppv);
    }

    // IWMStreamConfig
    HRESULT GetStreamType(GUID* pguidStreamType) override {
        if (!pguidStreamType) return E_POINTER;
        *pguidStreamType = m_spec.mediaType.majortype;
        return S_OK;
    }
    HRESULT GetStreamNumber(WORD* pwStreamNum) override {
        if (!pwStreamNum) return E_POINTER;
        *pwStreamNum = m_spec.wStreamNumber;
        return S_OK;
    }
    HRESULT SetStreamNumber(WORD wStreamNum) override {
        // Only the number's range is checked. Whether another stream of the profile has the same
        // number can't be seen from here; CWriter::SetProfile refuses such duplicates.
        if (!ValidStreamNumber(wStreamNum)) return E_INVALIDARG;
        m_spec.wStreamNumber = wStreamNum;
        return S_OK;
    }
    HRESULT GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) override {
        return CopyOutText(m_spec.wsStreamName, pwszStreamName, pcchStreamName);
    }
    HRESULT SetStreamName(const WCHAR* pwszStreamName) override {
        // An empty name is accepted but a null one is not, unlike SetLanguage, where null means
        // empty.
        if (!pwszStreamName) return E_POINTER;
        m_spec.wsStreamName = pwszStreamName;
        return S_OK;
    }
    HRESULT GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) override {
        return CopyOutText(m_spec.wsConnectionName, pwszInputName, pcchInputName);
    }
    HRESULT SetConnectionName(const WCHAR* pwszInputName) override {
        if (!pwszInputName) return E_POINTER;
        m_spec.wsConnectionName = pwszInputName;
        return S_OK;
    }
    HRESULT GetBitrate(DWORD* pdwBitrate) override {
        if (!pdwBitrate) return E_POINTER;
        *pdwBitrate = m_spec.dwBitrate;
        return S_OK;
    }
    HRESULT SetBitrate(DWORD dwBitrate) override {
        // Zero is accepted and means that no rate is stated: StreamPropsFromConfig then falls back
        // on the media type.
        m_spec.dwBitrate = dwBitrate;
        return S_OK;
    }
    HRESULT GetBufferWindow(DWORD* pmsBufferWindow) override {
        if (!pmsBufferWindow) return E_POINTER;
        *pmsBufferWindow = m_spec.msBufferWindow;
        return S_OK;
    }
    HRESULT SetBufferWindow(DWORD msBufferWindow) override {
        m_spec.msBufferWindow = msBufferWindow;
        return S_OK;
    }

    // IWMStreamConfig2
    HRESULT GetTransportType(WMT_TRANSPORT_TYPE* pnTransportType) override {
        if (!pnTransportType) return E_POINTER;
        *pnTransportType = WMT_Transport_Type_Unreliable;
        return S_OK;
    }
    HRESULT SetTransportType(WMT_TRANSPORT_TYPE nTransportType) override {
        // Nothing is stored. Setting succeeds only for the one type that GetTransportType reports.
        return nTransportType == WMT_Transport_Type_Unreliable ? S_OK : E_NOTIMPL;
    }
    HRESULT AddDataUnitExtension(GUID guidExtensionSystemID, WORD cbExtensionDataSize, BYTE* pbExtensionSystemInfo,
                                 DWORD cbExtensionSystemInfo) override {
        // A null pointer is fine with a size of zero, since the assign below then copies an empty
        // range.
        if (cbExtensionSystemInfo && !pbExtensionSystemInfo) return E_POINTER;
        // The count goes out as a WORD, so the list stops at 65535 entries. With 65536
        // GetDataUnitExtensionCount would report 0.
        if (m_spec.extensions.size() >= 0xFFFF) return E_INVALIDARG;
        asf::PayloadExtensionSystem e;
        e.id = guidExtensionSystemID;
        e.dataSize = cbExtensionDataSize;
        e.info.assign(pbExtensionSystemInfo, pbExtensionSystemInfo + cbExtensionSystemInfo);
        m_spec.extensions.push_back(std::move(e));
        return S_OK;
    }
    HRESULT GetDataUnitExtensionCount(WORD* pcDataUnitExtensions) override {
        if (!pcDataUnitExtensions) return E_POINTER;
        *pcDataUnitExtensions = static_cast<WORD>(m_spec.extensions.size());
        return S_OK;
    }
    HRESULT GetDataUnitExtension(WORD wIndex, GUID* pguidExtensionSystemID, WORD* pcbExtensionDataSize,
                                 BYTE* pbExtensionSystemInfo, DWORD* pcbExtensionSystemInfo) override {
        // pbExtensionSystemInfo may be null: that call asks for the size of the info. With 18
        // bytes of info, a null buffer yields 18, a buffer of 10 fails and reports 18, and one of
        // 32 receives 18 bytes and reports 18.
        if (!pguidExtensionSystemID || !pcbExtensionDataSize || !pcbExtensionSystemInfo) return E_POINTER;
        if (wIndex >= m_spec.extensions.size()) return E_INVALIDARG;
        const asf::PayloadExtensionSystem& e = m_spec.extensions[wIndex];
        *pguidExtensionSystemID = e.id;
        *pcbExtensionDataSize = e.dataSize;
        const auto cb = static_cast<DWORD>(e.info.size());
        if (pbExtensionSystemInfo) {
            if (*pcbExtensionSystemInfo < cb) {
                *pcbExtensionSystemInfo = cb;
                return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
            }
            // An empty vector may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (cb) std::memcpy(pbExtensionSystemInfo, e.info.data(), cb);
        }
        *pcbExtensionSystemInfo = cb;
        return S_OK;
    }
    HRESULT RemoveAllDataUnitExtensions() override {
        m_spec.extensions.clear();
        return S_OK;
    }

    // IWMStreamConfig3
    HRESULT GetLanguage(WCHAR* pwszLanguageString, WORD* pcchLanguageStringLength) override {
        return CopyOutText(m_spec.wsLanguage, pwszLanguageString, pcchLanguageStringLength);
    }
    HRESULT SetLanguage(LPWSTR pwszLanguageString) override {
        // Null clears the language. An empty one makes AddProfileStructure leave the stream's
        // language index as it is.
        m_spec.wsLanguage = pwszLanguageString ? pwszLanguageString : L"";
        return S_OK;
    }

    // IRkStreamSpec
    HRESULT GetSpec(StreamSpec* pSpec) override {
        // The copy includes fields that no other getter here exposes, such as the names in several
        // languages and the peak bit rate. The properties in m_properties are not part of it.
        if (!pSpec) return E_POINTER;
        *pSpec = m_spec;
        return S_OK;
    }

    // IWMMediaProps
    HRESULT GetType(GUID* pguidType) override { return GetStreamType(pguidType); }
    HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) override {
        if (!pcbType) return E_POINTER;
        // Structure and format block are built as one contiguous image, so one size covers both.
        // The caller asks with a null pType, allocates that many bytes and calls again; a short
        // buffer fails and reports the size needed.
        std::vector<BYTE> image = m_spec.mediaType.Image();
        auto cb = static_cast<DWORD>(image.size());
        if (!pType) {
            *pcbType = cb;
            return S_OK;
        }
        if (*pcbType < cb) {
            *pcbType = cb;
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        }
        // The format pointer has to be set after this copy. An address inside image would dangle
        // as soon as the vector is destroyed on return.
        std::memcpy(pType, image.data(), image.size());
        // The format block follows the structure in the caller's buffer.
        if (pType->cbFormat) pType->pbFormat = reinterpret_cast<BYTE*>(pType) + sizeof(WM_MEDIA_TYPE);
        *pcbType = cb;
        return S_OK;
    }
    HRESULT SetMediaType(WM_MEDIA_TYPE* pType) override {
        if (!pType) return E_POINTER;
        // A format length without a block is refused before the conversion sees it.
        if (pType->cbFormat && !pType->pbFormat) return E_INVALIDARG;
        // The whole media type is replaced, format block included, while number, names, bit rate
        // and vault properties stay as they were.
        m_spec.mediaType = MediaTypeSpec::From(*pType);
        return S_OK;
    }

    // IWMVideoMediaProps
    HRESULT GetMaxKeyFrameSpacing(LONGLONG* pllTime) override {
        if (!pllTime) return E_POINTER;
        *pllTime = m_spec.llMaxKeyFrameSpacing;
        return S_OK;
    }
    HRESULT SetMaxKeyFrameSpacing(LONGLONG llTime) override {
        // The type is signed, but a spacing can't be negative. Zero is accepted.
        if (llTime < 0) return E_INVALIDARG;
        m_spec.llMaxKeyFrameSpacing = llTime;
        return S_OK;
    }
    HRESULT GetQuality(DWORD* pdwQuality) override {
        if (!pdwQuality) return E_POINTER;
        *pdwQuality = m_spec.dwQuality;
        return S_OK;
    }
    HRESULT SetQuality(DWORD dwQuality) override {
        // Quality runs from 0 to 100 inclusive, so 101 is the first value refused.
        if (dwQuality > 100) return E_INVALIDARG;
        m_spec.dwQuality = dwQuality;
        return S_OK;
    }

    // IWMPropertyVault; "_VBRENABLED" lives in the stream description, the rest in a map.
    HRESULT GetPropertyCount(DWORD* pdwCount) override {
        // The extra one is g_wszVBREnabled, which exists even when the map is empty. The count is
        // therefore at least 1.
        if (!pdwCount) return E_POINTER;
        *pdwCount = static_cast<DWORD>(m_properties.size() + 1);
        return S_OK;
    }
    HRESULT GetPropertyByName(const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pdwSize) override {
        if (!pszName || !pType || !pdwSize) return E_POINTER;
        Property p;
        // An unknown name fails before the type or size is written.
        if (!Find(pszName, p)) return NS_E_INVALID_REQUEST;
        return CopyOutValue(p, pType, pValue, pdwSize);
    }
    HRESULT SetProperty(const WCHAR* pszName, WMT_ATTR_DATATYPE type, BYTE* pValue, DWORD dwSize) override {
        if (!pszName || (dwSize && !pValue)) return E_POINTER;
        if (std::wcscmp(pszName, g_wszVBREnabled) == 0) {
            // The exact size is required because the copy below reads sizeof(BOOL) bytes from the
            // caller's buffer.
            if (type != WMT_TYPE_BOOL || dwSize != sizeof(BOOL)) return E_INVALIDARG;
            BOOL b;
            // Copied by bytes, since a BYTE pointer need not be aligned for a BOOL.
            std::memcpy(&b, pValue, sizeof(b));
            // Any nonzero value is stored as TRUE, so a 5 written here reads back as 1.
            m_spec.bVBREnabled = b ? TRUE : FALSE;
            return S_OK;
        }
        // A property of the same name is replaced, type and all. A size of zero stores an empty
        // value and does not remove the entry.
        m_properties[pszName] = Property{type, std::vector<BYTE>(pValue, pValue + dwSize)};
        return S_OK;
    }
    HRESULT GetPropertyByIndex(DWORD dwIndex, LPWSTR pszName, DWORD* pdwNameLen, WMT_ATTR_DATATYPE* pType,
                               BYTE* pValue, DWORD* pdwSize) override {
        if (!pdwNameLen || !pType || !pdwSize) return E_POINTER;
        // The last valid index equals the map's size, because index 0 is g_wszVBREnabled. With two
        // entries in the map the indexes are 0, 1 and 2, and index 2 is the second key.
        if (dwIndex > m_properties.size()) return E_INVALIDARG;
        std::wstring name = g_wszVBREnabled;
        // The order is the map's key order, so adding a property can shift the indexes of others.
        // A caller that walks by index must not add any in between.
        if (dwIndex > 0) name = std::next(m_properties.begin(), dwIndex - 1)->first;
        Property p;
        // The result needs no check, as the name was just taken from the vault itself.
        Find(name.c_str(), p);
        // The name goes first. If its buffer is too short, the call ends here and the value's type
        // and size are left untouched.
        HRESULT hr = CopyOutText(name, pszName, pdwNameLen);
        if (FAILED(hr)) return hr;
        return CopyOutValue(p, pType, pValue, pdwSize);
    }
    // Merges the other vault into this one: equal names are overwritten, others stay. A failure
    // part way leaves the properties copied so far in place.
    HRESULT CopyPropertiesFrom(IWMPropertyVault* pVault) override {
        if (!pVault) return E_POINTER;
        DWORD n = 0;
        HRESULT hr = pVault->GetPropertyCount(&n);
        if (FAILED(hr)) return hr;
        for (DWORD i = 0; i < n; ++i) {
            DWORD cchName = 0, cbValue = 0;
            WMT_ATTR_DATATYPE type;
            // The first call passes null buffers to learn both lengths, and the second one fetches
            // name and value into buffers of that size.
            hr = pVault->GetPropertyByIndex(i, nullptr, &cchName, &type, nullptr, &cbValue);
            if (FAILED(hr)) return hr;
            std::wstring name(cchName, L'\0');
            std::vector<BYTE> value(cbValue);
            // For an empty value data() may be null, which a vault like this one takes as a size
            // query. It still succeeds with size 0, so the copy is right either way.
            hr = pVault->GetPropertyByIndex(i, name.data(), &cchName, &type, value.data(), &cbValue);
            if (FAILED(hr)) return hr;
            // A reported length that counts the terminator leaves a null at the end of the string:
            // "ab" reported as 3 is cut to 2 here.
            name.resize(std::wcslen(name.c_str()));
            // Going through SetProperty sends g_wszVBREnabled to m_spec with its checks instead of
            // into the map.
            hr = SetProperty(name.c_str(), type, value.data(), cbValue);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    HRESULT Clear() override {
        // The property count drops to 1, not 0, as g_wszVBREnabled can only be reset to FALSE.
        m_properties.clear();
        m_spec.bVBREnabled = FALSE;
        return S_OK;
    }

private:
    // Gives both lookups one view of the vault: g_wszVBREnabled is built as a property from m_spec
    // on the spot, and other names come from the map. Names must match exactly, including case.
    bool Find(const WCHAR* pszName, Property& p) const {
        if (std::wcscmp(pszName, g_wszVBREnabled) == 0) {
            p.type = WMT_TYPE_BOOL;
            p.value.resize(sizeof(BOOL));
            std::memcpy(p.value.data(), &m_spec.bVBREnabled, sizeof(BOOL));
            return true;
        }
        auto it = m_properties.find(pszName);
        if (it == m_properties.end()) return false;
        p = it->second;
        return true;
    }
    static HRESULT CopyOutValue(const Property& p, WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pdwSize) {
        *pType = p.type;
        // The type is reported even when only the size is asked for or the buffer is too short, so
        // one query tells the caller both.
        auto cb = static_cast<DWORD>(p.value.size());
        if (!pValue) {
            *pdwSize = cb;
            return S_OK;
        }
        if (*pdwSize < cb) {
            *pdwSize = cb;
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        }
        if (cb) std::memcpy(pValue, p.value.data(), cb);
        *pdwSize = cb;
        return S_OK;
    }

    StreamSpec m_spec;
    // Never holds g_wszVBREnabled, because SetProperty diverts it. An entry under that name would
    // be counted twice and hidden by Find.
    std::map<std::wstring, Property> m_properties;
};

}  // namespace

HRESULT CreateStreamConfig(const StreamSpec& spec, IWMStreamConfig** ppConfig) {
    if (!ppConfig) return E_POINTER;
    *ppConfig = nullptr;
    // The new object works on its own copy of the spec, and Detach passes its reference to the
    // caller, who must release it. Running out of memory becomes an HRESULT, as exceptions must
    // not leave a COM style call.
    try {
        *ppConfig = CStreamConfig::Make(spec).Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ReadStreamSpec(IWMStreamConfig* pConfig, StreamSpec& spec) {
    if (!pConfig) return E_POINTER;
    // An object of this kind hands over its whole spec, including fields the platform's interfaces
    // can't express. Another implementation is read getter by getter below, and those fields keep
    // the defaults of StreamSpec.
    if (CComQIPtr<IRkStreamSpec> pOwn(pConfig); pOwn) return pOwn->GetSpec(&spec);
    // Filled on the side, so that a failure half way leaves the caller's spec unchanged.
    StreamSpec s;
    HRESULT hr = pConfig->GetStreamNumber(&s.wStreamNumber);
    if (SUCCEEDED(hr)) hr = pConfig->GetBitrate(&s.dwBitrate);
    if (SUCCEEDED(hr)) hr = pConfig->GetBufferWindow(&s.msBufferWindow);
    if (SUCCEEDED(hr)) hr = ReadText(pConfig, &IWMStreamConfig::GetStreamName, s.wsStreamName);
    if (SUCCEEDED(hr)) hr = ReadText(pConfig, &IWMStreamConfig::GetConnectionName, s.wsConnectionName);
    if (FAILED(hr)) return hr;
    CComQIPtr<IWMMediaProps> pProps(pConfig);
    if (!pProps) return E_NOINTERFACE;
    base::ConfigMediaType mt;
    hr = mt.Read(pProps);
    if (FAILED(hr)) return hr;
    // S_FALSE passes the FAILED test, yet it counts as no usable media type here and needs its own
    // check.
    if (hr == S_FALSE) return E_UNEXPECTED;
    s.mediaType = MediaTypeSpec::From(mt.Get());
    // A stream without this interface is not an error: spacing and quality keep their defaults.
    if (CComQIPtr<IWMVideoMediaProps> pVideo(pConfig); pVideo) {
        if (FAILED(hr = pVideo->GetMaxKeyFrameSpacing(&s.llMaxKeyFrameSpacing))) return hr;
        if (FAILED(hr = pVideo->GetQuality(&s.dwQuality))) return hr;
    }
    CComQIPtr<IWMPropertyVault> pVault(pConfig);
    if (pVault) {
        WMT_ATTR_DATATYPE type;
        BOOL b = FALSE;
        // Goes in as the capacity and comes back as the value's size. A vault that lacks the
        // property, or has it in another size, leaves the flag at its default without failing the
        // read.
        DWORD cbValue = sizeof(b);
        if (SUCCEEDED(pVault->GetPropertyByName(g_wszVBREnabled, &type, reinterpret_cast<BYTE*>(&b), &cbValue)) &&
            cbValue == sizeof(b))
            s.bVBREnabled = b ? TRUE : FALSE;
    }
    if (CComQIPtr<IWMStreamConfig3> pConfig3(pConfig); pConfig3) {
        hr = ReadText(pConfig3.p, &IWMStreamConfig3::GetLanguage, s.wsLanguage);
        if (FAILED(hr)) return hr;
    }
    if (CComQIPtr<IWMStreamConfig2> pConfig2(pConfig); pConfig2) {
        WORD n = 0;
        if (FAILED(hr = pConfig2->GetDataUnitExtensionCount(&n))) return hr;
        for (WORD i = 0; i < n; ++i) {
            asf::PayloadExtensionSystem e;
            DWORD cbInfo = 0;
            if (FAILED(hr = pConfig2->GetDataUnitExtension(i, &e.id, &e.dataSize, nullptr, &cbInfo))) return hr;
            e.info.resize(cbInfo);
            if (FAILED(hr = pConfig2->GetDataUnitExtension(i, &e.id, &e.dataSize, e.info.data(), &cbInfo))) return hr;
            // The second call may report fewer bytes than the first, so the info is cut to what
            // was really delivered.
            e.info.resize(cbInfo);
            s.extensions.push_back(std::move(e));
        }
    }
    spec = std::move(s);
    return S_OK;
}

}  // namespace rk::wmf
