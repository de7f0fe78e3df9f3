/*
 * Opens a media file just long enough to copy out its length and the major types of its streams,
 * then answers queries from those copies. put_Filename does the work through SummarizeFile and has
 * to succeed before the stream count, type, length or selection calls do anything but return
 * E_INVALIDARG. The calls about filters, full media types and frame rates are not implemented.
 */
#include "runtime/des/media_det.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/wmsdk.h"
#include "runtime/base/file_name.h"
#include "runtime/base/log.h"
#include "runtime/com/class_registry.h"
#include "runtime/des/classes.h"
#include "runtime/source/media_source.h"

namespace rk::des {

HRESULT SummarizeFile(const std::string& path, FileSummary& summary) {
    // Streams are appended below, so a summary used before has to be emptied first or it would
    // keep the old file's entries.
    summary = FileSummary{};
    std::unique_ptr<source::MediaSource> media;
    HRESULT hr = source::OpenMediaSource(path, media, &summary.error);
    if (FAILED(hr)) return hr;
    // Encrypted payloads would decode as noise or silence.
    if (media->IsProtected()) {
        summary.error = "the file is protected";
        return NS_E_PROTECTED_CONTENT;
    }
    for (const source::Stream& s : media->Streams()) summary.majors.push_back(s.type.majortype);
    summary.length = media->Duration();
    summary.lengthFromSamples = media->LengthFromSamples();
    return S_OK;
}

HRESULT MediaDet::get_Filter(IUnknown** pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return E_NOTIMPL;
}

HRESULT MediaDet::put_Filter(IUnknown*) { return E_NOTIMPL; }

HRESULT MediaDet::get_OutputStreams(long* pVal) {
    if (!pVal) return E_POINTER;
    if (!m_open) return E_INVALIDARG;
    *pVal = static_cast<long>(m_majors.size());
    return S_OK;
}

HRESULT MediaDet::get_CurrentStream(long* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_current;
    return S_OK;
}

HRESULT MediaDet::put_CurrentStream(long newVal) {
    if (!m_open) return E_INVALIDARG;
    // With two streams, 0 and 1 are accepted; 2 is refused and the earlier selection stays.
    if (newVal < 0 || newVal >= static_cast<long>(m_majors.size())) return E_INVALIDARG;
    m_current = newVal;
    return S_OK;
}

HRESULT MediaDet::get_StreamType(GUID* pVal) {
    if (!pVal) return E_POINTER;
    // A file without streams still opens, with m_current at 0, so the empty check is what keeps
    // the index below in range.
    if (!m_open || m_majors.empty()) return E_INVALIDARG;
    *pVal = m_majors[m_current];
    return S_OK;
}

HRESULT MediaDet::get_StreamTypeB(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    return E_NOTIMPL;
}

HRESULT MediaDet::get_StreamLength(double* pVal) {
    if (!pVal) return E_POINTER;
    if (!m_open) return E_INVALIDARG;
    *pVal = m_length;
    return S_OK;
}

HRESULT MediaDet::get_Filename(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = SysAllocString(m_name.c_str());
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT MediaDet::put_Filename(BSTR newVal) {
    // Everything about the previous file is cleared before any step that can fail. After a failure
    // the detector is closed, yet get_Filename still returns the name that was refused.
    m_open = false;
    m_majors.clear();
    m_current = 0;
    m_length = 0.0;
    m_name = newVal ? newVal : L"";
    std::string path;
    if (!base::NarrowFileName(m_name.c_str(), path)) return E_INVALIDARG;
    FileSummary summary;
    HRESULT hr = SummarizeFile(path, summary);
    if (FAILED(hr)) {
        // The caller sees only the HRESULT; the debugger output gets the file and why.
        base::Log({"media detector"}, "cannot open '" + path + "': " + summary.error);
        base::NoteFailedFile(path, "cannot be read: " + summary.error, hr);
        return hr;
    }
    if (summary.lengthFromSamples) {
        char length[32];
        std::snprintf(length, sizeof length, "%.3f s", static_cast<double>(summary.length) / UNITS);
        base::LogOnce({"media detector", base::Quoted(path)},
                      std::string("its header states no usable length; its length, ") + length + ", comes from its samples");
    }
    m_majors = std::move(summary.majors);
    // UNITS is the count of 100 ns steps in a second, so a length of 25,000,000 becomes 2.5.
    m_length = static_cast<double>(summary.length) / UNITS;
    m_open = true;
    return S_OK;
}

HRESULT MediaDet::get_StreamMediaType(AM_MEDIA_TYPE* pVal) {
    if (!pVal) return E_POINTER;
    return E_NOTIMPL;
}

HRESULT MediaDet::get_FrameRate(double* pVal) {
    if (!pVal) return E_POINTER;
    return E_NOTIMPL;
}

HRESULT CreateMediaDet(REFIID riid, void** ppv) { return rk::com::CreateObject<MediaDet>(riid, ppv); }

}  // namespace rk::des
