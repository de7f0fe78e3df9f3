// Media types shared by the media-format SDK and the filter graph: the media
// type record, the format blocks it carries, and the published type GUIDs.
#pragma once

#include "platform/com.h"

// A media type; pbFormat points at cbFormat bytes that hold the byte image of
// the structure formattype names. Format blocks handed across interfaces come
// from the COM task allocator.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};
// The media-format SDK's record has the same fields in the same order.
using WM_MEDIA_TYPE = AM_MEDIA_TYPE;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

#pragma pack(push, 1)
// Audio format; cbSize extra bytes follow the structure in a format block.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Video format; codec extra bytes follow bmiHeader in a format block.
struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);

inline constexpr WORD WAVE_FORMAT_PCM = 0x0001;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr WORD WAVE_FORMAT_MSAUDIO1 = 0x0160;  // Windows Media Audio v1
inline constexpr WORD WAVE_FORMAT_WMAUDIO2 = 0x0161;  // Windows Media Audio v2 (v7, v8, v9)
inline constexpr WORD WAVE_FORMAT_WMAUDIO3 = 0x0162;  // Windows Media Audio 9 Professional
inline constexpr WORD WAVE_FORMAT_WMAUDIO_LOSSLESS = 0x0163;
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;

constexpr DWORD MAKEFOURCC(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

// Subtypes built from a FOURCC or a wave format tag share this pattern.
constexpr GUID MediaSubtypeFromFourCC(DWORD fourcc) {
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

inline constexpr GUID MEDIATYPE_Video = MediaSubtypeFromFourCC(MAKEFOURCC('v', 'i', 'd', 's'));
inline constexpr GUID MEDIATYPE_Audio = MediaSubtypeFromFourCC(MAKEFOURCC('a', 'u', 'd', 's'));
inline constexpr GUID MEDIATYPE_Stream = {0xe436eb83, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_PCM = MediaSubtypeFromFourCC(WAVE_FORMAT_PCM);
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = MediaSubtypeFromFourCC(WAVE_FORMAT_IEEE_FLOAT);
inline constexpr GUID MEDIASUBTYPE_RGB24 = {0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB32 = {0xe436eb7e, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_YV12 = MediaSubtypeFromFourCC(MAKEFOURCC('Y', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_I420 = MediaSubtypeFromFourCC(MAKEFOURCC('I', '4', '2', '0'));
inline constexpr GUID MEDIASUBTYPE_WMV1 = MediaSubtypeFromFourCC(MAKEFOURCC('W', 'M', 'V', '1'));
inline constexpr GUID MEDIASUBTYPE_WMV2 = MediaSubtypeFromFourCC(MAKEFOURCC('W', 'M', 'V', '2'));
inline constexpr GUID MEDIASUBTYPE_WMV3 = MediaSubtypeFromFourCC(MAKEFOURCC('W', 'M', 'V', '3'));
inline constexpr GUID MEDIASUBTYPE_MP43 = MediaSubtypeFromFourCC(MAKEFOURCC('M', 'P', '4', '3'));
inline constexpr GUID MEDIASUBTYPE_MSAUDIO1 = MediaSubtypeFromFourCC(WAVE_FORMAT_MSAUDIO1);
inline constexpr GUID MEDIASUBTYPE_WMAUDIO2 = MediaSubtypeFromFourCC(WAVE_FORMAT_WMAUDIO2);
inline constexpr GUID MEDIASUBTYPE_WMAUDIO3 = MediaSubtypeFromFourCC(WAVE_FORMAT_WMAUDIO3);

inline constexpr GUID FORMAT_None = {0x0F6417D6, 0xc318, 0x11d0, {0xa4, 0x3f, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};
inline constexpr GUID FORMAT_VideoInfo = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
inline constexpr GUID FORMAT_WaveFormatEx = {0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};

// The media-format SDK's names for the same values.
inline constexpr GUID WMMEDIATYPE_Video = MEDIATYPE_Video;
inline constexpr GUID WMMEDIATYPE_Audio = MEDIATYPE_Audio;
inline constexpr GUID WMMEDIASUBTYPE_PCM = MEDIASUBTYPE_PCM;
inline constexpr GUID WMMEDIASUBTYPE_RGB24 = MEDIASUBTYPE_RGB24;
inline constexpr GUID WMMEDIASUBTYPE_RGB32 = MEDIASUBTYPE_RGB32;
inline constexpr GUID WMMEDIASUBTYPE_WMV1 = MEDIASUBTYPE_WMV1;
inline constexpr GUID WMMEDIASUBTYPE_WMV2 = MEDIASUBTYPE_WMV2;
inline constexpr GUID WMMEDIASUBTYPE_WMV3 = MEDIASUBTYPE_WMV3;
inline constexpr GUID WMMEDIASUBTYPE_MP43 = MEDIASUBTYPE_MP43;
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV2 = MEDIASUBTYPE_MSAUDIO1;
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV8 = MEDIASUBTYPE_WMAUDIO2;
inline constexpr GUID WMFORMAT_VideoInfo = FORMAT_VideoInfo;
inline constexpr GUID WMFORMAT_WaveFormatEx = FORMAT_WaveFormatEx;
