// The profile's bandwidth sharing and stream prioritization objects: plain
// data behind the platform's interfaces.
#include <new>

#include "runtime/com/object.h"
#include "runtime/wmf/profile.h"
#include "runtime/wmf/stream_list.h"

namespace rk::wmf {
namespace {

// The stream list follows the rules of the shared helpers: numbers must be valid and may appear
// once, and removing an absent one fails. Whether the profile has such a stream is not checked
// here.
class CBandwidthSharing final : public com::Object<CBandwidthSharing, IWMBandwidthSharing> {
public:
    explicit CBandwidthSharing(asf::BandwidthSharing spec) : m_spec(std::move(spec)) {}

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
    HRESULT GetBandwidth(DWORD* pdwBitrate, DWORD* pmsBufferWindow) override {
        if (!pdwBitrate || !pmsBufferWindow) return E_POINTER;
        *pdwBitrate = m_spec.dataBitrate;
        *pmsBufferWindow = m_spec.bufferSizeMs;
        return S_OK;
    }
    HRESULT SetBandwidth(DWORD dwBitrate, DWORD msBufferWindow) override {
        m_spec.dataBitrate = dwBitrate;
        m_spec.bufferSizeMs = msBufferWindow;
        return S_OK;
    }

private:
    asf::BandwidthSharing m_spec;
};

// The records are read and replaced as one list, in the order given. There is no way to change a
// single record.
class CStreamPrioritization final : public com::Object<CStreamPrioritization, IWMStreamPrioritization> {
public:
    explicit CStreamPrioritization(std::vector<asf::StreamPriority> spec) : m_spec(std::move(spec)) {}

    HRESULT GetPriorityRecords(WM_STREAM_PRIORITY_RECORD* pRecordArray, WORD* pcRecords) override {
        if (!pcRecords) return E_POINTER;
        const auto n = static_cast<WORD>(m_spec.size());
        // With three records, a null array yields 3, room for two fails and reports 3, and room
        // for five receives three records and reports 3.
        if (pRecordArray) {
            if (*pcRecords < n) {
                *pcRecords = n;
                return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
            }
            for (WORD i = 0; i < n; ++i) pRecordArray[i] = {m_spec[i].number, m_spec[i].bMandatory ? TRUE : FALSE};
        }
        *pcRecords = n;
        return S_OK;
    }
    HRESULT SetPriorityRecords(WM_STREAM_PRIORITY_RECORD* pRecordArray, WORD cRecords) override {
        if (cRecords && !pRecordArray) return E_POINTER;
        // Collected on the side, so an invalid stream number in the middle leaves the old list in
        // force. Zero records give an empty list, which clears the priorities.
        std::vector<asf::StreamPriority> records;
        for (WORD i = 0; i < cRecords; ++i) {
            if (!ValidStreamNumber(pRecordArray[i].wStreamNumber)) return E_INVALIDARG;
            // Any nonzero flag counts as mandatory, and GetPriorityRecords returns it as TRUE.
            records.push_back({pRecordArray[i].wStreamNumber, pRecordArray[i].fMandatory != FALSE});
        }
        m_spec = std::move(records);
        return S_OK;
    }

private:
    std::vector<asf::StreamPriority> m_spec;
};

// Shared by both factories: the class is named by the caller, while interface and spec are deduced
// from the arguments. On success the caller owns the one reference that Detach gives up; on
// failure the pointer stays null.
template <class Made, class Interface, class Spec>
HRESULT Create(const Spec& spec, Interface** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    try {
        *pp = Made::Make(spec).Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

HRESULT CreateBandwidthSharing(const asf::BandwidthSharing& spec, IWMBandwidthSharing** ppBS) {
    return Create<CBandwidthSharing>(spec, ppBS);
}

// Reads through the interface alone, so objects of any implementation will do. The caller's spec
// is assigned only after the three getters have succeeded.
HRESULT ReadBandwidthSharing(IWMBandwidthSharing* pBS, asf::BandwidthSharing& spec) {
    if (!pBS) return E_POINTER;
    asf::BandwidthSharing s;
    // The interface wants pointers to DWORD, so the numbers arrive here and are assigned to the
    // spec's own fields afterwards.
    DWORD dwBitrate = 0, msWindow = 0;
    HRESULT hr = pBS->GetType(&s.type);
    if (SUCCEEDED(hr)) hr = pBS->GetBandwidth(&dwBitrate, &msWindow);
    if (SUCCEEDED(hr)) hr = ReadStreams(pBS, s.streams);
    if (FAILED(hr)) return hr;
    s.dataBitrate = dwBitrate;
    s.bufferSizeMs = msWindow;
    spec = std::move(s);
    return S_OK;
}

HRESULT CreateStreamPrioritization(const std::vector<asf::StreamPriority>& spec, IWMStreamPrioritization** ppSP) {
    return Create<CStreamPrioritization>(spec, ppSP);
}

HRESULT ReadStreamPrioritization(IWMStreamPrioritization* pSP, std::vector<asf::StreamPriority>& spec) {
    if (!pSP) return E_POINTER;
    WORD n = 0;
    HRESULT hr = pSP->GetPriorityRecords(nullptr, &n);
    if (FAILED(hr)) return hr;
    std::vector<WM_STREAM_PRIORITY_RECORD> records(n);
    // The second call is skipped for an empty list, where data() may be null and would only ask
    // for the count again.
    if (n && FAILED(hr = pSP->GetPriorityRecords(records.data(), &n))) return hr;
    std::vector<asf::StreamPriority> s;
    // Both bounds matter if the count changes between the calls: a smaller n leaves the unused
    // tail out, and a larger one can't run past the array.
    for (WORD i = 0; i < n && i < records.size(); ++i) s.push_back({records[i].wStreamNumber, records[i].fMandatory != FALSE});
    spec = std::move(s);
    return S_OK;
}

}  // namespace rk::wmf
