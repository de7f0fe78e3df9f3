// Reading a file once for both groups: each group gets the very samples a
// reader of its own gives, whichever group reads ahead and however far,
// and a file read in step by both is read about once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/des/clip_reader.h"
#include "runtime/des/shared_reads.h"
#include "tests/support/media.h"

namespace rk::des {
namespace {

struct Sample {
    REFERENCE_TIME start;
    std::vector<BYTE> data;
    bool operator==(const Sample&) const = default;
};

// Bytes this process has read through system calls so far.
long long BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

bool ReadOne(ClipReader& reader, std::vector<Sample>& into) {
    codec::Packet p;
    if (reader.Read(p) != S_OK) return false;
    into.push_back({p.start, p.data});
    return true;
}

std::vector<Sample> ReadAlone(const std::string& path, const GUID& major) {
    ClipReader reader;
    std::string error;
    std::vector<Sample> samples;
    EXPECT_EQ(reader.Open(path, major, error), S_OK) << error;
    while (ReadOne(reader, samples)) {
    }
    return samples;
}

TEST(SharedReads, EachGroupGetsTheSamplesOfItsOwnReaderWhoeverReadsAhead) {
    rk::testsupport::TempDir dir;
    const std::string path = dir / "av.wmv";
    ASSERT_TRUE(rk::testsupport::MakeMedia("-f lavfi -i testsrc2=size=96x64:rate=25:duration=3 -f lavfi -i "
                                           "sine=frequency=500:duration=3 -c:v wmv2 -g 10 -c:a wmav2",
                                           path));
    const std::vector<Sample> sound = ReadAlone(path, MEDIATYPE_Audio);
    const std::vector<Sample> pictures = ReadAlone(path, MEDIATYPE_Video);
    ASSERT_GT(sound.size(), 10u);
    ASSERT_GT(pictures.size(), 50u);
    const long long size = static_cast<long long>(std::filesystem::file_size(path));
    struct Case {
        const char* name;
        size_t kept;          // bytes kept for the group behind
        size_t picturesFirst;  // pictures read before any sound
        bool bInStep;          // then one of each in turn, else all the sound first
        bool bReadOnce;        // the file is read about once
    } cases[] = {
        {"in step", SharedReads::kKeptBytes, 0, true, true},
        {"pictures well ahead", SharedReads::kKeptBytes, 1000, false, true},
        {"sound ahead, the pictures kept", SharedReads::kKeptBytes, 0, false, true},
        {"sound too far ahead", 2000, 7, false, false},
    };
    for (const Case& c : cases) {
        SharedReads reads(c.kept);
        reads.Expect(MEDIATYPE_Audio, {path, path});
        reads.Expect(MEDIATYPE_Video, {path, path});
        for (size_t occurrence : {0u, 1u}) {
            const long long before = BytesReadSoFar();
            ClipReader a, v;
            std::string error;
            ASSERT_EQ(v.Open(path, MEDIATYPE_Video, error, &reads, occurrence), S_OK) << c.name << ": " << error;
            ASSERT_EQ(a.Open(path, MEDIATYPE_Audio, error, &reads, occurrence), S_OK) << c.name << ": " << error;
            std::vector<Sample> gotSound, gotPictures;
            for (size_t n = 0; n < c.picturesFirst && ReadOne(v, gotPictures); ++n) {
            }
            if (c.bInStep) {
                bool bA = true, bV = true;
                while (bA || bV) {
                    bA = bA && ReadOne(a, gotSound);
                    bV = bV && ReadOne(v, gotPictures);
                }
            } else {
                while (ReadOne(a, gotSound)) {
                }
            }
            while (ReadOne(v, gotPictures)) {
            }
            EXPECT_EQ(gotSound, sound) << c.name << " " << occurrence;
            EXPECT_EQ(gotPictures, pictures) << c.name << " " << occurrence;
            const long long read = BytesReadSoFar() - before;
            if (c.bReadOnce)
                EXPECT_LT(read, size * 3 / 2) << c.name << " " << occurrence;
            else
                EXPECT_GT(read, size * 3 / 2) << c.name << ": the pictures read on their own";
        }
    }
}

}  // namespace
}  // namespace rk::des
