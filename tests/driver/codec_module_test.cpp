// The codec module is opened only by a road that decodes or encodes: the
// dynamic loader's own trace (LD_DEBUG=files) shows whether FFmpeg was
// mapped. A module that is missing or foreign is named, with its HRESULT.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace {

namespace ts = rk::testsupport;

// Clips a and b carry the same streams, since b is a stream copy of a, so they can be joined
// directly. Clip c differs in video codec, frame size and sample rate, so a with c needs
// recompression. The folder is declared first because the path initialisers call it.
struct Clips {
    ts::TempDir dir;
    std::string a = dir.File("a.wmv"), b = dir.File("b.wmv"), c = dir.File("c.wmv");
    bool Make() {
        // The order matters: b is copied from a, and the short circuit stops at the first ffmpeg
        // call that fails.
        return ts::Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=15:duration=0.5 "
                          "-f lavfi -i sine=sample_rate=22050:duration=0.5 -c:v wmv2 -c:a wmav2 " + ts::Quote(a)) &&
               ts::Ffmpeg("-i " + ts::Quote(a) + " -c copy " + ts::Quote(b)) &&
               ts::Ffmpeg("-f lavfi -i testsrc2=size=176x144:rate=10:duration=0.5 "
                          "-f lavfi -i sine=sample_rate=16000:duration=0.5 -c:v wmv1 -c:a wmav2 " + ts::Quote(c));
    }
};

// Each word gets its own leading space, so the result can be appended straight to a command; an
// empty list adds nothing.
std::string Words(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += " " + ts::Quote(w);
    return s;
}

TEST(CodecModuleTest, MappedOnlyByTheRoadThatNeedsIt) {
    Clips clips;
    ASSERT_TRUE(clips.Make());
    struct Case {
        const char* name;
        std::vector<std::string> words;
        int status;
        bool bCodecs;  // libavcodec mapped
    };
    const std::string out = clips.dir.File("out.wmv");
    const Case cases[] = {
        {"usage text", {}, 255, false},
        {"direct join", {out, clips.a, clips.b}, 0, false},
        {"recompression", {out, clips.a, clips.c}, 0, true},
    };
    for (const Case& c : cases) {
        int status = -1;
        // The redirections apply from left to right: standard error goes to the captured pipe
        // first, then standard output is dropped. The other order would discard the loader's trace
        // as well.
        const std::string trace =
            ts::Run("LD_DEBUG=files " + ts::Quote(RK_TOOL) + Words(c.words) + " 2>&1 >/dev/null </dev/null", &status);
        EXPECT_EQ(status, c.status) << c.name << "\n" << trace;
        // Without this check, an empty trace would pass the two cases that expect no codec
        // library.
        EXPECT_NE(trace.find("file=libc.so"), std::string::npos) << c.name << ": no loader trace\n" << trace;
        EXPECT_EQ(trace.find("libavcodec.so") != std::string::npos, c.bCodecs) << c.name;
        EXPECT_EQ(trace.find("libavformat.so") != std::string::npos, c.bCodecs) << c.name;
    }
}

// The tool copied to a folder of its own, beside no module or a foreign one.
TEST(CodecModuleTest, MissingOrForeignModuleIsNamed) {
    struct stat st {};
    // A module at the installed path could be picked up by the copied tool, and then the missing
    // case would prove nothing.
    if (::stat(RK_INSTALLED_MODULE, &st) == 0) GTEST_SKIP() << "a module is installed at " << RK_INSTALLED_MODULE;
    Clips clips;
    ASSERT_TRUE(clips.Make());
    struct Case {
        const char* name;
        const char* moduleFrom;  // copied in as the module, or null
        const char* message;
    };
    // A file that is no loadable library gets the same HRESULT as an absent one, while a real
    // library of another origin loads and gets 0x8007007F.
    const Case cases[] = {
        {"missing", nullptr, "cannot load the codec module libreelknit-codec.so (HRESULT 0x8007007E):\n"},
        {"foreign", "/bin/sh", "cannot load the codec module libreelknit-codec.so (HRESULT 0x8007007E):\n"},
        {"another library", "libgcc_s.so.1", "is not one of this build (HRESULT 0x8007007F)\n"},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the module copied for one case from being found in the
        // next.
        ts::TempDir bin;
        const std::string tool = bin.File("reelknit"), out = clips.dir.File("out.wmv");
        ASSERT_EQ(ts::Run("cp " + ts::Quote(RK_TOOL) + " " + ts::Quote(tool) + " && echo ok"), "ok\n");
        if (c.moduleFrom) {
            // An absolute path is used as it is; a bare library name is resolved by gcc, whose
            // trailing newline must go before the path is quoted.
            const std::string from = c.moduleFrom[0] == '/' ? c.moduleFrom
                                                            : ts::Run("gcc -print-file-name=" + std::string(c.moduleFrom) + " | tr -d '\\n'");
            ASSERT_EQ(ts::Run("cp -L " + ts::Quote(from) + " " + ts::Quote(bin.File("libreelknit-codec.so")) + " && echo ok"),
                      "ok\n")
                << c.name;
        }
        int status = -1;
        // The test's own search path (see rk_gtest) would find the module.
        const std::string err = ts::Run("env -u LD_LIBRARY_PATH " + ts::Quote(tool) + Words({out, clips.a, clips.c}) +
                                            " 2>&1 >/dev/null </dev/null",
                                        &status);
        EXPECT_NE(status, 0) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << "\n" << err;
        EXPECT_NE(err.find("Fatal Error!\n"), std::string::npos) << c.name << "\n" << err;
        struct stat out_st {};
        // The output path is shared by all cases, so a file left by one would also fail the later
        // ones.
        EXPECT_NE(::stat(out.c_str(), &out_st), 0) << c.name << ": an output was written";
    }
}

}  // namespace
