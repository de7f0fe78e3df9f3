/*
 * Composes the complete error text at construction, so that a handler only has to print m_sMessage
 * and pass on m_hr.
 */
#include "errors/exception.h"

#include <cstdarg>
#include <cstdio>

#include "errors/hresult_names.h"
#include "platform/win32.h"

Exception::Exception(HRESULT hr, const char* fmt, ...) : m_hr(hr) {
    try {
        char szBuffer[1024] = {};
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(szBuffer, sizeof(szBuffer), fmt, args);
        va_end(args);
        m_sMessage = szBuffer;
        m_sMessage += "\n";
        if (hr != 0) {
            std::snprintf(szBuffer, sizeof(szBuffer), "HRESULT: 0x%08x (%lu)\nName: %s\n",
                          static_cast<unsigned int>(hr), static_cast<unsigned long>(static_cast<DWORD>(hr)),
                          GetHResultName(hr).c_str());
            m_sMessage += szBuffer;
        }
    } catch (...) {
        // A failure while composing the text gives way to a fixed message, so the throw still
        // delivers an Exception.
        m_sMessage = "Failed in Exception::Exception()";
    }
    OutputDebugStringA(m_sMessage.c_str());
    // Done after the text, which depends on the original code; a handler that returns m_hr then
    // never reports success.
    if (m_hr == 0) m_hr = E_UNEXPECTED;
}
