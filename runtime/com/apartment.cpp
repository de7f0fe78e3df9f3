// CoInitialize/CoUninitialize: a per-thread count, so that the first call on
// a thread answers S_OK and every further one S_FALSE, as on Windows.
#include "platform/com.h"

namespace {
thread_local int t_nInitCount = 0;
}

HRESULT CoInitialize(LPVOID) {
    return t_nInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_nInitCount > 0) --t_nInitCount;
}
