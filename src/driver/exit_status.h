// A process exit status on Linux keeps 8 bits: a failure exits with the low
// 8 bits of its HRESULT, or 1 when those are 0, so it never reads as success.
#pragma once

#include "platform/types.h"

inline int ExitStatusFromResult(int nResult) {
    if (nResult == 0) return 0;
    int nLow = static_cast<int>(static_cast<DWORD>(nResult) & 0xFF);
    return nLow != 0 ? nLow : 1;
}
