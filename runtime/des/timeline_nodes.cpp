/*
 * Holds the state of clips, tracks and groups, and refuses bad values before storing anything.
 * Clips enter tracks through SrcAdd and tracks enter groups through VTrackInsBefore; both take
 * only the node classes declared here, and a flag on the node keeps it from being placed twice. A
 * track keeps its clips in the order they were added and looks for the next one by time when
 * GetNextSrc is called, whereas a group keeps its tracks in priority order, position being
 * priority. Names are handed out as new BSTRs that the caller frees.
 */
#include "runtime/des/timeline_nodes.h"

#include <algorithm>

namespace rk::des {

// ---- SourceNode ----

HRESULT SourceNode::GetMediaTimes(REFERENCE_TIME* pStart, REFERENCE_TIME* pStop) {
    if (!pStart || !pStop) return E_POINTER;
    *pStart = m_mediaStart;
    *pStop = m_mediaStop;
    return S_OK;
}

HRESULT SourceNode::SetMediaTimes(REFERENCE_TIME start, REFERENCE_TIME stop) {
    // An empty range is allowed, and the range isn't compared with the media length.
    if (start < 0 || stop < start) return E_INVALIDARG;
    m_mediaStart = start;
    m_mediaStop = stop;
    return S_OK;
}

HRESULT SourceNode::SetMediaLength(REFERENCE_TIME length) {
    if (length < 0) return E_INVALIDARG;
    m_mediaLength = length;
    return S_OK;
}

HRESULT SourceNode::GetMediaLength(REFERENCE_TIME* pLength) {
    if (!pLength) return E_POINTER;
    *pLength = m_mediaLength;
    return S_OK;
}

HRESULT SourceNode::GetMediaName(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = SysAllocString(m_name.c_str());
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT SourceNode::SetMediaName(BSTR newVal) {
    // Null stands for an empty name, since building a string from a null pointer is undefined.
    m_name = newVal ? newVal : L"";
    return S_OK;
}

HRESULT SourceNode::GetStreamNumber(long* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_stream;
    return S_OK;
}

HRESULT SourceNode::SetStreamNumber(long val) {
    if (val < 0) return E_INVALIDARG;
    m_stream = val;
    return S_OK;
}

// ---- TrackNode ----

HRESULT TrackNode::SrcAdd(IAMTimelineObj* pSource) {
    if (!pSource) return E_POINTER;
    auto* pNode = dynamic_cast<SourceNode*>(pSource);
    if (!pNode) return E_INVALIDARG;
    // The flag speaks for all tracks, not just this one, so a clip already in another track is
    // refused too.
    if (pNode->InTrack()) return E_INVALIDARG;
    pNode->SetInTrack();
    m_sources.emplace_back(pSource);
    return S_OK;
}

// Finds the earliest clip starting at or after *pInOut, then moves *pInOut to that clip's stop for
// the next call. After a clip from 0 to 10, one starting at 10 is found next, but one starting at
// 5 is passed over. S_FALSE ends the walk and leaves *pInOut alone.
HRESULT TrackNode::GetNextSrc(IAMTimelineObj** ppSrc, REFERENCE_TIME* pInOut) {
    if (!ppSrc || !pInOut) return E_POINTER;
    *ppSrc = nullptr;
    // Times are set after SrcAdd, so the order is found at each walk; among
    // equal starts the one added first wins, except that a clip of no length
    // gives way to one with a span: the walk moves past the start of a clip
    // of no length, which would hide a clip beside it.
    IAMTimelineObj* pBest = nullptr;
    REFERENCE_TIME bestStart = 0, bestStop = 0;
    for (const auto& p : m_sources) {
        REFERENCE_TIME start = 0, stop = 0;
        p->GetStartStop(&start, &stop);
        if (start < *pInOut) continue;
        // With A from 5 to 5 added before B from 5 to 9, B replaces A and the walk goes on at 9.
        // With A alone, it goes on at 6. Two clips with a span and the same start keep the first
        // one added.
        if (!pBest || start < bestStart || (start == bestStart && bestStop <= bestStart && stop > start)) {
            pBest = p;
            bestStart = start;
            bestStop = stop;
        }
    }
    if (!pBest) return S_FALSE;
    *ppSrc = pBest;
    pBest->AddRef();
    // A zero-length clip must still move the walk on.
    *pInOut = std::max(bestStop, bestStart + 1);
    return S_OK;
}

HRESULT TrackNode::GetSourcesCount(long* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = static_cast<long>(m_sources.size());
    return S_OK;
}

HRESULT TrackNode::AreYouBlank(long* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = m_sources.empty() ? 1 : 0;
    return S_OK;
}

// ---- GroupNode ----

GroupNode::GroupNode() : Node(TIMELINE_MAJOR_TYPE_GROUP) {}

HRESULT GroupNode::SetTimeline(IAMTimeline* pTimeline) {
    SetOwner(pTimeline);
    return S_OK;
}

HRESULT GroupNode::GetTimeline(IAMTimeline** ppTimeline) {
    if (!ppTimeline) return E_POINTER;
    IAMTimeline* p = nullptr;
    GetTimelineNoRef(&p);
    *ppTimeline = p;
    // GetTimelineNoRef only lends the pointer, but this method's caller gets a reference of its
    // own to release.
    if (p) p->AddRef();
    return p ? S_OK : E_NOINTERFACE;
}

HRESULT GroupNode::GetPriority(long* pPriority) {
    if (!pPriority) return E_POINTER;
    *pPriority = m_priority;
    return S_OK;
}

HRESULT GroupNode::GetMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    return rk::dshow::CopyMediaType(*pmt, m_mt.Get());
}

HRESULT GroupNode::SetMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    if (pmt->majortype != MEDIATYPE_Video && pmt->majortype != MEDIATYPE_Audio) return E_INVALIDARG;
    if (pmt->cbFormat && !pmt->pbFormat) return E_POINTER;
    rk::dshow::AmMediaType copy(*pmt);
    // A format block size that differs from the input's means the block couldn't be copied.
    // Checking the copy before the move keeps the group's previous type when memory runs out.
    if (copy->cbFormat != pmt->cbFormat) return E_OUTOFMEMORY;
    m_mt = std::move(copy);
    return S_OK;
}

