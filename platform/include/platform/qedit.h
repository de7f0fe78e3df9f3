// DirectShow Editing Services as the tool uses it: the media detector, the
// editing timeline and the render engine.
#pragma once

#include "platform/dshow.h"

// Describes media files, arranges pieces of them on a timeline and turns that timeline into a
// filter graph. A timeline creates empty nodes, which become groups, tracks and sources; sources
// are added to tracks, tracks to groups and groups to the timeline. The node's other interfaces
// are reached by QueryInterface, since they derive from IUnknown and not from one another. The
// finished timeline is handed to the render engine, which builds the front end before its output
// pins can be used.
enum TIMELINE_MAJOR_TYPE {
    TIMELINE_MAJOR_TYPE_COMPOSITE = 1,
    TIMELINE_MAJOR_TYPE_TRACK = 2,
    TIMELINE_MAJOR_TYPE_SOURCE = 4,
    TIMELINE_MAJOR_TYPE_TRANSITION = 8,
    TIMELINE_MAJOR_TYPE_EFFECT = 16,
    TIMELINE_MAJOR_TYPE_GROUP = 128,
};

// Levels for SetDynamicReconnectLevel. The two nonzero values are separate bits, so both together
// give 3.
inline constexpr long CONNECTF_DYNAMIC_NONE = 0x00000000;
inline constexpr long CONNECTF_DYNAMIC_SOURCES = 0x00000001;
inline constexpr long CONNECTF_DYNAMIC_EFFECTS = 0x00000002;

// 100-ns units per second.
inline constexpr LONGLONG UNITS = 10000000;

// These codes use facility 4, whose meanings are defined by the interface that returns them:
// 0x80040400 splits into the failure bit, facility 4 and code 0x400.
inline constexpr HRESULT E_NOTINTREE = RK_HR(0x80040400u);
inline constexpr HRESULT E_RENDER_ENGINE_IS_BROKEN = RK_HR(0x80040401u);
inline constexpr HRESULT E_MUST_INIT_RENDERER = RK_HR(0x80040402u);
inline constexpr HRESULT E_NOTDETERMINED = RK_HR(0x80040403u);
inline constexpr HRESULT E_NO_TIMELINE = RK_HR(0x80040404u);

struct IAMTimeline;
struct IAMTimelineGroup;

// A file or filter has to be set first, because the stream queries describe that source. Lengths
// here are seconds in a double, whereas the timeline counts 100-ns units: 2.5 seconds times UNITS
// is 25000000.
struct IMediaDet : IUnknown {
    virtual HRESULT get_Filter(IUnknown** pVal) = 0;
    virtual HRESULT put_Filter(IUnknown* newVal) = 0;
    virtual HRESULT get_OutputStreams(long* pVal) = 0;
    virtual HRESULT get_CurrentStream(long* pVal) = 0;
    virtual HRESULT put_CurrentStream(long newVal) = 0;
    virtual HRESULT get_StreamType(GUID* pVal) = 0;
    virtual HRESULT get_StreamTypeB(BSTR* pVal) = 0;
    // Length in seconds of the current stream (stream 0 unless selected).
    virtual HRESULT get_StreamLength(double* pVal) = 0;
    virtual HRESULT get_Filename(BSTR* pVal) = 0;
    virtual HRESULT put_Filename(BSTR newVal) = 0;
    // Fills the caller's record; the format block it points to is then the caller's to free with
    // the COM task allocator.
    virtual HRESULT get_StreamMediaType(AM_MEDIA_TYPE* pVal) = 0;
    virtual HRESULT get_FrameRate(double* pVal) = 0;

protected:
    // Protected and not virtual, so deleting through the interface pointer does not compile; an
    // object's lifetime is ended through Release.
    ~IMediaDet() = default;
};
RK_DECLARE_IID(IMediaDet, 0x0300);

