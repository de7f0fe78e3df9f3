// Stream configurations and profiles of the scripted inputs, and the media
// types they carry.
#include "fake_profile.h"

#include <cstring>

namespace fake {

namespace {

// Lays a media type out in one buffer, the structure first and the format block right behind it,
// the way GetMediaType hands it to callers.
void PutFormat(std::vector<BYTE>& bytes, const GUID& major, const GUID& sub, const GUID& formattype, const void* pFormat,
               ULONG cbFormat, BOOL bFixed, BOOL bTemporal, ULONG lSampleSize) {
    bytes.assign(sizeof(WM_MEDIA_TYPE) + cbFormat, 0);
    WM_MEDIA_TYPE mt{};
    mt.majortype = major;
    mt.subtype = sub;
    mt.bFixedSizeSamples = bFixed;
    mt.bTemporalCompression = bTemporal;
    mt.lSampleSize = lSampleSize;
    mt.formattype = formattype;
    mt.cbFormat = cbFormat;
    // Points into this vector's own storage. A copy of the vector still carries the old address,
    // which is why GetMediaType sets the pointer again.
    mt.pbFormat = bytes.data() + sizeof(WM_MEDIA_TYPE);
    std::memcpy(bytes.data(), &mt, sizeof mt);
    std::memcpy(bytes.data() + sizeof(WM_MEDIA_TYPE), pFormat, cbFormat);
}

// A stream configuration with its own copy of the StreamDef. The setters change that copy alone;
// the profile sees nothing until ReconfigStream is called with this object.
class StreamConfig final : public rk::com::Object<StreamConfig, IWMStreamConfig, IWMMediaProps, IWMPropertyVault> {
public:
    explicit StreamConfig(const StreamDef& d) : m_def(d) {}

    HRESULT GetStreamType(GUID* p) override {
        *p = reinterpret_cast<const WM_MEDIA_TYPE*>(m_def.mediaType.data())->majortype;
        return S_OK;
    }
    HRESULT GetStreamNumber(WORD* p) override {
        *p = m_def.number;
        return S_OK;
    }
    HRESULT SetStreamNumber(WORD w) override {
        m_def.number = w;
        return S_OK;
    }
    HRESULT GetStreamName(WCHAR*, WORD*) override { return E_NOTIMPL; }
    HRESULT SetStreamName(const WCHAR*) override { return E_NOTIMPL; }
    HRESULT GetConnectionName(WCHAR*, WORD*) override { return E_NOTIMPL; }
    HRESULT SetConnectionName(const WCHAR*) override { return E_NOTIMPL; }
    HRESULT GetBitrate(DWORD* p) override {
        *p = 0;
        return S_OK;
    }
    // Accepted and dropped: GetBitrate goes on reporting 0.
    HRESULT SetBitrate(DWORD) override { return S_OK; }
    HRESULT GetBufferWindow(DWORD* p) override {
        *p = m_def.msBufferWindow;
        return S_OK;
    }
    HRESULT SetBufferWindow(DWORD ms) override {
        m_def.msBufferWindow = ms;
        return S_OK;
    }

    HRESULT GetType(GUID* p) override { return GetStreamType(p); }
    // Meant to be called twice: with a null pType it reports the size needed, then it fills a
    // buffer of that size. The size covers the structure and the format block together.
    HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcb) override {
        DWORD cb = static_cast<DWORD>(m_def.mediaType.size());
        if (!pType) {
            *pcb = cb;
            return S_OK;
        }
        // On input *pcb is the room the caller has; a buffer that is too small is refused before
        // anything is written.
        if (*pcb < cb) return E_INVALIDARG;
        std::memcpy(pType, m_def.mediaType.data(), cb);
        // The copied pointer refers to some other buffer; the caller's format block lies right
        // behind the structure it passed in.
        pType->pbFormat = reinterpret_cast<BYTE*>(pType) + sizeof(WM_MEDIA_TYPE);
        return S_OK;
    }
    HRESULT SetMediaType(WM_MEDIA_TYPE*) override { return E_NOTIMPL; }

