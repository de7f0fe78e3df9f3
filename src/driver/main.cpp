// The executable: the driver's run with its result as an 8-bit exit status.
// Exceptions of the class library and of the standard library are caught
// by none of the driver's handlers; they end the run here with a message.
#include <cstdio>
#include <exception>

#include "driver/driver.h"
#include "driver/exit_status.h"
#include "platform/atlbase.h"

int main(int argc, char* argv[]) {
    try {
        return ExitStatusFromResult(ReelknitMain(argc, argv));
    } catch (const CAtlException& e) {
        std::fprintf(stderr, "Fatal Error!\nHRESULT: 0x%08x (%lu)\n\n", static_cast<unsigned int>(e.m_hr),
                     static_cast<unsigned long>(static_cast<DWORD>(e.m_hr)));
        return ExitStatusFromResult(e.m_hr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Fatal Error!\n%s\n\n", e.what());
        return 1;
    }
}
