// Core of the file source filters: a media source opened when a file is
// loaded, one output pin per stream with the stream's type, and the length.
// The filters connect and describe; they do not stream (the render engine
// reads its clips itself, runtime/des), so they refuse to leave Stopped
// (E_NOTIMPL) rather than run a graph that never ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/base/file_name.h"
#include "runtime/dshow/base/filter.h"
#include "runtime/source/media_source.h"

namespace rk::dshow {

class SourceCore : public FilterCore {
public:
    explicit SourceCore(const CLSID& clsid) : FilterCore(clsid) {}

    size_t GetPinCount() override { return m_pins.size(); }
    BasePin* GetPin(size_t n) override { return n < m_pins.size() ? m_pins[n].get() : nullptr; }

protected:
    HRESULT OnActive() override { return E_NOTIMPL; }

    // Opens the file into m_source and makes its pins (AddStreamPins); Load
    // calls it under the state lock. On failure `error` may say what was wrong.
    virtual HRESULT OpenFile(const std::string& path, std::string& error) = 0;
    // A failed Load's file and reason, for the debugger output.
    static void ReportOpenFailure(const std::string& path, const std::string& error, HRESULT hr);
    // One pin per stream of m_source, named by kind and count ("Audio 0").
    HRESULT AddStreamPins(const wchar_t* pwszAudio, const wchar_t* pwszVideo);

    bool Loaded() const { return !m_fileName.empty(); }
    // IMediaSeeking of a source: the length, nothing else; positions stay.
    HRESULT GetDurationImpl(LONGLONG* pDuration);
    HRESULT GetCurFileImpl(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt);

    std::wstring m_fileName;
    std::unique_ptr<source::MediaSource> m_source;
    std::vector<std::unique_ptr<FixedTypeOutputPin>> m_pins;
};

// A file source filter: IFileSourceFilter, and IMediaSeeking giving the
// length only. Derived filters give OpenFile.
template <class Derived>
class SourceFilter : public FilterObject<Derived, SourceCore, IFileSourceFilter, IMediaSeeking> {
public:
    HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override {
        if (!pszFileName) return E_POINTER;
        std::lock_guard lock(this->StateLock());
        // Pins live as long as the filter, so a loaded file stays.
        if (this->Loaded()) return E_UNEXPECTED;
        if (!this->IsStopped()) return VFW_E_NOT_STOPPED;
        std::string path;
        if (!base::NarrowFileName(pszFileName, path)) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        std::string error;
        HRESULT hr = this->OpenFile(path, error);
        if (FAILED(hr)) {
            SourceCore::ReportOpenFailure(path, error, hr);
            return hr;
        }
        this->m_fileName = pszFileName;
        return S_OK;
    }

    HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override {
        std::lock_guard lock(this->StateLock());
        return this->GetCurFileImpl(ppszFileName, pmt);
    }

    HRESULT GetCapabilities(DWORD* pCapabilities) override {
        if (!pCapabilities) return E_POINTER;
        *pCapabilities = 0;
        return S_OK;
    }
    HRESULT GetDuration(LONGLONG* pDuration) override { return this->GetDurationImpl(pDuration); }
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override {
        if (!pCurrent) return E_POINTER;
        *pCurrent = 0;
        return S_OK;
    }
    HRESULT GetStopPosition(LONGLONG* pStop) override { return this->GetDurationImpl(pStop); }
    HRESULT SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }

protected:
    explicit SourceFilter(const CLSID& clsid)
        : FilterObject<Derived, SourceCore, IFileSourceFilter, IMediaSeeking>(clsid) {}
};

}  // namespace rk::dshow
