// CLSID_RenderEngine: turns a timeline into one filter graph with a source
// filter per group (group n's output pin delivers the whole timeline in the
// group's media type).
#pragma once

#include <vector>

#include "platform/qedit.h"
#include "runtime/com/object.h"
#include "runtime/des/group_source.h"

namespace rk::des {

class RenderEngine : public rk::com::Object<RenderEngine, IRenderEngine> {
public:
    ~RenderEngine() override;

    HRESULT SetTimelineObject(IAMTimeline* pTimeline) override;
    HRESULT GetTimelineObject(IAMTimeline** ppTimeline) override;
    HRESULT GetFilterGraph(IGraphBuilder** ppFG) override;
    HRESULT SetFilterGraph(IGraphBuilder* pFG) override;
    HRESULT SetInterestRange(REFERENCE_TIME Start, REFERENCE_TIME Stop) override;
    HRESULT SetRenderRange(REFERENCE_TIME Start, REFERENCE_TIME Stop) override;
    HRESULT GetGroupOutputPin(long Group, IPin** ppRenderPin) override;
    HRESULT ScrapIt() override;
    HRESULT RenderOutputPins() override;
    HRESULT GetVendorString(BSTR* pVendorID) override;
    HRESULT ConnectFrontEnd() override;
    HRESULT SetDynamicReconnectLevel(long Level) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;

private:
    CComPtr<IAMTimeline> m_pTimeline;
    CComPtr<IGraphBuilder> m_pGraph;
    std::vector<CComPtr<GroupSource>> m_sources;
    long m_reconnectLevel = CONNECTF_DYNAMIC_NONE;
};

// Reads group n of a timeline into a plan for its source filter: the media
// type, the clips of all its tracks in start order and the timeline's end.
HRESULT PlanGroup(IAMTimeline* pTimeline, long group, GroupPlan& plan);

}  // namespace rk::des
