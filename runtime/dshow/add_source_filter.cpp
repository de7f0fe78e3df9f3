// IGraphBuilder::AddSourceFilter: the ASF reader for files that begin with
// the ASF Header Object, the general file source for everything else.
#include <cstring>

#include "runtime/dshow/classes.h"
#include "runtime/dshow/file_name.h"
#include "runtime/dshow/filter_graph.h"

namespace rk::dshow {
namespace {

// The ASF Header Object GUID as stored: 75B22630-668E-11CF-A6D9-00AA0062CE6C.
constexpr unsigned char kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

}  // namespace

HRESULT FilterGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) {
    if (ppFilter) *ppFilter = nullptr;
    if (!lpcwstrFileName) return E_POINTER;
    std::string path;
    if (!NarrowFileName(lpcwstrFileName, path) || path.empty()) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    std::string head;
    HRESULT hr = ProbeFile(path, head, sizeof(kAsfHeaderGuid));
    if (FAILED(hr)) return hr;
    if (head.empty()) return VFW_E_FILE_TOO_SHORT;

    bool asf = head.size() == sizeof(kAsfHeaderGuid) && std::memcmp(head.data(), kAsfHeaderGuid, head.size()) == 0;
    CComPtr<IBaseFilter> filter;
    hr = asf ? CreateAsfReaderFilter(IID_IBaseFilter, reinterpret_cast<void**>(&filter))
             : CreateFileSourceFilter(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (FAILED(hr)) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    CComQIPtr<IFileSourceFilter> source(filter.p);
    if (!source) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    hr = source->Load(lpcwstrFileName, nullptr);
    if (FAILED(hr)) return hr;

    std::lock_guard lock(m_lock);
    hr = AddFilter(filter, lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName);
    if (FAILED(hr)) return hr;
    if (ppFilter) *ppFilter = filter.Detach();
    return hr;
}

}  // namespace rk::dshow
