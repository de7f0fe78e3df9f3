/*
 * Checks GetHResultName against a fixed list of codes and against the platform headers themselves.
 * The second test reads each header as text, picks out the HRESULT declarations and looks up each
 * code. Codes with several names return them joined by " & ", so a declared name has to be one of
 * the joined parts.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "errors/hresult_names.h"
#include "platform/dshow.h"
#include "platform/wmsdk.h"

namespace {

TEST(HResultNamesTest, KnownSharedAndUnknownCodes) {
    struct Case {
        HRESULT hr;
        const char* name;
    };
    const Case cases[] = {
        {E_FAIL, "E_FAIL"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
        {E_INVALIDARG, "E_INVALIDARG & ERROR_INVALID_PARAMETER"},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND"},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "ERROR_DISK_FULL"},
        {NS_E_INVALID_DATA, "NS_E_INVALID_DATA"},
        {VFW_E_INVALIDMEDIATYPE, "VFW_E_INVALIDMEDIATYPE"},
        {RK_HR(0xC0000017u), "Unknown"},
        {RK_HR(0x8badf00du), "Unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetHResultName(c.hr), c.name);
}

// Every failure or success code that the platform headers declare has its
// name in the table, so the "Name: " line never says "Unknown" for them.
TEST(HResultNamesTest, EveryDeclaredCodeIsNamed) {
    // Declarations read "HRESULT NAME = RK_HR(0x...u);".
    const std::string sMarker = " = RK_HR(0x";
    int nChecked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(RK_PLATFORM_HEADERS)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        for (std::size_t at = s.find(sMarker); at != std::string::npos; at = s.find(sMarker, at + 1)) {
            // The marker starts at the space after the name, so the search for the space before it
            // begins one character earlier. In "HRESULT E_FAIL = RK_HR(0x" the marker is at 14,
            // the space at 7 and the name at 8.
            std::size_t nameStart = s.rfind(' ', at - 1) + 1;
            if (s.compare(nameStart - 8, 8, "HRESULT ") != 0) continue;
            std::string sName = s.substr(nameStart, at - nameStart);
            auto hr = static_cast<HRESULT>(std::stoul(s.substr(at + sMarker.size(), 8), nullptr, 16));
            // Separators on both ends make the search match whole names, so a name that is merely
            // part of a longer one does not count.
            std::string sNames = " & " + GetHResultName(hr) + " & ";
            EXPECT_NE(sNames.find(" & " + sName + " & "), std::string::npos)
                << sName << " in " << entry.path().filename() << " gives " << GetHResultName(hr);
            ++nChecked;
        }
    }
    // Without this floor the test would pass when the scan matched no declarations at all.
    EXPECT_GT(nChecked, 50);
}

}  // namespace
