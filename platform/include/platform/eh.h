// The runtime library's per-thread translator of OS exceptions (processor
// faults) into language exceptions.
#pragma once

// Declares the hook through which a processor fault such as a null read can surface as a C++
// exception, and the codes that tell the faults apart. The installed function receives one of
// these codes with a pointer to the fault's details, and normally throws an exception chosen by
// the code. The setting belongs to one thread, so each thread that needs it installs its own;
// keeping the returned pointer lets a caller put the previous translator back.
struct _EXCEPTION_POINTERS;
using EXCEPTION_POINTERS = _EXCEPTION_POINTERS;

using _se_translator_function = void (*)(unsigned int code, EXCEPTION_POINTERS* info);

// Installs a translator for the calling thread and returns the previous one.
_se_translator_function _set_se_translator(_se_translator_function f);

// OS exception codes.
inline constexpr unsigned int EXCEPTION_GUARD_PAGE = 0x80000001u;
inline constexpr unsigned int EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002u;
inline constexpr unsigned int EXCEPTION_BREAKPOINT = 0x80000003u;
inline constexpr unsigned int EXCEPTION_SINGLE_STEP = 0x80000004u;
// The top two bits give the severity: 0xC marks an error, while the four codes above, starting
// with 0x8, are warnings.
inline constexpr unsigned int EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
inline constexpr unsigned int EXCEPTION_IN_PAGE_ERROR = 0xC0000006u;
inline constexpr unsigned int EXCEPTION_INVALID_HANDLE = 0xC0000008u;
inline constexpr unsigned int EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;
inline constexpr unsigned int EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025u;
inline constexpr unsigned int EXCEPTION_INVALID_DISPOSITION = 0xC0000026u;
inline constexpr unsigned int EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008Cu;
inline constexpr unsigned int EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008Du;
inline constexpr unsigned int EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
inline constexpr unsigned int EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu;
inline constexpr unsigned int EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u;
inline constexpr unsigned int EXCEPTION_FLT_OVERFLOW = 0xC0000091u;
inline constexpr unsigned int EXCEPTION_FLT_STACK_CHECK = 0xC0000092u;
inline constexpr unsigned int EXCEPTION_FLT_UNDERFLOW = 0xC0000093u;
inline constexpr unsigned int EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;
inline constexpr unsigned int EXCEPTION_INT_OVERFLOW = 0xC0000095u;
inline constexpr unsigned int EXCEPTION_PRIV_INSTRUCTION = 0xC0000096u;
// Raised when the thread has almost no stack left, so code that reacts to it must itself use very
// little.
inline constexpr unsigned int EXCEPTION_STACK_OVERFLOW = 0xC00000FDu;
