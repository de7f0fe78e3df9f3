// The profile object: a name, a description, a version and an ordered list
// of stream specs. Streams go in and out as copies.
#include "runtime/wmf/profile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/com/object.h"
#include "runtime/wmf/profile_text.h"

namespace rk::wmf {

// Copies the format block along with the fixed fields, so the spec does not depend on the memory
// behind mt. The block is taken only when both size and pointer are set; otherwise format stays
// empty. pUnk is not carried over.
MediaTypeSpec MediaTypeSpec::From(const WM_MEDIA_TYPE& mt) {
    MediaTypeSpec s;
    s.majortype = mt.majortype;
    s.subtype = mt.subtype;
    s.bFixedSizeSamples = mt.bFixedSizeSamples;
    s.bTemporalCompression = mt.bTemporalCompression;
    s.lSampleSize = mt.lSampleSize;
    s.formattype = mt.formattype;
    if (mt.cbFormat && mt.pbFormat) s.format.assign(mt.pbFormat, mt.pbFormat + mt.cbFormat);
    return s;
}

// Builds one block with the structure first and the format bytes directly behind it: a 40-byte
// format gives sizeof(WM_MEDIA_TYPE) + 40 bytes. Whoever copies the block must set pbFormat to the
// address just past the structure.
std::vector<BYTE> MediaTypeSpec::Image() const {
    WM_MEDIA_TYPE mt{};
    mt.majortype = majortype;
    mt.subtype = subtype;
    mt.bFixedSizeSamples = bFixedSizeSamples;
    mt.bTemporalCompression = bTemporalCompression;
    mt.lSampleSize = lSampleSize;
    mt.formattype = formattype;
    mt.pUnk = nullptr;
    mt.cbFormat = static_cast<ULONG>(format.size());
    mt.pbFormat = nullptr;  // the filler points it into its own buffer
    std::vector<BYTE> image(sizeof(mt) + format.size());
    std::memcpy(image.data(), &mt, sizeof(mt));
    if (!format.empty()) std::memcpy(image.data() + sizeof(mt), format.data(), format.size());
    return image;
}

namespace {

// All state sits in m_spec. Getters build new objects from its entries, so editing a returned
// stream config changes the profile only after ReconfigStream. Stream numbers stay valid and
// unique: CreateProfile checks the initial list, AddStream checks each newcomer, and
// ReconfigStream replaces an entry only with one of the same number.
class CProfile final : public com::Object<CProfile, IWMProfile3, IWMLanguageList, IRkProfileSpec> {
public:
    // Does not check the spec; CreateProfile has to do that before it makes the object.
    explicit CProfile(ProfileSpec spec) : m_spec(std::move(spec)) {}

