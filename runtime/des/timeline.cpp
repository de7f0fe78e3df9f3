/*
 * Keeps the editing timeline's ordered list of groups, makes the nodes that go into it and works
 * out how long it is. A node made by CreateEmptyNode knows its timeline at once, but a group joins
 * the list only through AddGroup, which gives it its index as priority. The duration isn't stored:
 * each request walks groups, tracks and sources again through ForEachGroupSource, so later changes
 * to clip times count. The list holds references to its groups, while the groups point back
 * without one.
 */
#include "runtime/des/timeline.h"

#include <algorithm>

#include "runtime/com/class_registry.h"
#include "runtime/des/classes.h"

namespace rk::des {

namespace {

// Latest stop among a group's tracks' sources.
REFERENCE_TIME GroupEnd(IAMTimelineObj* pGroupObj) {
    REFERENCE_TIME end = 0;
    ForEachGroupSource(pGroupObj, [&end](IAMTimelineObj* pSrc) {
        REFERENCE_TIME start = 0, stop = 0;
        pSrc->GetStartStop(&start, &stop);
        end = std::max(end, stop);
        return S_OK;
    });
    return end;
}
}  // namespace

// An object without IAMTimelineComp counts as having no sources, which is a success. Tracks that
// can't be fetched are skipped. GetNextSrc moves `at` past each clip it returns, so `at` must
// start again from 0 for each track.
HRESULT ForEachGroupSource(IAMTimelineObj* pGroupObj, const std::function<HRESULT(IAMTimelineObj*)>& fn) {
    CComQIPtr<IAMTimelineComp> pComp(pGroupObj);
    if (!pComp) return S_OK;
    long tracks = 0;
    pComp->VTrackGetCount(&tracks);
    for (long t = 0; t < tracks; ++t) {
        CComPtr<IAMTimelineObj> pTrackObj;
        if (FAILED(pComp->GetVTrack(&pTrackObj, t))) continue;
        CComQIPtr<IAMTimelineTrack> pTrack(pTrackObj);
        if (!pTrack) continue;
        REFERENCE_TIME at = 0;
        for (;;) {
            CComPtr<IAMTimelineObj> pSrc;
            if (pTrack->GetNextSrc(&pSrc, &at) != S_OK) break;
            HRESULT hr = fn(pSrc);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// A caller's reference can keep a group alive after the timeline is gone. The group's pointer back
// holds no reference, so it is cleared here; GetTimeline on such a group then gives E_NOINTERFACE
// instead of a dangling pointer.
Timeline::~Timeline() {
    for (auto& g : m_groups)
        if (auto* p = dynamic_cast<GroupNode*>(static_cast<IAMTimelineObj*>(g))) p->SetOwner(nullptr);
}

HRESULT Timeline::CreateEmptyNode(IAMTimelineObj** ppObj, TIMELINE_MAJOR_TYPE type) {
    if (!ppObj) return E_POINTER;
    *ppObj = nullptr;
    switch (type) {
    case TIMELINE_MAJOR_TYPE_GROUP: {
        auto p = GroupNode::Make();
        p->SetOwner(this);
        return p->QueryInterface(IID_IAMTimelineObj, reinterpret_cast<void**>(ppObj));
    }
    case TIMELINE_MAJOR_TYPE_TRACK: {
        auto p = TrackNode::Make();
        p->SetOwner(this);
        return p->QueryInterface(IID_IAMTimelineObj, reinterpret_cast<void**>(ppObj));
    }
    case TIMELINE_MAJOR_TYPE_SOURCE: {
        auto p = SourceNode::Make();
        p->SetOwner(this);
        return p->QueryInterface(IID_IAMTimelineObj, reinterpret_cast<void**>(ppObj));
    }
    default:
        // Composites, transitions and effects are not part of this timeline.
        return E_NOTIMPL;
    }
}

HRESULT Timeline::AddGroup(IAMTimelineObj* pGroup) {
    if (!pGroup) return E_POINTER;
    auto* pNode = dynamic_cast<GroupNode*>(pGroup);
    if (!pNode) return E_INVALIDARG;
    // A group stores a single priority, so it can't stand at two indexes.
    for (auto& g : m_groups)
        if (g.p == pGroup) return E_INVALIDARG;
    pNode->SetOwner(this);
    pNode->SetPriority(static_cast<long>(m_groups.size()));
    m_groups.emplace_back(pGroup);
    return S_OK;
}

HRESULT Timeline::RemGroupFromList(IAMTimelineObj* pGroup) {
    auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](auto& g) { return g.p == pGroup; });
    if (it == m_groups.end()) return E_INVALIDARG;
    m_groups.erase(it);
    // Priorities must keep matching the indexes: when group 1 of 0, 1 and 2 goes, the former group
    // 2 gets priority 1.
    for (size_t i = 0; i < m_groups.size(); ++i)
        if (auto* p = dynamic_cast<GroupNode*>(static_cast<IAMTimelineObj*>(m_groups[i])))
            p->SetPriority(static_cast<long>(i));
    return S_OK;
}

HRESULT Timeline::GetGroup(IAMTimelineObj** ppGroup, long whichGroup) {
    if (!ppGroup) return E_POINTER;
    *ppGroup = nullptr;
    if (whichGroup < 0 || whichGroup >= static_cast<long>(m_groups.size())) return E_INVALIDARG;
    return m_groups[whichGroup].CopyTo(ppGroup);
}

HRESULT Timeline::GetGroupCount(long* pCount) {
    if (!pCount) return E_POINTER;
    *pCount = static_cast<long>(m_groups.size());
    return S_OK;
}

HRESULT Timeline::ClearAllGroups() {
    m_groups.clear();
    return S_OK;
}

HRESULT Timeline::GetDuration(REFERENCE_TIME* pDuration) {
    if (!pDuration) return E_POINTER;
    REFERENCE_TIME end = 0;
    // The length counts from time 0, not from the first clip: groups ending at 5 s and 8 s give 8
    // s, and no groups give 0.
    for (auto& g : m_groups) end = std::max(end, GroupEnd(g));
    *pDuration = end;
    return S_OK;
}

HRESULT Timeline::SetDefaultFPS(double fps) {
    // The negated test also refuses NaN, for which fps <= 0.0 would be false.
    if (!(fps > 0.0)) return E_INVALIDARG;
    m_defaultFps = fps;
    return S_OK;
}

HRESULT Timeline::GetDefaultFPS(double* pFPS) {
    if (!pFPS) return E_POINTER;
    *pFPS = m_defaultFps;
    return S_OK;
}

HRESULT CreateTimeline(REFIID riid, void** ppv) { return rk::com::CreateObject<Timeline>(riid, ppv); }

}  // namespace rk::des