HRESULT GroupNode::SetOutputFPS(double fps) {
    if (!(fps > 0.0)) return E_INVALIDARG;
    m_fps = fps;
    return S_OK;
}

HRESULT GroupNode::GetOutputFPS(double* pFPS) {
    if (!pFPS) return E_POINTER;
    *pFPS = m_fps;
    return S_OK;
}

HRESULT GroupNode::SetGroupName(BSTR pGroupName) {
    m_name = pGroupName ? pGroupName : L"";
    return S_OK;
}

HRESULT GroupNode::GetGroupName(BSTR* pGroupName) {
    if (!pGroupName) return E_POINTER;
    *pGroupName = SysAllocString(m_name.c_str());
    return *pGroupName ? S_OK : E_OUTOFMEMORY;
}

HRESULT GroupNode::VTrackInsBefore(IAMTimelineObj* pVirtualTrack, long priority) {
    if (!pVirtualTrack) return E_POINTER;
    auto* pTrack = dynamic_cast<TrackNode*>(pVirtualTrack);
    if (!pTrack || pTrack->InGroup()) return E_INVALIDARG;
    long count = static_cast<long>(m_tracks.size());
    if (priority < -1 || priority > count) return E_INVALIDARG;
    pTrack->SetInGroup();
    // Both -1 and the current count append. Inserting at 1 into tracks A and B puts the new track
    // between them, and B's priority rises from 1 to 2.
    auto pos = priority == -1 ? m_tracks.end() : m_tracks.begin() + priority;
    m_tracks.insert(pos, CComPtr<IAMTimelineObj>(pVirtualTrack));
    return S_OK;
}

HRESULT GroupNode::VTrackSwapPriorities(long a, long b) {
    long count = static_cast<long>(m_tracks.size());
    if (a < 0 || b < 0 || a >= count || b >= count) return E_INVALIDARG;
    std::swap(m_tracks[a], m_tracks[b]);
    return S_OK;
}

HRESULT GroupNode::VTrackGetCount(long* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = static_cast<long>(m_tracks.size());
    return S_OK;
}

HRESULT GroupNode::GetVTrack(IAMTimelineObj** ppVirtualTrack, long which) {
    if (!ppVirtualTrack) return E_POINTER;
    *ppVirtualTrack = nullptr;
    if (which < 0 || which >= static_cast<long>(m_tracks.size())) return E_INVALIDARG;
    return m_tracks[which].CopyTo(ppVirtualTrack);
}

}  // namespace rk::des
