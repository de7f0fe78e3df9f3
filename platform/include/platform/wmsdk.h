// The Windows Media Format SDK as the tool uses it: readers, writer, metadata
// editor, profiles and the reader callbacks that the tool implements.
#pragma once

#include "platform/mediatypes.h"

// Declares the COM interfaces, enumerations, attribute names and error codes through which the
// tool reads, writes and edits Windows Media files; no logic runs here. The factory functions at
// the end hand out a reader, writer, metadata editor or profile manager, and further interfaces on
// such objects come from QueryInterface. Samples arrive as INSSBuffer objects through the reader
// callbacks and go out in the same form through the writer, whose streams a profile describes.
// Reader operations complete through OnStatus, so the next step has to wait for the matching
// status.
enum WMT_STATUS {
    WMT_ERROR = 0,
    WMT_OPENED = 1,
    WMT_BUFFERING_START = 2,
    WMT_BUFFERING_STOP = 3,
    WMT_EOF = 4,
    // The same value as WMT_EOF, so one switch cannot have a case for both names.
    WMT_END_OF_FILE = 4,
    WMT_END_OF_SEGMENT = 5,
    WMT_END_OF_STREAMING = 6,
    WMT_LOCATING = 7,
    WMT_CONNECTING = 8,
    WMT_NO_RIGHTS = 9,
    WMT_MISSING_CODEC = 10,
    WMT_STARTED = 11,
    WMT_STOPPED = 12,
    WMT_CLOSED = 13,
    WMT_STRIDING = 14,
    WMT_TIMER = 15,
};

// The numbering is not the one stored in ASF files: types 0 to 3 differ and 4 to 6 agree. A stored
// 3 (kAttrDword) would read as WMT_TYPE_BOOL here, so the two need a mapping and not a cast.
enum WMT_ATTR_DATATYPE {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
};

// The major version sits in the high word, so versions can be compared as numbers: 0x00090000 >>
// 16 is 9.
enum WMT_VERSION {
    WMT_VER_4_0 = 0x00040000,
    WMT_VER_7_0 = 0x00070000,
    WMT_VER_8_0 = 0x00080000,
    WMT_VER_9_0 = 0x00090000,
};

// These values differ from the codec types stored in the file, where video is 1, audio is 2 and
// unknown is 0xFFFF. Only video has the same number in both.
enum WMT_CODEC_INFO_TYPE {
    WMT_CODECINFO_AUDIO = 0,
    WMT_CODECINFO_VIDEO = 1,
    // The cast turns the unsigned literal into -1, which keeps the enumerators within the range of
    // int.
    WMT_CODECINFO_UNKNOWN = static_cast<int>(0xFFFFFFFF),
};

// WMT_CLEANPOINT_ONLY delivers just the key frames of a stream, between nothing and everything.
enum WMT_STREAM_SELECTION {
    WMT_OFF = 0,
    WMT_CLEANPOINT_ONLY = 1,
    WMT_ON = 2,
};

// Sample flags.
inline constexpr DWORD WM_SF_CLEANPOINT = 0x1;
// The sample flags are separate bits and can occur together, so test them with & and not with ==.
// A key frame that follows a gap has 0x1 | 0x2 = 0x3.
inline constexpr DWORD WM_SF_DISCONTINUITY = 0x2;
inline constexpr DWORD WM_SF_DATALOSS = 0x4;

// Attribute and property names.
inline constexpr const wchar_t* g_wszWMProtected = L"Is_Protected";
// A WMT_TYPE_QWORD value in 100-ns units: 10,000,000 is one second.
inline constexpr const wchar_t* g_wszWMDuration = L"Duration";
inline constexpr const wchar_t* g_wszWMSeekable = L"Seekable";
inline constexpr const wchar_t* g_wszWMBitrate = L"Bitrate";
// This name and the four that follow, down to Rating, correspond to the five strings of the ASF
// Content Description.
inline constexpr const wchar_t* g_wszWMTitle = L"Title";
inline constexpr const wchar_t* g_wszWMAuthor = L"Author";
inline constexpr const wchar_t* g_wszWMCopyright = L"Copyright";
inline constexpr const wchar_t* g_wszWMDescription = L"Description";
inline constexpr const wchar_t* g_wszWMRating = L"Rating";
inline constexpr const wchar_t* g_wszWMBroadcast = L"Broadcast";
// The VBR names are properties of a stream configuration, reached through its IWMPropertyVault,
// and not header attributes. The two maxima apply to VBR with a limited peak rate.
inline constexpr const wchar_t* g_wszVBREnabled = L"_VBRENABLED";
inline constexpr const wchar_t* g_wszVBRQuality = L"_VBRQUALITY";
inline constexpr const wchar_t* g_wszVBRBitrateMax = L"_RMAX";
inline constexpr const wchar_t* g_wszVBRBufferWindowMax = L"_BMAX";

