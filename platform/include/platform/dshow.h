// DirectShow as the tool uses it: filter graph, filters, pins, media
// samples, graph control and events, and the stock filter classes.
#pragma once

#include "platform/mediatypes.h"

// Defines the vocabulary that the filter graph, its filters and their callers share: abstract
// interfaces, result and event codes, and class identifiers. A caller creates a graph, adds
// filters, connects output pins to input pins on an agreed media type, then starts it through
// IMediaControl and follows it through IMediaEvent. While it runs, samples pass from pin to pin
// through IMemInputPin, and filters report to the graph through IMediaEventSink. Interface
// pointers handed out through out-parameters carry a reference that the receiver must release.
struct IFilterGraph;
struct IBaseFilter;
struct IPin;
struct IMediaSample;
struct IReferenceClock;
// Used only through pointers in this header, so the incomplete type is enough and the profile's
// own header need not be included.
struct IWMProfile;

// Fixed underlying type: callers may pass any value, and every non-input
// value reads as output.
enum PIN_DIRECTION : int { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
// OAFilterState carries these same values as a plain LONG, so results of IMediaControl::GetState
// can be compared with them.
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

using OAEVENT = LONG_PTR;
using OAFilterState = LONG;

// The length includes the terminator, which leaves 127 characters for the name.
inline constexpr int MAX_FILTER_NAME = 128;
inline constexpr int MAX_PIN_NAME = 128;

// Whoever fills this in adds the reference, so a caller that only wants the name or direction must
// still release pFilter.
struct PIN_INFO {
    IBaseFilter* pFilter;  // holds a reference
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};

// Test pGraph before releasing it: a filter outside a graph reports null.
struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;  // holds a reference when non-null
};

// Graph event codes.
inline constexpr long EC_COMPLETE = 0x01;
// Together with EC_COMPLETE and EC_ERRORABORT this is one of the codes that end WaitForCompletion.
inline constexpr long EC_USERABORT = 0x02;
// The first event parameter holds the HRESULT that stopped the graph.
inline constexpr long EC_ERRORABORT = 0x03;
inline constexpr long EC_TIME = 0x04;
inline constexpr long EC_REPAINT = 0x05;
inline constexpr long EC_STREAM_ERROR_STOPPED = 0x06;
inline constexpr long EC_STREAM_ERROR_STILLPLAYING = 0x07;
inline constexpr long EC_ERROR_STILLPLAYING = 0x08;
inline constexpr long EC_PALETTE_CHANGED = 0x09;
inline constexpr long EC_VIDEO_SIZE_CHANGED = 0x0A;
inline constexpr long EC_QUALITY_CHANGE = 0x0B;
inline constexpr long EC_SHUTTING_DOWN = 0x0C;
inline constexpr long EC_CLOCK_CHANGED = 0x0D;
inline constexpr long EC_PAUSED = 0x0E;

// Passed to IFileSinkFilter2::SetMode so that an existing output file is replaced.
inline constexpr DWORD AM_FILE_OVERWRITE = 0x1;

