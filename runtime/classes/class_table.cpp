// CoCreateInstance over the one table of the runtime's classes. Classes
// that a program registers at run time (tests' fakes) are looked up first,
// so that they can stand in for a class of the table.
#include <new>

#include "platform/dshow.h"
#include "platform/qedit.h"
#include "runtime/asfwriter/classes.h"
#include "runtime/com/class_registry.h"
#include "runtime/des/classes.h"
#include "runtime/dshow/classes.h"
#include "runtime/dshow/clsids.h"

namespace rk {
namespace {

struct ClassEntry {
    CLSID clsid;
    com::CreateFn create;
};

constexpr ClassEntry kClasses[] = {
    {CLSID_FilterGraph, dshow::CreateFilterGraph},
    {CLSID_WMAsfReader, dshow::CreateAsfReaderFilter},
    {dshow::CLSID_RkFileSource, dshow::CreateFileSourceFilter},
    {dshow::CLSID_RkDecoder, dshow::CreateDecoderFilter},
    {dshow::CLSID_RkColorConverter, dshow::CreateColorConverterFilter},
    {dshow::CLSID_RkAudioConverter, dshow::CreateAudioConverterFilter},
    {CLSID_DSoundRender, dshow::CreateAudioRenderer},
    {CLSID_VideoRenderer, dshow::CreateVideoRenderer},
    {CLSID_AMTimeline, des::CreateTimeline},
    {CLSID_MediaDet, des::CreateMediaDet},
    {CLSID_RenderEngine, des::CreateRenderEngine},
    {CLSID_WMAsfWriter, asfwriter::CreateAsfWriterFilter},
};

HRESULT Create(REFCLSID clsid, REFIID riid, void** ppv) {
    if (com::ClassFactoryFn factory = com::FindRegisteredClass(clsid)) return factory(riid, ppv);
    for (const ClassEntry& entry : kClasses)
        if (entry.clsid == clsid) return entry.create(riid, ppv);
    return REGDB_E_CLASSNOTREG;
}

}  // namespace
}  // namespace rk

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pOuter, DWORD, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pOuter) return CLASS_E_NOAGGREGATION;
    try {
        HRESULT hr = rk::Create(rclsid, riid, ppv);
        if (FAILED(hr)) *ppv = nullptr;
        return hr;
    } catch (const std::bad_alloc&) {
        *ppv = nullptr;
        return E_OUTOFMEMORY;
    }
}