// Failure codes of the media-format runtime.
inline constexpr HRESULT NS_E_NOCONNECTION = RK_HR(0xC00D0005u);
// The codes have the severity bit set, so FAILED() is true for them. 0xC00D is the shared prefix
// of the media runtime and the low word tells them apart.
inline constexpr HRESULT NS_E_FILE_NOT_FOUND = RK_HR(0xC00D001Au);
inline constexpr HRESULT NS_E_FILE_EXISTS = RK_HR(0xC00D001Bu);
inline constexpr HRESULT NS_E_FILE_OPEN_FAILED = RK_HR(0xC00D001Du);
inline constexpr HRESULT NS_E_FILE_READ = RK_HR(0xC00D001Eu);
inline constexpr HRESULT NS_E_FILE_WRITE = RK_HR(0xC00D001Fu);
inline constexpr HRESULT NS_E_INVALID_DATA = RK_HR(0xC00D002Fu);
inline constexpr HRESULT NS_E_INVALID_REQUEST = RK_HR(0xC00D002Bu);
inline constexpr HRESULT NS_E_INVALID_OUTPUT_FORMAT = RK_HR(0xC00D0BB9u);
inline constexpr HRESULT NS_E_INVALID_STREAM = RK_HR(0xC00D0BBAu);
inline constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = RK_HR(0xC00D0BBBu);
inline constexpr HRESULT NS_E_NOT_CONFIGURED = RK_HR(0xC00D0BC2u);
inline constexpr HRESULT NS_E_PROTECTED_CONTENT = RK_HR(0xC00D0BBDu);
// Reports the normal end of the data when samples are pulled from a reader, although it tests as a
// failure. Check for it before treating a result as an error.
inline constexpr HRESULT NS_E_NO_MORE_SAMPLES = RK_HR(0xC00D0BCFu);
inline constexpr HRESULT NS_E_UNRECOGNIZED_STREAM_TYPE = RK_HR(0xC00D0036u);
inline constexpr HRESULT NS_E_INVALID_PROFILE = RK_HR(0xC00D0BC6u);
inline constexpr HRESULT NS_E_INVALID_SAMPLE_TYPE = RK_HR(0xC00D0BC8u);
inline constexpr HRESULT NS_E_INVALID_NAME = RK_HR(0xC00D0BCEu);
inline constexpr HRESULT NS_E_INVALID_INDEX = RK_HR(0xC00D0BD3u);

// A reference-counted sample buffer. The length is the number of valid bytes and the maximum
// length is the capacity: a buffer allocated with 4096 bytes and filled with 1000 needs
// SetLength(1000), or its consumer takes the wrong amount. The pointer from GetBuffer belongs to
// the object and is good only while a reference is held.
struct INSSBuffer : IUnknown {
    virtual HRESULT GetLength(DWORD* pdwLength) = 0;
    virtual HRESULT SetLength(DWORD dwLength) = 0;
    virtual HRESULT GetMaxLength(DWORD* pdwLength) = 0;
    virtual HRESULT GetBuffer(BYTE** ppdwBuffer) = 0;
    virtual HRESULT GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) = 0;

protected:
    // Protected and not virtual, here and in the other interfaces: an object cannot be deleted
    // through an interface pointer, and its lifetime ends through Release.
    ~INSSBuffer() = default;
};
// The number identifies the interface and has to stay unique among these declarations. An
// interface that extends another one uses the derived form, which also names its immediate base.
RK_DECLARE_IID(INSSBuffer, 0x0100);

struct INSSBuffer2 : INSSBuffer {
    virtual HRESULT GetSampleProperties(DWORD cbProperties, BYTE* pbProperties) = 0;
    virtual HRESULT SetSampleProperties(DWORD cbProperties, BYTE* pbProperties) = 0;

protected:
    ~INSSBuffer2() = default;
};
RK_DECLARE_IID_DERIVED(INSSBuffer2, INSSBuffer, 0x0125);

// Per-sample properties keyed by GUID; a stream's payload extension data
// travels under its extension system's GUID.
struct INSSBuffer3 : INSSBuffer2 {
    virtual HRESULT SetProperty(GUID guidBufferProperty, void* pvBufferProperty, DWORD dwBufferPropertySize) = 0;
    // With a null buffer, *pdwBufferPropertySize receives the size.
    virtual HRESULT GetProperty(GUID guidBufferProperty, void* pvBufferProperty, DWORD* pdwBufferPropertySize) = 0;

protected:
    ~INSSBuffer3() = default;
};
RK_DECLARE_IID_DERIVED(INSSBuffer3, INSSBuffer2, 0x0126);

struct IWMStatusCallback : IUnknown {
    // The type of *pValue follows dwType, so look at dwType before reading it. The outcome is in
    // hr and not in Status: WMT_OPENED with a failing hr means that the open failed. pvContext is
    // the caller's own pointer, handed back unchanged.
    virtual HRESULT OnStatus(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE dwType, BYTE* pValue, void* pvContext) = 0;

protected:
    ~IWMStatusCallback() = default;
};
RK_DECLARE_IID(IWMStatusCallback, 0x0101);

