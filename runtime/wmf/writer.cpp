/*
 * Writes samples that are already compressed into an ASF file. SetProfile turns a profile's stream
 * configurations into stream properties, SetOutputFilename fixes the path, and BeginWriting needs
 * both before it opens the file. Both ways of submitting a sample end in Write, and EndWriting
 * finishes the file. A non-null m_pFile means that writing is in progress: profile and path cannot
 * change then, and samples are accepted only then. The profile and the path outlast EndWriting, so
 * another BeginWriting can use them again.
 */
#include "runtime/wmf/writer.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "runtime/base/io/file_io.h"
#include "runtime/asf/stream_media_type.h"
#include "runtime/base/file_name.h"
#include "runtime/base/stream_config.h"
#include "runtime/base/log.h"
#include "runtime/wmf/profile.h"
#include "runtime/wmf/sample_buffer.h"
#include "runtime/wmf/sample_extensions.h"

namespace rk::wmf {

// Fills the stream from its configuration: first the media type, which sets the format, then the
// number, buffer window, bit rate and name. A missing bit rate or name is tolerated; a failure in
// any of the others ends the conversion.
HRESULT StreamPropsFromConfig(IWMStreamConfig* pConfig, asf::StreamProps& stream) {
    if (!pConfig) return E_POINTER;
    CComQIPtr<IWMMediaProps> pProps(pConfig);
    if (!pProps) return NS_E_INVALID_PROFILE;

    base::ConfigMediaType mt;
    HRESULT hr = mt.Read(pProps);
    if (FAILED(hr)) return hr;
    // S_FALSE counts as success for FAILED, so it needs a test of its own.
    if (hr == S_FALSE) return NS_E_INVALID_PROFILE;
    const WM_MEDIA_TYPE* pType = &mt.Get();
    hr = asf::StreamFromMediaType(*pType, stream);
    if (FAILED(hr)) return NS_E_INVALID_PROFILE;

    WORD wNumber = 0;
    if (FAILED(hr = pConfig->GetStreamNumber(&wNumber))) return hr;
    if (!ValidStreamNumber(wNumber)) return NS_E_INVALID_STREAM;
    stream.number = wNumber;

    DWORD msWindow = 0;
    if (FAILED(hr = pConfig->GetBufferWindow(&msWindow))) return hr;
    stream.bufferSizeMs = msWindow;

    DWORD dwBitrate = 0;
    // A failed call or a rate of 0 leaves whatever StreamFromMediaType put there.
    if (SUCCEEDED(pConfig->GetBitrate(&dwBitrate)) && dwBitrate) stream.averageBitrate = dwBitrate;
    // Last resort for audio: the format's bytes per second, so 16000 gives 128000 bits per second.
    // The size is checked first because the block is read as a WAVEFORMATEX.
    if (!stream.averageBitrate && pType->formattype == FORMAT_WaveFormatEx && pType->cbFormat >= sizeof(WAVEFORMATEX)) {
        stream.averageBitrate = reinterpret_cast<const WAVEFORMATEX*>(pType->pbFormat)->nAvgBytesPerSec * 8;
    }

    WORD cchName = 0;
    // The length includes the terminating null, so 1 means an empty name, which is not stored.
    if (SUCCEEDED(pConfig->GetStreamName(nullptr, &cchName)) && cchName > 1) {
        std::vector<WCHAR> name(cchName, 0);
        if (SUCCEEDED(pConfig->GetStreamName(name.data(), &cchName))) {
            // The string is built up to the first null; this one stops it inside the buffer even
            // if the configuration wrote none.
            name.back() = 0;
            stream.names.push_back(asf::StreamName{0, std::wstring(name.data())});
        }
    }
    return S_OK;
}

CWriter::CWriter() { SetWritable(true); }

CWriter::~CWriter() = default;  // an unfinished file is dropped by the ASF writer

HRESULT CWriter::SetProfileByID(REFGUID) { return E_NOTIMPL; }

namespace {

// The index of a language in the output's list, added when new.
std::uint16_t LanguageIndex(std::vector<std::wstring>& languages, const std::wstring& language) {
    auto it = std::find(languages.begin(), languages.end(), language);
    // Inserting may move the list's storage, so the iterator is taken anew from insert before the
    // index is computed.
    if (it == languages.end()) it = languages.insert(languages.end(), language);
    return static_cast<std::uint16_t>(it - languages.begin());
}

// What the profile's own description adds to the streams of the
// configurations: languages, payload extension systems, how the Stream
// Properties were stored; and the ties between streams.
HRESULT AddProfileStructure(IWMProfile* pProfile, std::vector<asf::StreamProps>& streams, asf::WriterConfig& groups) {
    // Streams are matched by number, not by position, and a described stream without a
    // configuration is skipped.
    ProfileSpec spec;
    HRESULT hr = ReadProfileSpec(pProfile, spec);
    if (FAILED(hr)) return hr;
    groups.languages = spec.languages;
    for (const StreamSpec& s : spec.streams) {
        auto it = std::find_if(streams.begin(), streams.end(), [&](const asf::StreamProps& p) { return p.number == s.wStreamNumber; });
        if (it == streams.end()) continue;
        it->payloadExtensions = s.extensions;
        // The names in all their languages, the first as the configuration now has it.
        if (!s.names.empty() && !it->names.empty()) {
            const std::wstring first = it->names.front().name;
            it->names = s.names;
            it->names.front().name = first;
        }
        it->bOnlyInExtended = s.bOnlyInExtended;
        it->altDataBitrate = s.dwPeakBitrate;
        it->altBufferSizeMs = s.msPeakBufferWindow;
        if (!s.wsLanguage.empty()) it->languageIndex = LanguageIndex(groups.languages, s.wsLanguage);
        // LanguageIndex narrows to 16 bits; with at most 0xFFFF languages the highest index is
        // 0xFFFE, so no index wraps round to another language.
        if (groups.languages.size() > 0xFFFF) return NS_E_INVALID_PROFILE;
    }
    // Names whose language the output's list lacks fall back to the first.
    for (asf::StreamProps& p : streams)
        for (asf::StreamName& n : p.names)
            if (n.languageIndex >= groups.languages.size()) n.languageIndex = 0;
    groups.exclusions = spec.exclusions;
    groups.priorities = spec.priorities;
    groups.bandwidthSharing = spec.bandwidthSharing;
    return S_OK;
}

}  // namespace

// Everything is built in locals and stored only at the end, so a profile that is refused leaves
// the previous one in force.
HRESULT CWriter::SetProfile(IWMProfile* pProfile) {
    if (!pProfile) return E_POINTER;
    base::MutexLock lock(m_mutex);
    if (m_pFile) return NS_E_INVALID_REQUEST;
    DWORD cStreams = 0;
    HRESULT hr = pProfile->GetStreamCount(&cStreams);
    if (FAILED(hr)) return hr;
    // ASF numbers its streams from 1 to 127, so more could not have distinct numbers.
    if (cStreams == 0 || cStreams > 127) return NS_E_INVALID_PROFILE;
    std::vector<asf::StreamProps> streams;
    for (DWORD i = 0; i < cStreams; ++i) {
        CComPtr<IWMStreamConfig> pConfig;
        if (FAILED(hr = pProfile->GetStream(i, &pConfig))) return hr;
        asf::StreamProps stream;
        if (FAILED(hr = StreamPropsFromConfig(pConfig, stream))) {
            WORD wNumber = 0;
            pConfig->GetStreamNumber(&wNumber);
            base::Log({"media format"}, "stream " + std::to_string(wNumber) +
                          " of the profile cannot be written: its media type is none that an ASF file can carry");
            return hr;
        }
        for (const auto& other : streams) {
            if (other.number == stream.number) return NS_E_INVALID_PROFILE;
        }
        streams.push_back(std::move(stream));
    }
    asf::WriterConfig groups;
    if (FAILED(hr = AddProfileStructure(pProfile, streams, groups))) return hr;
    // Refuse here what the file writer would refuse at BeginWriting.
    asf::WriterConfig check = groups;
    // The check gets copies, because the streams and groups themselves are still to be moved into
    // the members.
    check.streams = streams;
    // This writer is only configured, never opened, so no file is touched.
    asf::Writer dry;
    if (FAILED(dry.Configure(check))) {
        base::Log({"media format"}, "the profile cannot be written: " + dry.LastError());
        return NS_E_INVALID_PROFILE;
    }
    m_streams = std::move(streams);
    m_groups = std::move(groups);
    m_bHaveProfile = true;
    return S_OK;
}

HRESULT CWriter::SetOutputFilename(const WCHAR* pwszFilename) {
    std::string path;
    if (!base::NarrowFileName(pwszFilename, path)) return NS_E_INVALID_NAME;
    base::MutexLock lock(m_mutex);
    if (m_pFile) return NS_E_INVALID_REQUEST;
    // An existing directory, device, FIFO or socket is refused now, before
    // any sample is read for it.
    std::string error;
    HRESULT hr = io::CheckOutputPath(path, error);
    if (FAILED(hr)) {
        base::Log({"media format"}, "cannot write '" + path + "': " + error);
        base::NoteFailedFile(path, "cannot be written: " + error, hr);
        return hr;
    }
    m_path = std::move(path);
    return S_OK;
}

HRESULT CWriter::GetInputCount(DWORD* pcInputs) {
    if (!pcInputs) return E_POINTER;
    base::MutexLock lock(m_mutex);
    if (!m_bHaveProfile) return NS_E_NOT_CONFIGURED;
    *pcInputs = static_cast<DWORD>(m_streams.size());
    return S_OK;
}

HRESULT CWriter::GetInputProps(DWORD, IWMInputMediaProps** ppInput) {
    if (ppInput) *ppInput = nullptr;
    return E_NOTIMPL;  // nothing is encoded here
}

HRESULT CWriter::SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput) {
    base::MutexLock lock(m_mutex);
    if (!m_bHaveProfile) return NS_E_NOT_CONFIGURED;
    // An input's index is its stream's position in the profile, the same as in WriteSample.
    if (dwInputNum >= m_streams.size()) return NS_E_INVALID_INDEX;
    // Only null properties: the input takes compressed stream samples.
    return pInput ? NS_E_INVALID_INPUT_FORMAT : S_OK;
}