    HRESULT GetVersion(WMT_VERSION* pdwVersion) override {
        if (!pdwVersion) return E_POINTER;
        *pdwVersion = m_spec.version;
        return S_OK;
    }
    HRESULT GetName(WCHAR* pwszName, DWORD* pcchName) override {
        return CopyOutText(m_spec.wsName, pwszName, pcchName);
    }
    HRESULT SetName(const WCHAR* pwszName) override {
        // Refused because assigning a null pointer to a std::wstring is undefined.
        if (!pwszName) return E_POINTER;
        m_spec.wsName = pwszName;
        return S_OK;
    }
    HRESULT GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription) override {
        return CopyOutText(m_spec.wsDescription, pwszDescription, pcchDescription);
    }
    HRESULT SetDescription(const WCHAR* pwszDescription) override {
        if (!pwszDescription) return E_POINTER;
        m_spec.wsDescription = pwszDescription;
        return S_OK;
    }
    HRESULT GetStreamCount(DWORD* pcStreams) override {
        if (!pcStreams) return E_POINTER;
        *pcStreams = static_cast<DWORD>(m_spec.streams.size());
        return S_OK;
    }
    // The index is a position in the list, not a stream number; after a removal, later streams
    // move down by one.
    HRESULT GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) override {
        if (!ppConfig) return E_POINTER;
        *ppConfig = nullptr;
        if (dwStreamIndex >= m_spec.streams.size()) return E_INVALIDARG;
        return CreateStreamConfig(m_spec.streams[dwStreamIndex], ppConfig);
    }
    // Looks the stream up by the number it carries, which stays the same when other streams are
    // removed.
    HRESULT GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) override {
        if (!ppConfig) return E_POINTER;
        *ppConfig = nullptr;
        auto it = Find(wStreamNum);
        if (it == m_spec.streams.end()) return NS_E_INVALID_STREAM;
        return CreateStreamConfig(*it, ppConfig);
    }
    // Only the number of pConfig counts, so the stream is removed even if its other settings
    // differ from those in the profile.
    HRESULT RemoveStream(IWMStreamConfig* pConfig) override {
        if (!pConfig) return E_POINTER;
        WORD w = 0;
        HRESULT hr = pConfig->GetStreamNumber(&w);
        return FAILED(hr) ? hr : RemoveStreamByNumber(w);
    }
    HRESULT RemoveStreamByNumber(WORD wStreamNum) override {
        auto it = Find(wStreamNum);
        if (it == m_spec.streams.end()) return NS_E_INVALID_STREAM;
        m_spec.streams.erase(it);
        return S_OK;
    }
    HRESULT AddStream(IWMStreamConfig* pConfig) override {
        StreamSpec s;
        HRESULT hr = ReadStreamSpec(pConfig, s);
        if (FAILED(hr)) return hr;
        // Refusing a number already in use keeps the lookup in Find unambiguous.
        if (!ValidStreamNumber(s.wStreamNumber) || Find(s.wStreamNumber) != m_spec.streams.end()) return E_INVALIDARG;
        m_spec.streams.push_back(std::move(s));
        return S_OK;
    }
    // The config's own number selects the entry to replace, so this cannot renumber a stream: a
    // number not yet in the profile gives NS_E_INVALID_STREAM. The stream keeps its place in the
    // list.
    HRESULT ReconfigStream(IWMStreamConfig* pConfig) override {
        StreamSpec s;
        HRESULT hr = ReadStreamSpec(pConfig, s);
        if (FAILED(hr)) return hr;
        auto it = Find(s.wStreamNumber);
        if (it == m_spec.streams.end()) return NS_E_INVALID_STREAM;
        *it = std::move(s);
        return S_OK;
    }
    // The new config is not part of the profile until it goes through AddStream. Only its major
    // type is filled in here, and only audio and video are accepted.
    HRESULT CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) override {
        if (!ppConfig) return E_POINTER;
        *ppConfig = nullptr;
        if (guidStreamType != WMMEDIATYPE_Audio && guidStreamType != WMMEDIATYPE_Video) return E_INVALIDARG;
        StreamSpec s;
        s.mediaType.majortype = guidStreamType;
        return CreateStreamConfig(s, ppConfig);
    }
    HRESULT GetMutualExclusionCount(DWORD* pcME) override {
        if (!pcME) return E_POINTER;
        *pcME = static_cast<DWORD>(m_spec.exclusions.size());
        return S_OK;
    }
    HRESULT GetMutualExclusion(DWORD dwMEIndex, IWMMutualExclusion** ppME) override {
        if (!ppME) return E_POINTER;
        *ppME = nullptr;
        if (dwMEIndex >= m_spec.exclusions.size()) return E_INVALIDARG;
        return CreateMutualExclusion(m_spec.exclusions[dwMEIndex], ppME);
    }
    // Exclusions have no identifier, so one is recognised by its type and its stream list, order
    // included: streams 1, 2 do not match 2, 1. Only the first match is removed.
    HRESULT RemoveMutualExclusion(IWMMutualExclusion* pME) override {
        MutualExclusionSpec gone;
        HRESULT hr = ReadMutualExclusion(pME, gone);
        if (FAILED(hr)) return hr;
        auto it = std::find_if(m_spec.exclusions.begin(), m_spec.exclusions.end(), [&](const MutualExclusionSpec& m) {
            return m.type == gone.type && m.streams == gone.streams;
        });
        if (it == m_spec.exclusions.end()) return E_INVALIDARG;
        m_spec.exclusions.erase(it);
        return S_OK;
    }
    // Appended without a comparison, so adding an equal exclusion twice stores two, and each
    // RemoveMutualExclusion takes one away.
    HRESULT AddMutualExclusion(IWMMutualExclusion* pME) override {
        MutualExclusionSpec m;
        HRESULT hr = ReadMutualExclusion(pME, m);
        if (FAILED(hr)) return hr;
        m_spec.exclusions.push_back(std::move(m));
        return S_OK;
    }
    // Gives a default exclusion that stands apart from the profile until AddMutualExclusion copies
    // it in.
    HRESULT CreateNewMutualExclusion(IWMMutualExclusion** ppME) override {
        return CreateMutualExclusion(MutualExclusionSpec{}, ppME);
    }

    // IWMProfile2
    HRESULT GetProfileID(GUID* pguidID) override {
        if (!pguidID) return E_POINTER;
        *pguidID = GUID_NULL;  // made from a file or by hand, not a stock profile
        return S_OK;
    }

    // IWMProfile3
    HRESULT GetStorageFormat(WMT_STORAGE_FORMAT* pnStorageFormat) override {
        if (!pnStorageFormat) return E_POINTER;
        *pnStorageFormat = WMT_Storage_Format_V1;
        return S_OK;
    }
    // Nothing is stored, because V1 is the only format accepted and the one GetStorageFormat
    // reports.
    HRESULT SetStorageFormat(WMT_STORAGE_FORMAT nStorageFormat) override {
        return nStorageFormat == WMT_Storage_Format_V1 ? S_OK : E_NOTIMPL;
    }
    HRESULT GetBandwidthSharingCount(DWORD* pcBS) override {
        if (!pcBS) return E_POINTER;
        *pcBS = static_cast<DWORD>(m_spec.bandwidthSharing.size());
        return S_OK;
    }
    HRESULT GetBandwidthSharing(DWORD dwBSIndex, IWMBandwidthSharing** ppBS) override {
        if (!ppBS) return E_POINTER;
        *ppBS = nullptr;
        if (dwBSIndex >= m_spec.bandwidthSharing.size()) return E_INVALIDARG;
        return CreateBandwidthSharing(m_spec.bandwidthSharing[dwBSIndex], ppBS);
    }
    HRESULT RemoveBandwidthSharing(IWMBandwidthSharing* pBS) override {
        asf::BandwidthSharing gone;
        HRESULT hr = ReadBandwidthSharing(pBS, gone);
        if (FAILED(hr)) return hr;
        auto it = std::find_if(m_spec.bandwidthSharing.begin(), m_spec.bandwidthSharing.end(),
                               [&](const asf::BandwidthSharing& b) {
                                   // All four fields must agree, so two entries for the same
                                   // streams with different bitrates are told apart.
                                   return b.type == gone.type && b.streams == gone.streams &&
                                          b.dataBitrate == gone.dataBitrate && b.bufferSizeMs == gone.bufferSizeMs;
                               });
        if (it == m_spec.bandwidthSharing.end()) return E_INVALIDARG;
        m_spec.bandwidthSharing.erase(it);
        return S_OK;
    }
    HRESULT AddBandwidthSharing(IWMBandwidthSharing* pBS) override {
        asf::BandwidthSharing b;
        HRESULT hr = ReadBandwidthSharing(pBS, b);
        if (FAILED(hr)) return hr;
        // Stores a copy, so later changes to pBS do not reach the profile.
        m_spec.bandwidthSharing.push_back(std::move(b));
        return S_OK;
    }
    HRESULT CreateNewBandwidthSharing(IWMBandwidthSharing** ppBS) override {
        return CreateBandwidthSharing(asf::BandwidthSharing{}, ppBS);
    }
    HRESULT GetStreamPrioritization(IWMStreamPrioritization** ppSP) override {
        if (!ppSP) return E_POINTER;
        *ppSP = nullptr;
        // S_FALSE is a success code that comes with a null pointer, so a caller must compare with
        // S_OK or test the pointer before using the result.
        if (m_spec.priorities.empty()) return S_FALSE;
        return CreateStreamPrioritization(m_spec.priorities, ppSP);
    }
    HRESULT SetStreamPrioritization(IWMStreamPrioritization* pSP) override {
        return ReadStreamPrioritization(pSP, m_spec.priorities);
    }
    // Leaves the empty list for which GetStreamPrioritization answers S_FALSE.
    HRESULT RemoveStreamPrioritization() override {
        m_spec.priorities.clear();
        return S_OK;
    }
    HRESULT CreateNewStreamPrioritization(IWMStreamPrioritization** ppSP) override {
        return CreateStreamPrioritization({}, ppSP);
    }
    HRESULT GetExpectedPacketCount(QWORD, QWORD*) override { return E_NOTIMPL; }

    // IWMLanguageList
    HRESULT GetLanguageCount(WORD* pwCount) override {
        if (!pwCount) return E_POINTER;
        *pwCount = static_cast<WORD>(m_spec.languages.size());
        return S_OK;
    }
    HRESULT GetLanguageDetails(WORD wIndex, WCHAR* pwszLanguageString, WORD* pcchLanguageStringLength) override {
        if (wIndex >= m_spec.languages.size()) return E_INVALIDARG;
        return CopyOutText(m_spec.languages[wIndex], pwszLanguageString, pcchLanguageStringLength);
    }
    // A language already listed returns its existing index: adding en-us, de-de, en-us gives 0, 1,
    // 0. The comparison is case-sensitive. Nothing in this class removes or reorders languages, so
    // an index once returned stays valid.
    HRESULT AddLanguageByRFC1766String(LPWSTR pwszLanguageString, WORD* pwIndex) override {
        if (!pwszLanguageString || !pwIndex) return E_POINTER;
        auto it = std::find(m_spec.languages.begin(), m_spec.languages.end(), std::wstring(pwszLanguageString));
        if (it == m_spec.languages.end()) {
            // At most 0xFFFF entries are held, so both the count and the highest index, 0xFFFE,
            // fit in a WORD.
            if (m_spec.languages.size() >= 0xFFFF) return E_INVALIDARG;
            it = m_spec.languages.insert(m_spec.languages.end(), pwszLanguageString);
        }
        *pwIndex = static_cast<WORD>(it - m_spec.languages.begin());
        return S_OK;
    }

    // IRkProfileSpec
    HRESULT GetSpec(ProfileSpec* pSpec) override {
        if (!pSpec) return E_POINTER;
        *pSpec = m_spec;
        return S_OK;
    }

