// Basic types of the media platform as the tool sees it: integer widths,
// HRESULT and GUID, with the usual Windows names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using QWORD = std::uint64_t;
using UINT = unsigned int;
using INT = int;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = std::int32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using HRESULT = std::int32_t;
using REFERENCE_TIME = std::int64_t;

using WCHAR = wchar_t;
using OLECHAR = wchar_t;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPOLESTR = wchar_t*;
using LPCOLESTR = const wchar_t*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using HANDLE = void*;
using BSTR = wchar_t*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// GUID in its published field order; compared and ordered bytewise.
struct GUID {
    // The fields take 4 + 2 + 2 + 8 = 16 bytes with no padding, which is what lets the operators
    // below compare raw memory.
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// Gives a consistent order for sorted containers, not a numeric one. On a little-endian machine
// Data1 = 256 sorts before Data1 = 1, because its first byte is 0.
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID CLSID_NULL = GUID_NULL;

// Class and interface identifiers of this runtime: a fixed prefix and a
// number, so that each is declared once and none clashes.
#define RK_GUID(n) GUID{0x524b4e49u, 0x7265u, static_cast<std::uint16_t>(n), {0x8a, 0x1e, 0x52, 0x45, 0x45, 0x4c, 0x4b, 0x4e}}

// HRESULT layout: severity bit 31, facility bits 16-26, code bits 0-15.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
// Tests the sign, since bit 31 is the failure bit. S_FALSE is 1 and therefore counts as success,
// so comparing with S_OK is a stricter test than SUCCEEDED.
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
// Shifting a negative HRESULT normally copies the sign bit downwards, and the mask removes those
// copies: 0x80070005 becomes 0xFFFF8007, then 7.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)
// The parts are combined without masking, so each must fit its field; a code above 0xFFFF would
// spill into the facility. Severity 1, facility 4 and code 0x400 give 0x80040400.
#define MAKE_HRESULT(sev, fac, code) \
    static_cast<HRESULT>((static_cast<std::uint32_t>(sev) << 31) | (static_cast<std::uint32_t>(fac) << 16) | static_cast<std::uint32_t>(code))
#define FACILITY_WIN32 7
#define FACILITY_ITF 4
// Zero and negative values pass through, so 0 stays S_OK and a signed HRESULT is not wrapped
// twice. A positive value keeps its low 16 bits: 2 becomes 0x80070002. The 64-bit parameter keeps
// a large DWORD positive, so an HRESULT held in a DWORD takes the second path and has its facility
// replaced: 0x80040400 becomes 0x80070400.
constexpr HRESULT HRESULT_FROM_WIN32(std::int64_t x) {
    return x <= 0 ? static_cast<HRESULT>(x)
                  : static_cast<HRESULT>((static_cast<std::uint32_t>(x) & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// Goes through the unsigned type because literals such as 0x80004005 exceed the positive range of
// HRESULT; the result is the negative value with the same bits.
#define RK_HR(x) static_cast<HRESULT>(static_cast<std::uint32_t>(x))
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT NOERROR = 0;
inline constexpr HRESULT E_UNEXPECTED = RK_HR(0x8000FFFFu);
inline constexpr HRESULT E_NOTIMPL = RK_HR(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = RK_HR(0x80004002u);
inline constexpr HRESULT E_POINTER = RK_HR(0x80004003u);
inline constexpr HRESULT E_ABORT = RK_HR(0x80004004u);
inline constexpr HRESULT E_FAIL = RK_HR(0x80004005u);
// This code and the next three equal HRESULT_FROM_WIN32 of 5, 6, 14 and 87, so a converted Win32
// error compares equal to them.
inline constexpr HRESULT E_ACCESSDENIED = RK_HR(0x80070005u);
inline constexpr HRESULT E_HANDLE = RK_HR(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = RK_HR(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = RK_HR(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = RK_HR(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = RK_HR(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = RK_HR(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = RK_HR(0x800401F0u);
inline constexpr HRESULT MK_E_UNAVAILABLE = RK_HR(0x800401E3u);

// Win32 error codes the runtime reports (through HRESULT_FROM_WIN32).
inline constexpr DWORD ERROR_SUCCESS = 0;
// As plain positive numbers these would pass SUCCEEDED, so they must be converted before being
// returned as an HRESULT.
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
// Converts to 0x80070008, which is not E_OUTOFMEMORY; that value comes from ERROR_OUTOFMEMORY, 14.
// Code that looks for memory failures has to consider both.
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_BAD_FORMAT = 11;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
// The numbers are decimal here but appear in hexadecimal once converted: 1113 is 0x459 and gives
// 0x80070459, and 1168 below gives 0x80070490.
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
