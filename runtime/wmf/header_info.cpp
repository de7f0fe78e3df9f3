/*
 * Presents a media file's header as a flat list of typed attributes plus a list of codec entries,
 * and converts both to and from their stored form. LoadHeader fills the lists from a parsed
 * header, and the getters then read from them. Getters work by size negotiation: a null buffer
 * asks for the needed lengths, and a second call with buffers fetches the data. Additions are
 * accepted only while m_bWritable is set. Codec entries are unpacked a run at a time into a
 * one-run cache, which has to be dropped whenever the codec list changes.
 */
#include "runtime/wmf/header_info.h"

#include <algorithm>
#include <cstring>

#include "runtime/asf/text.h"

namespace rk::wmf {

namespace {

constexpr HRESULT kBufferTooSmall = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// The terminating zero is part of the value and of its size: "abc" takes 4 * sizeof(WCHAR) bytes.
std::vector<BYTE> StringValue(const std::wstring& s) {
    std::vector<BYTE> v((s.size() + 1) * sizeof(WCHAR), 0);
    std::memcpy(v.data(), s.c_str(), s.size() * sizeof(WCHAR));
    return v;
}

// Copies the in-memory bytes of x, so T must be trivially copyable. Callers name T explicitly
// because it fixes the value's size, which has to agree with the attribute type given beside it.
template <class T>
std::vector<BYTE> PlainValue(T x) {
    std::vector<BYTE> v(sizeof(T));
    std::memcpy(v.data(), &x, sizeof(T));
    return v;
}

HeaderAttribute Make(WORD wStreamNum, const std::wstring& name, WMT_ATTR_DATATYPE type, std::vector<BYTE> value,
                     WORD wLangIndex = 0) {
    return HeaderAttribute{wStreamNum, name, type, std::move(value), wLangIndex};
}

// Converts a stored attribute; false for a type this runtime does not know.
bool FromStored(const asf::Attribute& a, HeaderAttribute& out) {
    out.wStreamNum = a.streamNumber;
    out.name = a.name;
    out.wLangIndex = a.languageIndex;
    const auto& v = a.value;
    switch (a.dataType) {
    case asf::kAttrUnicode:
        out.type = WMT_TYPE_STRING;
        // Converted rather than copied: the file holds UTF-16, while values here hold WCHARs and a
        // terminator.
        out.value = StringValue(asf::WideFromUtf16(v.data(), v.size()));
        return true;
    case asf::kAttrBytes:
        out.type = WMT_TYPE_BINARY;
        out.value = v;
        return true;
    case asf::kAttrBool: {
        // Stored in four bytes or (in metadata objects) two.
        bool b = std::any_of(v.begin(), v.end(), [](std::uint8_t c) { return c != 0; });
        out.type = WMT_TYPE_BOOL;
        // Widened to a full BOOL whatever the stored length, so the two bytes 01 00 become a
        // four-byte TRUE.
        out.value = PlainValue<BOOL>(b ? TRUE : FALSE);
        return true;
    }
    case asf::kAttrDword:
        out.type = WMT_TYPE_DWORD;
        break;
    case asf::kAttrQword:
        out.type = WMT_TYPE_QWORD;
        break;
    case asf::kAttrWord:
        out.type = WMT_TYPE_WORD;
        break;
    case asf::kAttrGuid:
        out.type = WMT_TYPE_GUID;
        break;
    default:
        return false;
    }
    out.value = v;  // little-endian as stored, which is also the in-memory image here
    return true;
}

}  // namespace

std::vector<HeaderAttribute> AttributesFromFile(const asf::FileHeader& header) {
    std::vector<HeaderAttribute> attrs;
    // These five are derived from header fields and come first. Find stops at the first match, so
    // they win over a file attribute of the same name on stream 0.
    attrs.push_back(Make(0, g_wszWMProtected, WMT_TYPE_BOOL, PlainValue<BOOL>(header.bProtected ? TRUE : FALSE)));
    attrs.push_back(Make(0, g_wszWMDuration, WMT_TYPE_QWORD, PlainValue<QWORD>(header.Duration())));
    attrs.push_back(Make(0, g_wszWMSeekable, WMT_TYPE_BOOL, PlainValue<BOOL>(header.bSeekable ? TRUE : FALSE)));
    attrs.push_back(Make(0, g_wszWMBroadcast, WMT_TYPE_BOOL, PlainValue<BOOL>(header.bBroadcast ? TRUE : FALSE)));
    attrs.push_back(Make(0, g_wszWMBitrate, WMT_TYPE_DWORD, PlainValue<DWORD>(header.maxBitrate)));
    if (header.bHasContentDescription) {
        const auto& c = header.content;
        const std::pair<const wchar_t*, const std::wstring*> strings[] = {
            {g_wszWMTitle, &c.title},
            {g_wszWMAuthor, &c.author},
            {g_wszWMCopyright, &c.copyright},
            {g_wszWMDescription, &c.description},
            {g_wszWMRating, &c.rating},
        };
        for (const auto& [name, value] : strings) {
            // Empty strings are left out, so asking for a missing title by name gives kNotFound
            // rather than an empty text.
            if (!value->empty()) attrs.push_back(Make(0, name, WMT_TYPE_STRING, StringValue(*value)));
        }
    }
    for (const auto* list : {&header.extendedContent, &header.metadata}) {
        for (const auto& a : *list) {
            // A fresh object each time, since FromStored fills in the name and numbers before it
            // can reject the type.
            HeaderAttribute h;
            if (FromStored(a, h)) attrs.push_back(std::move(h));
        }
    }
    return attrs;
}

// The reverse of FromStored. When it returns false the name and numbers are already written, but
// the type and value are not, so the result must not be used.
bool AttributeToFile(const HeaderAttribute& a, asf::Attribute& stored) {
    stored.name = a.name;
    stored.streamNumber = a.wStreamNum;
    stored.languageIndex = a.wLangIndex;
    switch (a.type) {
    case WMT_TYPE_STRING: {
        std::wstring s(reinterpret_cast<const WCHAR*>(a.value.data()), a.value.size() / sizeof(WCHAR));
        // Cuts at the first zero, which drops the terminator counted in the value and anything
        // after it. A value that came without a terminator is kept whole, as c_str() supplies one.
        s.resize(std::wcslen(s.c_str()));
        stored.dataType = asf::kAttrUnicode;
        stored.value = asf::Utf16FromWide(s, true);
        return true;
    }
    case WMT_TYPE_BINARY: stored.dataType = asf::kAttrBytes; break;
    case WMT_TYPE_BOOL: stored.dataType = asf::kAttrBool; break;
    case WMT_TYPE_DWORD: stored.dataType = asf::kAttrDword; break;
    case WMT_TYPE_QWORD: stored.dataType = asf::kAttrQword; break;
    case WMT_TYPE_WORD: stored.dataType = asf::kAttrWord; break;
    case WMT_TYPE_GUID: stored.dataType = asf::kAttrGuid; break;
    default: return false;
    }
    stored.value = a.value;
    return true;
}

WMT_CODEC_INFO_TYPE CodecTypeFromFile(std::uint16_t type) {
    if (type == asf::kCodecAudio) return WMT_CODECINFO_AUDIO;
    if (type == asf::kCodecVideo) return WMT_CODECINFO_VIDEO;
    return WMT_CODECINFO_UNKNOWN;
}

// Types other than audio and video all become unknown, so such a type does not survive a round
// trip through the file.
std::uint16_t CodecTypeToFile(WMT_CODEC_INFO_TYPE type) {
    if (type == WMT_CODECINFO_AUDIO) return asf::kCodecAudio;
    if (type == WMT_CODECINFO_VIDEO) return asf::kCodecVideo;
    return asf::kCodecUnknown;
}

void HeaderInfo::LoadHeader(const asf::FileHeader& header) {
    m_attributes = AttributesFromFile(header);
    m_codecs = header.codecs;
    // SIZE_MAX means that m_unpacked holds no run. Without this reset, a run number from the old
    // list could match one in the new list and serve the old entry.
    m_unpackedRun = SIZE_MAX;
}

void HeaderInfo::ClearHeader() {
    m_attributes.clear();
    m_codecs.clear();
    m_unpackedRun = SIZE_MAX;
}

// The name must match exactly, case included, and the first match in list order wins. The pointer
// leads into m_attributes, so it is good only until that list changes.
const HeaderAttribute* HeaderInfo::Find(WORD wStreamNum, LPCWSTR pszName) const {
    for (const auto& a : m_attributes) {
        if (a.wStreamNum == wStreamNum && a.name == pszName) return &a;
    }
    return nullptr;
}

HRESULT HeaderInfo::GetAttributeCount(WORD wStreamNum, WORD* pcAttributes) {
    if (!pcAttributes) return E_POINTER;
    // The count is capped at 0xFFFF, the most that the WORD result can hold.
    auto n = std::count_if(m_attributes.begin(), m_attributes.end(),
                           [&](const HeaderAttribute& a) { return a.wStreamNum == wStreamNum; });
    *pcAttributes = static_cast<WORD>(std::min<std::ptrdiff_t>(n, 0xFFFF));
    return S_OK;
}

HRESULT HeaderInfo::GetAttributeCountEx(WORD wStreamNum, WORD* pcAttributes) {
    return GetAttributeCount(wStreamNum, pcAttributes);
}

HRESULT HeaderInfo::GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, WCHAR* pwszName, WORD* pcchNameLen,
                                        WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) {
    if (!pwStreamNum || !pcchNameLen || !pType || !pcbLength) return E_POINTER;
    WORD k = 0;
    for (const auto& a : m_attributes) {
        // wIndex counts within one stream, not over the whole list: if the entries belong to
        // streams 0, 1, 0, then index 1 of stream 0 is the third entry.
        if (a.wStreamNum != *pwStreamNum) continue;
        if (k++ != wIndex) continue;
        WORD cchName = static_cast<WORD>(std::min<size_t>(a.name.size() + 1, 0xFFFF));
        WORD cbValue = static_cast<WORD>(std::min<size_t>(a.value.size(), 0xFFFF));
        // One short buffer fails the whole call before anything is copied, and both needed lengths
        // are reported together. *pType is not written in that case.
        if ((pwszName && *pcchNameLen < cchName) || (pValue && *pcbLength < cbValue)) {
            *pcchNameLen = cchName;
            *pcbLength = cbValue;
            return kBufferTooSmall;
        }
        if (pwszName) {
            // cchName counts the terminator, so one character fewer is copied and the zero is
            // added by hand.
            std::copy_n(a.name.c_str(), cchName - 1, pwszName);
            pwszName[cchName - 1] = 0;
        }
        if (pValue && cbValue) std::memcpy(pValue, a.value.data(), cbValue);
        *pcchNameLen = cchName;
        *pcbLength = cbValue;
        *pType = a.type;
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT HeaderInfo::GetAttributeByName(WORD* pwStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                       WORD* pcbLength) {
    if (!pwStreamNum || !pszName || !pType || !pcbLength) return E_POINTER;
    // With several attributes of this name on the stream, only the first can be reached here;
    // GetAttributeByIndex reaches the others.
    const HeaderAttribute* a = Find(*pwStreamNum, pszName);
    if (!a) return kNotFound;
    WORD cbValue = static_cast<WORD>(std::min<size_t>(a->value.size(), 0xFFFF));
    // A null pValue skips this test, so a caller asking for the size gets the length and type with
    // S_OK.
    if (pValue && *pcbLength < cbValue) {
        *pcbLength = cbValue;
        return kBufferTooSmall;
    }
    if (pValue && cbValue) std::memcpy(pValue, a->value.data(), cbValue);
    *pcbLength = cbValue;
    *pType = a->type;
    return S_OK;
}

HRESULT HeaderInfo::SetAttribute(WORD wStreamNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type, const BYTE* pValue,
                                 WORD cbLength) {
    WORD wIndex = 0;
    // Language index 0 is passed on, so replacing an existing attribute this way also sets its
    // language index to 0.
    return AddAttribute(wStreamNum, pszName, &wIndex, Type, 0, pValue, cbLength);
}

HRESULT HeaderInfo::AddAttribute(WORD wStreamNum, LPCWSTR pszName, WORD* pwIndex, WMT_ATTR_DATATYPE Type,
                                 WORD wLangIndex, const BYTE* pValue, DWORD dwLength) {
    if (!m_bWritable) return E_NOTIMPL;
    // A null pValue is accepted with length 0 and gives an empty value. The 0xFFFF limit keeps
    // each added value within the WORD lengths that the getters report.
    if (!pszName || !*pszName || (dwLength && !pValue) || dwLength > 0xFFFF) return E_INVALIDARG;
    HeaderAttribute a{wStreamNum, pszName, Type, std::vector<BYTE>(pValue, pValue + dwLength), wLangIndex};
    for (auto& existing : m_attributes) {
        // Stream number and name form the key, as in Find, so a second add replaces the value in
        // place and the entry keeps its position.
        if (existing.wStreamNum == wStreamNum && existing.name == a.name) {
            existing = std::move(a);
            if (pwIndex) *pwIndex = 0;
            return S_OK;
        }
    }
    m_attributes.push_back(std::move(a));
    if (pwIndex) *pwIndex = static_cast<WORD>(m_attributes.size() - 1);
    return S_OK;
}

HRESULT HeaderInfo::GetMarkerCount(WORD* pcMarkers) {
    // Markers are not kept from the header, so the count is zero whatever was loaded.
    if (!pcMarkers) return E_POINTER;
    *pcMarkers = 0;
    return S_OK;
}

HRESULT HeaderInfo::GetScriptCount(WORD* pcScripts) {
    // Scripts are reported like markers: zero for any header.
    if (!pcScripts) return E_POINTER;
    *pcScripts = 0;
    return S_OK;
}

HRESULT HeaderInfo::GetCodecInfoCount(DWORD* pcCodecInfos) {
    if (!pcCodecInfos) return E_POINTER;
    *pcCodecInfos = static_cast<DWORD>(m_codecs.size());
    return S_OK;
}

HRESULT HeaderInfo::GetCodecInfo(DWORD wIndex, WORD* pcchName, WCHAR* pwszName, WORD* pcchDescription,
                                 WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE* pCodecType, WORD* pcbCodecInfo,
                                 BYTE* pbCodecInfo) {
    if (!pcchName || !pcchDescription || !pCodecType || !pcbCodecInfo) return E_POINTER;
    if (wIndex >= m_codecs.size()) return E_INVALIDARG;
    // A caller walks the list in order, asking each entry twice (sizes, then text).
    const std::size_t run = m_codecs.RunOf(wIndex);
    // Entries of one run share one content, so m_unpacked serves all of them, and both calls for
    // an entry, with a single Unpack.
    if (run != m_unpackedRun) {
        m_unpacked = m_codecs.Unpack(run);
        m_unpackedRun = run;
    }
    const asf::CodecEntry& c = m_unpacked;
    // Lengths are 16-bit; the file's own fields are too, so nothing is cut in practice.
    WORD cchName = static_cast<WORD>(std::min<size_t>(c.name.size() + 1, 0xFFFF));
    WORD cchDescription = static_cast<WORD>(std::min<size_t>(c.description.size() + 1, 0xFFFF));
    WORD cbInfo = static_cast<WORD>(std::min<size_t>(c.info.size(), 0xFFFF));
    // One short buffer is enough to fail the call; all three needed lengths are then set, nothing
    // is copied and *pCodecType is not written. A null buffer is not checked, which lets a caller
    // ask for sizes alone.
    if ((pwszName && *pcchName < cchName) || (pwszDescription && *pcchDescription < cchDescription) ||
        (pbCodecInfo && *pcbCodecInfo < cbInfo)) {
        *pcchName = cchName;
        *pcchDescription = cchDescription;
        *pcbCodecInfo = cbInfo;
        return kBufferTooSmall;
    }
    if (pwszName) {
        std::copy_n(c.name.c_str(), cchName - 1, pwszName);
        pwszName[cchName - 1] = 0;
    }
    if (pwszDescription) {
        std::copy_n(c.description.c_str(), cchDescription - 1, pwszDescription);
        pwszDescription[cchDescription - 1] = 0;
    }
    // The cbInfo test skips the copy for an entry without info, where data() may be null.
    if (pbCodecInfo && cbInfo) std::memcpy(pbCodecInfo, c.info.data(), cbInfo);
    *pcchName = cchName;
    *pcchDescription = cchDescription;
    *pcbCodecInfo = cbInfo;
    *pCodecType = CodecTypeFromFile(c.type);
    return S_OK;
}

HRESULT HeaderInfo::AddCodecInfo(WCHAR* pwszName, WCHAR* pwszDescription, WMT_CODEC_INFO_TYPE codecType,
                                 WORD cbCodecInfo, BYTE* pbCodecInfo) {
    if (!m_bWritable) return E_NOTIMPL;
    if (!pwszName || !pwszDescription || (cbCodecInfo && !pbCodecInfo)) return E_INVALIDARG;
    // An entry the same as the one before it says nothing more: a list
    // copied from a file that repeats one entry millions of times is
    // written with it once.
    asf::CodecEntry& last = m_lastAdded;
    // Only the preceding addition is compared, so adding A, A, B, A to an empty list leaves A, B,
    // A. The emptiness test lets the first entry after ClearHeader in, even if it equals what
    // m_lastAdded still holds.
    if (!m_codecs.empty() && last.type == CodecTypeToFile(codecType) && last.name == pwszName &&
        last.description == pwszDescription && last.info.size() == cbCodecInfo &&
        std::equal(last.info.begin(), last.info.end(), pbCodecInfo))
        return S_OK;
    last.type = CodecTypeToFile(codecType);
    last.name = pwszName;
    last.description = pwszDescription;
    last.info.assign(pbCodecInfo, pbCodecInfo + cbCodecInfo);
    m_codecs.push_back(last);
    // The list has changed, so the cached run is dropped here as in LoadHeader.
    m_unpackedRun = SIZE_MAX;
    return S_OK;
}

}  // namespace rk::wmf
