// The metadata editor: "Is_Protected" for every readable file, the cheap
// file attributes, and clear failures for what cannot be read as ASF.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "media_helpers.h"
#include "protected_file.h"
#include "platform/atlbase.h"
#include "platform/wmsdk.h"

namespace wmf_test {
namespace {

struct EditorCase {
    const char* name;
    // Runs after MakeClip, so it may alter, empty or delete the clip.
    void (*prepare)(const std::string& path);  // turns a good clip into the case's file
    // Compared exactly, so each failing row pins its own error code. bProtected is not looked at
    // in those rows, because the test returns once Open has failed as expected.
    HRESULT hrOpen;
    BOOL bProtected;
};
void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

// gtest builds a new fixture for each row, so a file damaged by one case cannot reach the next.
class Editor : public ::testing::TestWithParam<EditorCase> {
protected:
    TempDir dir;
};

TEST_P(Editor, OpensAndAnswersIsProtected) {
    const EditorCase& c = GetParam();
    const std::string path = dir.File("x.wmv");
    ASSERT_TRUE(MakeClip(path));
    c.prepare(path);
    // Widens byte by byte, which keeps the path intact only while it is ASCII.
    const std::wstring name(path.begin(), path.end());

    CComPtr<IWMMetadataEditor> pEditor;
    ASSERT_EQ(WMCreateEditor(&pEditor), S_OK);
    ASSERT_EQ(pEditor->Open(name.c_str()), c.hrOpen);
    if (FAILED(c.hrOpen)) return;
    CComQIPtr<IWMHeaderInfo> pInfo(pEditor);
    ASSERT_TRUE(pInfo);
    WORD wStream = 0;
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    BYTE value[8] = {};
    // Holds the buffer size going in and the value's size coming out, so it is set again before
    // the calls that need a different size.
    WORD cb = 4;
    ASSERT_EQ(pInfo->GetAttributeByName(&wStream, g_wszWMProtected, &type, value, &cb), S_OK);
    EXPECT_EQ(type, WMT_TYPE_BOOL);
    EXPECT_EQ(cb, 4);
    BOOL b = FALSE;
    std::memcpy(&b, value, 4);
    EXPECT_EQ(b, c.bProtected);

    // The call before left 4 here, too little for the 8 bytes of a QWORD.
    cb = sizeof value;
    ASSERT_EQ(pInfo->GetAttributeByName(&wStream, g_wszWMDuration, &type, value, &cb), S_OK);
    QWORD duration = 0;
    std::memcpy(&duration, value, 8);
    EXPECT_EQ(type, WMT_TYPE_QWORD);
    // Durations count 100 ns units: MakeClip's default 2.0 seconds is 2.0e7, and the tolerance is
    // 0.2 seconds either way.
    EXPECT_NEAR(static_cast<double>(duration), 2.0e7, 0.2e7);
    cb = 4;
    ASSERT_EQ(pInfo->GetAttributeByName(&wStream, g_wszWMSeekable, &type, value, &cb), S_OK);
    EXPECT_EQ(value[0], 1);
    // The call must fail, yet still report the 4 bytes it needs through cb.
    cb = 2;  // too small for a BOOL
    EXPECT_LT(pInfo->GetAttributeByName(&wStream, g_wszWMProtected, &type, value, &cb), 0);
    EXPECT_EQ(cb, 4);
    EXPECT_EQ(pInfo->GetAttributeByName(&wStream, L"No such attribute", &type, value, &cb),
              HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    EXPECT_EQ(pEditor->Close(), S_OK);
}

void Keep(const std::string&) {}
void Remove(const std::string& p) { std::remove(p.c_str()); }
void Text(const std::string& p) { WriteAll(p, {'n', 'o', 't', ' ', 'a', 's', 'f'}); }
void Empty(const std::string& p) { WriteAll(p, {}); }
// At 200 bytes the ASF signature survives but the Header Object is cut short, so this row expects
// ERROR_INVALID_DATA, where the text and empty files expect ERROR_BAD_FORMAT.
void CutHeader(const std::string& p) {
    auto bytes = ReadAll(p);
    bytes.resize(200);
    WriteAll(p, bytes);
}
void Content(const std::string& p) { AddEncryptionObject(p, Encryption::Content); }
void Extended(const std::string& p) { AddEncryptionObject(p, Encryption::ExtendedContent); }

// The row names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Editor,
    ::testing::Values(EditorCase{"Plain", Keep, S_OK, FALSE},
                      EditorCase{"ContentEncryption", Content, S_OK, TRUE},
                      EditorCase{"ExtendedContentEncryption", Extended, S_OK, TRUE},
                      EditorCase{"Missing", Remove, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), FALSE},
                      EditorCase{"NotAsf", Text, HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), FALSE},
                      EditorCase{"EmptyFile", Empty, HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), FALSE},
                      EditorCase{"HeaderCut", CutHeader, HRESULT_FROM_WIN32(ERROR_INVALID_DATA), FALSE}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wmf_test
