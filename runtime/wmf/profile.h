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

namespace rk::wmf {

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
};

struct ProfileSpec {
    std::wstring wsName;
    std::wstring wsDescription;
    WMT_VERSION version = WMT_VER_8_0;
    std::vector<StreamSpec> streams;  // in profile order
};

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