// Failure and success codes of the filter graph.
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = RK_HR(0x80040200u);
inline constexpr HRESULT VFW_E_INVALIDSUBTYPE = RK_HR(0x80040201u);
inline constexpr HRESULT VFW_E_NEED_OWNER = RK_HR(0x80040202u);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = RK_HR(0x80040203u);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = RK_HR(0x80040204u);
inline constexpr HRESULT VFW_E_FILTER_ACTIVE = RK_HR(0x80040205u);
inline constexpr HRESULT VFW_E_NO_TYPES = RK_HR(0x80040206u);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = RK_HR(0x80040207u);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = RK_HR(0x80040208u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = RK_HR(0x80040209u);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = RK_HR(0x8004020Au);
inline constexpr HRESULT VFW_E_RUNTIME_ERROR = RK_HR(0x8004020Bu);
inline constexpr HRESULT VFW_E_BUFFER_NOTSET = RK_HR(0x8004020Cu);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = RK_HR(0x8004020Du);
inline constexpr HRESULT VFW_E_BADALIGN = RK_HR(0x8004020Eu);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = RK_HR(0x8004020Fu);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = RK_HR(0x80040210u);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = RK_HR(0x80040211u);
inline constexpr HRESULT VFW_E_SIZENOTSET = RK_HR(0x80040212u);
inline constexpr HRESULT VFW_E_NO_CLOCK = RK_HR(0x80040213u);
inline constexpr HRESULT VFW_E_NO_SINK = RK_HR(0x80040214u);
inline constexpr HRESULT VFW_E_NO_INTERFACE = RK_HR(0x80040215u);
inline constexpr HRESULT VFW_E_NOT_FOUND = RK_HR(0x80040216u);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = RK_HR(0x80040217u);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = RK_HR(0x80040218u);
inline constexpr HRESULT VFW_E_CHANGING_FORMAT = RK_HR(0x80040219u);
// The codes have gaps, here from 0x0219 to 0x0223, so a value cannot be worked out by counting on
// from its neighbour.
inline constexpr HRESULT VFW_E_STATE_CHANGED = RK_HR(0x80040223u);
inline constexpr HRESULT VFW_E_NOT_STOPPED = RK_HR(0x80040224u);
inline constexpr HRESULT VFW_E_NOT_PAUSED = RK_HR(0x80040225u);
inline constexpr HRESULT VFW_E_NOT_RUNNING = RK_HR(0x80040226u);
inline constexpr HRESULT VFW_E_WRONG_STATE = RK_HR(0x80040227u);
inline constexpr HRESULT VFW_E_START_TIME_AFTER_END = RK_HR(0x80040228u);
inline constexpr HRESULT VFW_E_INVALID_RECT = RK_HR(0x80040229u);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = RK_HR(0x8004022Au);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED = RK_HR(0x8004022Bu);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = RK_HR(0x8004022Cu);
inline constexpr HRESULT VFW_E_DUPLICATE_NAME = RK_HR(0x8004022Du);
// Shares the low word 0x022D with the failure above and differs in the severity bit, so SUCCEEDED
// accepts this one: the filter was added, but under a changed name.
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = RK_HR(0x0004022Du);
inline constexpr HRESULT VFW_E_TIMEOUT = RK_HR(0x8004022Eu);
inline constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = RK_HR(0x8004022Fu);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_RANGE = RK_HR(0x80040230u);
inline constexpr HRESULT VFW_E_CIRCULAR_GRAPH = RK_HR(0x80040231u);
inline constexpr HRESULT VFW_E_NOT_ALLOWED_TO_SAVE = RK_HR(0x80040232u);
inline constexpr HRESULT VFW_E_TIME_ALREADY_PASSED = RK_HR(0x80040233u);
inline constexpr HRESULT VFW_E_ALREADY_CANCELLED = RK_HR(0x80040234u);
inline constexpr HRESULT VFW_E_CORRUPT_GRAPH_FILE = RK_HR(0x80040235u);
inline constexpr HRESULT VFW_E_ADVISE_ALREADY_SET = RK_HR(0x80040236u);
// Passes SUCCEEDED although the state change is still under way; compare with S_OK to know that it
// has finished.
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = RK_HR(0x00040237u);
inline constexpr HRESULT VFW_E_NO_ADVISE_SET = RK_HR(0x80040239u);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = RK_HR(0x80040240u);
inline constexpr HRESULT VFW_E_CANNOT_LOAD_SOURCE_FILTER = RK_HR(0x80040241u);
// Also a success code: some streams were rendered and others were not, so a caller that needs them
// all must test for it.
inline constexpr HRESULT VFW_S_PARTIAL_RENDER = RK_HR(0x00040242u);
inline constexpr HRESULT VFW_E_FILE_TOO_SHORT = RK_HR(0x80040243u);
inline constexpr HRESULT VFW_E_INVALID_FILE_VERSION = RK_HR(0x80040244u);
inline constexpr HRESULT VFW_S_SOME_DATA_IGNORED = RK_HR(0x00040245u);
inline constexpr HRESULT VFW_S_CONNECTIONS_DEFERRED = RK_HR(0x00040246u);
inline constexpr HRESULT VFW_E_INVALID_CLSID = RK_HR(0x80040247u);
inline constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = RK_HR(0x80040248u);
// What IMediaSample::GetTime returns for a sample that carries no time stamps.
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = RK_HR(0x80040249u);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = RK_HR(0x80040251u);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT_SET = RK_HR(0x80040252u);
inline constexpr HRESULT VFW_E_NO_DECOMPRESSOR = RK_HR(0x80040255u);
inline constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE = RK_HR(0x80040256u);
inline constexpr HRESULT VFW_S_VIDEO_NOT_RENDERED = RK_HR(0x00040257u);
inline constexpr HRESULT VFW_S_AUDIO_NOT_RENDERED = RK_HR(0x00040258u);
inline constexpr HRESULT VFW_E_UNSUPPORTED_AUDIO = RK_HR(0x8004025Cu);
inline constexpr HRESULT VFW_E_UNSUPPORTED_VIDEO = RK_HR(0x8004025Du);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = RK_HR(0x8004025Fu);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT = RK_HR(0x80040261u);
inline constexpr HRESULT VFW_E_READ_ONLY = RK_HR(0x80040262u);
inline constexpr HRESULT VFW_E_BUFFER_UNDERFLOW = RK_HR(0x80040264u);
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = RK_HR(0x80040265u);
inline constexpr HRESULT VFW_E_NO_TRANSPORT = RK_HR(0x80040266u);
// Lies far outside the run of the other codes, so a range check that ends at 0x0266 would miss it.
inline constexpr HRESULT VFW_E_BAD_KEY = RK_HR(0x800403F2u);

struct IEnumPins : IUnknown {
    // Returns S_FALSE when fewer pins are left than were asked for. That passes SUCCEEDED, so a
    // loop over the pins must compare with S_OK to end. Each pin handed out must be released.
    virtual HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cPins) = 0;
    // Besides starting over, this brings the enumerator back in step after VFW_E_ENUM_OUT_OF_SYNC,
    // which reports that the filter's pins have changed.
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** ppEnum) = 0;