struct IWMReaderCallback : IWMStatusCallback {
    // Receives uncompressed data, numbered by output and not by stream. Times are in 100-ns units.
    // The reader owns its reference to pSample, so a callback that keeps the buffer after
    // returning has to call AddRef.
    virtual HRESULT OnSample(DWORD dwOutputNum, QWORD cnsSampleTime, QWORD cnsSampleDuration, DWORD dwFlags,
                             INSSBuffer* pSample, void* pvContext) = 0;

protected:
    ~IWMReaderCallback() = default;
};
RK_DECLARE_IID_DERIVED(IWMReaderCallback, IWMStatusCallback, 0x0102);

// Does not derive from IWMReaderCallback: the reader asks the callback object given to Open for
// it, so one object implements both and returns either from QueryInterface.
struct IWMReaderCallbackAdvanced : IUnknown {
    // Receives the compressed samples of the streams for which SetReceiveStreamSamples was turned
    // on. The first argument is a stream number, where OnSample has an output number.
    virtual HRESULT OnStreamSample(WORD wStreamNum, QWORD cnsSampleTime, QWORD cnsSampleDuration, DWORD dwFlags,
                                   INSSBuffer* pSample, void* pvContext) = 0;
    // Answers DeliverTime under a user-provided clock, which makes it the signal that the next
    // stretch can be requested.
    virtual HRESULT OnTime(QWORD cnsCurrentTime, void* pvContext) = 0;
    // The two arrays run in parallel: entry i of pSelections belongs to entry i of pStreamNumbers,
    // and both have wStreamCount entries.
    virtual HRESULT OnStreamSelection(WORD wStreamCount, WORD* pStreamNumbers, WMT_STREAM_SELECTION* pSelections,
                                      void* pvContext) = 0;
    virtual HRESULT OnOutputPropsChanged(DWORD dwOutputNum, WM_MEDIA_TYPE* pMediaType, void* pvContext) = 0;
    // The implementer returns a buffer with a capacity of at least cbBuffer, along with a
    // reference that passes to the reader.
    virtual HRESULT AllocateForStream(WORD wStreamNum, DWORD cbBuffer, INSSBuffer** ppBuffer, void* pvContext) = 0;
    virtual HRESULT AllocateForOutput(DWORD dwOutputNum, DWORD cbBuffer, INSSBuffer** ppBuffer, void* pvContext) = 0;

protected:
    ~IWMReaderCallbackAdvanced() = default;
};
RK_DECLARE_IID(IWMReaderCallbackAdvanced, 0x0103);

struct IWMMediaProps : IUnknown {
    virtual HRESULT GetType(GUID* pguidType) = 0;
    // With a null pType, *pcbType receives the size of the media type and
    // its format block together.
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) = 0;
    // A media type is variable in size because of its format block, so cbFormat and pbFormat have
    // to agree before this call.
    virtual HRESULT SetMediaType(WM_MEDIA_TYPE* pType) = 0;

protected:
    ~IWMMediaProps() = default;
};
RK_DECLARE_IID(IWMMediaProps, 0x0104);

struct IWMInputMediaProps : IWMMediaProps {
    // On input *pcchName is the capacity of pwszName in characters, on output the length with the
    // terminator. Calling first with a null buffer gives the size to allocate.
    virtual HRESULT GetConnectionName(WCHAR* pwszName, WORD* pcchName) = 0;
    virtual HRESULT GetGroupName(WCHAR* pwszName, WORD* pcchName) = 0;

protected:
    ~IWMInputMediaProps() = default;
};
RK_DECLARE_IID_DERIVED(IWMInputMediaProps, IWMMediaProps, 0x0105);

// Offered by the configuration of a video stream. Key-frame spacing in
// 100-ns units (0: the codec's default); quality 0..100.
struct IWMVideoMediaProps : IWMMediaProps {
    // For a key frame at least every 8 seconds the value is 80,000,000.
    virtual HRESULT GetMaxKeyFrameSpacing(LONGLONG* pllTime) = 0;
    virtual HRESULT SetMaxKeyFrameSpacing(LONGLONG llTime) = 0;
    virtual HRESULT GetQuality(DWORD* pdwQuality) = 0;
    virtual HRESULT SetQuality(DWORD dwQuality) = 0;

protected:
    ~IWMVideoMediaProps() = default;
};
RK_DECLARE_IID_DERIVED(IWMVideoMediaProps, IWMMediaProps, 0x0113);