    HRESULT GetPropertyCount(DWORD* p) override {
        *p = m_def.bHasVbr ? 1 : 0;
        return S_OK;
    }
    HRESULT GetPropertyByName(const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pcb) override {
        // One property is known, and only when the script gives the stream one. A stream without
        // it fails with E_FAIL, which is different from a stream whose value is FALSE.
        if (!m_def.bHasVbr || std::wstring(pszName) != g_wszVBREnabled) return E_FAIL;
        // The value is a BOOL of 4 bytes. There is no size query here, so pValue must point to a
        // real buffer on the first call.
        if (*pcb < 4) return E_INVALIDARG;
        std::memcpy(pValue, &m_def.bVbr, 4);
        *pType = WMT_TYPE_BOOL;
        *pcb = 4;
        return S_OK;
    }
    HRESULT SetProperty(const WCHAR*, WMT_ATTR_DATATYPE, BYTE*, DWORD) override { return E_NOTIMPL; }
    HRESULT GetPropertyByIndex(DWORD, LPWSTR, DWORD*, WMT_ATTR_DATATYPE*, BYTE*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT CopyPropertiesFrom(IWMPropertyVault*) override { return E_NOTIMPL; }
    HRESULT Clear() override { return E_NOTIMPL; }

    // Lets ReconfigStream read the whole definition at once instead of going through the
    // interface.
    const StreamDef& Def() const { return m_def; }

private:
    StreamDef m_def;
};

// A profile over its own copy of the stream list. Streams are found by index in GetStream but by
// stream number in ReconfigStream.
class Profile final : public rk::com::Object<Profile, IWMProfile> {
public:
    explicit Profile(const std::vector<StreamDef>& streams) : m_streams(streams) {}
    HRESULT GetVersion(WMT_VERSION* p) override {
        *p = WMT_VER_9_0;
        return S_OK;
    }
    HRESULT GetName(WCHAR*, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetName(const WCHAR*) override { return E_NOTIMPL; }
    HRESULT GetDescription(WCHAR*, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetDescription(const WCHAR*) override { return E_NOTIMPL; }
    HRESULT GetStreamCount(DWORD* p) override {
        *p = static_cast<DWORD>(m_streams.size());
        return S_OK;
    }
    // Copies, as the real profile hands out: changes need ReconfigStream.
    HRESULT GetStream(DWORD i, IWMStreamConfig** pp) override {
        // The index counts from 0 and is not the stream number.
        if (i >= m_streams.size()) return E_INVALIDARG;
        *pp = StreamConfig::Make(m_streams[i]).Detach();
        return S_OK;
    }
    HRESULT GetStreamByNumber(WORD, IWMStreamConfig**) override { return E_NOTIMPL; }
    HRESULT RemoveStream(IWMStreamConfig*) override { return E_NOTIMPL; }
    HRESULT RemoveStreamByNumber(WORD) override { return E_NOTIMPL; }
    HRESULT AddStream(IWMStreamConfig*) override { return E_NOTIMPL; }
    HRESULT ReconfigStream(IWMStreamConfig* p) override {
        // The cast takes for granted that p came from GetStream of a profile in this file; an
        // object of another class must not be passed.
        const StreamDef& def = static_cast<StreamConfig*>(p)->Def();
        for (auto& s : m_streams) {
            // The number is matched as it stands now, not as it was when the copy was handed out.
            // If a copy of stream 1 is renumbered to 2, it replaces the entry of stream 2, or is
            // refused when there is none.
            if (s.number == def.number) {
                s = def;
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    HRESULT CreateNewStream(REFGUID, IWMStreamConfig**) override { return E_NOTIMPL; }
    HRESULT GetMutualExclusionCount(DWORD* p) override {
        *p = 0;
        return S_OK;
    }
    // The count is 0, so no index is valid.
    HRESULT GetMutualExclusion(DWORD, IWMMutualExclusion**) override { return E_INVALIDARG; }
    HRESULT RemoveMutualExclusion(IWMMutualExclusion*) override { return E_NOTIMPL; }
    HRESULT AddMutualExclusion(IWMMutualExclusion*) override { return E_NOTIMPL; }
    HRESULT CreateNewMutualExclusion(IWMMutualExclusion**) override { return E_NOTIMPL; }

private:
    std::vector<StreamDef> m_streams;
};

}  // namespace

// Detach and Attach pass the one reference along without counting it up, so the caller's pointer
// ends up as the sole owner.
CComPtr<IWMProfile> MakeProfile(const std::vector<StreamDef>& streams) {
    CComPtr<IWMProfile> p;
    p.Attach(Profile::Make(streams).Detach());
    return p;
}

// Builds the media type of a compressed video stream; the subtype and biCompression both come from
// fourcc, so they agree.
std::vector<BYTE> VideoType(LONG width, LONG height, DWORD dwBitRate, DWORD fourcc) {
    VIDEOINFOHEADER vih{};
    vih.rcSource = {0, 0, width, height};
    vih.rcTarget = vih.rcSource;
    vih.dwBitRate = dwBitRate;
    // In 100-ns units, which makes about 15 frames a second.
    vih.AvgTimePerFrame = 666666;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 24;
    vih.bmiHeader.biCompression = fourcc;
    std::vector<BYTE> bytes;
    // Compressed frames differ in size and depend on one another: not fixed, temporally
    // compressed, and a sample size of 0.
    PutFormat(bytes, MEDIATYPE_Video, MediaSubtypeFromFourCC(fourcc), FORMAT_VideoInfo, &vih, sizeof vih, FALSE, TRUE,
              0);
    return bytes;
}

// Builds the media type of an audio stream, with the subtype made from the format tag. The
// structure starts out zeroed, so cbSize is 0 and no codec bytes follow it.
std::vector<BYTE> AudioType(DWORD nSamplesPerSec, WORD nChannels, DWORD nAvgBytesPerSec, WORD wFormatTag) {
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = wFormatTag;
    wfx.nChannels = nChannels;
    wfx.nSamplesPerSec = nSamplesPerSec;
    wfx.nAvgBytesPerSec = nAvgBytesPerSec;
    wfx.nBlockAlign = 742;
    wfx.wBitsPerSample = 16;
    std::vector<BYTE> bytes;
    // Audio blocks all have one size, so the sample size repeats nBlockAlign.
    PutFormat(bytes, MEDIATYPE_Audio, MediaSubtypeFromFourCC(wFormatTag), FORMAT_WaveFormatEx, &wfx, sizeof wfx, TRUE,
              FALSE, wfx.nBlockAlign);
    return bytes;
}

// Reads every stream's buffer window back through the public interface, keyed by stream number, so
// a test sees what a change to the profile really left there.
std::map<WORD, DWORD> BufferWindows(IWMProfile* pProfile) {
    std::map<WORD, DWORD> windows;
    DWORD n = 0;
    pProfile->GetStreamCount(&n);
    for (DWORD i = 0; i < n; ++i) {
        // Declared inside the loop so that each pass starts with an empty pointer and releases its
        // copy at the end.
        CComPtr<IWMStreamConfig> p;
        pProfile->GetStream(i, &p);
        WORD w = 0;
        DWORD ms = 0;
        p->GetStreamNumber(&w);
        p->GetBufferWindow(&ms);
        windows[w] = ms;
    }
    return windows;
}

}  // namespace fake
