#include <string>
#include <vector>

#include "driver/driver.h"
#include "errors/exception.h"
#include "platform/atlconv.h"
#include "platform/wmsdk.h"

std::vector<std::string> g_vsProfiles;

void LoadSystemProfiles(std::vector<std::string>& vsProfiles) {
    CComPtr<IWMProfileManager> pProfileManager;
    CHECK_HR(WMCreateProfileManager(&pProfileManager));
    QI_ASSERT(IWMProfileManager2, pProfileManager2, pProfileManager);
    pProfileManager2->SetSystemProfileVersion(WMT_VER_8_0);

    // The count, the loads and the names are checked too: a list with a
    // hole or a made-up name would make the profile numbers lie.
    DWORD dwProfileCount = 0;
    CHECK_HR(pProfileManager->GetSystemProfileCount(&dwProfileCount));
    for (DWORD i = 0; i < dwProfileCount; ++i) {
        CComPtr<IWMProfile> pProfile;
        CHECK_HR(pProfileManager->LoadSystemProfile(i, &pProfile));
        WCHAR wszName[1024] = {};
        DWORD cchName = 1024;
        CHECK_HR(pProfile->GetName(wszName, &cchName));
        wszName[1023] = L'\0';
        vsProfiles.push_back(std::string(CW2A(wszName)));
    }
}
