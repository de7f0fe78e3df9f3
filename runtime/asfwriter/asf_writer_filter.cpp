/*
 * Implements a sink that encodes the inputs described by a profile and muxes them into one ASF
 * file. The profile creates the pins while the filter is stopped; activation pairs each connected
 * pin with an encoder, describes the streams to the muxer, opens the file and then starts the
 * encoders. These write to the muxer and report their end through a callback, which signals
 * completion to the graph once the muxer is done. Pins, encoders and stream numbers share one
 * index, and pins hold plain pointers to encoders, so teardown order matters.
 */
#include "runtime/asfwriter/asf_writer_filter.h"

#include <sys/stat.h>

#include <cwchar>

#include "platform/win32.h"
#include "runtime/base/io/file_io.h"
#include "runtime/asf/stream_media_type.h"
#include "runtime/asfwriter/classes.h"
#include "runtime/base/file_name.h"
#include "runtime/base/log.h"
#include "runtime/com/class_registry.h"
#include "runtime/dshow/base/am_media_type.h"

namespace rk::asfwriter {

namespace {

// In a stored BITMAPINFOHEADER, biSize counts the codec bytes that follow
// it (WMV2 needs its four); the encoder's type may count only the structure.
codec::MediaType WithCodecBytesCounted(const codec::MediaType& type) {
    codec::MediaType out = type;
    auto vih = type.VideoInfo();
    // A type without a video header, such as audio, passes through unchanged.
    if (!vih) return out;
    VIDEOINFOHEADER head = *vih;
    auto extra = type.Extra();
    // With WMV2's four bytes this gives 40 + 4 = 44.
    head.bmiHeader.biSize = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + extra.size());
    std::vector<BYTE> bytes(extra.begin(), extra.end());
    out.SetFormat({reinterpret_cast<const BYTE*>(&head), sizeof head}, bytes);
    return out;
}

constexpr rk::base::LogContext kLog{"ASF writer"};
}  // namespace

AsfWriterFilter::AsfWriterFilter()
    : rk::dshow::BaseFilter<AsfWriterFilter, IFileSinkFilter2, IConfigAsfWriter, IMediaSeeking>(CLSID_WMAsfWriter) {}

// The encoders hold a callback into this filter and a plain pointer to the muxer, so they are
// stopped while both still exist.
AsfWriterFilter::~AsfWriterFilter() { StopEncoders(); }

size_t AsfWriterFilter::GetPinCount() { return m_pins.size(); }

rk::dshow::BasePin* AsfWriterFilter::GetPin(size_t n) { return n < m_pins.size() ? m_pins[n] : nullptr; }

HRESULT AsfWriterFilter::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
    if (!pszFileName) return E_POINTER;
    std::lock_guard lock(StateLock());
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    std::string path;
    if (!base::NarrowFileName(pszFileName, path)) return E_INVALIDARG;
    // An existing directory, device, FIFO or socket is refused now, before
    // the graph runs.
    std::string error;
    HRESULT hr = io::CheckOutputPath(path, error);
    if (FAILED(hr)) {
        rk::base::Log({"ASF writer"}, "cannot write '" + path + "': " + error);
        rk::base::NoteFailedFile(path, "cannot be written: " + error, hr);
        return hr;
    }
    // Stored only after the checks pass, so a refused name leaves the earlier one in place.
    // OnActive converts it to a narrow path again.
    m_fileName = pszFileName;
    return S_OK;
}

// The name is returned in a CoTaskMemAlloc block that the caller frees. Without a name set, the
// result is E_FAIL with a null string and a cleared media type.
HRESULT AsfWriterFilter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    if (!ppszFileName) return E_POINTER;
    std::lock_guard lock(StateLock());
    *ppszFileName = nullptr;
    if (pmt) *pmt = AM_MEDIA_TYPE{};
    if (m_fileName.empty()) return E_FAIL;
    size_t cb = (m_fileName.size() + 1) * sizeof(wchar_t);
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(cb));
    if (!*ppszFileName) return E_OUTOFMEMORY;
    std::wmemcpy(*ppszFileName, m_fileName.c_str(), m_fileName.size() + 1);
    return S_OK;
}

