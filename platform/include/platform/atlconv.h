// The class library's text conversions between narrow text in the thread's
// ANSI code page and wide strings. Failures raise CAtlException.
#pragma once

#include <memory>

#include "platform/atlbase.h"
#include "platform/win32.h"

[[noreturn]] inline void AtlThrowLastWin32() {
    DWORD dw = GetLastError();
    AtlThrow(HRESULT_FROM_WIN32(dw));
}

// Narrow to wide: the whole text with its terminator, into a buffer of one
// wide character per byte; short texts stay inside the object.
template <int t_nBufferLength = 128>
class CA2WEX {
public:
    CA2WEX(LPCSTR psz, UINT nCodePage = CP_THREAD_ACP) { Init(psz, nCodePage); }
    CA2WEX(const CA2WEX&) = delete;
    CA2WEX& operator=(const CA2WEX&) = delete;
    operator LPWSTR() const noexcept { return m_psz; }

    LPWSTR m_psz = nullptr;

private:
    void Init(LPCSTR psz, UINT nCodePage) {
        if (!psz) return;
        int nLength = static_cast<int>(std::strlen(psz)) + 1;
        m_psz = m_szBuffer;
        if (nLength > t_nBufferLength) {
            m_heap.reset(new (std::nothrow) wchar_t[static_cast<std::size_t>(nLength)]);
            if (!m_heap) AtlThrow(E_OUTOFMEMORY);
            m_psz = m_heap.get();
        }
        if (MultiByteToWideChar(nCodePage, 0, psz, nLength, m_psz, nLength) == 0) AtlThrowLastWin32();
    }
    wchar_t m_szBuffer[t_nBufferLength];
    std::unique_ptr<wchar_t[]> m_heap;
};

// Wide to narrow: two bytes of buffer per wide character, terminator
// included; characters the code page lacks become its default character.
template <int t_nBufferLength = 128>
class CW2AEX {
public:
    CW2AEX(LPCWSTR psz, UINT nCodePage = CP_THREAD_ACP) { Init(psz, nCodePage); }
    CW2AEX(const CW2AEX&) = delete;
    CW2AEX& operator=(const CW2AEX&) = delete;
    operator LPSTR() const noexcept { return m_psz; }

    LPSTR m_psz = nullptr;

private:
    void Init(LPCWSTR psz, UINT nCodePage) {
        if (!psz) return;
        int nLengthW = static_cast<int>(std::wcslen(psz)) + 1;
        int nLengthA = nLengthW * 2;
        // A multibyte locale (UTF-8) may need more than two bytes a character.
        int nNeeded = WideCharToMultiByte(nCodePage, 0, psz, nLengthW, nullptr, 0, nullptr, nullptr);
        if (nNeeded == 0) AtlThrowLastWin32();
        if (nNeeded > nLengthA) nLengthA = nNeeded;
        m_psz = m_szBuffer;
        if (nLengthA > t_nBufferLength) {
            m_heap.reset(new (std::nothrow) char[static_cast<std::size_t>(nLengthA)]);
            if (!m_heap) AtlThrow(E_OUTOFMEMORY);
            m_psz = m_heap.get();
        }
        if (WideCharToMultiByte(nCodePage, 0, psz, nLengthW, m_psz, nLengthA, nullptr, nullptr) == 0)
            AtlThrowLastWin32();
    }
    char m_szBuffer[t_nBufferLength];
    std::unique_ptr<char[]> m_heap;
};

using CA2W = CA2WEX<128>;
using CW2A = CW2AEX<128>;
