// The COM task allocator on the C heap. A zero-byte request still yields a
// distinct pointer, as callers may treat null as failure.
#include <cstdlib>

#include "platform/com.h"

LPVOID CoTaskMemAlloc(SIZE_T cb) {
    return std::malloc(cb ? cb : 1);
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    return std::realloc(pv, cb ? cb : 1);
}

void CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}