// Describes one stream of a profile. Bit rates are in bits per second and the buffer window is in
// milliseconds, so together they give the buffer size: 64,000 bit/s over 3000 ms is 192,000 bits,
// or 24,000 bytes.
struct IWMStreamConfig : IUnknown {
    virtual HRESULT GetStreamType(GUID* pguidStreamType) = 0;
    virtual HRESULT GetStreamNumber(WORD* pwStreamNum) = 0;
    // Stream numbers start at 1, since header attributes use 0 for the file as a whole.
    virtual HRESULT SetStreamNumber(WORD wStreamNum) = 0;
    virtual HRESULT GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) = 0;
    virtual HRESULT SetStreamName(const WCHAR* pwszStreamName) = 0;
    virtual HRESULT GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) = 0;
    virtual HRESULT SetConnectionName(const WCHAR* pwszInputName) = 0;
    virtual HRESULT GetBitrate(DWORD* pdwBitrate) = 0;
    virtual HRESULT SetBitrate(DWORD pdwBitrate) = 0;
    virtual HRESULT GetBufferWindow(DWORD* pmsBufferWindow) = 0;
    virtual HRESULT SetBufferWindow(DWORD msBufferWindow) = 0;

protected:
    ~IWMStreamConfig() = default;
};
RK_DECLARE_IID(IWMStreamConfig, 0x0106);

enum WMT_TRANSPORT_TYPE {
    WMT_Transport_Type_Unreliable = 0,
    WMT_Transport_Type_Reliable = 1,
};

// Payload extension systems ("data unit extensions") of a stream.
struct IWMStreamConfig2 : IWMStreamConfig {
    virtual HRESULT GetTransportType(WMT_TRANSPORT_TYPE* pnTransportType) = 0;
    virtual HRESULT SetTransportType(WMT_TRANSPORT_TYPE nTransportType) = 0;
    // cbExtensionDataSize 0xFFFF: each sample's data carries its own length.
    virtual HRESULT AddDataUnitExtension(GUID guidExtensionSystemID, WORD cbExtensionDataSize,
                                         BYTE* pbExtensionSystemInfo, DWORD cbExtensionSystemInfo) = 0;
    virtual HRESULT GetDataUnitExtensionCount(WORD* pcDataUnitExtensions) = 0;
    // Extensions are addressed by index from 0 up to the count less one. The system information
    // varies in length, so ask for its size with a null buffer first.
    virtual HRESULT GetDataUnitExtension(WORD wDataUnitExtensionNumber, GUID* pguidExtensionSystemID,
                                         WORD* pcbExtensionDataSize, BYTE* pbExtensionSystemInfo,
                                         DWORD* pcbExtensionSystemInfo) = 0;
    // There is no call to remove a single extension. To drop one, read them all, clear the list
    // and add the others again.
    virtual HRESULT RemoveAllDataUnitExtensions() = 0;

protected:
    ~IWMStreamConfig2() = default;
};
RK_DECLARE_IID_DERIVED(IWMStreamConfig2, IWMStreamConfig, 0x0120);

// The stream's language as an RFC 1766 tag ("en-us"); empty: none given.
struct IWMStreamConfig3 : IWMStreamConfig2 {
    virtual HRESULT GetLanguage(WCHAR* pwszLanguageString, WORD* pcchLanguageStringLength) = 0;
    // The parameter is not const, so a string literal cannot be passed directly; copy it to a
    // writable buffer first.
    virtual HRESULT SetLanguage(LPWSTR pwszLanguageString) = 0;

protected:
    ~IWMStreamConfig3() = default;
};
RK_DECLARE_IID_DERIVED(IWMStreamConfig3, IWMStreamConfig2, 0x0121);

struct IWMStreamList : IUnknown {
    // With a null array, *pcStreams receives the count.
    virtual HRESULT GetStreams(WORD* pwStreamNumArray, WORD* pcStreams) = 0;
    // Takes a stream number and not an index into the profile.
    virtual HRESULT AddStream(WORD wStreamNum) = 0;
    virtual HRESULT RemoveStream(WORD wStreamNum) = 0;

protected:
    ~IWMStreamList() = default;
};
RK_DECLARE_IID(IWMStreamList, 0x0122);

// Streams that are alternatives to each other (by language, bit rate,
// presentation or an unknown criterion, as the type says).
struct IWMMutualExclusion : IWMStreamList {
    // The type is one of the CLSID_WMMUTEX values and says by which property the listed streams
    // differ.
    virtual HRESULT GetType(GUID* pguidType) = 0;
    virtual HRESULT SetType(REFGUID guidType) = 0;

protected:
    ~IWMMutualExclusion() = default;
};
RK_DECLARE_IID_DERIVED(IWMMutualExclusion, IWMStreamList, 0x0123);

// The four identifiers differ only in the last digit of the first field, 0 to 3, so a comparison
// has to cover the whole GUID.
inline constexpr GUID CLSID_WMMUTEX_Language = {0xD6E22A00, 0x35DA, 0x11D1, {0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE}};
inline constexpr GUID CLSID_WMMUTEX_Bitrate = {0xD6E22A01, 0x35DA, 0x11D1, {0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE}};
inline constexpr GUID CLSID_WMMUTEX_Unknown = {0xD6E22A02, 0x35DA, 0x11D1, {0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE}};
inline constexpr GUID CLSID_WMMUTEX_Presentation = {0xD6E22A03, 0x35DA, 0x11D1, {0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE}};

