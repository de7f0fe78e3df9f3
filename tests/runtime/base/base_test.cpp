// The runtime's shared pieces: file names, errno codes, a file's first
// bytes and the codec table.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/mediatypes.h"
#include "platform/win32.h"
#include "runtime/base/codecs.h"
#include "runtime/base/file_head.h"
#include "runtime/base/file_name.h"
#include "runtime/base/hresult_from_errno.h"

namespace {

TEST(NarrowFileNameTest, NullAndEmptyNamesFail) {
    struct Case {
        const wchar_t* pwsz;
        bool bOk;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, false, ""},
        {L"", false, ""},
        {L"a.wmv", true, "a.wmv"},
        {L"/tmp/x y/b.wma", true, "/tmp/x y/b.wma"},
    };
    for (const Case& c : cases) {
        // Starts non-empty so that a refused name must also clear the output: nullptr and the
        // empty name have to leave an empty path as well as return false.
        std::string path = "left over";
        EXPECT_EQ(rk::base::NarrowFileName(c.pwsz, path), c.bOk) << c.expected;
        EXPECT_EQ(path, c.expected);
    }
}

TEST(HresultFromErrnoTest, ReadingAndWriting) {
    struct Case {
        int err;
        bool bWriting;
        HRESULT hr;
    };
    // ENOENT and EIO appear twice because the direction decides their code: a missing name is
    // "file not found" when reading but "path not found" when writing.
    const Case cases[] = {
        {ENOENT, false, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {ENOENT, true, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {EACCES, false, E_ACCESSDENIED},
        {ENOSPC, true, HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
        {EIO, false, HRESULT_FROM_WIN32(ERROR_READ_FAULT)},
        {EIO, true, HRESULT_FROM_WIN32(ERROR_WRITE_FAULT)},
    };
    for (const Case& c : cases) EXPECT_EQ(rk::base::HresultFromErrno(c.err, c.bWriting), c.hr) << c.err;
}

TEST(ProbeFileTest, MissingFileAndFolder) {
    std::string head;
    EXPECT_EQ(rk::base::ProbeFile("/nonexistent/reelknit", head, 4), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The root folder exists, so this failure is about its being a folder and must differ from the
    // missing file above.
    EXPECT_EQ(rk::base::ProbeFile("/", head, 4), HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
}

TEST(CodecTableTest, RowsAgreeWithTheirSubtypes) {
    for (const rk::base::CodecEntry& c : rk::base::Codecs()) {
        // Compares addresses, not contents: the lookup must return this very row, so two rows
        // sharing a subtype would fail here, as one lookup cannot return both.
        EXPECT_EQ(rk::base::FindCodec(c.subtype), &c);
        EXPECT_EQ(rk::base::FindCodecByTag(c.kind, c.tag), &c);
        EXPECT_EQ(c.subtype, MediaSubtypeFromFourCC(c.tag)) << c.ffmpegName;
    }
    EXPECT_EQ(rk::base::FindCodec(MEDIASUBTYPE_PCM), nullptr);
    // A known audio tag asked for as video finds nothing, so the kind has to match along with the
    // tag.
    EXPECT_EQ(rk::base::FindCodecByTag(rk::base::MediaKind::Video, WAVE_FORMAT_WMAUDIO2), nullptr);
}

}  // namespace
