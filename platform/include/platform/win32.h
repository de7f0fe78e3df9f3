// The Win32 services the tool uses: events, waits, critical sections,
// interlocked counters, process id, last error, text conversion and the
// debugger output.
#pragma once

#include <mutex>
#include <optional>

#include "platform/types.h"

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Events are handles; CloseHandle frees them.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES a, BOOL m, BOOL i, LPCWSTR n) { return CreateEventW(a, m, i, n); }
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
BOOL CloseHandle(HANDLE hObject);

struct CRITICAL_SECTION {
    std::optional<std::recursive_mutex> m;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

LONG InterlockedIncrement(LONG volatile* p);
LONG InterlockedDecrement(LONG volatile* p);

void Sleep(DWORD dwMilliseconds);
DWORD GetCurrentProcessId();
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// Code pages: every ANSI page means the character set of the user's locale.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;

// As on Windows: a count of -1 converts up to and including the terminator;
// an output size of 0 asks for the size needed. Bytes that do not decode
// travel through the wide text in a reserved range and come back unchanged.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);

void OutputDebugStringA(LPCSTR lpOutputString);

// Not a Windows call, reelknit's own: the file (an input or the output) that
// the runtime last saw a failure with hr come from and why, as one line
// "<file>: <why>"; NULL when none is known for hr. The text stays valid until
// the runtime notes another failure.
LPCSTR RkFailedFileNote(HRESULT hr);