HRESULT AsfWriterFilter::SetMode(DWORD dwFlags) {
    // Any bit other than the overwrite flag is refused and the old mode kept. The mode is
    // consulted in OnActive, when the target may already exist.
    if (dwFlags & ~AM_FILE_OVERWRITE) return E_INVALIDARG;
    m_mode = dwFlags;
    return S_OK;
}

HRESULT AsfWriterFilter::GetMode(DWORD* pdwFlags) {
    if (!pdwFlags) return E_POINTER;
    *pdwFlags = m_mode;
    return S_OK;
}

// A profile can be set only as an IWMProfile object; the ID and GUID forms are not implemented.
HRESULT AsfWriterFilter::ConfigureFilterUsingProfileId(DWORD) { return E_NOTIMPL; }
HRESULT AsfWriterFilter::GetCurrentProfileId(DWORD* pdwProfileId) {
    if (!pdwProfileId) return E_POINTER;
    return E_NOTIMPL;
}
HRESULT AsfWriterFilter::ConfigureFilterUsingProfileGuid(REFGUID) { return E_NOTIMPL; }
HRESULT AsfWriterFilter::GetCurrentProfileGuid(GUID* pProfileGuid) {
    if (!pProfileGuid) return E_POINTER;
    return E_NOTIMPL;
}

// Replaces the pins with one per profile stream. The filter must be stopped with no pin connected,
// and the profile is read into a local list first, so a profile that fails or has no streams
// leaves the present pins untouched.
HRESULT AsfWriterFilter::ConfigureFilterUsingProfile(IWMProfile* pProfile) {
    if (!pProfile) return E_POINTER;
    std::lock_guard lock(StateLock());
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    for (WriterInputPin* pin : m_pins)
        if (pin->IsConnected()) return VFW_E_ALREADY_CONNECTED;
    std::vector<ProfileStream> streams;
    HRESULT hr = ReadProfile(pProfile, streams);
    if (FAILED(hr)) return hr;
    if (streams.empty()) return NS_E_INVALID_PROFILE;
    // Drops only the plain pointers; m_allPins still owns the old pins, so pointers to them held
    // elsewhere stay valid.
    m_pins.clear();
    int audio = 0, video = 0;
    for (ProfileStream& ps : streams) {
        wchar_t name[32];
        // Audio and video are numbered separately: audio, video, audio gives Audio Input 01, Video
        // Input 01, Audio Input 02. The name is built before ps is moved into the pin.
        std::swprintf(name, 32, ps.video ? L"Video Input %02d" : L"Audio Input %02d", ps.video ? ++video : ++audio);
        m_allPins.push_back(std::make_unique<WriterInputPin>(*this, name, std::move(ps)));
        m_pins.push_back(m_allPins.back().get());
    }
    m_pProfile = pProfile;
    return S_OK;
}

HRESULT AsfWriterFilter::GetCurrentProfile(IWMProfile** ppProfile) {
    if (!ppProfile) return E_POINTER;
    std::lock_guard lock(StateLock());
    return m_pProfile.CopyTo(ppProfile);
}

HRESULT AsfWriterFilter::SetIndexMode(BOOL bIndexFile) {
    m_index = bIndexFile;
    return S_OK;
}

HRESULT AsfWriterFilter::GetIndexMode(BOOL* pbIndexFile) {
    if (!pbIndexFile) return E_POINTER;
    *pbIndexFile = m_index;
    return S_OK;
}

