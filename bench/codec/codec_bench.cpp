// Throughput of the codec wrapper on 640x480 material, next to ffmpeg doing
// the same work: decoding WMV2 to RGB32 and I420, encoding WMV2 from RGB32
// and I420, resampling 48 kHz stereo to 44.1 kHz. Prints one line per case.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/codec/audio_converter.h"
#include "runtime/codec/decoder.h"
#include "runtime/codec/demuxer.h"
#include "runtime/codec/encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The time includes starting the shell and the command. A failing command is reported on stderr,
// but its time is still returned, so the caller prints its line all the same.
double TimeCommand(const std::string& cmd) {
    auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    return Since(t0);
}

// Returns the seconds spent reading and decoding; opening the file and creating the decoder are
// not timed. A result of -1 means one of those two failed, and frames is then left as it was. What
// pick returns is a reference, so it must refer to something that outlives the call.
double Decode(const std::string& path, const rk::codec::MediaType& (*pick)(const rk::codec::Decoder&), long long& frames) {
    std::unique_ptr<rk::codec::Demuxer> demux;
    if (FAILED(rk::codec::Demuxer::Open(path, demux))) return -1;
    std::unique_ptr<rk::codec::Decoder> dec;
    if (FAILED(rk::codec::Decoder::Create(demux->Streams()[0].type, dec))) return -1;
    dec->SetOutputType(pick(*dec));
    auto t0 = Clock::now();
    rk::codec::Packet p;
    rk::codec::Frame f;
    frames = 0;
    // A packet need not give exactly one frame, so the decoder is drained after each one before
    // the next is sent.
    while (demux->ReadPacket(p) == S_OK) {
        dec->Send(p);
        while (dec->Receive(f) == S_OK) ++frames;
    }
    // Frames still held inside the decoder come out after this signal, so the second drain is
    // needed for a full count.
    dec->SendEndOfStream();
    while (dec->Receive(f) == S_OK) ++frames;
    return Since(t0);
}

// The clock starts once the encoder exists, and filling the picture counts as encoding time.
// Packets are received only to keep the encoder moving; their content is dropped.
double Encode(const rk::codec::MediaType& input, int frames) {
    rk::codec::VideoEncoderSettings s;
    s.width = 640;
    s.height = 480;
    s.avgTimePerFrame = 333333;
    s.bitrate = 1000000;
    s.input = input;
    std::unique_ptr<rk::codec::Encoder> enc;
    if (FAILED(rk::codec::Encoder::CreateVideo(s, enc))) return -1;
    const size_t size = input.VideoInfo()->bmiHeader.biSizeImage;
    std::vector<BYTE> pic(size);
    rk::codec::Packet p;
    auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i) {
        // For RGB32 this changes 20145 of 1228800 bytes. As 61 is one more than a multiple of
        // four, the changes fall on each byte of the pixel in turn.
        for (size_t j = 0; j < size; j += 61) pic[j] = static_cast<BYTE>(i + j);  // some change per frame
        // The LL suffix keeps the product in 64 bits; in int it would overflow from frame 6443,
        // some 215 s in.
        enc->Send(pic.data(), pic.size(), i * 333333LL);
        while (enc->Receive(p) == S_OK) {}
    }
    enc->SendEndOfStream();
    while (enc->Receive(p) == S_OK) {}
    return Since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const auto dir = std::filesystem::temp_directory_path() / ("rk_codec_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string clip = (dir / "clip.wmv").string();
    const std::string gen = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=30:duration=" +
                            std::to_string(seconds) + " -c:v wmv2 -b:v 1000k -an '" + clip + "'";
    if (std::system(gen.c_str()) != 0) return 1;

    long long frames = 0;
    double t = Decode(clip, [](const rk::codec::Decoder& d) -> const rk::codec::MediaType& { return d.OutputTypes()[0]; }, frames);
    std::printf("decode wmv2 -> rgb32 : %6.2f s  %7.1f fps\n", t, frames / t);
    // Types are chosen by position in the decoder's list: entry 0 is reported as rgb32 and entry 2
    // as i420, so reordering that list changes what is measured.
    t = Decode(clip, [](const rk::codec::Decoder& d) -> const rk::codec::MediaType& { return d.OutputTypes()[2]; }, frames);
    std::printf("decode wmv2 -> i420  : %6.2f s  %7.1f fps\n", t, frames / t);
    t = TimeCommand("ffmpeg -nostdin -v error -i '" + clip + "' -pix_fmt bgra -f null -");
    // The command returns no frame count, so the count from the preceding Decode is used.
    std::printf("ffmpeg decode -> bgra: %6.2f s  %7.1f fps\n", t, frames / t);

    // Matches the test source at 30 frames a second: 20 s gives 600 frames.
    const int n = seconds * 30;
    t = Encode(rk::codec::RgbType(640, 480, 32, 333333), n);
    std::printf("encode rgb32 -> wmv2 : %6.2f s  %7.1f fps\n", t, n / t);
    t = Encode(rk::codec::Yuv420Type(640, 480, 333333), n);
    std::printf("encode i420 -> wmv2  : %6.2f s  %7.1f fps\n", t, n / t);
    t = TimeCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=640x480:rate=30:duration=" + std::to_string(seconds) +
                    " -c:v wmv2 -b:v 1000k -f null -");
    std::printf("ffmpeg testsrc->wmv2 : %6.2f s  %7.1f fps\n", t, n / t);

    std::unique_ptr<rk::codec::AudioConverter> conv;
    rk::codec::AudioConverter::Create(48000, 2, 44100, 2, conv);
    // 4800 stereo frames of 16-bit sound are 0.1 s at 48 kHz, hence ten calls per second of sound
    // below.
    std::vector<BYTE> in(4800 * 4, 1), out;
    auto t0 = Clock::now();
    for (int i = 0; i < seconds * 10; ++i) {
        out.clear();
        conv->Convert(in.data(), in.size(), out);
    }
    conv->Flush(out);
    t = Since(t0);
    std::printf("resample 48k->44.1k  : %6.3f s for %d s of sound\n", t, seconds);
    std::filesystem::remove_all(dir);
    return 0;
}