// The part common to the timeline's nodes. Callers hold this interface for adding a node to its
// parent and query it for the group, composition, track or source interface.
struct IAMTimelineObj : IUnknown {
    virtual HRESULT GetStartStop(REFERENCE_TIME* pStart, REFERENCE_TIME* pStop) = 0;
    // Position on the timeline in 100-ns units: a clip shown from second 1 to second 3 has Start
    // 10000000 and Stop 30000000.
    virtual HRESULT SetStartStop(REFERENCE_TIME Start, REFERENCE_TIME Stop) = 0;
    virtual HRESULT GetTimelineType(TIMELINE_MAJOR_TYPE* pVal) = 0;
    virtual HRESULT SetTimelineType(TIMELINE_MAJOR_TYPE newVal) = 0;
    virtual HRESULT GetUserID(long* pVal) = 0;
    virtual HRESULT SetUserID(long newVal) = 0;
    virtual HRESULT GetGroupIBelongTo(IAMTimelineGroup** ppGroup) = 0;
    // Adds no reference, as the name says, so the caller must not release the result.
    virtual HRESULT GetTimelineNoRef(IAMTimeline** ppResult) = 0;

protected:
    ~IAMTimelineObj() = default;
};
RK_DECLARE_IID(IAMTimelineObj, 0x0301);

struct IAMTimelineGroup : IUnknown {
    virtual HRESULT SetTimeline(IAMTimeline* pTimeline) = 0;
    virtual HRESULT GetTimeline(IAMTimeline** ppTimeline) = 0;
    virtual HRESULT GetPriority(long* pPriority) = 0;
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE* pmt) = 0;
    // Sets the uncompressed type the group produces; its major type decides whether the group
    // carries video or audio.
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT SetOutputFPS(double FPS) = 0;
    virtual HRESULT GetOutputFPS(double* pFPS) = 0;
    virtual HRESULT SetGroupName(BSTR pGroupName) = 0;
    virtual HRESULT GetGroupName(BSTR* pGroupName) = 0;

protected:
    ~IAMTimelineGroup() = default;
};
RK_DECLARE_IID(IAMTimelineGroup, 0x0302);

struct IAMTimelineComp : IUnknown {
    // Priority -1 appends the track as the group's last.
    virtual HRESULT VTrackInsBefore(IAMTimelineObj* pVirtualTrack, long Priority) = 0;
    virtual HRESULT VTrackSwapPriorities(long VirtualTrackA, long VirtualTrackB) = 0;
    virtual HRESULT VTrackGetCount(long* pVal) = 0;
    // Which is a zero-based priority, so valid values run from 0 to one less than VTrackGetCount
    // reports.
    virtual HRESULT GetVTrack(IAMTimelineObj** ppVirtualTrack, long Which) = 0;

protected:
    ~IAMTimelineComp() = default;
};
RK_DECLARE_IID(IAMTimelineComp, 0x0303);

struct IAMTimelineTrack : IUnknown {
    // Sources on one track follow one another; clips that overlap in time belong on separate
    // tracks.
    virtual HRESULT SrcAdd(IAMTimelineObj* pSource) = 0;
    // Walks the sources in start order; *pInOut is the time to search from
    // and receives the found source's stop.
    virtual HRESULT GetNextSrc(IAMTimelineObj** ppSrc, REFERENCE_TIME* pInOut) = 0;
    virtual HRESULT GetSourcesCount(long* pVal) = 0;
    virtual HRESULT AreYouBlank(long* pVal) = 0;

protected:
    ~IAMTimelineTrack() = default;
};
RK_DECLARE_IID(IAMTimelineTrack, 0x0304);