// The languages that streams refer to, in order.
struct IWMLanguageList : IUnknown {
    virtual HRESULT GetLanguageCount(WORD* pwCount) = 0;
    virtual HRESULT GetLanguageDetails(WORD wIndex, WCHAR* pwszLanguageString, WORD* pcchLanguageStringLength) = 0;
    // *pwIndex receives the position of the language in the list. That index, not the tag, is what
    // AddAttribute expects as wLangIndex.
    virtual HRESULT AddLanguageByRFC1766String(LPWSTR pwszLanguageString, WORD* pwIndex) = 0;

protected:
    ~IWMLanguageList() = default;
};
RK_DECLARE_IID(IWMLanguageList, 0x0124);

// The record has no rank of its own: priority is its position in the array, so reordering the
// array changes the meaning.
struct WM_STREAM_PRIORITY_RECORD {
    WORD wStreamNumber;
    BOOL fMandatory;
};

// The streams in order of priority, highest first.
struct IWMStreamPrioritization : IUnknown {
    // With a null array, *pcRecords receives the count.
    virtual HRESULT GetPriorityRecords(WM_STREAM_PRIORITY_RECORD* pRecordArray, WORD* pcRecords) = 0;
    // Sets the whole list at once. To change one entry, read the records, edit the array and set
    // it again.
    virtual HRESULT SetPriorityRecords(WM_STREAM_PRIORITY_RECORD* pRecordArray, WORD cRecords) = 0;

protected:
    ~IWMStreamPrioritization() = default;
};
RK_DECLARE_IID(IWMStreamPrioritization, 0x0127);

// Streams that together stay within one bit rate and buffer window.
struct IWMBandwidthSharing : IWMStreamList {
    virtual HRESULT GetType(GUID* pguidType) = 0;
    virtual HRESULT SetType(REFGUID guidType) = 0;
    // The limits are for the group, not for each stream: bits per second and milliseconds, as in
    // IWMStreamConfig.
    virtual HRESULT GetBandwidth(DWORD* pdwBitrate, DWORD* pmsBufferWindow) = 0;
    virtual HRESULT SetBandwidth(DWORD dwBitrate, DWORD msBufferWindow) = 0;

protected:
    ~IWMBandwidthSharing() = default;
};
RK_DECLARE_IID_DERIVED(IWMBandwidthSharing, IWMStreamList, 0x0128);

// Exclusive means that only one of the streams is active at a time; with partial sharing several
// can be active together.
inline constexpr GUID CLSID_WMBandwidthSharing_Exclusive = {0xAF6060AA, 0x5197, 0x11D2, {0xB6, 0xAF, 0x00, 0xC0, 0x4F, 0xD9, 0x08, 0xE9}};
inline constexpr GUID CLSID_WMBandwidthSharing_Partial = {0xAF6060AB, 0x5197, 0x11D2, {0xB6, 0xAF, 0x00, 0xC0, 0x4F, 0xD9, 0x08, 0xE9}};

// Named, typed settings of the object that offers it, such as the VBR settings of a stream
// configuration. Sizes are in bytes, also for strings.
struct IWMPropertyVault : IUnknown {
    virtual HRESULT GetPropertyCount(DWORD* pdwCount) = 0;
    // With a null pValue, *pdwSize receives the size needed. Check *pType before using the bytes,
    // as the name alone does not fix the type.
    virtual HRESULT GetPropertyByName(const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pdwSize) = 0;
    virtual HRESULT SetProperty(const WCHAR* pszName, WMT_ATTR_DATATYPE pType, BYTE* pValue, DWORD dwSize) = 0;
    virtual HRESULT GetPropertyByIndex(DWORD dwIndex, LPWSTR pszName, DWORD* pdwNameLen, WMT_ATTR_DATATYPE* pType,
                                       BYTE* pValue, DWORD* pdwSize) = 0;
    virtual HRESULT CopyPropertiesFrom(IWMPropertyVault* pIWMPropertyVault) = 0;
    virtual HRESULT Clear() = 0;

protected:
    ~IWMPropertyVault() = default;
};
RK_DECLARE_IID(IWMPropertyVault, 0x0107);