// Joins the stored streams and groups with the codecs and attributes held at the moment of the
// call. Of the file's attributes, the five well-known texts go to the content description and the
// others to the extended content. Attributes set after BeginWriting has called this are not in the
// configuration.
asf::WriterConfig CWriter::MakeConfig() const {
    asf::WriterConfig config = m_groups;
    config.streams = m_streams;
    config.codecs = Codecs();
    for (const auto& a : Attributes()) {
        // Number 0 stands for the file as a whole; attributes of a single stream are left out.
        if (a.wStreamNum != 0) continue;
        std::wstring* pContent = nullptr;
        if (a.name == g_wszWMTitle) pContent = &config.content.title;
        if (a.name == g_wszWMAuthor) pContent = &config.content.author;
        if (a.name == g_wszWMCopyright) pContent = &config.content.copyright;
        if (a.name == g_wszWMDescription) pContent = &config.content.description;
        if (a.name == g_wszWMRating) pContent = &config.content.rating;
        // One of the five names with a value that is not a string falls through to the extended
        // content.
        if (pContent && a.type == WMT_TYPE_STRING) {
            *pContent = std::wstring(reinterpret_cast<const WCHAR*>(a.value.data()), a.value.size() / sizeof(WCHAR));
            // Cuts the text at its first null: a value of four characters, "abc" and its
            // terminator, becomes three.
            pContent->resize(std::wcslen(pContent->c_str()));
            continue;
        }
        asf::Attribute stored;
        if (AttributeToFile(a, stored)) config.extendedContent.push_back(std::move(stored));
    }
    return config;
}