private:
    // Returns end() when no stream has the number. The iterator must be used before streams are
    // added or erased.
    std::vector<StreamSpec>::iterator Find(WORD w) {
        return std::find_if(m_spec.streams.begin(), m_spec.streams.end(),
                            [w](const StreamSpec& s) { return s.wStreamNumber == w; });
    }

    ProfileSpec m_spec;
};

}  // namespace

HRESULT CreateProfile(const ProfileSpec& spec, IWMProfile** ppProfile) {
    if (!ppProfile) return E_POINTER;
    *ppProfile = nullptr;
    // Compares every stream with those before it, which establishes the unique numbers that
    // CProfile relies on: numbers 1, 2, 1 fail at i = 2 against j = 0. An empty list passes.
    for (std::size_t i = 0; i < spec.streams.size(); ++i) {
        WORD w = spec.streams[i].wStreamNumber;
        if (!ValidStreamNumber(w)) return E_INVALIDARG;
        for (std::size_t j = 0; j < i; ++j)
            if (spec.streams[j].wStreamNumber == w) return E_INVALIDARG;
    }
    // If memory runs out, the assignment is not reached and *ppProfile stays null. On success
    // Detach leaves the caller owning the reference.
    try {
        *ppProfile = CProfile::Make(spec).Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Reads a profile of any implementation. Each step runs only while hr is a success code, so the
// first failure skips the rest and is what the caller gets.
HRESULT ReadProfileSpec(IWMProfile* pProfile, ProfileSpec& spec) {
    if (!pProfile) return E_POINTER;
    // The runtime's own objects hand over the complete spec at once, including details that the
    // public interfaces do not show, such as the records of a group exclusion.
    if (CComQIPtr<IRkProfileSpec> pOwn(pProfile); pOwn) return pOwn->GetSpec(&spec);
    ProfileSpec s;
    HRESULT hr = pProfile->GetVersion(&s.version);
    if (SUCCEEDED(hr)) hr = ReadText(pProfile, &IWMProfile::GetName, s.wsName);
    if (SUCCEEDED(hr)) hr = ReadText(pProfile, &IWMProfile::GetDescription, s.wsDescription);
    DWORD n = 0;
    if (SUCCEEDED(hr)) hr = pProfile->GetStreamCount(&n);
    for (DWORD i = 0; SUCCEEDED(hr) && i < n; ++i) {
        // Declared inside the loop so that each round starts with an empty pointer and releases
        // its config at the end.
        CComPtr<IWMStreamConfig> pConfig;
        hr = pProfile->GetStream(i, &pConfig);
        StreamSpec stream;
        if (SUCCEEDED(hr)) hr = ReadStreamSpec(pConfig, stream);
        if (SUCCEEDED(hr)) s.streams.push_back(std::move(stream));
    }
    DWORD cME = 0;
    if (SUCCEEDED(hr)) hr = pProfile->GetMutualExclusionCount(&cME);
    for (DWORD i = 0; SUCCEEDED(hr) && i < cME; ++i) {
        CComPtr<IWMMutualExclusion> pME;
        hr = pProfile->GetMutualExclusion(i, &pME);
        MutualExclusionSpec m;
        if (SUCCEEDED(hr)) hr = ReadMutualExclusion(pME, m);
        if (SUCCEEDED(hr)) s.exclusions.push_back(std::move(m));
    }
    // An object without IWMProfile3 is no error; its sharing and priority lists just stay empty.
    if (CComQIPtr<IWMProfile3> pProfile3(pProfile); SUCCEEDED(hr) && pProfile3) {
        DWORD cBS = 0;
        hr = pProfile3->GetBandwidthSharingCount(&cBS);
        for (DWORD i = 0; SUCCEEDED(hr) && i < cBS; ++i) {
            CComPtr<IWMBandwidthSharing> pBS;
            hr = pProfile3->GetBandwidthSharing(i, &pBS);
            asf::BandwidthSharing b;
            if (SUCCEEDED(hr)) hr = ReadBandwidthSharing(pBS, b);
            if (SUCCEEDED(hr)) s.bandwidthSharing.push_back(std::move(b));
        }
        CComPtr<IWMStreamPrioritization> pSP;
        if (SUCCEEDED(hr)) hr = pProfile3->GetStreamPrioritization(&pSP);
        // A profile without priorities answers S_FALSE, which skips this read but still passes the
        // SUCCEEDED test for the languages below.
        if (hr == S_OK && pSP) hr = ReadStreamPrioritization(pSP, s.priorities);
    }
    // The language list is optional as well, and an object that does not offer it yields none.
    if (CComQIPtr<IWMLanguageList> pLanguages(pProfile); SUCCEEDED(hr) && pLanguages) {
        WORD n = 0;
        hr = pLanguages->GetLanguageCount(&n);
        for (WORD i = 0; SUCCEEDED(hr) && i < n; ++i) {
            WORD cch = 0;
            // The first call asks only for the length, the second fills the buffer.
            hr = pLanguages->GetLanguageDetails(i, nullptr, &cch);
            // The extra zeroed character keeps the text terminated even if the reported length
            // leaves the terminator out: a length of 5 gets 6 characters.
            std::vector<WCHAR> text(static_cast<std::size_t>(cch) + 1, L'\0');
            if (SUCCEEDED(hr)) hr = pLanguages->GetLanguageDetails(i, text.data(), &cch);
            if (SUCCEEDED(hr)) s.languages.emplace_back(text.data());
        }
    }
    if (FAILED(hr)) return hr;
    // The caller's spec is written only here, so a failed read through the public interfaces
    // leaves it unchanged. S_OK is returned rather than hr, which may still hold S_FALSE.
    spec = std::move(s);
    return S_OK;
}

// Copies by way of a spec, so the new profile shares no state with the old one. CreateProfile
// checks the stream numbers again, so a foreign profile with duplicate numbers fails with
// E_INVALIDARG.
HRESULT CloneProfile(IWMProfile* pProfile, IWMProfile** ppCopy) {
    if (!ppCopy) return E_POINTER;
    *ppCopy = nullptr;
    ProfileSpec spec;
    HRESULT hr = ReadProfileSpec(pProfile, spec);
    return FAILED(hr) ? hr : CreateProfile(spec, ppCopy);
}

}  // namespace rk::wmf