protected:
    // Protected, so that nobody can delete an object through the interface; its life ends through
    // Release. It need not be virtual for the same reason.
    ~IEnumPins() = default;
};
// Without this line RK_UUIDOF(IEnumPins) does not compile, since the general rk_iid_of template
// has no definition. The number must be unique, or two interfaces would answer each other's
// queries.
RK_DECLARE_IID(IEnumPins, 0x0200);

// Media types handed out by the enumerator are freed by the caller: the
// format block and then the record, both with CoTaskMemFree.
struct IEnumMediaTypes : IUnknown {
    virtual HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cMediaTypes) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** ppEnum) = 0;

protected:
    ~IEnumMediaTypes() = default;
};
RK_DECLARE_IID(IEnumMediaTypes, 0x0201);

struct IPin : IUnknown {
    // Called on the output pin, which settles the type and then calls ReceiveConnection on the
    // other pin. A null pmt leaves the choice of type to the pins.
    virtual HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;
    // Undoes only this pin's side, so breaking a connection takes a call on both pins.
    virtual HRESULT Disconnect() = 0;
    // Fails with VFW_E_NOT_CONNECTED on a free pin, which makes it the usual test for one.
    virtual HRESULT ConnectedTo(IPin** pPin) = 0;
    // Fills *pmt with a copy whose format block comes from CoTaskMemAlloc.
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* pInfo) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* pPinDir) = 0;
    // The string is allocated for the caller, who frees it with CoTaskMemFree. It is the name that
    // IBaseFilter::FindPin looks up.
    virtual HRESULT QueryId(LPWSTR* Id) = 0;
    // A refusal is S_FALSE, not a failure code, so test for S_OK.
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
    // nPin works both ways: the room in apPin on entry, the number of pins on return.
    virtual HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) = 0;
    // Follows the last sample in stream order, so data still queued has to be delivered before it
    // is passed on.
    virtual HRESULT EndOfStream() = 0;
    // Overtakes the samples in flight. From here until EndFlush the pin refuses samples, and a
    // blocked Receive must come free.
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    // Announced ahead of the samples it governs, whose time stamps count from tStart.
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) = 0;

protected:
    ~IPin() = default;
};
RK_DECLARE_IID(IPin, 0x0202);

struct IMediaSample : IUnknown {
    // The buffer belongs to the sample, so the pointer is good only while a reference to the
    // sample is held.
    virtual HRESULT GetPointer(BYTE** ppBuffer) = 0;
    // The capacity of the buffer; the number of valid bytes is GetActualDataLength, which may be
    // smaller.
    virtual long GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    // The times are passed by pointer so that null can clear them.
    virtual HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    // Yes is S_OK and no is S_FALSE, both of which pass SUCCEEDED; the same goes for IsPreroll and
    // IsDiscontinuity.
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL bIsSyncPoint) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL bIsPreroll) = 0;
    virtual long GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(long lLen) = 0;
    // Gives S_FALSE and a null type while the format stays the same. A type that is returned
    // belongs to the caller, who frees the format block and then the record.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL bDiscontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;