HRESULT CWriter::BeginWriting() {
    base::MutexLock lock(m_mutex);
    if (m_pFile) return NS_E_INVALID_REQUEST;
    if (!m_bHaveProfile || m_path.empty()) return NS_E_NOT_CONFIGURED;
    // The new writer becomes m_pFile only once the file is open, so after a failure no writing is
    // in progress and the call can be repeated.
    auto pFile = std::make_unique<asf::Writer>();
    HRESULT hr = pFile->Configure(MakeConfig());
    if (SUCCEEDED(hr)) hr = pFile->Open(m_path);
    if (FAILED(hr)) {
        base::Log({"media format"}, "cannot write '" + m_path + "': " + pFile->LastError());
        return hr;
    }
    m_pFile = std::move(pFile);
    m_cnsWriterTime = 0;
    return S_OK;
}

HRESULT CWriter::EndWriting() {
    base::MutexLock lock(m_mutex);
    if (!m_pFile) return NS_E_INVALID_REQUEST;
    // Taken out of the member before finishing, so writing has ended even if Finish fails, and the
    // file writer is destroyed on return.
    auto pFile = std::move(m_pFile);
    HRESULT hr = pFile->Finish();
    if (FAILED(hr)) base::Log({"media format"}, "cannot finish '" + m_path + "': " + pFile->LastError());
    return hr;
}

