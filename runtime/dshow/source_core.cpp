/*
 * Does the shared work of the file source filters: it turns the opened source's streams into
 * output pins, reports a failed open, and answers length and file name queries. Load sets
 * m_fileName only after OpenFile has succeeded, and both queries take a non-empty name as the sign
 * of a loaded file.
 */
#include "runtime/dshow/source_core.h"

#include <cstdio>
#include <cwchar>

#include "runtime/base/log.h"

namespace rk::dshow {

HRESULT SourceCore::AddStreamPins(const wchar_t* pwszAudio, const wchar_t* pwszVideo) {
    unsigned audio = 0, video = 0;
    for (const source::Stream& stream : m_source->Streams()) {
        std::vector<AmMediaType> types(1);
        if (FAILED(stream.type.CopyTo(*types[0].Ptr()))) return E_OUTOFMEMORY;
        // Audio and video count separately: streams audio, video, audio with prefixes "Audio " and
        // "Video " become "Audio 0", "Video 0", "Audio 1".
        std::wstring name = stream.type.IsAudio() ? pwszAudio + std::to_wstring(audio++)
                                                  : pwszVideo + std::to_wstring(video++);
        m_pins.push_back(std::make_unique<FixedTypeOutputPin>(*this, std::move(name), std::move(types)));
    }
    return S_OK;
}

void SourceCore::ReportOpenFailure(const std::string& path, const std::string& error, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned int>(hr));
    base::Log({"source filter"}, "cannot open '" + path + "': " + (error.empty() ? std::string(code) : error));
    base::NoteFailedFile(path, "cannot be read: " + (error.empty() ? std::string(code) : error), hr);
}

HRESULT SourceCore::GetDurationImpl(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    std::lock_guard lock(StateLock());
    if (!Loaded()) return E_UNEXPECTED;
    *pDuration = m_source ? m_source->Duration() : 0;
    return S_OK;
}

// Takes no lock itself, unlike GetDurationImpl; SourceFilter::GetCurFile holds the state lock
// around it. The caller frees the returned name with CoTaskMemFree.
HRESULT SourceCore::GetCurFileImpl(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    if (!ppszFileName) return E_POINTER;
    *ppszFileName = nullptr;
    if (pmt) *pmt = AM_MEDIA_TYPE{};
    if (!Loaded()) return E_FAIL;
    size_t n = m_fileName.size() + 1;
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(n * sizeof(wchar_t)));
    if (!*ppszFileName) return E_OUTOFMEMORY;
    std::wmemcpy(*ppszFileName, m_fileName.c_str(), n);
    return S_OK;
}

}  // namespace rk::dshow
