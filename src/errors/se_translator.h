// Translation of OS exceptions (processor faults) into Exception, installed
// per thread for the lifetime of a scope.
#pragma once

#include "platform/eh.h"

// Throws Exception(0, name of the code); never returns.
[[noreturn]] void TranslateOsException(unsigned int code, EXCEPTION_POINTERS* pInformation);

class CSeTranslatorScope {
public:
    CSeTranslatorScope();
    ~CSeTranslatorScope();
    CSeTranslatorScope(const CSeTranslatorScope&) = delete;
    CSeTranslatorScope& operator=(const CSeTranslatorScope&) = delete;

private:
    _se_translator_function m_pfnPrevious;
};

// Number of open CNestedSeTranslatorScope objects; main thread only.
extern int g_nSeTranslatorDepth;

// Only the outermost of nested scopes installs and restores the translator.
class CNestedSeTranslatorScope {
public:
    CNestedSeTranslatorScope();
    ~CNestedSeTranslatorScope();
    CNestedSeTranslatorScope(const CNestedSeTranslatorScope&) = delete;
    CNestedSeTranslatorScope& operator=(const CNestedSeTranslatorScope&) = delete;
};
