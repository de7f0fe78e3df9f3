/*
 * Makes processor faults arrive in ordinary catch blocks as Exception objects that carry the
 * fault's name. TranslateOsException is the callback; the two scope classes install it and put the
 * previous one back. CSeTranslatorScope keeps the previous callback in the object, while the
 * nested kind shares one saved pointer and a depth count.
 */
#include "errors/se_translator.h"

#include "errors/exception.h"

int g_nSeTranslatorDepth = 0;

namespace {

struct OsExceptionName {
    unsigned int nCode;
    const char* szName;
};

constexpr OsExceptionName g_OsExceptionNames[] = {
    {EXCEPTION_GUARD_PAGE, "GUARD_PAGE"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "DATATYPE_MISALIGNMENT"},
    {EXCEPTION_BREAKPOINT, "BREAKPOINT"},
    {EXCEPTION_SINGLE_STEP, "SINGLE_STEP"},
    {EXCEPTION_ACCESS_VIOLATION, "ACCESS_VIOLATION"},
    {EXCEPTION_IN_PAGE_ERROR, "IN_PAGE_ERROR"},
    {EXCEPTION_INVALID_HANDLE, "INVALID_HANDLE"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "ILLEGAL_INSTRUCTION"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "NONCONTINUABLE_EXCEPTION"},
    {EXCEPTION_INVALID_DISPOSITION, "INVALID_DISPOSITION"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "ARRAY_BOUNDS_EXCEEDED"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "FLT_DENORMAL_OPERAND"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "FLT_DIVIDE_BY_ZERO"},
    {EXCEPTION_FLT_INEXACT_RESULT, "FLT_INEXACT_RESULT"},
    {EXCEPTION_FLT_INVALID_OPERATION, "FLT_INVALID_OPERATION"},
    {EXCEPTION_FLT_OVERFLOW, "FLT_OVERFLOW"},
    {EXCEPTION_FLT_STACK_CHECK, "FLT_STACK_CHECK"},
    {EXCEPTION_FLT_UNDERFLOW, "FLT_UNDERFLOW"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "INT_DIVIDE_BY_ZERO"},
    {EXCEPTION_INT_OVERFLOW, "INT_OVERFLOW"},
    {EXCEPTION_PRIV_INSTRUCTION, "PRIV_INSTRUCTION"},
    {EXCEPTION_STACK_OVERFLOW, "STACK_OVERFLOW"},
};

// Holds the callback found by the outermost nested scope, and is meaningful only while the depth
// is above 0.
_se_translator_function g_pfnNestedPrevious = nullptr;

}  // namespace

// Passing 0 makes the constructor store E_UNEXPECTED; a code absent from the table still throws,
// under a general name.
void TranslateOsException(unsigned int code, EXCEPTION_POINTERS*) {
    for (const OsExceptionName& entry : g_OsExceptionNames)
        if (entry.nCode == code) throw Exception(0, "%s", entry.szName);
    throw Exception(0, "%s", "Unknown OS Exception");
}

CSeTranslatorScope::CSeTranslatorScope() : m_pfnPrevious(_set_se_translator(TranslateOsException)) {}

CSeTranslatorScope::~CSeTranslatorScope() {
    _set_se_translator(m_pfnPrevious);
}

CNestedSeTranslatorScope::CNestedSeTranslatorScope() {
    // AddSinkFilter calling AddFilter calling RefreshPins takes the depth to 1, 2 and 3, and only
    // the first step installs. Saving again at depth 2 would overwrite the original callback with
    // TranslateOsException, and it could no longer be restored.
    if (g_nSeTranslatorDepth == 0) g_pfnNestedPrevious = _set_se_translator(TranslateOsException);
    ++g_nSeTranslatorDepth;
}

CNestedSeTranslatorScope::~CNestedSeTranslatorScope() {
    if (--g_nSeTranslatorDepth == 0) _set_se_translator(g_pfnNestedPrevious);
}
