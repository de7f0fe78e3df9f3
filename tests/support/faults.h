// Functions that really fault, for the OS-exception translator tests. They
// stay out of line, read volatile operands and skip sanitizer checks, so the
// optimiser keeps the fault and the hardware raises it.
#pragma once

#include <cstdint>

namespace rk::testsupport {

__attribute__((noinline, no_sanitize("undefined", "address"))) inline int DivideByZero() {
    volatile int n = 7;
    volatile int zero = 0;
    return n / zero;
}

__attribute__((noinline, no_sanitize("undefined", "address"))) inline int ReadUnmapped() {
    volatile std::uintptr_t address = 16;  // opaque to the optimiser
    return *reinterpret_cast<volatile int*>(address);
}

}  // namespace rk::testsupport
