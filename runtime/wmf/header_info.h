// IWMHeaderInfo3 over a list of attributes and a codec list, shared by the
// reader, the metadata editor and the writer. Values are kept in the form
// the interface hands out: strings as WCHAR text with its terminator, BOOL
// as four bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wmsdk.h"
#include "runtime/asf/asf_file.h"

namespace rk::wmf {

struct HeaderAttribute {
    WORD wStreamNum = 0;  // 0: the whole file
    std::wstring name;
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    std::vector<BYTE> value;
    WORD wLangIndex = 0;
};

// Attributes that describe a file: "Is_Protected" (always), "Duration",
// "Seekable", "Broadcast", "Bitrate", the content description strings and
// every extended content and metadata attribute the file carries.
std::vector<HeaderAttribute> AttributesFromFile(const asf::FileHeader& header);

// The attribute's value converted to what the file stores; false when the
// type cannot be stored.
bool AttributeToFile(const HeaderAttribute& attribute, asf::Attribute& stored);

WMT_CODEC_INFO_TYPE CodecTypeFromFile(std::uint16_t type);
std::uint16_t CodecTypeToFile(WMT_CODEC_INFO_TYPE type);

// Implements every IWMHeaderInfo3 operation except those of IUnknown, which
// the COM object that lists it among its interfaces supplies.
class HeaderInfo : public IWMHeaderInfo3 {
public:
    HRESULT GetAttributeCount(WORD wStreamNum, WORD* pcAttributes) override;
    HRESULT GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, WCHAR* pwszName, WORD* pcchNameLen,
                                WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) override;
    HRESULT GetAttributeByName(WORD* pwStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                               WORD* pcbLength) override;
    HRESULT SetAttribute(WORD wStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type, const BYTE* pValue,
                         WORD cbLength) override;
    HRESULT GetMarkerCount(WORD* pcMarkers) override;
    HRESULT GetScriptCount(WORD* pcScripts) override;
    HRESULT GetCodecInfoCount(DWORD* pcCodecInfos) override;
    HRESULT GetCodecInfo(DWORD wIndex, WORD* pcchName, WCHAR* pwszName, WORD* pcchDescription,
                         WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE* pCodecType, WORD* pcbCodecInfo,
                         BYTE* pbCodecInfo) override;
    HRESULT GetAttributeCountEx(WORD wStreamNum, WORD* pcAttributes) override;
    HRESULT AddAttribute(WORD wStreamNum, LPCWSTR pszName, WORD* pwIndex, WMT_ATTR_DATATYPE Type, WORD wLangIndex,
                         const BYTE* pValue, DWORD dwLength) override;
    HRESULT AddCodecInfo(WCHAR* pwszName, WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE codecType, WORD cbCodecInfo,
                         BYTE* pbCodecInfo) override;

    const std::vector<HeaderAttribute>& Attributes() const { return m_attributes; }
    const asf::CodecList& Codecs() const { return m_codecs; }

protected:
    HeaderInfo() = default;
    ~HeaderInfo() = default;

    // Replaces the contents with a file's.
    void LoadHeader(const asf::FileHeader& header);
    void ClearHeader();
    // Writable objects (the writer) accept new attributes and codec entries.
    void SetWritable(bool bWritable) { m_bWritable = bWritable; }

private:
    const HeaderAttribute* Find(WORD wStreamNum, LPCWSTR pszName) const;

    std::vector<HeaderAttribute> m_attributes;
    asf::CodecList m_codecs;  // shares the parsed header's entries
    std::size_t m_unpackedRun = SIZE_MAX;  // the run of m_codecs that m_unpacked holds
    asf::CodecEntry m_unpacked;
    asf::CodecEntry m_lastAdded;  // the entry AddCodecInfo added last
    bool m_bWritable = false;
};

}  // namespace rk::wmf

// Lets HeaderInfo stand in the interface list of rk::com::Object.
template <>
struct rk_iid_of<rk::wmf::HeaderInfo> {
    static constexpr const IID& value = IID_IWMHeaderInfo3;
    static bool Matches(REFIID riid) { return rk_iid_of<IWMHeaderInfo3>::Matches(riid); }
};
