// The tool's one error type and the checked-call forms that raise it. Each
// form puts the checked source text into the message.
#pragma once

#include <ostream>
#include <string>

#include "platform/atlbase.h"

class Exception {
public:
    // Formats fmt like printf (cut after 1023 characters); a nonzero hr adds
    // its HRESULT and name lines. The text goes to the debugger output. A
    // code of 0 becomes E_UNEXPECTED, without HRESULT lines.
    Exception(HRESULT hr, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    std::string m_sMessage;
    HRESULT m_hr;
};

inline std::ostream& operator<<(std::ostream& os, const Exception& e) {
    return os << e.m_sMessage;
}

// Throws with the call's result and its source text when it failed.
#define CHECK_HR(expr)                                         \
    do {                                                       \
        HRESULT hrChecked_ = (expr);                           \
        if (FAILED(hrChecked_)) throw Exception(hrChecked_, "%s", #expr); \
    } while (0)

// Throws with a stored result and the label's source text (quotes included).
#define CHECK_STATUS(hr, label)                                \
    do {                                                       \
        HRESULT hrChecked_ = (hr);                             \
        if (FAILED(hrChecked_)) throw Exception(hrChecked_, "%s", #label); \
    } while (0)

#define ASSERT_EX(cond)                                                            \
    do {                                                                           \
        if (!(cond)) throw Exception(E_UNEXPECTED, "%s", "Assertion : " #cond);    \
    } while (0)

// Declares holder p of interface I, queried from src; throws when null.
#define QI_ASSERT(I, p, src)  \
    CComQIPtr<I> p(src);      \
    if (!(p)) throw Exception(E_UNEXPECTED, "%s", "Assertion : \"" #I "\" \"" #p "\" \"" #src "\" == 0")