protected:
    ~IMediaSample() = default;
};
RK_DECLARE_IID(IMediaSample, 0x0203);

// Input pins receive samples through this interface on the streaming thread.
struct IMemInputPin : IUnknown {
    // S_FALSE asks the sender to stop without being an error. A receiver that keeps the sample
    // after returning must add a reference.
    virtual HRESULT Receive(IMediaSample* pSample) = 0;
    // When delivery stops early, nSamplesProcessed tells how many samples were taken.
    virtual HRESULT ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;

protected:
    ~IMemInputPin() = default;
};
RK_DECLARE_IID(IMemInputPin, 0x0204);

struct IReferenceClock : IUnknown {
    virtual HRESULT GetTime(REFERENCE_TIME* pTime) = 0;

protected:
    ~IReferenceClock() = default;
};
RK_DECLARE_IID(IReferenceClock, 0x0205);

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;

protected:
    ~IPersist() = default;
};
RK_DECLARE_IID(IPersist, 0x0206);

struct IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    // tStart is the clock time at which stream time is zero. With tStart 50000000, a sample
    // stamped 10000000 is due at 60000000, six seconds on the clock in 100 ns units.
    virtual HRESULT Run(REFERENCE_TIME tStart) = 0;
    virtual HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
    // A null clock: the graph runs as fast as its filters allow.
    virtual HRESULT SetSyncSource(IReferenceClock* pClock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** pClock) = 0;

protected:
    ~IMediaFilter() = default;
};
RK_DECLARE_IID_DERIVED(IMediaFilter, IPersist, 0x0207);

struct IBaseFilter : IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;
    virtual HRESULT FindPin(LPCWSTR Id, IPin** ppPin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* pInfo) = 0;
    // The graph calls this when the filter joins (pGraph non-null) or leaves.
    virtual HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) = 0;

protected:
    ~IBaseFilter() = default;
};
// Matches follows the chain of bases, so this interface answers queries for IBaseFilter,
// IMediaFilter, IPersist and IUnknown.
RK_DECLARE_IID_DERIVED(IBaseFilter, IMediaFilter, 0x0208);

struct IEnumFilters : IUnknown {
    virtual HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cFilters) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** ppEnum) = 0;

protected:
    ~IEnumFilters() = default;
};
RK_DECLARE_IID(IEnumFilters, 0x0209);

struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
    // Also breaks the filter's connections and drops the graph's reference, so a caller that still
    // needs the filter must hold its own.
    virtual HRESULT RemoveFilter(IBaseFilter* pFilter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** ppEnum) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
    // Joins exactly these two pins and inserts nothing between them, unlike
    // IGraphBuilder::Connect.
    virtual HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT Reconnect(IPin* ppin) = 0;
    virtual HRESULT Disconnect(IPin* ppin) = 0;
    // Gives the graph a clock again after SetSyncSource was called with null.
    virtual HRESULT SetDefaultSyncSource() = 0;

protected:
    ~IFilterGraph() = default;
};
RK_DECLARE_IID(IFilterGraph, 0x020A);

struct IGraphBuilder : IFilterGraph {
    // Intelligent connection: inserts decoders and converters as needed.
    virtual HRESULT Connect(IPin* ppinOut, IPin* ppinIn) = 0;
    // Adds whatever filters are needed downstream until the stream ends in a renderer.
    virtual HRESULT Render(IPin* ppinOut) = 0;
    virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
    virtual HRESULT AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) = 0;
    virtual HRESULT SetLogFile(DWORD_PTR hFile) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;

protected:
    ~IGraphBuilder() = default;
};
RK_DECLARE_IID_DERIVED(IGraphBuilder, IFilterGraph, 0x020B);

struct IMediaControl : IUnknown {
    // May return before the filters have changed state; GetState with a timeout waits for that.
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG msTimeout, OAFilterState* pfs) = 0;
    virtual HRESULT StopWhenReady() = 0;

protected:
    ~IMediaControl() = default;
};
RK_DECLARE_IID(IMediaControl, 0x020C);