struct IWMProfile : IUnknown {
    virtual HRESULT GetVersion(WMT_VERSION* pdwVersion) = 0;
    virtual HRESULT GetName(WCHAR* pwszName, DWORD* pcchName) = 0;
    virtual HRESULT SetName(const WCHAR* pwszName) = 0;
    virtual HRESULT GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription) = 0;
    virtual HRESULT SetDescription(const WCHAR* pwszDescription) = 0;
    virtual HRESULT GetStreamCount(DWORD* pcStreams) = 0;
    // Takes a position from 0 to the count less one, while GetStreamByNumber takes the stream's
    // own number. A profile whose only stream has number 5 yields it at index 0. Removing streams
    // shifts the later positions, so remove from the end or by number.
    virtual HRESULT GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT RemoveStream(IWMStreamConfig* pConfig) = 0;
    virtual HRESULT RemoveStreamByNumber(WORD wStreamNum) = 0;
    virtual HRESULT AddStream(IWMStreamConfig* pConfig) = 0;
    // Replaces the profile's stream of the same number with a copy of pConfig.
    virtual HRESULT ReconfigStream(IWMStreamConfig* pConfig) = 0;
    // Creates a configuration that is not yet part of the profile. Fill it in, then call
    // AddStream; without that call the profile stays unchanged.
    virtual HRESULT CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT GetMutualExclusionCount(DWORD* pcME) = 0;
    // Copies, as for streams: a change reaches the profile through
    // RemoveMutualExclusion and AddMutualExclusion.
    virtual HRESULT GetMutualExclusion(DWORD dwMEIndex, IWMMutualExclusion** ppME) = 0;
    virtual HRESULT RemoveMutualExclusion(IWMMutualExclusion* pME) = 0;
    virtual HRESULT AddMutualExclusion(IWMMutualExclusion* pME) = 0;
    // As with a new stream, the object counts only after its type and streams are set and
    // AddMutualExclusion is called.
    virtual HRESULT CreateNewMutualExclusion(IWMMutualExclusion** ppME) = 0;

protected:
    ~IWMProfile() = default;
};
RK_DECLARE_IID(IWMProfile, 0x0108);

struct IWMProfile2 : IWMProfile {
    virtual HRESULT GetProfileID(GUID* pguidID) = 0;

protected:
    ~IWMProfile2() = default;
};
RK_DECLARE_IID_DERIVED(IWMProfile2, IWMProfile, 0x0129);

// MP3 is 0, so a zero-initialised variable selects MP3 and not the ASF-based format V1.
enum WMT_STORAGE_FORMAT {
    WMT_Storage_Format_MP3 = 0,
    WMT_Storage_Format_V1 = 1,
};

// Bandwidth sharing and stream prioritization. Both hand out copies, as
// for streams; changes reach the profile through the Add and Set calls.
struct IWMProfile3 : IWMProfile2 {
    virtual HRESULT GetStorageFormat(WMT_STORAGE_FORMAT* pnStorageFormat) = 0;
    virtual HRESULT SetStorageFormat(WMT_STORAGE_FORMAT nStorageFormat) = 0;
    virtual HRESULT GetBandwidthSharingCount(DWORD* pcBS) = 0;
    virtual HRESULT GetBandwidthSharing(DWORD dwBSIndex, IWMBandwidthSharing** ppBS) = 0;
    virtual HRESULT RemoveBandwidthSharing(IWMBandwidthSharing* pBS) = 0;
    virtual HRESULT AddBandwidthSharing(IWMBandwidthSharing* pBS) = 0;
    virtual HRESULT CreateNewBandwidthSharing(IWMBandwidthSharing** ppBS) = 0;
    // S_FALSE and a null pointer when the profile has none.
    virtual HRESULT GetStreamPrioritization(IWMStreamPrioritization** ppSP) = 0;
    // The prioritization refers to streams by number, so it needs updating when streams are
    // removed or renumbered.
    virtual HRESULT SetStreamPrioritization(IWMStreamPrioritization* pSP) = 0;
    virtual HRESULT RemoveStreamPrioritization() = 0;
    virtual HRESULT CreateNewStreamPrioritization(IWMStreamPrioritization** ppSP) = 0;
    // The duration is in milliseconds, unlike the 100-ns times of samples: ten seconds is 10,000
    // here and 100,000,000 there.
    virtual HRESULT GetExpectedPacketCount(QWORD msDuration, QWORD* pcPackets) = 0;

protected:
    ~IWMProfile3() = default;
};
RK_DECLARE_IID_DERIVED(IWMProfile3, IWMProfile2, 0x012A);

struct IWMProfileManager : IUnknown {
    virtual HRESULT CreateEmptyProfile(WMT_VERSION dwVersion, IWMProfile** ppProfile) = 0;
    virtual HRESULT LoadProfileByID(REFGUID guidProfile, IWMProfile** ppProfile) = 0;
    // Takes the text of a profile, as SaveProfile produces it, and not the path of a file that
    // holds it.
    virtual HRESULT LoadProfileByData(const WCHAR* pwszProfile, IWMProfile** ppProfile) = 0;
    // Call it twice: with a null pwszProfile, *pdwLength receives the length in characters with
    // the terminator; the second call fills the allocated buffer.
    virtual HRESULT SaveProfile(IWMProfile* pIWMProfile, WCHAR* pwszProfile, DWORD* pdwLength) = 0;
    virtual HRESULT GetSystemProfileCount(DWORD* pcProfiles) = 0;
    virtual HRESULT LoadSystemProfile(DWORD dwProfileIndex, IWMProfile** ppProfile) = 0;

protected:
    ~IWMProfileManager() = default;
};
RK_DECLARE_IID(IWMProfileManager, 0x0109);