// Works in two passes: the first creates an encoder and a stream description for each pin, the
// second starts the encoders. The muxer is built between them because it takes the descriptions of
// all streams at once, and the encoders need it open before they start.
HRESULT AsfWriterFilter::OnActive() {
    if (m_pins.empty()) return NS_E_INVALID_PROFILE;
    std::string path;
    if (!base::NarrowFileName(m_fileName.c_str(), path)) return E_INVALIDARG;
    struct stat st {};
    // Without the overwrite flag an existing target stops the start before any encoder is created.
    if (!(m_mode & AM_FILE_OVERWRITE) && ::stat(path.c_str(), &st) == 0) return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);

    asf::WriterConfig config;
    std::vector<WORD> numbers;
    for (WriterInputPin* pin : m_pins) {
        if (!pin->IsConnected()) return VFW_E_NOT_CONNECTED;
        std::unique_ptr<StreamEncoder> encoder;
        std::string error;
        HRESULT hr = StreamEncoder::Create(pin->Stream(), codec::MediaType(pin->CurrentType()), encoder, error);
        if (FAILED(hr)) {
            rk::base::Log(kLog, error);
            return hr;
        }
        AM_MEDIA_TYPE compressed{};
        hr = WithCodecBytesCounted(encoder->CompressedType()).CopyTo(compressed);
        asf::StreamProps props;
        if (SUCCEEDED(hr)) hr = asf::StreamFromMediaType(compressed, props);
        // Freed before hr is checked, so the format block is released on failure too.
        rk::dshow::FreeMediaType(compressed);
        if (FAILED(hr)) return hr;
        // The number and buffer time come from the profile. The bit rate is set after the
        // conversion so that the profile's value replaces any taken from the media type.
        props.number = pin->Stream().number;
        props.bufferSizeMs = pin->Stream().bufferMs;
        props.averageBitrate = pin->Stream().bitrate;
        config.streams.push_back(std::move(props));
        config.codecs.push_back(CodecEntryFor(encoder->CompressedType(), pin->Stream().bitrate));
        numbers.push_back(pin->Stream().number);
        m_encoders.push_back(std::move(encoder));
    }
    m_muxer = std::make_unique<Muxer>(config, numbers);
    HRESULT hr = m_muxer->Open(path);
    if (FAILED(hr)) {
        rk::base::Log({"ASF writer", path}, m_muxer->LastError());
        // No encoder has been started yet, so they can be dropped without a stop.
        m_encoders.clear();
        m_muxer.reset();
        return hr;
    }
    for (size_t i = 0; i < m_pins.size(); ++i) {
        m_pins[i]->SetEncoder(m_encoders[i].get());
        std::string error;
        // The index i ties this encoder to entry i of the streams and numbers given to the muxer.
        hr = m_encoders[i]->Start(m_muxer.get(), i, [this](HRESULT r, const std::string& e) { StreamEnded(r, e); },
                                  error);
        if (FAILED(hr)) {
            rk::base::Log(kLog, error);
            // Encoders started earlier in this loop may be writing to the muxer, so they stop
            // first; the pins then let go of their pointers before the encoders and the muxer are
            // destroyed. Stop also reaches encoders that were never started.
            StopEncoders();
            for (WriterInputPin* pin : m_pins) pin->SetEncoder(nullptr);
            m_encoders.clear();
            m_muxer.reset();
            return hr;
        }
    }
    return S_OK;
}

// Called back by each encoder at its end. A failure is reported at once, while a success raises
// EC_COMPLETE only when the muxer is done: with audio and video, the first stream to finish
// normally signals nothing.
void AsfWriterFilter::StreamEnded(HRESULT hr, const std::string& error) {
    if (FAILED(hr)) {
        rk::base::Log(kLog, error.empty() ? "encoding failed" : error);
        ReportError(hr);
        return;
    }
    if (m_muxer && m_muxer->Done()) NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(Self()));
}

void AsfWriterFilter::StopEncoders() {
    for (auto& e : m_encoders) e->Stop();
}

void AsfWriterFilter::OnStopping() { StopEncoders(); }

// Keeps the same order as the failure path in OnActive: stop, detach the pins, then destroy. The
// encoders may have been stopped by OnStopping already, so Stop has to accept a second call.
void AsfWriterFilter::OnInactive() {
    StopEncoders();
    for (WriterInputPin* pin : m_pins) pin->SetEncoder(nullptr);
    m_encoders.clear();
    m_muxer.reset();  // an unfinished file is dropped, the target stays as it was
}

HRESULT CreateAsfWriterFilter(REFIID riid, void** ppv) { return rk::com::CreateObject<AsfWriterFilter>(riid, ppv); }

}  // namespace rk::asfwriter