struct IMediaEvent : IUnknown {
    // The handle stays the graph's property, so the caller must not close it.
    virtual HRESULT GetEventHandle(OAEVENT* hEvent) = 0;
    // S_OK with an event, E_ABORT when none arrived within msTimeout.
    virtual HRESULT GetEvent(long* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, long msTimeout) = 0;
    // A timeout gives E_ABORT. The graph is not stopped when playback completes, so Stop is still
    // up to the caller.
    virtual HRESULT WaitForCompletion(long msTimeout, long* pEvCode) = 0;
    virtual HRESULT CancelDefaultHandling(long lEvCode) = 0;
    virtual HRESULT RestoreDefaultHandling(long lEvCode) = 0;
    // Call it for each event taken with GetEvent, since the parameters of some events own strings
    // or references.
    virtual HRESULT FreeEventParams(long lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;

protected:
    ~IMediaEvent() = default;
};
RK_DECLARE_IID(IMediaEvent, 0x020D);

// Filters report events to the graph that they joined through this.
struct IMediaEventSink : IUnknown {
    // Parameters that own something pass to the receiver, so the filter must not free them
    // afterwards.
    virtual HRESULT Notify(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;

protected:
    ~IMediaEventSink() = default;
};
RK_DECLARE_IID(IMediaEventSink, 0x020E);

// IMediaSeeking::GetCapabilities bits.
inline constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;

struct IMediaSeeking : IUnknown {
    virtual HRESULT GetCapabilities(DWORD* pCapabilities) = 0;
    virtual HRESULT GetDuration(LONGLONG* pDuration) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* pCurrent) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* pStop) = 0;
    // Each position has its own flags, which say whether it is absolute, relative or left alone.
    virtual HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) = 0;

protected:
    ~IMediaSeeking() = default;
};
RK_DECLARE_IID(IMediaSeeking, 0x020F);

struct IFileSourceFilter : IUnknown {
    virtual HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    // The name is a copy that the caller frees with CoTaskMemFree.
    virtual HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;

protected:
    ~IFileSourceFilter() = default;
};
RK_DECLARE_IID(IFileSourceFilter, 0x0210);

struct IFileSinkFilter : IUnknown {
    virtual HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;

protected:
    ~IFileSinkFilter() = default;
};
RK_DECLARE_IID(IFileSinkFilter, 0x0211);

struct IFileSinkFilter2 : IFileSinkFilter {
    virtual HRESULT SetMode(DWORD dwFlags) = 0;
    virtual HRESULT GetMode(DWORD* pdwFlags) = 0;

protected:
    ~IFileSinkFilter2() = default;
};
RK_DECLARE_IID_DERIVED(IFileSinkFilter2, IFileSinkFilter, 0x0212);

// The ASF writer filter's configuration: a profile gives it one input pin
// per stream.
struct IConfigAsfWriter : IUnknown {
    virtual HRESULT ConfigureFilterUsingProfileId(DWORD dwProfileId) = 0;
    virtual HRESULT GetCurrentProfileId(DWORD* pdwProfileId) = 0;
    virtual HRESULT ConfigureFilterUsingProfileGuid(REFGUID guidProfile) = 0;
    virtual HRESULT GetCurrentProfileGuid(GUID* pProfileGuid) = 0;
    virtual HRESULT ConfigureFilterUsingProfile(IWMProfile* pProfile) = 0;
    virtual HRESULT GetCurrentProfile(IWMProfile** ppProfile) = 0;
    // Set it before the graph runs, because the choice applies to the file being written.
    virtual HRESULT SetIndexMode(BOOL bIndexFile) = 0;
    virtual HRESULT GetIndexMode(BOOL* pbIndexFile) = 0;

protected:
    ~IConfigAsfWriter() = default;
};
RK_DECLARE_IID(IConfigAsfWriter, 0x0213);

// Stock classes.
inline constexpr CLSID CLSID_FilterGraph = RK_GUID(0x1000);
inline constexpr CLSID CLSID_DSoundRender = RK_GUID(0x1001);
inline constexpr CLSID CLSID_VideoRenderer = RK_GUID(0x1002);
inline constexpr CLSID CLSID_WMAsfWriter = RK_GUID(0x1003);
inline constexpr CLSID CLSID_WMAsfReader = RK_GUID(0x1004);

// Writes the description of hr into pBuffer (at most MaxLen characters with
// the terminator) and returns its length; 0 when the code has none.
DWORD AMGetErrorTextA(HRESULT hr, LPSTR pBuffer, DWORD MaxLen);