struct IAMTimelineSrc : IUnknown {
    virtual HRESULT GetMediaTimes(REFERENCE_TIME* pStart, REFERENCE_TIME* pStop) = 0;
    // Selects the part of the file to play, in file time, while SetStartStop places it on the
    // timeline. If the two spans differ the speed changes: 4 seconds of media in a 2-second slot
    // play at double speed.
    virtual HRESULT SetMediaTimes(REFERENCE_TIME Start, REFERENCE_TIME Stop) = 0;
    // This is the length of the whole file, not of the part chosen with SetMediaTimes.
    virtual HRESULT SetMediaLength(REFERENCE_TIME Length) = 0;
    virtual HRESULT GetMediaLength(REFERENCE_TIME* pLength) = 0;
    virtual HRESULT GetMediaName(BSTR* pVal) = 0;
    virtual HRESULT SetMediaName(BSTR newVal) = 0;
    virtual HRESULT GetStreamNumber(long* pVal) = 0;
    // Counts from 0 among the file's streams of the group's media type, so the first audio stream
    // is 0 in an audio group even if a video stream precedes it.
    virtual HRESULT SetStreamNumber(long Val) = 0;

protected:
    ~IAMTimelineSrc() = default;
};
RK_DECLARE_IID(IAMTimelineSrc, 0x0305);

struct IAMTimeline : IUnknown {
    // The new node belongs to no tree yet; it takes effect once it is added to a parent.
    virtual HRESULT CreateEmptyNode(IAMTimelineObj** ppObj, TIMELINE_MAJOR_TYPE Type) = 0;
    // Groups are numbered in the order they are added, from 0.
    virtual HRESULT AddGroup(IAMTimelineObj* pGroup) = 0;
    virtual HRESULT RemGroupFromList(IAMTimelineObj* pGroup) = 0;
    virtual HRESULT GetGroup(IAMTimelineObj** ppGroup, long WhichGroup) = 0;
    virtual HRESULT GetGroupCount(long* pCount) = 0;
    // Call this before the last release of the timeline, since its objects can otherwise keep one
    // another alive.
    virtual HRESULT ClearAllGroups() = 0;
    virtual HRESULT GetDuration(REFERENCE_TIME* pDuration) = 0;
    virtual HRESULT SetDefaultFPS(double FPS) = 0;
    virtual HRESULT GetDefaultFPS(double* pFPS) = 0;

protected:
    ~IAMTimeline() = default;
};
RK_DECLARE_IID(IAMTimeline, 0x0306);

// Set the timeline first, then call ConnectFrontEnd, and after that either fetch the group pins to
// connect them by hand or let RenderOutputPins attach default renderers.
struct IRenderEngine : IUnknown {
    virtual HRESULT SetTimelineObject(IAMTimeline* pTimeline) = 0;
    virtual HRESULT GetTimelineObject(IAMTimeline** ppTimeline) = 0;
    virtual HRESULT GetFilterGraph(IGraphBuilder** ppFG) = 0;
    virtual HRESULT SetFilterGraph(IGraphBuilder* pFG) = 0;
    virtual HRESULT SetInterestRange(REFERENCE_TIME Start, REFERENCE_TIME Stop) = 0;
    virtual HRESULT SetRenderRange(REFERENCE_TIME Start, REFERENCE_TIME Stop) = 0;
    // Group is the number given by the order of AddGroup calls, and the pin exists only after
    // ConnectFrontEnd has built that group.
    virtual HRESULT GetGroupOutputPin(long Group, IPin** ppRenderPin) = 0;
    virtual HRESULT ScrapIt() = 0;
    virtual HRESULT RenderOutputPins() = 0;
    virtual HRESULT GetVendorString(BSTR* pVendorID) = 0;
    virtual HRESULT ConnectFrontEnd() = 0;
    virtual HRESULT SetDynamicReconnectLevel(long Level) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;

protected:
    ~IRenderEngine() = default;
};
RK_DECLARE_IID(IRenderEngine, 0x0307);

inline constexpr CLSID CLSID_MediaDet = RK_GUID(0x1100);
inline constexpr CLSID CLSID_AMTimeline = RK_GUID(0x1101);
inline constexpr CLSID CLSID_RenderEngine = RK_GUID(0x1102);
