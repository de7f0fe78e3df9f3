/*
 * Turns a timeline into a filter graph with one source filter per group. ConnectFrontEnd does the
 * building: PlanGroup reduces each group to a media type, an end time and a sorted list of clips
 * that do not overlap, and each plan is then moved into a GroupSource added to the graph. A caller
 * may supply its own graph through SetFilterGraph beforehand and fetches the pins with
 * GetGroupOutputPin afterwards. Sources are held only while the graph is held, and ScrapIt drops
 * both so that the next build starts anew.
 */
#include "runtime/des/render_engine.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "runtime/base/file_name.h"
#include "runtime/base/log.h"
#include "runtime/codec/decoder.h"
#include "runtime/com/class_registry.h"
#include "runtime/des/classes.h"
#include "runtime/des/clip_reader.h"
#include "runtime/des/shared_reads.h"
#include "runtime/des/timeline.h"
#include "runtime/dshow/classes.h"
#include "runtime/source/media_source.h"
#include "runtime/win32/user_warning.h"
#include "runtime/base/worker_cores.h"

namespace rk::des {

namespace {

// Fills the clip's timeline span, its span within the file and its path. The first step that fails
// ends the read, and the caller then gives up the whole group.
HRESULT ReadClip(IAMTimelineObj* pObj, Clip& clip) {
    HRESULT hr = pObj->GetStartStop(&clip.start, &clip.stop);
    if (FAILED(hr)) return hr;
    CComQIPtr<IAMTimelineSrc> pSrc(pObj);
    if (!pSrc) return E_NOINTERFACE;
    hr = pSrc->GetMediaTimes(&clip.mediaStart, &clip.mediaStop);
    if (FAILED(hr)) return hr;
    CComBSTR name;
    hr = pSrc->GetMediaName(&name);
    if (FAILED(hr)) return hr;
    if (!base::NarrowFileName(name, clip.path)) return E_INVALIDARG;
    return S_OK;
}
}  // namespace

HRESULT PlanGroup(IAMTimeline* pTimeline, long group, GroupPlan& plan) {
    CComPtr<IAMTimelineObj> pGroupObj;
    HRESULT hr = pTimeline->GetGroup(&pGroupObj, group);
    if (FAILED(hr)) return hr;
    CComQIPtr<IAMTimelineGroup> pGroup(pGroupObj);
    CComQIPtr<IAMTimelineComp> pComp(pGroupObj);
    if (!pGroup || !pComp) return E_NOINTERFACE;

    AM_MEDIA_TYPE mt{};
    hr = pGroup->GetMediaType(&mt);
    if (FAILED(hr)) return hr;
    plan.type = codec::MediaType(mt);
    // The format block and pUnk that came with mt are released by hand, and only after plan.type
    // has been built from them.
    CoTaskMemFree(mt.pbFormat);
    if (mt.pUnk) mt.pUnk->Release();
    if (!plan.type.IsAudio() && !plan.type.IsVideo()) return VFW_E_INVALIDMEDIATYPE;
    // The group's output rate is not applied: pictures keep their own times
    // and the sink sets the rate it writes.

    hr = ForEachGroupSource(pGroupObj, [&plan](IAMTimelineObj* pSrc) {
        Clip clip;
        HRESULT hrClip = ReadClip(pSrc, clip);
        if (FAILED(hrClip)) return hrClip;
        // Empty and reversed spans are dropped here, so the overlap step below deals only with
        // clips of positive length.
        if (clip.stop > clip.start) plan.clips.push_back(std::move(clip));
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    // Clips of later tracks never overlap earlier ones here: the earlier
    // clip keeps its span and a later overlapping one is cut to fit.
    std::stable_sort(plan.clips.begin(), plan.clips.end(), [](const Clip& a, const Clip& b) { return a.start < b.start; });
    std::vector<Clip> placed;
    for (Clip& c : plan.clips) {
        // Comparing with the last placed clip is enough, since stops only grow along the list.
        // After a clip at 0 to 10, one at 6 to 15 gets a cut of 4: it becomes 10 to 15 and its
        // media start moves on by 4. One at 6 to 9 is shorter than the cut and is left out.
        if (!placed.empty() && c.start < placed.back().stop) {
            REFERENCE_TIME cut = placed.back().stop - c.start;
            if (cut >= c.stop - c.start) continue;
            c.start += cut;
            c.mediaStart += cut;
        }
        placed.push_back(std::move(c));
    }
    plan.clips = std::move(placed);
    // The end comes from the timeline, not from the last clip, so it can lie beyond the last
    // clip's stop.
    return pTimeline->GetDuration(&plan.end);
}

namespace {

// An input with a clip in one group and not in the other, although the file
// has a stream of the other's kind: that stream could not be decoded (the
// probe found no way to a renderer), and its part is black or silent.
void WarnOfStreamsLeftOut(const std::vector<GroupPlan>& plans) {
    std::vector<std::string> paths;  // in timeline order, each once
    std::set<std::string> seen;
    for (const GroupPlan& plan : plans)
        for (const Clip& c : plan.clips)
            if (seen.insert(c.path).second) paths.push_back(c.path);
    for (const GroupPlan& plan : plans) {
        const bool video = plan.type.IsVideo();
        std::set<std::string> placed;
        for (const Clip& c : plan.clips) placed.insert(c.path);
        for (const std::string& path : paths) {
            if (placed.count(path)) continue;
            std::unique_ptr<source::MediaSource> media;
            // This pass only warns: a file that does not open is passed over here and does not
            // stop the build.
            if (FAILED(source::OpenMediaSource(path, media))) continue;
            for (const source::Stream& s : media->Streams()) {
                if (s.type.IsVideo() != video) continue;
                std::unique_ptr<codec::Decoder> decoder;
                std::string why;
                // The decoder is created only to learn whether it can be, and is discarded at
                // once.
                const bool decodable = SUCCEEDED(codec::Decoder::Create(s.type, decoder, &why));
                const std::string stream = DescribeStream(s.type, s.number, s.image);
                const std::string part = video ? "its part is black" : "its part is silent";
                const std::string what = decodable ? "has no clip in the timeline" : "cannot be decoded";
                base::LogOnce({"render engine", base::Quoted(path)},
                              stream + " " + what + (decodable ? "" : " (" + why + ")") + "; " + part);
                win32::WarnUserOnce(path + ": " + stream + " " + what + "; " + part);
                // The first stream of the absent kind settles the matter, so a file with three
                // sound streams gets one warning, not three.
                break;
            }
        }
    }
}

}  // namespace

RenderEngine::~RenderEngine() = default;

HRESULT RenderEngine::SetTimelineObject(IAMTimeline* pTimeline) {
    if (!pTimeline) return E_POINTER;
    // The filters already built carry plans of the old timeline, so they go before the new one is
    // set.
    if (m_pGraph) ScrapIt();
    m_pTimeline = pTimeline;
    return S_OK;
}

HRESULT RenderEngine::GetTimelineObject(IAMTimeline** ppTimeline) {
    if (!ppTimeline) return E_POINTER;
    return m_pTimeline.CopyTo(ppTimeline);
}

HRESULT RenderEngine::GetFilterGraph(IGraphBuilder** ppFG) {
    if (!ppFG) return E_POINTER;
    *ppFG = nullptr;
    if (!m_pGraph) return E_MUST_INIT_RENDERER;
    return m_pGraph.CopyTo(ppFG);
}

HRESULT RenderEngine::SetFilterGraph(IGraphBuilder* pFG) {
    // A graph can be supplied only while none is held: before the first build or after ScrapIt.
    if (m_pGraph) return E_UNEXPECTED;
    m_pGraph = pFG;
    return S_OK;
}

HRESULT RenderEngine::SetInterestRange(REFERENCE_TIME, REFERENCE_TIME) { return E_NOTIMPL; }
HRESULT RenderEngine::SetRenderRange(REFERENCE_TIME, REFERENCE_TIME) { return E_NOTIMPL; }

HRESULT RenderEngine::GetGroupOutputPin(long group, IPin** ppRenderPin) {
    if (!ppRenderPin) return E_POINTER;
    *ppRenderPin = nullptr;
    if (!m_pGraph) return E_MUST_INIT_RENDERER;
    // Sources are stored in group order, so the group number is the index. Before ConnectFrontEnd
    // the list is empty and every number is refused.
    if (group < 0 || group >= static_cast<long>(m_sources.size())) return E_INVALIDARG;
    *ppRenderPin = m_sources[group]->OutputPin();
    (*ppRenderPin)->AddRef();
    return S_OK;
}

HRESULT RenderEngine::ScrapIt() {
    if (m_pGraph) {
        CComQIPtr<IMediaControl> pControl(m_pGraph);
        // The graph is stopped before its filters are taken out, and they are taken out before the
        // references to them and to the graph are let go. A graph the caller supplied is released
        // too, so a later build makes a new one unless another is set.
        if (pControl) pControl->Stop();
        for (auto& s : m_sources) m_pGraph->RemoveFilter(s);
    }
    m_sources.clear();
    m_pGraph.Release();
    return S_OK;
}

HRESULT RenderEngine::RenderOutputPins() { return E_NOTIMPL; }

HRESULT RenderEngine::GetVendorString(BSTR* pVendorID) {
    if (!pVendorID) return E_POINTER;
    *pVendorID = SysAllocString(L"reelknit");
    return *pVendorID ? S_OK : E_OUTOFMEMORY;
}

HRESULT RenderEngine::ConnectFrontEnd() {
    if (!m_pTimeline) return E_NO_TIMELINE;
    if (!m_sources.empty()) return S_OK;  // already built: nothing changes later
    long groups = 0;
    HRESULT hr = m_pTimeline->GetGroupCount(&groups);
    if (FAILED(hr)) return hr;
    // All groups are planned before the graph is touched, so a group that cannot be planned leaves
    // nothing to undo.
    std::vector<GroupPlan> plans(static_cast<size_t>(groups));
    for (long g = 0; g < groups; ++g) {
        hr = PlanGroup(m_pTimeline, g, plans[g]);
        if (FAILED(hr)) return hr;
    }
    WarnOfStreamsLeftOut(plans);
    // Each input is read once for the sound group and the picture group.
    const auto audio = std::count_if(plans.begin(), plans.end(), [](const GroupPlan& p) { return p.type.IsAudio(); });
    const auto video = std::count_if(plans.begin(), plans.end(), [](const GroupPlan& p) { return p.type.IsVideo(); });
    // Sharing needs exactly one group of each kind; with two sound groups, say, plan.reads stays
    // empty and each group reads its files itself. The files of both groups are announced to the
    // shared object before any source exists to stream from it.
    if (audio == 1 && video == 1) {
        auto reads = std::make_shared<SharedReads>();
        for (GroupPlan& plan : plans) {
            reads->Expect(plan.type.majortype, ClipPaths(plan));
            plan.reads = reads;
        }
    }
    if (const std::string threads = base::ThreadsSettingWarning(); !threads.empty()) win32::WarnUserOnce(threads);
    if (!m_pGraph) {
        hr = dshow::CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&m_pGraph));
        if (FAILED(hr)) return hr;
    }
    for (long g = 0; g < groups; ++g) {
        auto source = GroupSource::Make(std::move(plans[g]));
        std::wstring name = L"Group " + std::to_wstring(g);
        hr = m_pGraph->AddFilter(source, name.c_str());
        if (FAILED(hr)) {
            // Takes out the sources added in earlier rounds; the one that failed is not in
            // m_sources yet. The graph is released as well.
            ScrapIt();
            return hr;
        }
        m_sources.push_back(source);
    }
    return S_OK;
}

HRESULT RenderEngine::SetDynamicReconnectLevel(long level) {
    m_reconnectLevel = level;
    return S_OK;
}

HRESULT RenderEngine::Commit() { return S_OK; }
HRESULT RenderEngine::Decommit() { return S_OK; }

HRESULT CreateRenderEngine(REFIID riid, void** ppv) { return rk::com::CreateObject<RenderEngine>(riid, ppv); }

}  // namespace rk::des