struct IWMProfileManager2 : IWMProfileManager {
    virtual HRESULT GetSystemProfileVersion(WMT_VERSION* pdwVersion) = 0;
    // Selects which generation of system profiles is enumerated. Call it before
    // GetSystemProfileCount and LoadSystemProfile, because the indexes count within the selected
    // version.
    virtual HRESULT SetSystemProfileVersion(WMT_VERSION dwVersion) = 0;

protected:
    ~IWMProfileManager2() = default;
};
RK_DECLARE_IID_DERIVED(IWMProfileManager2, IWMProfileManager, 0x010A);

// Header attributes by stream, with stream 0 for those of the whole file. The name length is in
// characters and the value length in bytes. Both vary, so a reader of attributes asks for the
// sizes with null buffers first and then fetches the data.
struct IWMHeaderInfo : IUnknown {
    virtual HRESULT GetAttributeCount(WORD wStreamNum, WORD* pcAttributes) = 0;
    virtual HRESULT GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, WCHAR* pwszName, WORD* pcchNameLen,
                                        WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) = 0;
    // pwStreamNum is a pointer even though it selects the stream, so set it before the call.
    virtual HRESULT GetAttributeByName(WORD* pwStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                       WORD* pcbLength) = 0;
    // cbLength is a WORD, so a value has at most 65,535 bytes; check a longer one before the cast,
    // which would cut it silently. On a writer, set attributes before BeginWriting, as the header
    // is written then.
    virtual HRESULT SetAttribute(WORD wStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type, const BYTE* pValue,
                                 WORD cbLength) = 0;
    virtual HRESULT GetMarkerCount(WORD* pcMarkers) = 0;
    virtual HRESULT GetScriptCount(WORD* pcScripts) = 0;

protected:
    ~IWMHeaderInfo() = default;
};
RK_DECLARE_IID(IWMHeaderInfo, 0x010B);

struct IWMHeaderInfo2 : IWMHeaderInfo {
    virtual HRESULT GetCodecInfoCount(DWORD* pcCodecInfos) = 0;
    // With null buffers the three lengths receive the sizes needed (names in
    // wide characters, terminator included; info in bytes).
    virtual HRESULT GetCodecInfo(DWORD wIndex, WORD* pcchName, WCHAR* pwszName, WORD* pcchDescription,
                                 WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE* pCodecType, WORD* pcbCodecInfo,
                                 BYTE* pbCodecInfo) = 0;

protected:
    ~IWMHeaderInfo2() = default;
};
RK_DECLARE_IID_DERIVED(IWMHeaderInfo2, IWMHeaderInfo, 0x010C);

struct IWMHeaderInfo3 : IWMHeaderInfo2 {
    virtual HRESULT GetAttributeCountEx(WORD wStreamNum, WORD* pcAttributes) = 0;
    // Adds an attribute even if one of the same name exists, where SetAttribute replaces it. The
    // length is a DWORD, which leaves room for values too large for SetAttribute.
    virtual HRESULT AddAttribute(WORD wStreamNum, LPCWSTR pszName, WORD* pwIndex, WMT_ATTR_DATATYPE Type,
                                 WORD wLangIndex, const BYTE* pValue, DWORD dwLength) = 0;
    virtual HRESULT AddCodecInfo(WCHAR* pwszName, WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE codecType,
                                 WORD cbCodecInfo, BYTE* pbCodecInfo) = 0;

protected:
    ~IWMHeaderInfo3() = default;
};
RK_DECLARE_IID_DERIVED(IWMHeaderInfo3, IWMHeaderInfo2, 0x010D);

struct IWMReader : IUnknown {
    // Asynchronous: the end of the open is reported as WMT_OPENED.
    virtual HRESULT Open(const WCHAR* pwszURL, IWMReaderCallback* pCallback, void* pvContext) = 0;
    // Also completes through OnStatus, with WMT_CLOSED. Keep the callback object alive until that
    // status has arrived.
    virtual HRESULT Close() = 0;
    virtual HRESULT GetOutputCount(DWORD* pcOutputs) = 0;
    // Both times are in 100-ns units, and a duration of 0 plays to the end of the file. fRate 1.0
    // is normal speed. Valid only after WMT_OPENED has reported success.
    virtual HRESULT Start(QWORD cnsStart, QWORD cnsDuration, float fRate, void* pvContext) = 0;
    // The end is reported as WMT_STOPPED; samples can still arrive before it.
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Resume() = 0;

protected:
    ~IWMReader() = default;
};
RK_DECLARE_IID(IWMReader, 0x010E);

