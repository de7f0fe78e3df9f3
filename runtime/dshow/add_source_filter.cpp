// IGraphBuilder::AddSourceFilter: the ASF reader for files that begin with
// the ASF Header Object, the general file source for everything else.
#include "runtime/asf/signature.h"
#include "runtime/base/file_head.h"
#include "runtime/base/file_name.h"
#include "runtime/dshow/classes.h"
#include "runtime/dshow/filter_graph.h"

namespace rk::dshow {

HRESULT FilterGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) {
    // Cleared before any check, so each failure below leaves the caller with null.
    if (ppFilter) *ppFilter = nullptr;
    if (!lpcwstrFileName) return E_POINTER;
    std::string path;
    if (!base::NarrowFileName(lpcwstrFileName, path)) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    std::string head;
    HRESULT hr = base::ProbeFile(path, head, asf::kSignatureSize);
    if (FAILED(hr)) return hr;
    // An empty file has no bytes to choose a reader by, so it gets its own error.
    if (head.empty()) return VFW_E_FILE_TOO_SHORT;

    bool isAsf = asf::StartsWithHeaderObject({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()});
    CComPtr<IBaseFilter> filter;
    hr = isAsf ? CreateAsfReaderFilter(IID_IBaseFilter, reinterpret_cast<void**>(&filter))
             : CreateFileSourceFilter(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (FAILED(hr)) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    CComQIPtr<IFileSourceFilter> source(filter.p);
    if (!source) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    // Loading comes before AddFilter, so a file the filter refuses leaves the graph unchanged.
    hr = source->Load(lpcwstrFileName, nullptr);
    if (FAILED(hr)) return hr;

    // Taken only now, so that probing and loading the file don't hold up other users of the
    // graph's lock.
    std::lock_guard lock(m_lock);
    hr = AddFilter(filter, lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName);
    if (FAILED(hr)) return hr;
    // Detach passes the local reference to the caller; without ppFilter it is released on return.
    // Returning hr keeps any success code of AddFilter other than S_OK.
    if (ppFilter) *ppFilter = filter.Detach();
    return hr;
}

}  // namespace rk::dshow
