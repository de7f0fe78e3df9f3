// CLSID_MediaDet: names a file and tells its length as a player shows it.
// ASF: the header's play duration less the preroll; other containers: the
// demuxer's duration.
#pragma once

#include <string>
#include <vector>

#include "platform/qedit.h"
#include "runtime/com/object.h"

namespace rk::des {

class MediaDet : public rk::com::Object<MediaDet, IMediaDet> {
public:
    HRESULT get_Filter(IUnknown** pVal) override;
    HRESULT put_Filter(IUnknown* newVal) override;
    HRESULT get_OutputStreams(long* pVal) override;
    HRESULT get_CurrentStream(long* pVal) override;
    HRESULT put_CurrentStream(long newVal) override;
    HRESULT get_StreamType(GUID* pVal) override;
    HRESULT get_StreamTypeB(BSTR* pVal) override;
    HRESULT get_StreamLength(double* pVal) override;
    HRESULT get_Filename(BSTR* pVal) override;
    HRESULT put_Filename(BSTR newVal) override;
    HRESULT get_StreamMediaType(AM_MEDIA_TYPE* pVal) override;
    HRESULT get_FrameRate(double* pVal) override;

private:
    std::wstring m_name;
    bool m_open = false;
    double m_length = 0.0;
    long m_current = 0;
    std::vector<GUID> m_majors;
};

struct FileSummary {
    REFERENCE_TIME length = 0;   // as a player shows it
    std::vector<GUID> majors;    // major type of each audio or video stream, in file order
    std::string error;           // after a failure: what was wrong and where
    bool lengthFromSamples = false;  // the header states no usable length
};

// Reads the header (ASF) or the container's description (others); a
// failure HRESULT when the file cannot be read, with summary.error set.
HRESULT SummarizeFile(const std::string& path, FileSummary& summary);

}  // namespace rk::des
