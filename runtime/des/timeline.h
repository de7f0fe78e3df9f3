// CLSID_AMTimeline: creates the nodes and holds the groups in the order they
// were added (group n is the n-th added).
#pragma once

#include <functional>
#include <vector>

#include "runtime/des/timeline_nodes.h"

namespace rk::des {

// Calls fn for every source of every track of a group, each track's sources
// in start order; stops at the first failure fn returns and returns it.
HRESULT ForEachGroupSource(IAMTimelineObj* pGroupObj, const std::function<HRESULT(IAMTimelineObj*)>& fn);

class Timeline : public rk::com::Object<Timeline, IAMTimeline> {
public:
    HRESULT CreateEmptyNode(IAMTimelineObj** ppObj, TIMELINE_MAJOR_TYPE type) override;
    HRESULT AddGroup(IAMTimelineObj* pGroup) override;
    HRESULT RemGroupFromList(IAMTimelineObj* pGroup) override;
    HRESULT GetGroup(IAMTimelineObj** ppGroup, long whichGroup) override;
    HRESULT GetGroupCount(long* pCount) override;
    HRESULT ClearAllGroups() override;
    HRESULT GetDuration(REFERENCE_TIME* pDuration) override;
    HRESULT SetDefaultFPS(double fps) override;
    HRESULT GetDefaultFPS(double* pFPS) override;
    ~Timeline() override;

private:
    std::vector<CComPtr<IAMTimelineObj>> m_groups;
    double m_defaultFps = 15.0;
};

}  // namespace rk::des