HRESULT CWriter::AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample) {
    if (!ppSample) return E_POINTER;
    *ppSample = nullptr;
    // No exception may leave a COM method, so each one is turned into a result code.
    try {
        *ppSample = CSampleBuffer::Make(dwSampleSize).Detach();
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CWriter::WriteSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD dwFlags, INSSBuffer* pSample) {
    // The input index is translated into a stream number: if the profile lists streams 2 and 1,
    // input 0 writes to stream 2. The lock is released before Write, which takes the same mutex
    // itself.
    WORD wStreamNum;
    {
        base::MutexLock lock(m_mutex);
        if (dwInputNum >= m_streams.size()) return NS_E_INVALID_INDEX;
        wStreamNum = m_streams[dwInputNum].number;
    }
    // This interface carries no duration, so 0 is passed.
    return Write(wStreamNum, cnsSampleTime, 0, dwFlags, pSample);
}

HRESULT CWriter::Flush() { return S_OK; }

HRESULT CWriter::WriteStreamSample(WORD wStreamNum, QWORD cnsStreamTime, DWORD, QWORD cnsSampleDuration,
                                   DWORD dwFlags, INSSBuffer* pSample) {
    return Write(wStreamNum, cnsStreamTime, cnsSampleDuration, dwFlags, pSample);
}

HRESULT CWriter::Write(WORD wStreamNum, QWORD cnsTime, QWORD cnsDuration, DWORD dwFlags, INSSBuffer* pSample) {
    if (!pSample) return E_POINTER;
    BYTE* pData = nullptr;
    DWORD cbData = 0;
    // The buffer may be the application's own object, so it is asked for its bytes before the lock
    // is taken.
    HRESULT hr = pSample->GetBufferAndLength(&pData, &cbData);
    if (FAILED(hr)) return hr;
    if (cbData && !pData) return E_POINTER;
    // The largest signed 64-bit value: anything above it would turn negative in the casts for
    // WriteObject.
    constexpr QWORD kMaxTime = 0x7FFFFFFFFFFFFFFFull;
    if (cnsTime > kMaxTime || cnsDuration > kMaxTime) return E_INVALIDARG;

    base::MutexLock lock(m_mutex);
    if (!m_pFile) return NS_E_INVALID_REQUEST;
    // The pointer into m_streams stays valid for the whole call, because the lock is held and
    // SetProfile replaces the list only under it.
    const asf::StreamProps* pStream = nullptr;
    for (const auto& s : m_streams)
        if (s.number == wStreamNum) pStream = &s;
    if (!pStream) return NS_E_INVALID_STREAM;
    const std::vector<std::uint8_t> extensions = ExtensionBytes(pStream->payloadExtensions, pSample, cnsDuration);
    // A sample that has to wait for the other streams is kept, not copied;
    // its owner does not touch it once written, as with the platform's writer.
    pSample->AddRef();
    // The deleter gives back the reference just added once the last copy of the owner goes, which
    // is what keeps pData valid while the sample waits.
    std::shared_ptr<const void> owner(pSample, [](INSSBuffer* p) { p->Release(); });
    hr = m_pFile->WriteObject(wStreamNum, static_cast<std::int64_t>(cnsTime), static_cast<std::int64_t>(cnsDuration),
                              (dwFlags & WM_SF_CLEANPOINT) != 0, pData, cbData, std::move(owner), extensions.data(),
                              extensions.size());
    if (FAILED(hr)) {
        base::Log({"media format"}, "cannot write '" + m_path + "': " + m_pFile->LastError());
        return hr;
    }
    // Keeps the latest time, not the last one written: a sample at 10 s followed by another
    // stream's at 8 s leaves 10 s. Failed samples do not count.
    if (cnsTime > m_cnsWriterTime) m_cnsWriterTime = cnsTime;
    return S_OK;
}

HRESULT CWriter::SetLiveSource(BOOL) { return S_OK; }

HRESULT CWriter::IsRealTime(BOOL* pfRealTime) {
    if (!pfRealTime) return E_POINTER;
    *pfRealTime = FALSE;
    return S_OK;
}

HRESULT CWriter::GetWriterTime(QWORD* pcnsCurrentTime) {
    if (!pcnsCurrentTime) return E_POINTER;
    base::MutexLock lock(m_mutex);
    *pcnsCurrentTime = m_cnsWriterTime;
    return S_OK;
}

HRESULT CWriter::SetSyncTolerance(DWORD msWindow) {
    base::MutexLock lock(m_mutex);
    m_msSyncTolerance = msWindow;
    return S_OK;
}

HRESULT CWriter::GetSyncTolerance(DWORD* pmsWindow) {
    if (!pmsWindow) return E_POINTER;
    base::MutexLock lock(m_mutex);
    *pmsWindow = m_msSyncTolerance;
    return S_OK;
}

}  // namespace rk::wmf

HRESULT WMCreateWriter(IUnknown*, IWMWriter** ppWriter) {
    if (!ppWriter) return E_POINTER;
    *ppWriter = nullptr;
    // As in AllocateSample, exceptions stop here; the caller then finds the null pointer set
    // above.
    try {
        *ppWriter = rk::wmf::CWriter::Make().Detach();
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