struct IWMReaderAdvanced : IUnknown {
    // Lets the caller set the pace instead of real time. DeliverTime(10,000,000) requests the
    // first second; once OnTime reports it, request a later time, and go on until the end of the
    // file is reported.
    virtual HRESULT SetUserProvidedClock(BOOL fUserClock) = 0;
    virtual HRESULT GetUserProvidedClock(BOOL* pfUserClock) = 0;
    // With a user clock, the reader delivers every sample up to cnsTime in
    // file order and then calls OnTime.
    virtual HRESULT DeliverTime(QWORD cnsTime) = 0;
    // Has to be TRUE before SetStreamsSelected; otherwise the reader chooses among mutually
    // exclusive streams itself.
    virtual HRESULT SetManualStreamSelection(BOOL fSelection) = 0;
    virtual HRESULT GetManualStreamSelection(BOOL* pfSelection) = 0;
    virtual HRESULT SetStreamsSelected(WORD cStreamCount, WORD* pwStreamNumbers, WMT_STREAM_SELECTION* pSelections) = 0;
    virtual HRESULT GetStreamSelected(WORD wStreamNum, WMT_STREAM_SELECTION* pSelection) = 0;
    virtual HRESULT SetReceiveSelectionCallbacks(BOOL fGetCallbacks) = 0;
    virtual HRESULT GetReceiveSelectionCallbacks(BOOL* pfGetCallbacks) = 0;
    // Switches one stream from decoded OnSample calls to compressed OnStreamSample calls, which
    // allows copying without re-encoding.
    virtual HRESULT SetReceiveStreamSamples(WORD wStreamNum, BOOL fReceiveStreamSamples) = 0;
    virtual HRESULT GetReceiveStreamSamples(WORD wStreamNum, BOOL* pfReceiveStreamSamples) = 0;

protected:
    ~IWMReaderAdvanced() = default;
};
RK_DECLARE_IID(IWMReaderAdvanced, 0x010F);

struct IWMWriter : IUnknown {
    virtual HRESULT SetProfileByID(REFGUID guidProfile) = 0;
    // Comes first in the writing sequence, because the inputs are derived from the profile. Then
    // follow the output name, the input properties, BeginWriting, the samples and EndWriting.
    virtual HRESULT SetProfile(IWMProfile* pProfile) = 0;
    virtual HRESULT SetOutputFilename(const WCHAR* pwszFilename) = 0;
    virtual HRESULT GetInputCount(DWORD* pcInputs) = 0;
    virtual HRESULT GetInputProps(DWORD dwInputNum, IWMInputMediaProps** ppInput) = 0;
    // Null input properties: the input takes stream samples as they are.
    virtual HRESULT SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput) = 0;
    virtual HRESULT BeginWriting() = 0;
    // The output file is complete when this returns.
    virtual HRESULT EndWriting() = 0;
    // dwSampleSize is the capacity. After filling the buffer, call SetLength with the bytes
    // actually used.
    virtual HRESULT AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample) = 0;
    // Takes an input number, counted from 0, and not a stream number; the time is in 100-ns units.
    virtual HRESULT WriteSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD dwFlags, INSSBuffer* pSample) = 0;
    virtual HRESULT Flush() = 0;

protected:
    ~IWMWriter() = default;
};
RK_DECLARE_IID(IWMWriter, 0x0110);

struct IWMWriterAdvanced : IUnknown {
    // Writes an already compressed sample directly to a stream. The units are mixed: two seconds
    // is 20,000,000 as cnsStreamTime but 2000 as msSampleSendTime.
    virtual HRESULT WriteStreamSample(WORD wStreamNum, QWORD cnsStreamTime, DWORD msSampleSendTime,
                                      QWORD cnsSampleDuration, DWORD dwFlags, INSSBuffer* pSample) = 0;
    virtual HRESULT SetLiveSource(BOOL fIsLiveSource) = 0;
    virtual HRESULT IsRealTime(BOOL* pfRealTime) = 0;
    virtual HRESULT GetWriterTime(QWORD* pcnsCurrentTime) = 0;
    // The window, in milliseconds, by which the writer lets streams drift apart before it treats a
    // sample as out of step.
    virtual HRESULT SetSyncTolerance(DWORD msWindow) = 0;
    virtual HRESULT GetSyncTolerance(DWORD* pmsWindow) = 0;

protected:
    ~IWMWriterAdvanced() = default;
};
RK_DECLARE_IID(IWMWriterAdvanced, 0x0111);

// Edits the header of an existing file. After Open, ask this object for IWMHeaderInfo to change
// attributes, then call Flush to store them; Close alone drops unsaved changes.
struct IWMMetadataEditor : IUnknown {
    virtual HRESULT Open(const WCHAR* pwszFilename) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT Flush() = 0;

protected:
    ~IWMMetadataEditor() = default;
};
RK_DECLARE_IID(IWMMetadataEditor, 0x0112);

struct IWMCertificate;  // not used: readers are created without rights

// Returns the new object with one reference in the last parameter, which the caller releases; the
// other factories do the same.
HRESULT WMCreateReader(IUnknown* pUnkCert, DWORD dwRights, IWMReader** ppReader);
HRESULT WMCreateWriter(IUnknown* pUnkCert, IWMWriter** ppWriter);
HRESULT WMCreateEditor(IWMMetadataEditor** ppEditor);
HRESULT WMCreateProfileManager(IWMProfileManager** ppProfileManager);
