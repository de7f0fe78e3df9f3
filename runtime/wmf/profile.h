// Profiles and stream configurations of the media-format runtime, with a
// runtime-internal C++ side so that other components (the reader's profile,
// the writer, the stock catalogue) can build and read them as plain data.
//
// IWMProfile::GetStream and GetStreamByNumber hand out copies: a change to a
// stream configuration reaches the profile only through ReconfigStream.
#pragma once

#include <string>
#include <vector>

#include "platform/atlbase.h"
#include "platform/wmsdk.h"
#include "runtime/asf/asf_file.h"

namespace rk::wmf {

// Stream numbers of profiles and files are 1..127.
constexpr bool ValidStreamNumber(WORD w) { return w >= 1 && w <= 127; }

// A media type as data: the WM_MEDIA_TYPE fields and its format block.
struct MediaTypeSpec {
    GUID majortype = GUID_NULL;
    GUID subtype = GUID_NULL;
    BOOL bFixedSizeSamples = FALSE;
    BOOL bTemporalCompression = FALSE;
    ULONG lSampleSize = 0;
    GUID formattype = GUID_NULL;
    std::vector<BYTE> format;

    // Copies a media type; pbFormat may be null only when cbFormat is 0.
    static MediaTypeSpec From(const WM_MEDIA_TYPE& mt);
    // The image that IWMMediaProps::GetMediaType fills: the structure, then
    // the format block, with pbFormat pointing just after the structure.
    std::vector<BYTE> Image() const;
};

struct StreamSpec {
    WORD wStreamNumber = 0;
    MediaTypeSpec mediaType;
    DWORD dwBitrate = 0;
    DWORD msBufferWindow = 0;
    BOOL bVBREnabled = FALSE;  // the "_VBRENABLED" property
    // Video only (IWMVideoMediaProps): 100-ns units, 0 = the codec's default.
    LONGLONG llMaxKeyFrameSpacing = 0;
    DWORD dwQuality = 0;
    std::wstring wsStreamName;
    std::wstring wsConnectionName;
    std::wstring wsLanguage;  // IWMStreamConfig3; empty: none
    // Every name the file gives the stream, each with its language index;
    // the first is wsStreamName.
    std::vector<asf::StreamName> names;
    // IWMStreamConfig2's data unit extensions: the payload extension
    // systems whose data each sample carries.
    std::vector<asf::PayloadExtensionSystem> extensions;
    // How the file stored the stream: its Stream Properties only inside its
    // Extended Stream Properties. Kept so that a copy stores it alike.
    bool bOnlyInExtended = false;
    // A variable-bit-rate stream's peak bit rate and window, as its Extended
    // Stream Properties give them (0: none).
    DWORD dwPeakBitrate = 0;
    DWORD msPeakBufferWindow = 0;
};

// A mutual exclusion as data (also what IWMMutualExclusion shows).
using MutualExclusionSpec = asf::MutualExclusion;

struct ProfileSpec {
    std::wstring wsName;
    std::wstring wsDescription;
    WMT_VERSION version = WMT_VER_8_0;
    std::vector<StreamSpec> streams;  // in profile order
    // The file's Language List (IWMLanguageList), in order.
    std::vector<std::wstring> languages;
    std::vector<MutualExclusionSpec> exclusions;  // in file order
    std::vector<asf::StreamPriority> priorities;
    std::vector<asf::BandwidthSharing> bandwidthSharing;
};

}  // namespace rk::wmf

// Offered by this runtime's own profiles and stream configurations: their
// whole description, the parts that no platform interface shows included,
// so that copies inside the runtime lose nothing.
struct IRkProfileSpec : IUnknown {
    virtual HRESULT GetSpec(rk::wmf::ProfileSpec* pSpec) = 0;

protected:
    ~IRkProfileSpec() = default;
};
RK_DECLARE_IID(IRkProfileSpec, 0x0E01);

struct IRkStreamSpec : IUnknown {
    virtual HRESULT GetSpec(rk::wmf::StreamSpec* pSpec) = 0;

protected:
    ~IRkStreamSpec() = default;
};
RK_DECLARE_IID(IRkStreamSpec, 0x0E02);

struct IRkMutualExclusionSpec : IUnknown {
    virtual HRESULT GetSpec(rk::wmf::MutualExclusionSpec* pSpec) = 0;

protected:
    ~IRkMutualExclusionSpec() = default;
};
RK_DECLARE_IID(IRkMutualExclusionSpec, 0x0E03);

namespace rk::wmf {

// New bandwidth sharing and stream prioritization objects holding the
// data, and readers of any such object.
HRESULT CreateBandwidthSharing(const asf::BandwidthSharing& spec, IWMBandwidthSharing** ppBS);
HRESULT ReadBandwidthSharing(IWMBandwidthSharing* pBS, asf::BandwidthSharing& spec);
HRESULT CreateStreamPrioritization(const std::vector<asf::StreamPriority>& spec, IWMStreamPrioritization** ppSP);
HRESULT ReadStreamPrioritization(IWMStreamPrioritization* pSP, std::vector<asf::StreamPriority>& spec);

// A new mutual exclusion object (IWMMutualExclusion) holding spec.
HRESULT CreateMutualExclusion(const MutualExclusionSpec& spec, IWMMutualExclusion** ppME);
// Reads any IWMMutualExclusion: the whole spec of this runtime's own
// (group records included), the type and streams of any other.
HRESULT ReadMutualExclusion(IWMMutualExclusion* pME, MutualExclusionSpec& spec);

// A new stream configuration object (IWMStreamConfig, IWMMediaProps and
// IWMPropertyVault) holding spec.
HRESULT CreateStreamConfig(const StreamSpec& spec, IWMStreamConfig** ppConfig);

// A new profile object holding spec. Stream numbers must be 1..127 and
// distinct, else E_INVALIDARG.
HRESULT CreateProfile(const ProfileSpec& spec, IWMProfile** ppProfile);

// Reads any stream configuration or profile through its interfaces, so
// that objects of other origin can be copied too.
HRESULT ReadStreamSpec(IWMStreamConfig* pConfig, StreamSpec& spec);
HRESULT ReadProfileSpec(IWMProfile* pProfile, ProfileSpec& spec);

// A deep copy: changes to the copy do not reach the original.
HRESULT CloneProfile(IWMProfile* pProfile, IWMProfile** ppCopy);

}  // namespace rk::wmf
