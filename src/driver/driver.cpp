/*
 * Joins the input files by copying their compressed samples, and falls back to re-encoding them
 * with a stock profile when that throws an Exception. The profile names are loaded first, since
 * the usage text, the option's range check and the fallback all depend on them. The option is then
 * removed from argv, which leaves the output name at index 1 and the inputs from index 2 on. An
 * Exception from the fallback or the set-up becomes the return value.
 */
#include "driver/driver.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>

#include "errors/exception.h"
#include "errors/se_translator.h"
#include "platform/atlconv.h"
#include "platform/com.h"
#include "platform/win32.h"

#include "direct/direct_concatenator.h"
#include "recompress/recompressor.h"

namespace {

// atoi's reading (white space, sign, digits); values beyond int are out of
// range either way, so they are clamped instead of overflowing.
int ReadIndex(const char* sz) {
    // Text without digits reads as 0, so a bare "-" picks profile 0, while "--1" gives -1 and ends
    // up at the last profile.
    long n = std::strtol(sz, nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

// Leaving this scope, even by an exception, destroys the concatenator and closes its readers
// before recompression starts on the same files.
void JoinDirectly(const std::vector<std::wstring>& vwsInFiles, const std::wstring& wsOutFile) {
    CDirectConcatenator concatenator;
    concatenator.Init(vwsInFiles, wsOutFile);
    concatenator.Run();
    concatenator.CloseReaders();
}

void JoinByRecompression(const std::vector<std::wstring>& vwsInFiles, const std::wstring& wsOutFile, int nProfile) {
    CRecompressor recompressor;
    recompressor.Init(vwsInFiles, wsOutFile, nProfile);
    recompressor.Run();
}

}  // namespace

void PrintUsage() {
    std::cout << "Reelknit" << std::endl
              << "\tUsage : reelknit [-x] <outfile> <infile> <infile> [<infile ...]" << std::endl
              << "\tx is the index of the WMV profile (used if recompression is needed)" << std::endl
              << "\tThe profile should be one which has both audio and video encoding" << std::endl
              << std::endl
              << "\tProfiles : " << std::endl;
    for (std::size_t i = 0; i < g_vsProfiles.size(); ++i)
        std::cout << "\t" << i << ". " << g_vsProfiles[i] << std::endl;
}

int TakeProfileOption(int& argc, char* argv[], std::size_t nProfileCount) {
    bool bOption = argc > 1 && argv[1][0] == '-';
    int nProfile = -1;
    if (bOption) {
        nProfile = ReadIndex(argv[1] + 1);
        // With argc 5, {prog, -3, out, a, b} becomes {prog, out, a, b, null} and argc 4.
        for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
        --argc;
        argv[argc] = nullptr;
    }
    // With 10 profiles, 12 is out of range and gives 9. With none the result is -1, which the
    // caller must reject before indexing.
    if (!bOption || nProfile < 0 || static_cast<std::size_t>(nProfile) >= nProfileCount)
        nProfile = static_cast<int>(nProfileCount) - 1;
    return nProfile;
}

int ReelknitMain(int argc, char* argv[]) {
    CSeTranslatorScope seTranslatorScope;
    try {
        CoInitialize(NULL);
        LoadSystemProfiles(g_vsProfiles);

        if (argc < 4) {
            PrintUsage();
            exit(-1);
        }
        int nProfile = TakeProfileOption(argc, argv, g_vsProfiles.size());
        ASSERT_EX(g_vsProfiles.size());

        // The converter is a temporary that dies with the statement, so its text is copied into
        // the wstring at once.
        std::wstring wsOutFile = static_cast<LPWSTR>(CA2W(argv[1]));
        std::vector<std::wstring> vwsInFiles;
        for (int i = 2; i < argc; ++i) vwsInFiles.push_back(static_cast<LPWSTR>(CA2W(argv[i])));

        std::cerr << "Attempting direct concatenation without recompression..." << std::endl;
        try {
            JoinDirectly(vwsInFiles, wsOutFile);
            return 0;
        } catch (Exception& e) {
            std::cerr << "Direct concatenation failed\n" << e << std::endl;
        }

        std::cerr << "Attempting recompression..." << std::endl;
        std::cerr << "Using encoding profile '" << g_vsProfiles[nProfile] << "'" << std::endl;
        JoinByRecompression(vwsInFiles, wsOutFile, nProfile);
        return 0;
    } catch (Exception& e) {
        std::cerr << "Fatal Error!\n" << e << std::endl;
        // The runtime knows which file the failure came from, and why.
        if (LPCSTR szFile = RkFailedFileNote(e.m_hr)) std::cerr << "warning: " << szFile << std::endl;
        // Never 0 here, because Exception turns a code of 0 into E_UNEXPECTED.
        return e.m_hr;
    }
}
