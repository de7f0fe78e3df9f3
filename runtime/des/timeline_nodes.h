// The editing timeline's nodes: groups (with their media type and tracks),
// tracks (with their source clips) and source clips (file, media times).
// Every node answers IAMTimelineObj for its start, stop and kind.
#pragma once

#include <string>
#include <vector>

#include "platform/qedit.h"
#include "runtime/com/object.h"
#include "runtime/dshow/base/am_media_type.h"

namespace rk::des {

// The IAMTimelineObj part shared by every node kind.
template <class Derived, class... Interfaces>
class Node : public rk::com::Object<Derived, IAMTimelineObj, Interfaces...> {
public:
    HRESULT GetStartStop(REFERENCE_TIME* pStart, REFERENCE_TIME* pStop) override {
        if (!pStart || !pStop) return E_POINTER;
        *pStart = m_start;
        *pStop = m_stop;
        return S_OK;
    }
    // Equal times are allowed and make a node of no length. A refused call leaves both old times
    // in place, and the sign of the start isn't checked.
    HRESULT SetStartStop(REFERENCE_TIME start, REFERENCE_TIME stop) override {
        if (stop < start) return E_INVALIDARG;
        m_start = start;
        m_stop = stop;
        return S_OK;
    }
    HRESULT GetTimelineType(TIMELINE_MAJOR_TYPE* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = m_type;
        return S_OK;
    }
    // A node's kind is fixed when it is created.
    HRESULT SetTimelineType(TIMELINE_MAJOR_TYPE newVal) override { return newVal == m_type ? S_OK : E_INVALIDARG; }
    HRESULT GetUserID(long* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = m_userId;
        return S_OK;
    }
    HRESULT SetUserID(long newVal) override {
        m_userId = newVal;
        return S_OK;
    }
    // Not supported, but the output is still nulled so that a caller ignoring the result doesn't
    // use a stale pointer.
    HRESULT GetGroupIBelongTo(IAMTimelineGroup** ppGroup) override {
        if (!ppGroup) return E_POINTER;
        *ppGroup = nullptr;
        return E_NOTIMPL;
    }
    // The pointer is lent without AddRef, so the caller must not release it. Without an owner the
    // output is null and the result E_NOINTERFACE.
    HRESULT GetTimelineNoRef(IAMTimeline** ppResult) override {
        if (!ppResult) return E_POINTER;
        *ppResult = m_pTimeline;
        return m_pTimeline ? S_OK : E_NOINTERFACE;
    }

    // Takes no reference, as the timeline already holds its groups and a reference back would keep
    // both alive forever. Null detaches the node.
    void SetOwner(IAMTimeline* pTimeline) { m_pTimeline = pTimeline; }
    REFERENCE_TIME Start() const { return m_start; }
    REFERENCE_TIME Stop() const { return m_stop; }

protected:
    explicit Node(TIMELINE_MAJOR_TYPE type) : m_type(type) {}

private:
    TIMELINE_MAJOR_TYPE m_type;
    // Position on the timeline in 100 ns units. Until SetStartStop is called, the node has no
    // length and sits at 0.
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    long m_userId = 0;
    IAMTimeline* m_pTimeline = nullptr;  // no reference: the timeline outlives its use
};

// A clip carries two separate time ranges: Node's start and stop place it on the timeline, while
// the media times select a part of its file. Setting one doesn't adjust or check the other.
class SourceNode : public Node<SourceNode, IAMTimelineSrc> {
public:
    SourceNode() : Node(TIMELINE_MAJOR_TYPE_SOURCE) {}

    HRESULT GetMediaTimes(REFERENCE_TIME* pStart, REFERENCE_TIME* pStop) override;
    HRESULT SetMediaTimes(REFERENCE_TIME Start, REFERENCE_TIME Stop) override;
    HRESULT SetMediaLength(REFERENCE_TIME Length) override;
    HRESULT GetMediaLength(REFERENCE_TIME* pLength) override;
    HRESULT GetMediaName(BSTR* pVal) override;
    HRESULT SetMediaName(BSTR newVal) override;
    HRESULT GetStreamNumber(long* pVal) override;
    HRESULT SetStreamNumber(long Val) override;

    bool InTrack() const { return m_inTrack; }
    // There is no way to reset this, so a clip belongs to one track at most for its whole life.
    void SetInTrack() { m_inTrack = true; }

private:
    REFERENCE_TIME m_mediaStart = 0;
    REFERENCE_TIME m_mediaStop = 0;
    REFERENCE_TIME m_mediaLength = 0;
    std::wstring m_name;
    long m_stream = 0;
    bool m_inTrack = false;
};

// A track may be filled before its clips have their times, because it doesn't sort or check them
// when they are added.
class TrackNode : public Node<TrackNode, IAMTimelineTrack> {
public:
    TrackNode() : Node(TIMELINE_MAJOR_TYPE_TRACK) {}

    HRESULT SrcAdd(IAMTimelineObj* pSource) override;
    HRESULT GetNextSrc(IAMTimelineObj** ppSrc, REFERENCE_TIME* pInOut) override;
    HRESULT GetSourcesCount(long* pVal) override;
    HRESULT AreYouBlank(long* pVal) override;

    bool InGroup() const { return m_inGroup; }
    // Set by VTrackInsBefore and not reset, so a track can be inserted into a group only once.
    void SetInGroup() { m_inGroup = true; }

private:
    // References in the order of adding, not of time; that order decides between clips with equal
    // starts.
    std::vector<CComPtr<IAMTimelineObj>> m_sources;
    bool m_inGroup = false;
};

// Offers both the group and the composition interface on one object, which is how
// ForEachGroupSource gets from a timeline's group to its tracks.
class GroupNode : public Node<GroupNode, IAMTimelineGroup, IAMTimelineComp> {
public:
    GroupNode();

    // IAMTimelineGroup
    HRESULT SetTimeline(IAMTimeline* pTimeline) override;
    HRESULT GetTimeline(IAMTimeline** ppTimeline) override;
    HRESULT GetPriority(long* pPriority) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT SetOutputFPS(double FPS) override;
    HRESULT GetOutputFPS(double* pFPS) override;
    HRESULT SetGroupName(BSTR pGroupName) override;
    HRESULT GetGroupName(BSTR* pGroupName) override;
    // IAMTimelineComp
    HRESULT VTrackInsBefore(IAMTimelineObj* pVirtualTrack, long Priority) override;
    HRESULT VTrackSwapPriorities(long VirtualTrackA, long VirtualTrackB) override;
    HRESULT VTrackGetCount(long* pVal) override;
    HRESULT GetVTrack(IAMTimelineObj** ppVirtualTrack, long Which) override;

    // Meant for the owning Timeline, which keeps this equal to the group's index; setting it
    // elsewhere would break that match.
    void SetPriority(long n) { m_priority = n; }

private:
    rk::dshow::AmMediaType m_mt;
    // The index is the track's priority, so inserting or swapping tracks changes priorities
    // without touching the tracks themselves.
    std::vector<CComPtr<IAMTimelineObj>> m_tracks;
    std::wstring m_name;
    double m_fps = 15.0;
    // Stays -1 until Timeline::AddGroup assigns an index.
    long m_priority = -1;
};

}  // namespace rk::des
